// The simulation console: plays the board for commands typed on the CBM screen, through the drive's decoder.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

class Drive;

class SimulationConsole : public QObject
{
    Q_OBJECT
public:
    // What the simulated device waits for; SimIdle while responses go to the serial port.
    enum ProcessingState {
        SimIdle = 0,
        SimStatusOpen = 1,
        SimStatusText = 2,
        SimLoadOpen = 3,
        SimListing = 4,
        SimReady = 5,
        SimLoadData = 6,
        SimSaveOpen = 7,
        SimSaveData = 8,
        SimClose = 9,
    };

    // Takes the drive's responses while a simulation runs; not owned, must outlive the console.
    explicit SimulationConsole(Drive& drive, QObject* parent = nullptr);
    ~SimulationConsole() override;

    ProcessingState state() const;

    // The console's own files, in the program's data folder (never the served one): the last program loaded,
    // which a save ("_NAME") sends, and the trace of every answer the simulated device got, in hex.
    static QString programFilePath();
    static QString traceFilePath();

public slots:
    // One line typed on the screen: a load ("%" or "/"), a save ("_") or a disk command ("@"), or the
    // machine's own LOAD"NAME",8, LOAD"$",8 with LIST, SAVE"NAME",8 and OPEN15,8,15,"CMD".
    void onCommandIssued(const QString& command);

signals:
    // What a Commodore machine would print ("READY.", listing lines, errors); lines end with a line feed.
    void screenText(const QString& text);

private slots:
    void simTimerExpired();
    void simTimerExpiredNoResp();

private:
    // One of the console's own commands: "%" or "/" load, "_" save, "@" disk command.
    void runShortCommand(const QString& command);
    // The simulated device that takes the responses while a simulation runs.
    void simulatedDevice(const QByteArray& data);
    // Hand-over of the console's and the simulated device's requests to the decoder.
    void simulateData(const QByteArray& request);
    void delayedSimulate(ProcessingState state, const QByteArray& request);
    void delayedSimNoResponse(ProcessingState state, const QByteArray& request);
    void sendNextWriteFrame();
    void endSimulation(const QString& text);
    void LogHexData(const QByteArray& data, const QString& prefix);
    // A load is through: what came replaces the program in memory and in its file.
    void keepLoadedProgram();
    static QString dataFile(const QString& name);

    Drive& m_drive;
    // The file a save sends.
    QFile m_simulationFile;
    // What a running load brought so far, and what the last one that went through brought.
    QByteArray m_loading;
    QByteArray m_program;
    // The two hand-over timers and the request waiting for one of them.
    QTimer m_simTimer;
    QTimer m_simTimerNoResp;
    QByteArray m_simRequest;
    // A LOAD"$" keeps the listing's lines here for LIST, as the machine keeps it in memory.
    bool m_keepListing = false;
    QString m_loadingListing;
    QString m_loadedListing;
    // Whether LIST shows the listing or the program.
    bool m_memoryIsListing = false;
};
