// The main window: watches the drive that serves the board and shows what happens; keeps the views and dialogs.
#pragma once

#include "cbmthemes.h"
#include "imagefolderreader.h"
#include "latestjobthread.h"
#include "drivers/filedriverbase.h"
#include "iec/drive.h"
#include "iec/interface.h"
#include "iec/simulationconsole.h"
#include "logpane.h"
#include "windowsettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>
#include <QList>
#include <QMainWindow>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QMenu;
class QColor;
class QFileSystemWatcher;
class QLabel;
class QMimeData;
class QModelIndex;
class ImageListModel;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow,
                   public Interface::IFileOpsNotify,
                   public ISendLine
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens the About window once after every change of the program version.
    void checkVersion();

    // The column titles of the image list.
    static const QStringList IMAGE_LIST_HEADERS;
    // Whether the image list shows what was last asked of it: no folder read waits or is under way.
    bool isImageListCurrent() const;

    // The drive the window watches: port, link, request hub and the drive's settings.
    Drive& drive() { return m_drive; }
    const Drive& drive() const { return m_drive; }
    const WindowSettings& windowSettings() const { return m_look; }

    // The event log pane: its messages, the log file and its colours.
    LogPane& eventLog() { return *m_logPane; }
    const LogPane& eventLog() const { return *m_logPane; }

    // A transfer's views, once due, wait for a pause in the board's requests (none for boardPauseNs, looked
    // at every boardPauseCheckMs), but are held no longer than longestTransferViewsHoldMs in all.
    static constexpr qint64 boardPauseNs = 1000000;
    static constexpr int boardPauseCheckMs = 1;
    static constexpr int longestTransferViewsHoldMs = 100;

    // The last folders served, newest first, at most MAX_RECENT_FOLDERS.
    static constexpr int MAX_RECENT_FOLDERS = 8;
    const QStringList& recentFolders() const { return m_recentFolders; }
    // Makes a folder the image folder, as choosing it in the settings or under "Recent Folders" does.
    void serveFolder(const QString& path);
    // Mounts an image file as "Mount specific file" does. A mount that fails keeps the image mounted before
    // and says why in the status row, and with fromWindow in a message box too. Answers whether it mounted.
    bool mountImageFile(const QString& path, bool fromWindow);
    // A message in the status row, where it stays until the next transfer or message. statusMessage() is
    // what the row says, or says once it is next painted (a transfer's row is painted at most every
    // progressIntervalMs).
    void showStatusMessage(const QString& text);
    QString statusMessage() const;
    // What the status row says of the port and the link, and whether the drive light is lit now.
    QString linkStatusText() const;
    bool isDriveLightOn() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

public:
    // Interface::IFileOpsNotify: what the drive does, shown.
    void directoryChanged(const QString& path) override;
    void imageMounted(const QString& name, FileDriverBase* driver) override;
    void imageUnmounted() override;
    void fileLoading(const QString& name, unsigned short size) override;
    void fileSaving(const QString& name) override;
    void bytesRead(unsigned int count) override;
    void bytesWritten(unsigned int count) override;
    void fileClosed(const QString& name) override;
    void deviceReset() override;

    // ISendLine: collects listing lines for the screen.
    void send(short lineNo, const QString& text) override;

    // From the image folder's watcher (connected explicitly, so it is no by-name slot).
    void on_directoryChanged(const QString& path);

public slots:
    // A line typed on the CBM screen, for the console.
    void onCommandIssued(const QString& command);
    void onDirListColorSelected(QAction* action);
    void onCbmMachineSelected(QAction* action);

private slots:
    // Connected by object name.
    void on_imageFilter_textChanged(const QString& text);
    void on_reloadImageDir_clicked();
    void on_dirList_doubleClicked(const QModelIndex& index);
    void on_mountSelected_clicked();
    void on_unmountCurrent_clicked();
    void on_actionSingle_file_mount_triggered();
    void on_actionSettings_triggered();
    void on_actionAbout_triggered();
    void on_resetArduino_clicked();

private:
    // "Record board traffic…" (mainwindow_trace.cpp): a file chosen, then recording to it until chosen again.
    void setupTraceRecording();
    void onRecordTrafficTriggered(bool checked);
    bool recordTrafficTo(const QString& fileName);
    // "New disk image…" (mainwindow_newdisk.cpp): a name chosen, then a blank disk image made under it.
    void setupNewDiskImage();
    void onNewDiskImageTriggered();
    bool createDiskImage(const QString& chosen, const QString& filter);

    void fitSmallScreens();
    // The status row's view of the drive: port and link, drive light, write protection; looked at a few
    // times a second, which costs the request path nothing.
    void setupStatusRow();
    void updateStatusRow();
    // Settings (the drive's record, the window's look and the window states stored beside them).
    void readSettings();
    void writeSettings() const;

    // Recent folders: remembered when a folder is served, offered in the Main menu.
    void rememberFolder(const QString& path);
    void rebuildRecentFoldersMenu();
    // The local file of a drag or drop that can be mounted, or an empty name.
    static QString droppedFile(const QMimeData* data);

    void fillThemeTables();
    void setupActionGroups();
    // Checks the first action whose settings key (its data) is key, ignoring case; with no match nothing is
    // checked.
    static void selectActionByKey(const QList<QAction*>& actions, const QString& key);

public:
    // CBM screen view: the theme and palette in force (either may be null) and their colours.
    void getMachineAndPaletteTheme(const CbmMachineTheme*& theme, const CbmPalette*& palette) const;
    void getBgFrAndFgColors(QColor& background, QColor& frame, QColor& text) const;
    void updateDirListColors();
    void writeTextToDirList(const QString& text, bool atCursor = true);
    void cbmCursorVisible(bool visible);
    // The first screen line while no board is connected: what can be typed.
    static QString noBoardHint();

private:
    // Called when a transfer changes what its views show: the Commodore screen takes its text at once but is
    // not painted, the status row's text and progress bar wait, until showTransferViews() runs on the next
    // turn of the event loop, or progressIntervalMs after it last ran.
    void holdTransferViews();
    void onTransferViewsDue();
    void showTransferViews();
    // Image list and folder watch (mainwindow_imagelist.cpp). A reload has the folder read on the reader's
    // thread; the entries are swapped in when they arrive, unless a newer read was asked for meanwhile.
    void updateImageList(bool reload);
    void applyImageFilter();
    // Shows the newest entries read through the filter asked for last; a big folder is filtered on a
    // thread of its own, and the rows are swapped in when they arrive unless newer ones were asked for.
    void showNewestEntries();
    void showImageListRows(quint64 asked, const QString& folder, const ImageFolderEntries& entries,
                           const QRegularExpression& filter, const QVector<int>& shown);
    void onImageFolderRead(quint64 number, const ImageFolderReader::Request& request, const ImageFolderEntries& entries);
    // Runs a change of the list's rows, keeping the selected rows, the current one and the row at the top of
    // the view where they still show.
    void keepingListView(const std::function<void()>& change);
    // The mounted image's entry of the listed folder is bold; selectMounted selects it as well.
    void showMountedEntry(bool selectMounted);
    void fitImageListColumns();
    // The watcher's changes, taken together once the delay is over.
    void readChangedFolder();
    void watchDirectory(const QString& path);
    // Mounts or unmounts through the request hub as a load of the name would, answering nobody.
    void mountLocally(const QByteArray& request);

    Ui::MainWindow* ui;
    Drive m_drive;
    // The panes, each with its widgets of ui; made once ui is set up, gone before the widgets are.
    std::unique_ptr<LogPane> m_logPane;
    // Plays the board for commands typed on the CBM screen.
    SimulationConsole m_console;
    QAction* m_recordTraffic = nullptr;
    ImageListModel* m_imageListModel;
    ImageFolderReader m_folderReader;
    // The read asked for last, and its number; the number of the read shown.
    ImageFolderReader::Request m_wantedFolder;
    quint64 m_wantedRead = 0;
    quint64 m_shownRead = 0;
    // Changes reported by the watcher within this time are taken together: files written in a burst cause
    // one read of the folder, not one each.
    static constexpr int folderChangeDelayMs = 150;
    QTimer m_folderChangeDelay;
    // The newest entries read and the filter text's expression: what the list shows once filtered.
    QString m_newestFolder;
    ImageFolderEntries m_newestEntries;
    QRegularExpression m_wantedFilter;
    // Up to this many entries are filtered at once (about a millisecond); more on the filter thread, where
    // only the newest filtering asked for runs and is shown.
    static constexpr int filterAtOnceEntries = 2000;
    LatestJobThread m_filterThread;
    quint64 m_filterAsked = 0;
    quint64 m_filterShown = 0;
    // An image mounted while its folder was still being read is selected once the list shows it.
    bool m_selectMountedWhenShown = false;
    // The folder the board is in, which the image list shows; the configured image folder
    // (imageDirectory of the drive's settings) stays the root of what the board can reach.
    QString m_listedFolder;
    bool m_isInitialized;
    QStringList m_listingLines;
    WindowSettings m_look;
    unsigned short m_transferredBytes;
    QString m_transferFileName;
    bool m_transferIsLoad = true;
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
    QFileSystemWatcher* m_dirWatcher;
    // The host path of the mounted image (empty while the host folder is served), and whether the request
    // hub reported a mount or a folder since a local open began.
    QString m_mountedImagePath;
    bool m_mediumReported = false;
    // Between the start of a LOAD or SAVE and its close.
    bool m_transferOpen = false;
    QLabel* m_linkStatus = nullptr;
    QLabel* m_driveLight = nullptr;
    QLabel* m_writeProtection = nullptr;
    bool m_lightPhase = false;
    QStringList m_recentFolders;
    QMenu* m_recentFoldersMenu = nullptr;
};
