// The drive's recording of the board's traffic: the trace's header from the drive's settings and served folder.
#include "drive.h"

#include "drivers/servedfolder.h"

#include "logging/logger.h"
#include "trafficobserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
const QString FAC_MAIN = QStringLiteral("MAIN");
} // namespace

// Builds the header afresh from the settings and the drive's state at the moment of the call and
// changes nothing. startRecording() takes it before the first event; what changes later reaches
// the trace through recordSettingChanges().
Trace::Header Drive::traceHeader() const
{
    Trace::Header header;
    header.programVersion = QCoreApplication::applicationVersion();
    // The application version is empty when the host program never set one; the version built in
    // stands in for it.
    if (header.programVersion.isEmpty())
        header.programVersion = QStringLiteral(VELDRIN_VERSION);
    header.deviceNumber = m_settings.deviceNumber;
    header.pins = {m_settings.atnPin, m_settings.clockPin, m_settings.dataPin, m_settings.resetPin, m_settings.srqInPin};
    header.imageFilters = m_settings.imageFilters;
    header.showDirectories = m_settings.showDirectories;
    header.writeProtected = m_writeProtected;
    header.browseWholeFileSystem = m_settings.browseWholeFileSystem;
    header.writableImages = m_settings.writableImages;
    // Made absolute first, so that a relative setting such as "." still yields a real folder name.
    // Only the last part of the path goes into the header: "/srv/c64" is told as "c64".
    const QString root = QDir(m_settings.imageDirectory).absolutePath();
    header.folderName = QFileInfo(root).fileName();
    // With the root /srv/c64, a current folder /srv/c64/games gives "games" and the root itself
    // ".", while /srv/other gives "../other" and is told as "." below.
    const QString current = QDir(root).relativeFilePath(m_channels.servedFolder().current());
    // Where the board browsed beyond the folder is not told: only the folder is described.
    header.currentFolder = current.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(current)
        ? QStringLiteral(".")
        : current;
    // The setting says what is left out, the header what is kept, hence the negation.
    header.fileDataKept = !m_settings.traceLeavesFileDataOut;
    // A recording started from the window usually begins long after the handshake.
    header.connected = m_link.isConnected();
    header.files = Trace::listFolder(root, &header.listingTruncated);
    return header;
}

// The link gets its observer only after the recorder has started, so a failed start leaves the
// link without one. The reason is logged in any case and copied to error only if the caller passed
// a pointer.
bool Drive::startRecording(const QString& fileName, QString* error)
{
    // There is one recorder, so a running trace is finished first; it stays finished even if the
    // new one cannot start.
    stopRecording();
    QString why;
    if (!m_recorder.start(fileName, traceHeader(), &why)) {
        Logging::Log(FAC_MAIN, Logging::LevelError, why);
        if (error)
            *error = why;
        return false;
    }
    m_link.setTrafficObserver(&m_recorder);
    Logging::Log(FAC_MAIN, Logging::LevelInfo, QStringLiteral("Recording the board's traffic to %1").arg(fileName));
    return true;
}

// With nothing being recorded this answers true and does nothing, which lets startRecording() and
// shutDown() call it unconditionally.
bool Drive::stopRecording()
{
    if (!m_recorder.isRecording())
        return true;
    // Detached before the recorder stops, so that no traffic is reported to a trace being closed.
    m_link.setTrafficObserver(nullptr);
    const bool complete = m_recorder.stop();
    if (complete)
        Logging::Log(FAC_MAIN, Logging::LevelInfo,
                     QStringLiteral("The board's traffic is recorded in %1").arg(m_recorder.fileName()));
    else
        Logging::Log(FAC_MAIN, Logging::LevelError, m_recorder.error());
    return complete;
}

// The current settings serve as their own "before", so they compare equal and only the switch can
// be noted; setting it to the value it already has notes nothing.
void Drive::setWriteProtected(bool on)
{
    const bool before = m_writeProtected;
    m_writeProtected = on;
    recordSettingChanges(m_settings, before);
}

// Call it after the new values are in place: it compares the members with the old values passed in
// and notes the new ones. Without an observer it returns at once.
void Drive::recordSettingChanges(const AppSettings& before, bool writeProtectedBefore)
{
    TrafficObserver* observer = m_link.trafficObserver();
    if (!observer)
        return;
    const auto note = [observer](const QString& key, const QString& value) {
        // Key and value are joined by one space, for example "device 9" or "write-protected yes".
        observer->linkEvent(Trace::EventKind::Setting, key + QLatin1Char(' ') + value);
    };
    const auto yesNo = [](bool on) { return on ? QStringLiteral("yes") : QStringLiteral("no"); };
    if (m_settings.deviceNumber != before.deviceNumber)
        note(QStringLiteral("device"), QString::number(m_settings.deviceNumber));
    // One changed pin writes all five, in the order of the header's pins.
    if (m_settings.atnPin != before.atnPin || m_settings.clockPin != before.clockPin || m_settings.dataPin != before.dataPin
        || m_settings.resetPin != before.resetPin || m_settings.srqInPin != before.srqInPin)
        note(QStringLiteral("pins"), QStringLiteral("%1 %2 %3 %4 %5")
                                         .arg(m_settings.atnPin)
                                         .arg(m_settings.clockPin)
                                         .arg(m_settings.dataPin)
                                         .arg(m_settings.resetPin)
                                         .arg(m_settings.srqInPin));
    if (m_settings.imageFilters != before.imageFilters)
        note(QStringLiteral("filters"), m_settings.imageFilters);
    if (m_settings.showDirectories != before.showDirectories)
        note(QStringLiteral("show-directories"), yesNo(m_settings.showDirectories));
    if (m_settings.browseWholeFileSystem != before.browseWholeFileSystem)
        note(QStringLiteral("browse-whole-file-system"), yesNo(m_settings.browseWholeFileSystem));
    if (m_settings.writableImages != before.writableImages)
        note(QStringLiteral("writable-images"), yesNo(m_settings.writableImages));
    if (m_writeProtected != writeProtectedBefore)
        note(QStringLiteral("write-protected"), yesNo(m_writeProtected));
    // Absolute paths are compared, so another spelling of the same folder is no change; as in the
    // header, only the folder's own name is noted.
    if (QDir(m_settings.imageDirectory).absolutePath() != QDir(before.imageDirectory).absolutePath())
        note(QStringLiteral("folder"), QFileInfo(QDir(m_settings.imageDirectory).absolutePath()).fileName());
}
