// One of the drive's 256-byte buffers as a direct-access channel ("#") uses it: its bytes and its pointer.
#pragma once

#include <array>

// Reads and writes of the channel move the pointer, B-P sets it; a read gives the end of the data (EOI)
// with the byte at the last position, and the pointer wraps from 255 to 0 as a drive's one-byte pointer
// does. U1 and U2 move all 256 bytes; B-R and B-W carry a length in byte 0, as the 1541 keeps them.
class DriveBuffer
{
public:
    static constexpr int size = 256;

    DriveBuffer() { clear(); }

    // Zeros, the pointer at 0, the data ending at byte 255.
    void clear();
    unsigned char* data() { return m_bytes.data(); }
    const unsigned char* data() const { return m_bytes.data(); }

    unsigned char pointer() const { return m_pointer; }
    void setPointer(unsigned char pointer) { m_pointer = pointer; }
    // The position of the byte that ends the data a read delivers.
    unsigned char lastByte() const { return m_last; }

    // The byte at the pointer, and whether it is the data's last one; the pointer moves on.
    unsigned char read(bool& last);
    // Stores the byte at the pointer; the pointer moves on.
    void write(unsigned char byte);

    // After U1 brought a whole block in: read from byte 0 to byte 255.
    void blockRead();
    // After B-R brought a block in: its byte 0 says how many data bytes follow; read from byte 1.
    void blockReadWithLength();
    // Before B-W sends the buffer out: byte 0 takes the number of bytes written from byte 1 on.
    void prepareWriteWithLength();
    // After B-W: the next write goes to byte 1 again.
    void blockWrittenWithLength() { m_pointer = 1; }

private:
    std::array<unsigned char, size> m_bytes;
    unsigned char m_pointer = 0;
    unsigned char m_last = size - 1;
};
