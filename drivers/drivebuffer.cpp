// The drive buffer of a direct-access channel: bytes, pointer and the length byte of B-R and B-W.
#include "drivebuffer.h"

void DriveBuffer::clear()
{
    m_bytes.fill(0);
    m_pointer = 0;
    m_last = size - 1;
}

unsigned char DriveBuffer::read(bool& last)
{
    const unsigned char byte = m_bytes[m_pointer];
    last = m_pointer == m_last;
    ++m_pointer;
    return byte;
}

void DriveBuffer::write(unsigned char byte)
{
    m_bytes[m_pointer++] = byte;
}

void DriveBuffer::blockRead()
{
    m_pointer = 0;
    m_last = size - 1;
}

void DriveBuffer::blockReadWithLength()
{
    m_last = m_bytes[0];
    m_pointer = 1;
}

void DriveBuffer::prepareWriteWithLength()
{
    // The 1541 stores the pointer less one, and at least 1: the bytes from 1 up to the last one written.
    m_bytes[0] = m_pointer >= 2 ? static_cast<unsigned char>(m_pointer - 1) : 1;
}
