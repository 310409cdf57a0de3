// The drive's memory as M-W and M-R reach it: RAM at $0000, the two VIAs' registers, the DOS ROM at $C000.
#pragma once

#include <QByteArray>

class DriveMemory
{
public:
    // Loads the ROM image from the resources; the rest starts cleared.
    DriveMemory();

    // Bytes from address on, length of them: an area's bytes as far as it goes, then zeros (a read
    // never runs on into the next area).
    void read(unsigned short address, unsigned short length, QByteArray& bytes) const;
    // Stores bytes from address on, as far as the area they land in goes; the ROM takes no writes.
    void write(unsigned short address, const QByteArray& bytes);
    // RAM and registers back to zero, as after a drive reset.
    void clear();

private:
    QByteArray m_rom;
    QByteArray m_ram;
    QByteArray m_registers1;
    QByteArray m_registers2;
};
