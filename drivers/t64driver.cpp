// The T64 tape image driver: serves the files of a tape image read-only.
#include "t64driver.h"

T64::T64(const QString&)
{
}

T64::~T64() = default;

QStringList T64::extension() const
{
    static const QStringList endings = {QStringLiteral("T64")};
    return endings;
}

bool T64::mountHostImage(const QString&)
{
    return false;
}

void T64::unmountHostImage()
{
    m_status = 0;
}

QString T64::openedFileName() const
{
    return QString();
}

unsigned short T64::openedFileSize() const
{
    return 0;
}

char T64::getc()
{
    return 0;
}

bool T64::isEOF() const
{
    return true;
}

bool T64::close()
{
    return true;
}
