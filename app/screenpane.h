// The Commodore screen pane: the screen and what the drive's work shows on it, the console typed on it, and
// the status row below it (port and link; the drive's number, light and status; the transfer's text and progress
// bar).
#pragma once

#include "cbmthemes.h"
#include "windowsettings.h"
#include "drivers/filedriverbase.h"
#include "iec/channels.h"
#include "iec/simulationconsole.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class CbmScreen;
class Drive;
class ElidingLabel;
class QColor;
class QHBoxLayout;
class QLabel;
class QProgressBar;

class ScreenPane : public QObject, public Channels::IFileOpsNotify, private ISendLine
{
    Q_OBJECT
public:
    // The widgets the pane fills and answers; they belong to the window that lays them out. The status row's
    // drive view (port and link, light, write protection) is put into statusRow before transferText.
    struct Widgets {
        CbmScreen* screen = nullptr;
        QHBoxLayout* statusRow = nullptr;
        QLabel* transferText = nullptr;
        QProgressBar* progress = nullptr;
    };

    // Shows what drive does; the drive must outlive the pane.
    ScreenPane(const Widgets& widgets, Drive& drive);
    ~ScreenPane() override;

    // A transfer's views, once due, wait for a pause in the board's requests (none for boardPauseNs, looked
    // at every boardPauseCheckMs), but are held no longer than longestTransferViewsHoldMs in all.
    static constexpr qint64 boardPauseNs = 1000000;
    static constexpr int boardPauseCheckMs = 1;
    static constexpr int longestTransferViewsHoldMs = 100;

    // The screen's look: machine, palette and border. A new look is shown at once, on a screen started anew.
    const WindowSettings& look() const { return m_look; }
    void setLook(const WindowSettings& look);
    // The theme and palette in force (either may be null: a key that names none).
    void machineAndPalette(const CbmMachineTheme*& theme, const CbmPalette*& palette) const;

    // Writes text as the Commodore machine prints it: over the screen lines from the cursor on, or with
    // atCursor false below the last line that holds text.
    void writeText(const QString& text, bool atCursor = true);
    // The first screen line while no board is connected: what can be typed.
    static QString noBoardHint();
    // A line typed on the screen, for the console.
    void onCommandIssued(const QString& command);

    // A message in the status row, where it stays until the next transfer or message. statusMessage() is what
    // the row says, or says once it is next painted (a transfer's row is painted at most every
    // progressIntervalMs).
    void showStatusMessage(const QString& text);
    QString statusMessage() const;
    // What the status row says of the port and the link, and whether the drive light is lit now.
    QString linkStatusText() const;
    bool isDriveLightOn() const;
    // What the status row says of the drive, as an emulator's status bar does: its device number and the
    // status the board reads next ("62,FILE NOT FOUND,00,00").
    QString driveStatusText() const;
    // Between the start of a LOAD or SAVE and its close, and the name of the file.
    bool isTransferOpen() const { return m_transferOpen; }
    const QString& transferFileName() const { return m_transferFileName; }

    // Channels::IFileOpsNotify: what the drive does, shown.
    void imageMounted(const QString& name, FileDriverBase* driver) override;
    void imageUnmounted() override;
    void fileLoading(const QString& name, unsigned short size) override;
    void fileSaving(const QString& name) override;
    void bytesRead(unsigned int count) override;
    void bytesWritten(unsigned int count) override;
    void fileClosed(const QString& name) override;
    void deviceReset() override;

signals:
    // The transfer's views are held back to be painted together, and let go: views painted with them hold
    // and let go alongside.
    void transferViewsHeld(bool held);

private:
    // ISendLine: collects a mounted image's listing lines.
    void send(short lineNo, const QString& text) override;

    void applyLook();
    void setUpStatusRow();
    // The status row's view of the drive: port and link, drive light, write protection; looked at a few
    // times a second, which costs the request path nothing.
    void updateStatusRow();
    // Once a board is connected, the hint's screen line is blanked (the status row's timer looks).
    void dropNoBoardHint();

    // Called when a transfer changes what its views show: the Commodore screen takes its text at once but is
    // not painted, the status row's text and progress bar wait, until showTransferViews() runs on the next
    // turn of the event loop, or progressIntervalMs after it last ran.
    void holdTransferViews();
    void onTransferViewsDue();
    void showTransferViews();

    Widgets m_widgets;
    Drive& m_drive;
    WindowSettings m_look;
    // Plays the board for commands typed on the screen.
    SimulationConsole m_console;
    QStringList m_listingLines;

    unsigned short m_transferredBytes = 0;
    QString m_transferFileName;
    bool m_transferIsLoad = true;
    bool m_transferOpen = false;
    bool m_noBoardHintShown = false;
    // Bytes were counted since the transfer's row was last given a text: the count is its text.
    bool m_transferCounted = false;
    // What the transfer's text and progress bar in the status row show, or are to show once painted.
    struct TransferRow {
        QString text;
        bool textEnabled = false;
        bool barShown = true;
        bool barEnabled = false;
        int barMaximum = 100;
        int barValue = 0;
    };
    TransferRow m_transferRow;
    // The views a transfer changes (the Commodore screen, the progress bar and its label) are painted at most
    // every progressIntervalMs and once at the end, never per chunk or per load: painting them cost far more
    // than serving a chunk, and the board's next request waited for it. The screen's contents change at once.
    static constexpr int progressIntervalMs = 50;
    QElapsedTimer m_transferViewsShown;
    QTimer m_transferViewsDue;
    // Once due, the views wait for a pause in the board's requests (see boardPauseNs).
    QElapsedTimer m_transferViewsHeld;
    // Since the drive last told of the board's transfer, at the end of what it told.
    QElapsedTimer m_boardActivity;

    ElidingLabel* m_linkStatus = nullptr;
    QLabel* m_deviceNumber = nullptr;
    QLabel* m_driveLight = nullptr;
    ElidingLabel* m_driveStatus = nullptr;
    QLabel* m_writeProtection = nullptr;
    bool m_lightPhase = false;
    QTimer m_statusRowTimer;
};
