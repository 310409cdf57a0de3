// The D64 disk image driver: serves a 1541 disk image read-only.
#include "d64driver.h"

D64::D64(const QString&)
{
}

D64::~D64() = default;

QStringList D64::extension() const
{
    static const QStringList endings = {QStringLiteral("D64")};
    return endings;
}

bool D64::mountHostImage(const QString&)
{
    return false;
}

void D64::unmountHostImage()
{
    m_status = 0;
}

QString D64::openedFileName() const
{
    return QString();
}

unsigned short D64::openedFileSize() const
{
    return 0;
}

char D64::getc()
{
    return 0;
}

bool D64::isEOF() const
{
    return true;
}

bool D64::close()
{
    return true;
}
