// The M2I index driver: presents host files listed in a text index as one disk.
#include "m2idriver.h"

M2I::M2I()
{
}

M2I::~M2I() = default;

QStringList M2I::extension() const
{
    static const QStringList endings = {QStringLiteral("M2I")};
    return endings;
}

bool M2I::mountHostImage(const QString&)
{
    return false;
}

void M2I::unmountHostImage()
{
    m_status = 0;
}

QString M2I::openedFileName() const
{
    return QString();
}

unsigned short M2I::openedFileSize() const
{
    return 0;
}

char M2I::getc()
{
    return 0;
}

bool M2I::isEOF() const
{
    return true;
}

bool M2I::close()
{
    return true;
}
