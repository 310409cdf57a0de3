// The list of serial ports offered to the user, and the choice of a port by its name.
#pragma once

#include <QList>
#include <QSerialPortInfo>
#include <QString>
#include <QStringList>

class QSerialPort;

namespace SerialPorts {

// The ports the serial-port library enumerates, with every "tty.usbmodem*" entry of devDir moved to the
// front, the one whose name sorts last first (boards on macOS show up there under that name).
QList<QSerialPortInfo> enumerate(const QString& devDir = QStringLiteral("/dev"));

// The order rule of enumerate on names alone: modem names (sorted) are put in front of the enumerated
// names one after another, so the last ends up first; a modem name already listed appears once.
QStringList orderedPortNames(const QStringList& enumerated, const QStringList& modemEntries);

// The "tty.usbmodem*" entries of a folder, sorted by name.
QStringList usbModemEntries(const QString& devDir);

// The port to use when none was ever chosen: the first entry of byIdDir (the stable names udev gives USB
// serial devices), else the first listed port with a USB vendor id, else an empty name.
QString defaultPortName(const QList<QSerialPortInfo>& ports,
                        const QString& byIdDir = QStringLiteral("/dev/serial/by-id"));

// Selects the first listed port whose name equals name. A name not listed that is an absolute path
// (a udev link, a Bluetooth or network bridge, a pseudo-terminal) is used as the device path itself.
// Otherwise the port keeps its previous selection and false is returned.
bool usePortByFriendlyName(QSerialPort& port, const QList<QSerialPortInfo>& ports, const QString& name);

} // namespace SerialPorts
