// Start-up preparations: application names, translations, style choice and font registration.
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

#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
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

void releaseFreedHeap()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

} // namespace Startup
