// Reads the image folder for the image list on a thread of its own, so that reading a big folder never
// holds up the board's requests, which are served on the window's thread.
#pragma once

#include "imagelistmodel.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class ImageFolderReader : public QObject
{
    Q_OBJECT
public:
    // What to read: the folder, the name patterns its files must match, and whether its folders show.
    struct Request
    {
        QString folder;
        QStringList patterns;
        bool showDirectories = false;

        bool operator==(const Request& other) const
        {
            return folder == other.folder && patterns == other.patterns && showDirectories == other.showDirectories;
        }
        bool operator!=(const Request& other) const { return !(*this == other); }
    };

    // At most this many entries of one folder are looked at; a folder beyond that lists its first ones.
    static constexpr int maxEntries = 500000;

    explicit ImageFolderReader(QObject* parent = nullptr);
    ~ImageFolderReader() override;

    // Has the folder read; folderRead follows with the number answered here. Requests made while the thread
    // is busy are taken together: only the newest is read. A request for another folder (or other patterns)
    // abandons the read under way, which then reports nothing.
    quint64 read(const Request& request);

    // The reading itself: the plain files that pass the patterns (a file whose name has no ending always
    // does), with showDirectories every folder and "..", never "." or hidden entries; folders first, then
    // names without regard to case, as the board's listing of the folder is ordered. A folder that is not
    // there gives no entries. Stops early, with no entries, once abandoned answers true.
    static ImageFolderEntries readFolder(const Request& request, const std::function<bool()>& abandoned = {});

signals:
    // On the thread of the reader's object, in the order the reads were made.
    void folderRead(quint64 number, const ImageFolderReader::Request& request, const ImageFolderEntries& entries);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_hasPending = false;
    Request m_pending;
    quint64 m_pendingNumber = 0;
    quint64 m_lastNumber = 0;
    bool m_busy = false;
    Request m_current;
    std::atomic<bool> m_abandon {false};
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};
