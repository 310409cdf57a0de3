// The main window: watches the drive that serves the board and shows what happens; keeps the views and dialogs.
#pragma once

#include "imagefolderreader.h"
#include "latestjobthread.h"
#include "drivers/filedriverbase.h"
#include "iec/drive.h"
#include "iec/interface.h"
#include "logpane.h"
#include "screenpane.h"

#include <QByteArray>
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
class QFileSystemWatcher;
class QMimeData;
class QModelIndex;
class ImageListModel;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow, public Interface::IFileOpsNotify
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
    const WindowSettings& windowSettings() const { return m_screenPane->look(); }

    // The panes: the event log (its messages, the log file and its colours) and the Commodore screen with the
    // status row.
    LogPane& logPane() { return *m_logPane; }
    const LogPane& logPane() const { return *m_logPane; }
    ScreenPane& screenPane() { return *m_screenPane; }
    const ScreenPane& screenPane() const { return *m_screenPane; }

    // The last folders served, newest first, at most MAX_RECENT_FOLDERS.
    static constexpr int MAX_RECENT_FOLDERS = 8;
    const QStringList& recentFolders() const { return m_recentFolders; }
    // Makes a folder the image folder, as choosing it in the settings or under "Recent Folders" does.
    void serveFolder(const QString& path);
    // Mounts an image file as "Mount specific file" does. A mount that fails keeps the image mounted before
    // and says why in the status row, and with fromWindow in a message box too. Answers whether it mounted.
    bool mountImageFile(const QString& path, bool fromWindow);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

public:
    // Interface::IFileOpsNotify: what the drive does, shown.
    void directoryChanged(const QString& path) override;
    void imageMounted(const QString& name, FileDriverBase* driver) override;
    void imageUnmounted() override;

    // From the image folder's watcher (connected explicitly, so it is no by-name slot).
    void on_directoryChanged(const QString& path);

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
    // Settings (the drive's record, the window's look and the window states stored beside them).
    void readSettings();
    void writeSettings() const;

    // Recent folders: remembered when a folder is served, offered in the Main menu.
    void rememberFolder(const QString& path);
    void rebuildRecentFoldersMenu();
    // The local file of a drag or drop that can be mounted, or an empty name.
    static QString droppedFile(const QMimeData* data);

    void setupActionGroups();
    // Checks the first action whose settings key (its data) is key, ignoring case; with no match nothing is
    // checked.
    static void selectActionByKey(const QList<QAction*>& actions, const QString& key);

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
    std::unique_ptr<ScreenPane> m_screenPane;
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
    QFileSystemWatcher* m_dirWatcher;
    // The host path of the mounted image (empty while the host folder is served), and whether the request
    // hub reported a mount or a folder since a local open began.
    QString m_mountedImagePath;
    bool m_mediumReported = false;
    QStringList m_recentFolders;
    QMenu* m_recentFoldersMenu = nullptr;
};
