// Start-up preparations: application names, style choice and font registration.
#include "startup.h"

#include "iec/appsettings.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFontDatabase>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>

namespace Startup {

const QString organizationName = AppSettingsStore::organizationName();
const QString organizationDomain = AppSettingsStore::organizationDomain();
const QString applicationName = AppSettingsStore::applicationName();

const QStringList preferredStyles = {QStringLiteral("WindowsXP"), QStringLiteral("Fusion"),
                                     QStringLiteral("CleanLooks"), QStringLiteral("Windows")};
const QStringList embeddedFonts = {QStringLiteral("PetMe64.ttf"), QStringLiteral("PetMe2X.ttf"),
                                   QStringLiteral("PetMe1282Y.ttf")};
const QString fontFolder = QStringLiteral(":/fonts/fonts/");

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

} // namespace Startup
