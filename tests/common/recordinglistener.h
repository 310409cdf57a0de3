// Stands in for the drive around a Channels hub in tests: records every byte for the board and every notification.
#pragma once

#include "drivers/servedfolder.h"
#include "iec/channels.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

class RecordingListener : public Channels::IBoardOutput, public Channels::IFileOpsNotify
{
public:
    ~RecordingListener() override = default;

    void directoryChanged(const QString& path) override { events << QStringLiteral("directoryChanged:") + path; }
    void imageMounted(const QString& name, FileDriverBase* driver) override
    {
        // Not owned, and an unmount leaves it unchanged: the events tell whether an image was
        // unmounted since.
        mountedDriver = driver;
        events << QStringLiteral("imageMounted:") + name;
    }
    void imageUnmounted() override { events << QStringLiteral("imageUnmounted"); }
    void fileLoading(const QString& name, unsigned short size) override
    {
        // A file GAME of size 258 is recorded as "fileLoading:GAME:258".
        events << QStringLiteral("fileLoading:%1:%2").arg(name).arg(size);
    }
    void fileSaving(const QString& name) override { events << QStringLiteral("fileSaving:") + name; }
    void bytesRead(unsigned int count) override { totalRead += count; }
    void bytesWritten(unsigned int count) override { totalWritten += count; }
    void fileClosed(const QString& name) override { events << QStringLiteral("fileClosed:") + name; }
    bool isWriteProtected() const override { return writeProtected; }
    unsigned short deviceNumber() const override { return device; }
    void setDeviceNumber(unsigned short number) override { device = number; }
    void deviceReset() override { events << QStringLiteral("deviceReset"); }
    void listingLine(short lineNo, const QString& text) override
    {
        listing << QStringLiteral("%1 %2").arg(lineNo).arg(text);
    }
    void writePort(const QByteArray& data, bool flush) override
    {
        written.append(data);
        responses.append(data);
        // A single write without flush turns this false for good.
        allFlushed = allFlushed && flush;
    }

    // Returns and forgets what was written since the last call.
    QByteArray take()
    {
        // LoadSession::open calls this before its request to drop older bytes, then after it to
        // get that response alone; responses keeps both.
        const QByteArray bytes = written;
        written.clear();
        return bytes;
    }
    bool hasEvent(const QString& prefix) const
    {
        for (const QString& event : events) {
            if (event.startsWith(prefix))
                return true;
        }
        return false;
    }

    QByteArray written;
    QList<QByteArray> responses;
    QStringList events;
    QStringList listing;
    FileDriverBase* mountedDriver = nullptr;
    unsigned int totalRead = 0;
    unsigned int totalWritten = 0;
    bool writeProtected = false;
    unsigned short device = 8;
    bool allFlushed = true;
};

// Makes the recorder the hub's board output and its viewer; null detaches both. A hub attached for
// the first time serves the folder the test stands in (the one a FolderFixture made current): the
// hub itself never looks at the process's current directory.
inline void attach(Channels& channels, RecordingListener* recorder)
{
    if (recorder && channels.servedFolder().root().isEmpty())
        channels.changeNativeFSDirectory(QDir::currentPath());
    channels.setOutput(recorder);
    channels.setMountNotifyListener(recorder);
}
