// The x00 driver: a single P00/S00/R00 file, served without its header and saved with one.
#include "x00fs.h"

x00FS::x00FS() = default;

x00FS::~x00FS() = default;

QStringList x00FS::extension() const
{
    static const QStringList endings = {QStringLiteral("P00"), QStringLiteral("R00"), QStringLiteral("S00")};
    return endings;
}

void x00FS::unmountHostImage()
{
    NativeFS::unmountHostImage();
}

bool x00FS::supportsListing() const
{
    return false;
}

bool x00FS::supportsMediaInfo() const
{
    return false;
}

bool x00FS::fopen(const QString&)
{
    return false;
}

CBM::IOErrorMessage x00FS::fopenWrite(const QString&, bool)
{
    return CBM::StatusNotImplemented;
}

bool x00FS::close()
{
    NativeFS::close();
    return false;
}
