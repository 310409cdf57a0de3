// The image list pane: the served folder's entries, the name filter, the folder watch and the mount controls.
#pragma once

#include "imagefolderreader.h"
#include "latestjobthread.h"
#include "drivers/filedriverbase.h"
#include "iec/channels.h"

#include <QByteArray>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class Drive;
class ImageListModel;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTreeView;

class ImageListPane : public QObject, public Channels::IFileOpsNotify
{
    Q_OBJECT
public:
    // The widgets the pane fills and answers; they belong to the window that lays them out.
    struct Widgets {
        QTreeView* list = nullptr;
        QLineEdit* filter = nullptr;
        QPushButton* reload = nullptr;
        QPushButton* mountSelected = nullptr;
        QLabel* mounted = nullptr;
        QPushButton* unmount = nullptr;
    };

    // Mounts through drive, which must outlive the pane. The list stays empty until start().
    ImageListPane(const Widgets& widgets, Drive& drive);
    ~ImageListPane() override;

    // The column titles of the list.
    static const QStringList HEADERS;

    // Lists and watches the image folder of the drive's settings.
    void start();
    // Whether the list shows what was last asked of it: no folder read waits or is under way.
    bool isCurrent() const;
    // Reads the listed folder again.
    void reload();

    // The filter field's text, kept in the settings.
    QString filterText() const;
    void setFilterText(const QString& text);

    // Mounts an image file as "Mount specific file" does. A mount that fails keeps the image mounted before
    // and says why (mountFailed), and with fromWindow in a message box too. Answers whether it mounted.
    bool mountImageFile(const QString& path, bool fromWindow);
    // Makes a folder the image folder: an image mounted from the old one is left, the new one is listed and
    // watched. False, with nothing changed, when the folder is not there.
    bool serveFolder(const QString& path);
    // Lists and watches the image folder again after the drive's settings changed it or its filters.
    void followImageFolder();

    // From the image folder's watcher.
    void onWatchedFolderChanged(const QString& path);

    // Channels::IFileOpsNotify: the medium the drive serves, shown.
    void directoryChanged(const QString& path) override;
    void imageMounted(const QString& name, FileDriverBase* driver) override;
    void imageUnmounted() override;

signals:
    // Why an image could not be mounted, in words for the status row.
    void mountFailed(const QString& message);
    // The medium served now: the mounted image's name, or the folder the board is in.
    void mediumShown(const QString& medium);

private:
    // A reload has the folder read on the reader's thread; the entries are swapped in when they arrive, unless
    // a newer read was asked for meanwhile.
    void updateList(bool reload);
    void applyFilter();
    // Shows the newest entries read through the filter asked for last; a big folder is filtered on a
    // thread of its own, and the rows are swapped in when they arrive unless newer ones were asked for.
    void showNewestEntries();
    void showRows(quint64 asked, const QString& folder, const ImageFolderEntries& entries,
                  const QRegularExpression& filter, const QVector<int>& shown);
    void onFolderRead(quint64 number, const ImageFolderReader::Request& request, const ImageFolderEntries& entries);
    // Runs a change of the list's rows, keeping the selected rows, the current one and the row at the top of
    // the view where they still show.
    void keepingListView(const std::function<void()>& change);
    // The mounted image's entry of the listed folder is bold; selectMounted selects it as well.
    void showMountedEntry(bool selectMounted);
    void fitColumns();
    // The watcher's changes, taken together once the delay is over.
    void readChangedFolder();
    void watchFolder(const QString& path);
    void onMountSelectedClicked();
    // Mounts or unmounts through the request hub as a load of the name would, answering nobody.
    void mountLocally(const QByteArray& request);

    Widgets m_widgets;
    Drive& m_drive;
    ImageListModel* m_model;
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
    // The folder the board is in, which the list shows; the configured image folder (imageDirectory of the
    // drive's settings) stays the root of what the board can reach.
    QString m_listedFolder;
    bool m_started = false;
    QFileSystemWatcher* m_watcher;
    // The host path of the mounted image (empty while the host folder is served), and whether the request
    // hub reported a mount or a folder since a local open began.
    QString m_mountedImagePath;
    bool m_mediumReported = false;
};
