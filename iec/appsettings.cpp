// Reads and writes the AppSettings record against the platform's settings store.
#include "appsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

namespace AppSettingsStore {

// Ties the AppSettings record to a QSettings store through one set of string keys shared by
// reading and writing. The application names come first: a QSettings built without arguments takes
// its location from them, so they have to be set before such a store is created. Reading fills a
// fresh record from the store the caller passes in, with a fallback for each missing key, and
// writing puts the whole record back.
QString organizationName()
{
    return QStringLiteral("Brackenfol_Software");
}

QString organizationDomain()
{
    // On macOS Qt locates the store by this domain rather than by the organization name, so
    // changing it there leaves the saved settings behind.
    return QStringLiteral("brackenfol-software.org");
}

QString applicationName()
{
    return QStringLiteral("VELDRIN");
}

// The setters are static, so this may run before the application object exists.
void applyApplicationNames()
{
    QCoreApplication::setOrganizationName(organizationName());
    QCoreApplication::setOrganizationDomain(organizationDomain());
    QCoreApplication::setApplicationName(applicationName());
}

namespace {
// Changing a key's text makes read miss the value saved under the old text and silently take the
// default.
const QString keyDeviceNumber = QStringLiteral("deviceNumber");
const QString keyBaudRate = QStringLiteral("baudRate");
const QString keyPortName = QStringLiteral("portName");
const QString keyAtnPin = QStringLiteral("atnPin");
const QString keyClockPin = QStringLiteral("clockPin");
const QString keyDataPin = QStringLiteral("dataPin");
const QString keyResetPin = QStringLiteral("resetPin");
const QString keySrqInPin = QStringLiteral("srqInPin");
const QString keyImageFilters = QStringLiteral("imageFilters");
const QString keyImageDirectory = QStringLiteral("imageDirectory");
const QString keySingleImageName = QStringLiteral("singleImageName");
const QString keyShowDirectories = QStringLiteral("showDirectories");
const QString keyLastProgramVersion = QStringLiteral("lastProgramVersion");
const QString keyBrowseWholeFileSystem = QStringLiteral("browseWholeFileSystem");
const QString keyTraceLeavesFileDataOut = QStringLiteral("traceLeavesFileDataOut");
const QString keyWritableImages = QStringLiteral("writableImages");
const QString keyJiffyDos = QStringLiteral("jiffyDos");

// Numbers are kept as decimal text; text that is no number reads as 0.
unsigned int readNumber(QSettings& store, const QString& key, unsigned int defaultValue)
{
    // The default counts only when the key is absent, not when its text is bad: " 9 " reads as 9,
    // while "abc", "-1" and an empty text give 0.
    return store.value(key, QString::number(defaultValue)).toString().trimmed().toUInt();
}

QString readText(QSettings& store, const QString& key, const QString& defaultValue)
{
    return store.value(key, defaultValue).toString();
}
} // namespace

AppSettings read(QSettings& store, const QString& defaultPortName)
{
    // Supplies fallbacks from the record's own initializers, so a changed initializer also changes
    // what a store without that key reads as.
    const AppSettings defaults;
    AppSettings s;
    // The record's initializer is an empty path, so the fallback is given here.
    s.imageDirectory = readText(store, keyImageDirectory, QDir::homePath());
    s.singleImageName = readText(store, keySingleImageName, QString());
    s.portName = readText(store, keyPortName, defaultPortName);
    s.baudRate = readNumber(store, keyBaudRate, defaults.baudRate);
    // The cast keeps the low 16 bits without a range check: a stored 65544 becomes 8.
    s.deviceNumber = static_cast<unsigned short>(readNumber(store, keyDeviceNumber, defaults.deviceNumber));
    s.atnPin = readNumber(store, keyAtnPin, defaults.atnPin);
    s.clockPin = readNumber(store, keyClockPin, defaults.clockPin);
    s.dataPin = readNumber(store, keyDataPin, defaults.dataPin);
    s.resetPin = readNumber(store, keyResetPin, defaults.resetPin);
    s.srqInPin = readNumber(store, keySrqInPin, defaults.srqInPin);
    s.imageFilters = readText(store, keyImageFilters, defaults.imageFilters);
    // A store kept as text, such as an INI file, hands flags back as strings; toBool takes
    // "false", "0" and empty text as false and other text as true.
    s.showDirectories = store.value(keyShowDirectories, defaults.showDirectories).toBool();
    s.lastProgramVersion = readText(store, keyLastProgramVersion, defaults.lastProgramVersion);
    s.browseWholeFileSystem = store.value(keyBrowseWholeFileSystem, defaults.browseWholeFileSystem).toBool();
    s.traceLeavesFileDataOut = store.value(keyTraceLeavesFileDataOut, defaults.traceLeavesFileDataOut).toBool();
    s.writableImages = store.value(keyWritableImages, defaults.writableImages).toBool();
    s.jiffyDos = store.value(keyJiffyDos, defaults.jiffyDos).toBool();
    return s;
}

// QSettings may hold these changes in memory until it syncs or is destroyed, so they need not be
// on disk when this returns.
void write(QSettings& store, const AppSettings& s)
{
    store.setValue(keyLastProgramVersion, s.lastProgramVersion);
    store.setValue(keyImageDirectory, s.imageDirectory);
    store.setValue(keySingleImageName, s.singleImageName);
    store.setValue(keyPortName, s.portName);
    store.setValue(keyBaudRate, QString::number(s.baudRate));
    store.setValue(keyDeviceNumber, QString::number(s.deviceNumber));
    store.setValue(keyAtnPin, QString::number(s.atnPin));
    store.setValue(keyClockPin, QString::number(s.clockPin));
    store.setValue(keyDataPin, QString::number(s.dataPin));
    store.setValue(keyResetPin, QString::number(s.resetPin));
    store.setValue(keySrqInPin, QString::number(s.srqInPin));
    store.setValue(keyImageFilters, s.imageFilters);
    store.setValue(keyShowDirectories, s.showDirectories);
    store.setValue(keyBrowseWholeFileSystem, s.browseWholeFileSystem);
    store.setValue(keyTraceLeavesFileDataOut, s.traceLeavesFileDataOut);
    store.setValue(keyWritableImages, s.writableImages);
    store.setValue(keyJiffyDos, s.jiffyDos);
}

} // namespace AppSettingsStore
