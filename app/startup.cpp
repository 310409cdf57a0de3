// Start-up preparations: application names, translations, style choice and font registration.
#include "startup.h"

#include "iec/appsettings.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QProxyStyle>
#include <QResource>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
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

// Where Qt keeps the pictures of its common style, and the extension arrows among them with their sizes.
const QString commonStyleImages = QStringLiteral(":/qt-project.org/styles/commonstyle/images/");
constexpr int horizontalArrowSizes[] = {8, 16, 32};
constexpr int verticalArrowSizes[] = {5, 10, 20};

class PngOnlyStandardIcons : public QProxyStyle
{
public:
    explicit PngOnlyStandardIcons(QStyle* base)
        : QProxyStyle(base)
    {
    }

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        QIcon icon;
        if (which == SP_ToolBarHorizontalExtensionButton) {
            // Pointing the other way in a right-to-left layout, decided as the common style decides it.
            const bool rtl = option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
            icon = pngIcon(rtl ? QStringLiteral("toolbar-ext-h-rtl-") : QStringLiteral("toolbar-ext-h-"),
                           horizontalArrowSizes);
        } else if (which == SP_ToolBarVerticalExtensionButton) {
            icon = pngIcon(QStringLiteral("toolbar-ext-v-"), verticalArrowSizes);
        }
        // A Qt that keeps its pictures elsewhere gets them from its style, as before.
        return icon.isNull() ? QProxyStyle::standardIcon(which, option, widget) : icon;
    }

private:
    template <size_t N>
    static QIcon pngIcon(const QString& prefix, const int (&widths)[N])
    {
        QIcon icon;
        for (const int width : widths) {
            QImageReader reader(commonStyleImages + prefix + QString::number(width) + QStringLiteral(".png"),
                                QByteArrayLiteral("png"));
            reader.setAutoDetectImageFormat(false);
            const QImage image = reader.read();
            if (image.isNull())
                return QIcon();
            icon.addPixmap(QPixmap::fromImage(image));
        }
        return icon;
    }
};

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
    const QString chosen = chooseStyle(QStyleFactory::keys());
    if (!chosen.isEmpty()) {
        if (QStyle* style = QStyleFactory::create(chosen))
            QApplication::setStyle(withPngOnlyStandardIcons(style));
    }
    return chosen;
}

QStyle* withPngOnlyStandardIcons(QStyle* base)
{
    return new PngOnlyStandardIcons(base);
}

namespace {

// A font file's bytes. The font database keeps what it is given for as long as the program runs: a resource
// stored as it is lends its bytes where they lie in the program, where a copy would live on the heap too.
QByteArray fontData(const QString& path)
{
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data())
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), int(resource.size()));
    QFile font(path);
    return font.open(QIODevice::ReadOnly) ? font.readAll() : QByteArray();
}

} // namespace

QStringList registerFonts(const QString& folder, const QStringList& fileNames)
{
    QStringList failed;
    for (const QString& fileName : fileNames) {
        const QByteArray data = fontData(folder + fileName);
        const bool loaded = !data.isEmpty() && QFontDatabase::addApplicationFontFromData(data) != -1;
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
