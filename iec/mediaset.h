// The media a hub serves: the host folder, the image and file drivers, and the folder they are rooted in.
#pragma once

#include <QList>
#include <QString>
#include <memory>

class FileDriverBase;
class NativeFS;
class ServedFolder;

// Owns the drivers so that the hub's header names none of them: a change in a driver rebuilds this
// file and the hub's own, not everything that talks to the hub.
class MediaSet
{
public:
    MediaSet();
    ~MediaSet();

    NativeFS& native();
    const NativeFS& native() const;
    ServedFolder& folder();
    const ServedFolder& folder() const;

    // The medium that claims a file name by its ending (the host folder claims none), or null; the
    // built-in media are asked first, then those appended, in their order.
    FileDriverBase* driverForFile(const QString& fileName) const;
    // Adds a further medium after the built-in ones; not owned.
    void append(FileDriverBase* driver);
    // Every medium, the host folder first.
    const QList<FileDriverBase*>& all() const;

    // The setting "Allow writing into disk images" for D64, D71 and D81.
    void setImagesWritable(bool writable);

    MediaSet(const MediaSet&) = delete;
    MediaSet& operator=(const MediaSet&) = delete;

private:
    struct Drivers;
    std::unique_ptr<Drivers> m_drivers;
};
