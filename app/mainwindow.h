// The main window: lays out the panes that show the drive serving the board, wires them, keeps the menus,
// the settings and the dialogs.
#pragma once

#include "imagelistpane.h"
#include "logpane.h"
#include "screenpane.h"
#include "iec/drive.h"

#include <QMainWindow>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QMenu;
class QMimeData;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Notes the program version; the first start of a new version says so in the status row.
    void checkVersion();
    // The About window's texts: the program's description, version, licence and authors, and the notes of
    // this version and the earlier ones, newest first.
    static QString aboutText();
    static QString versionHistory();

    // The drive the window watches: port, link, request hub and the drive's settings.
    Drive& drive() { return m_drive; }
    const Drive& drive() const { return m_drive; }
    const WindowSettings& windowSettings() const { return m_screenPane->look(); }

    // The panes: the image list, the Commodore screen with the status row, and the event log.
    ImageListPane& imageListPane() { return *m_imageListPane; }
    const ImageListPane& imageListPane() const { return *m_imageListPane; }
    ScreenPane& screenPane() { return *m_screenPane; }
    const ScreenPane& screenPane() const { return *m_screenPane; }
    LogPane& logPane() { return *m_logPane; }
    const LogPane& logPane() const { return *m_logPane; }

    // The last folders served, newest first, at most MAX_RECENT_FOLDERS.
    static constexpr int MAX_RECENT_FOLDERS = 8;
    const QStringList& recentFolders() const { return m_recentFolders; }
    // Makes a folder the image folder, as choosing it in the settings or under "Recent Folders" does.
    void serveFolder(const QString& path);
    // What the command line names: a folder is served, a disk or tape image mounted as a dropped one is.
    // False, with the reason in the status row, for a path that is neither.
    bool openPath(const QString& path);
    // Closes as a normal close does, settings stored, without asking about a file the Commodore machine has
    // open: the program was told to end (SIGTERM) and nobody may be there to answer.
    void closeWithoutAsking();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    // Connected by object name.
    void on_actionSingle_file_mount_triggered();
    void on_actionSettings_triggered();
    void on_actionAbout_triggered();
    void on_resetArduino_clicked();

private:
    // "Record board traffic…" (mainwindow_trace.cpp): a file chosen, then recording to it until chosen again.
    void setupTraceRecording();
    void onRecordTrafficTriggered(bool checked);
    bool recordTrafficTo(const QString& fileName);
    // "New disk image…" (mainwindow_newdisk.cpp): a file name chosen, the disk's name and ID asked for, then a
    // blank disk image made under it and mounted. Returns the image's path, or nothing when it was not made.
    void setupNewDiskImage();
    void onNewDiskImageTriggered();
    QString createDiskImage(const QString& chosen, const QString& filter, const QString& diskName,
                            const QString& diskId);

    // "Next Disk" and "Previous Disk" (mainwindow_swap.cpp), usable while a disk of a list is in.
    void setupDiskSwap();

    void fitSmallScreens();
    // Settings (the drive's record, the window's look and the window states stored beside them).
    void readSettings();
    void writeSettings() const;

    // Recent folders: remembered when a folder is served, offered in the Main menu.
    void rememberFolder(const QString& path);
    void rebuildRecentFoldersMenu();
    // The local file of a drag or drop that can be mounted, or an empty name.
    static QString droppedFile(const QMimeData* data);

    // The screen's theme menus: each entry carries its settings key.
    void setupActionGroups();
    // Checks the first action whose settings key (its data) is key, ignoring case; with no match nothing is
    // checked.
    static void selectActionByKey(const QList<QAction*>& actions, const QString& key);
    // The entries of a theme menu as the settings dialog offers them: shown name and settings key.
    static QList<QPair<QString, QString>> choicesOf(const QList<QAction*>& actions);

    Ui::MainWindow* ui;
    Drive m_drive;
    // The panes, each with its widgets of ui; made once ui is set up, gone before the widgets are.
    std::unique_ptr<LogPane> m_logPane;
    std::unique_ptr<ScreenPane> m_screenPane;
    std::unique_ptr<ImageListPane> m_imageListPane;
    QAction* m_recordTraffic = nullptr;
    // Whether the window still has the size of its form (no stored geometry was restored, nobody resized it,
    // and it has not been shown yet): it then opens at its default size.
    bool m_defaultSizeDue = true;
    bool m_closingWithoutAsking = false;
    QSize m_formSize;
    // The pane widths stored, given again once the window has its default size.
    QList<int> m_storedPaneWidths;
    QStringList m_recentFolders;
    QMenu* m_recentFoldersMenu = nullptr;
};
