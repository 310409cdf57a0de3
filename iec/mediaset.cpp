// The media a hub serves, built and searched in one place.
#include "mediaset.h"

#include "drivers/diskimagedriver.h"
#include "drivers/m2idriver.h"
#include "drivers/nativefs.h"
#include "drivers/servedfolder.h"
#include "drivers/t64driver.h"
#include "drivers/x00fs.h"

// Holds the drivers by value plus a list of pointers to them: lookups and additions go through the
// list, the accessors and the write switch straight to the members. Since the list stores member
// addresses, an instance must stay where it was built.
struct MediaSet::Drivers
{
    Drivers()
        : d64(DiskFormat::d64())
        , t64(QString())
        , d71(DiskFormat::d71())
        , d81(DiskFormat::d81())
        , list({&native, &d64, &t64, &m2i, &x00, &d71, &d81})
    {
        native.setServedFolder(&folder);
        // An x00 file is saved into the folder it was mounted from, like any file of the folder.
        x00.setServedFolder(&folder);
    }

    // Declared first, so it is built before the drivers that receive its address and destroyed
    // after them.
    ServedFolder folder;
    NativeFS native;
    DiskImageDriver d64;
    T64 t64;
    M2I m2i;
    x00FS x00;
    DiskImageDriver d71;
    DiskImageDriver d81;
    QList<FileDriverBase*> list;
};

MediaSet::MediaSet()
    : m_drivers(std::make_unique<Drivers>())
{
}

// Defaulted here because the unique_ptr can delete Drivers only where that type is complete.
MediaSet::~MediaSet() = default;

NativeFS& MediaSet::native()
{
    return m_drivers->native;
}

const NativeFS& MediaSet::native() const
{
    return m_drivers->native;
}

ServedFolder& MediaSet::folder()
{
    return m_drivers->folder;
}

const ServedFolder& MediaSet::folder() const
{
    return m_drivers->folder;
}

FileDriverBase* MediaSet::driverForFile(const QString& fileName) const
{
    // The first claim wins. Constness stops at the unique_ptr, so qAsConst is what prevents a
    // detach.
    for (FileDriverBase* driver : qAsConst(m_drivers->list)) {
        if (driver->supportsType(fileName))
            return driver;
    }
    return nullptr;
}

void MediaSet::append(FileDriverBase* driver)
{
    // Null and already listed drivers are ignored.
    if (driver && !m_drivers->list.contains(driver))
        m_drivers->list.append(driver);
}

const QList<FileDriverBase*>& MediaSet::all() const
{
    return m_drivers->list;
}

void MediaSet::setImagesWritable(bool writable)
{
    for (DiskImageDriver* disk : {&m_drivers->d64, &m_drivers->d71, &m_drivers->d81})
        disk->setWritable(writable);
}
