// The drive memory model: the address map of M-W and M-R.
#include "drivememory.h"

#include <QDebug>
#include <QFile>
#include <QString>

// The drive ROM lives in the resource library, which a static link would otherwise drop.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {
const QString romResource = QStringLiteral(":/roms/rom_1541");

constexpr int driveRamSize = 2048;
constexpr int registerAreaSize = 16;
constexpr unsigned int registers1Base = 0x1800;
// The second register area gets the window of a 1541's second VIA, clear of the first.
constexpr unsigned int registers2Base = 0x1C00;
constexpr unsigned int romBase = 0xC000;
constexpr char fillByte = 0;

// Copies bytes into area from offset on, stopping when either runs out; the area never changes size.
void copyInto(QByteArray& area, int offset, const QByteArray& bytes, int skip = 0)
{
    for (int i = skip, at = offset; i < bytes.size() && at < area.size(); ++i, ++at)
        area[at] = bytes.at(i);
}

void copyOut(const QByteArray& area, int offset, int length, QByteArray& out)
{
    out.append(area.mid(offset, length));
}
} // namespace

DriveMemory::DriveMemory()
    : m_ram(driveRamSize, 0)
    , m_registers1(registerAreaSize, 0)
    , m_registers2(registerAreaSize, 0)
{
    initResources();
    QFile rom(romResource);
    if (rom.open(QIODevice::ReadOnly))
        m_rom = rom.readAll();
    else
        qDebug().noquote() << "couldn't open romfile:" << romResource;
}

void DriveMemory::clear()
{
    m_ram.fill(0);
    m_registers1.fill(0);
    m_registers2.fill(0);
}

void DriveMemory::read(unsigned short address, unsigned short length, QByteArray& bytes) const
{
    bytes.clear();
    const unsigned int at = address;
    if (at < static_cast<unsigned int>(m_ram.size()))
        copyOut(m_ram, static_cast<int>(at), length, bytes);
    else if (at >= registers1Base && at < registers1Base + registerAreaSize)
        copyOut(m_registers1, static_cast<int>(at - registers1Base), length, bytes);
    else if (at >= registers2Base && at < registers2Base + registerAreaSize)
        copyOut(m_registers2, static_cast<int>(at - registers2Base), length, bytes);
    else if (at >= romBase && at < romBase + static_cast<unsigned int>(m_rom.size()))
        copyOut(m_rom, static_cast<int>(at - romBase), length, bytes);
    if (bytes.size() < length)
        bytes.append(QByteArray(length - bytes.size(), fillByte));
}

void DriveMemory::write(unsigned short address, const QByteArray& bytes)
{
    const unsigned int at = address;
    if (at < static_cast<unsigned int>(m_ram.size())) {
        copyInto(m_ram, static_cast<int>(at), bytes);
    } else if (at < registers1Base && at + static_cast<unsigned int>(bytes.size()) > registers1Base) {
        // A write that starts in the gap below the registers continues at $1800.
        copyInto(m_registers1, 0, bytes, static_cast<int>(registers1Base - at));
    } else if (at >= registers1Base && at <= registers1Base + registerAreaSize) {
        copyInto(m_registers1, static_cast<int>(at - registers1Base), bytes);
    } else if (at >= registers2Base && at < registers2Base + registerAreaSize) {
        copyInto(m_registers2, static_cast<int>(at - registers2Base), bytes);
    } else {
        qDebug() << "trying to write to an invalid address.";
    }
}
