// The drive as the board sees it: serial port, link and request hub, device number and write protection.
#pragma once

#include "appsettings.h"
#include "boardlink.h"
#include "channels.h"
#include "tracerecorder.h"

#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QString>

class QSettings;

// Serves a board on its own, with or without a window: every response is written to the port from here.
// Viewers (the window, the console, a test) watch through Channels::IFileOpsNotify and hold nothing up.
class Drive : public QObject, public Channels::IBoardOutput, private Channels::IFileOpsNotify
{
    Q_OBJECT
public:
    explicit Drive(QObject* parent = nullptr);
    ~Drive() override;

    // Reads the drive's record and the write-protect switch; the image folder becomes the current folder and
    // the listing filters are passed on. writeSettings() stores them.
    void readSettings(QSettings& store);
    void writeSettings(QSettings& store) const;
    // readSettings() in two steps, for a caller that changes the record in between: the write-protect
    // switch is taken and the stored record answered; configure() puts a record in force before start().
    AppSettings loadSettings(QSettings& store);
    void configure(const AppSettings& settings);

    // Sets the speed and opens the configured port (tried again every second while it is away).
    void start();

    // The user's changes: speed and port at once, folder and filters for the next listing.
    void applySettings(const AppSettings& changed);

    // The reset button: the board must connect again.
    void resetLink();
    // Ends serving before the program goes, while the log still listens: a save the board never closed is
    // dropped (the host keeps its old file), the viewers are let go and the port is closed.
    void shutDown();

    void addViewer(Channels::IFileOpsNotify* viewer);
    void removeViewer(Channels::IFileOpsNotify* viewer);

    // Channels::IBoardOutput
    void writePort(const QByteArray& data, bool flush) override;
    bool isWriteProtected() const override { return m_writeProtected; }
    unsigned short deviceNumber() const override { return m_settings.deviceNumber; }
    void setDeviceNumber(unsigned short deviceNumber) override { m_settings.deviceNumber = deviceNumber; }
    void setWriteProtected(bool on);

    const AppSettings& settings() const { return m_settings; }
    AppSettings& settings() { return m_settings; }
    Channels& channels() { return m_channels; }
    const Channels& channels() const { return m_channels; }
    BoardLink& link() { return m_link; }
    const BoardLink& link() const { return m_link; }
    QSerialPort& port() { return m_port; }

    // The board's name in the log (see Logging::SourceScope), for a host that serves several: the drive's
    // own work (the board's requests, a lost port, the retries) is logged under it. Empty for none.
    void setLogSource(const QString& source);
    const QString& logSource() const { return m_logSource; }

    // The port list offered to the user and searched by name.
    void enumerateComPorts();
    const QList<QSerialPortInfo>& enumeratedPorts() const { return m_ports; }
    void usePortByFriendlyName(const QString& name);

    static const QString keyDiskWriteProtected;

    // Records the board's traffic to fileName until stopRecording() (drive_trace.cpp). The trace's header
    // describes the settings and the served folder as they are now; file data is left out unless the
    // settings keep it. False with a reason when the file cannot be written.
    bool startRecording(const QString& fileName, QString* error = nullptr);
    // Answers whether the whole trace reached its file; recordingError() says why not.
    bool stopRecording();
    bool isRecording() const { return m_recorder.isRecording(); }
    QString recordingFile() const { return m_recorder.fileName(); }
    QString recordingError() const { return m_recorder.error(); }
    Trace::Header traceHeader() const;
    // Puts the settings that shape the answers and differ from before into the trace being recorded.
    void recordSettingChanges(const AppSettings& before, bool writeProtectedBefore);

private:
    void changePort(const QString& name);
    // A board unplugged, or the far end of a bridge gone.
    void onSerialPortError(int error);

    template <typename Call>
    void tellViewers(Call call);

    // Channels::IFileOpsNotify: handed on to every viewer.
    void directoryChanged(const QString& path) override;
    void imageMounted(const QString& name, FileDriverBase* driver) override;
    void imageUnmounted() override;
    void fileLoading(const QString& name, unsigned short size) override;
    void fileSaving(const QString& name) override;
    void bytesRead(unsigned int count) override;
    void bytesWritten(unsigned int count) override;
    void fileClosed(const QString& name) override;
    void deviceReset() override;
    void listingLine(short lineNo, const QString& text) override;

    AppSettings m_settings;
    bool m_writeProtected = false;
    QSerialPort m_port;
    Channels m_channels;
    BoardLink m_link;
    QList<QSerialPortInfo> m_ports;
    QList<Channels::IFileOpsNotify*> m_viewers;
    TraceRecorder m_recorder;
    QString m_logSource;
};
