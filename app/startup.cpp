// Start-up preparations: application names, translations, style choice and font registration; the pages of
// start-up given back.
#include "startup.h"

#include "iec/appsettings.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>

#include <algorithm>
#include <memory>

#ifdef Q_OS_LINUX
#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

// The catalogues live in a static library: this keeps them in the program (outside any namespace, as the
// resource system needs).
static void initTranslationResources()
{
    Q_INIT_RESOURCE(translations);
}

namespace Startup {

const QString organizationName = AppSettingsStore::organizationName();
const QString organizationDomain = AppSettingsStore::organizationDomain();
const QString applicationName = AppSettingsStore::applicationName();

const QStringList preferredStyles = {QStringLiteral("WindowsXP"), QStringLiteral("Fusion"),
                                     QStringLiteral("CleanLooks"), QStringLiteral("Windows")};
const QStringList embeddedFonts = {QStringLiteral("PetMe64.ttf"), QStringLiteral("PetMe2X.ttf"),
                                   QStringLiteral("PetMe1282Y.ttf")};
const QString fontFolder = QStringLiteral(":/fonts/fonts/");
const QString translationFolder = QStringLiteral(":/translations");

namespace {

QString qtTranslationFolder()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
}

// Qt's catalogues that hold texts of the window: the widgets' own, and the serial port's error texts.
const QStringList qtCatalogues = {QStringLiteral("qtbase"), QStringLiteral("qtserialport")};

} // namespace

QStringList installTranslations(const QStringList& languages, QObject* owner)
{
    initTranslationResources();
    const QString underscore = QStringLiteral("_");
    for (const QString& name : languages) {
        const QLocale language(name);
        if (language.language() == QLocale::English)
            return {};
        auto own = std::make_unique<QTranslator>(owner);
        if (!own->load(language, QStringLiteral("veldrin"), underscore, translationFolder))
            continue;
        QStringList installed;
        QCoreApplication::installTranslator(own.get());
        installed << QFileInfo(own.release()->filePath()).completeBaseName();
        for (const QString& catalogue : qtCatalogues) {
            auto qt = std::make_unique<QTranslator>(owner);
            if (qt->load(language, catalogue, underscore, qtTranslationFolder())) {
                QCoreApplication::installTranslator(qt.get());
                installed << QFileInfo(qt.release()->filePath()).completeBaseName();
            }
        }
        return installed;
    }
    return {};
}

QString chooseStyle(const QStringList& offered)
{
    for (const QString& name : preferredStyles) {
        if (offered.contains(name))
            return name;
    }
    return QString();
}

QString applyPreferredStyle()
{
    const QStringList offered = QStyleFactory::keys();
    for (const QString& name : offered)
        qDebug().noquote() << "style:" << name;
    const QString chosen = chooseStyle(offered);
    if (!chosen.isEmpty()) {
        if (QStyle* style = QStyleFactory::create(chosen))
            QApplication::setStyle(style);
    }
    return chosen;
}

QStringList registerFonts(const QString& folder, const QStringList& fileNames)
{
    QStringList failed;
    for (const QString& fileName : fileNames) {
        QFile font(folder + fileName);
        const bool loaded = font.open(QIODevice::ReadOnly)
                            && QFontDatabase::addApplicationFontFromData(font.readAll()) != -1;
        if (loaded)
            continue;
        if (failed.isEmpty()) {
            QMessageBox::warning(nullptr, QCoreApplication::translate("main", "Application"),
                                 QCoreApplication::translate("main", "Can't open the font %1 %2 %3.")
                                     .arg(QChar(0x00AB), fileName, QChar(0x00BB)));
        }
        failed << fileName;
    }
    return failed;
}

#ifdef Q_OS_LINUX
namespace {

// A field of /proc/self/status as a number ("TracerPid", "RssFile" in KiB), or -1.
long statusField(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = status.readAll();
    const QByteArray key = QByteArray("\n") + name + ':';
    const int at = text.indexOf(key);
    if (at < 0)
        return -1;
    const int end = text.indexOf('\n', at + 1);
    QByteArray value = text.mid(at + key.size(), end < 0 ? -1 : end - at - key.size()).trimmed();
    if (value.endsWith(" kB"))
        value.chop(3);
    bool ok = false;
    const long number = value.toLong(&ok);
    return ok ? number : -1;
}

// Whether an object had its code relocated when loaded, so that its code pages are its own.
bool hasTextRelocations(const dl_phdr_info* info)
{
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_DYNAMIC)
            continue;
        const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + header.p_vaddr);
        const size_t entries = header.p_memsz / sizeof(ElfW(Dyn));
        for (size_t k = 0; k < entries && entry[k].d_tag != DT_NULL; ++k) {
            if (entry[k].d_tag == DT_TEXTREL || (entry[k].d_tag == DT_FLAGS && (entry[k].d_un.d_val & DF_TEXTREL)))
                return true;
        }
    }
    return false;
}

// Called for every loaded object with the loader's lock held, so no object is loaded or unloaded meanwhile.
int releaseObjectPages(dl_phdr_info* info, size_t, void*)
{
    const auto vdso = static_cast<uintptr_t>(::getauxval(AT_SYSINFO_EHDR));
    if ((vdso != 0 && info->dlpi_addr == vdso) || hasTextRelocations(info))
        return 0;
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        // Writable segments hold the object's data (and its relocated read-only data): never dropped.
        if (header.p_type != PT_LOAD || (header.p_flags & PF_W) || header.p_memsz == 0)
            continue;
        const uintptr_t start = (info->dlpi_addr + header.p_vaddr) & ~(page - 1);
        const uintptr_t end = (info->dlpi_addr + header.p_vaddr + header.p_memsz + page - 1) & ~(page - 1);
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    }
    return 0;
}

} // namespace
#endif

long releaseLibraryPages()
{
#ifdef Q_OS_LINUX
    // A debugger writes its breakpoints into the code.
    if (statusField("TracerPid") != 0)
        return 0;
    const long before = statusField("RssFile");
    ::dl_iterate_phdr(releaseObjectPages, nullptr);
    const long after = statusField("RssFile");
    return before >= 0 && after >= 0 ? std::max(0L, before - after) : 0;
#else
    return 0;
#endif
}

} // namespace Startup
