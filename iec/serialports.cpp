// Builds the port list and selects a port by name.
#include "serialports.h"

#include <QDir>
#include <QSerialPort>

namespace SerialPorts {

namespace {
const QString usbModemPattern = QStringLiteral("tty.usbmodem*");
} // namespace

QStringList usbModemEntries(const QString& devDir)
{
    return QDir(devDir).entryList(QStringList(usbModemPattern),
                                  QDir::Files | QDir::System | QDir::Readable | QDir::Writable, QDir::Name);
}

QStringList orderedPortNames(const QStringList& enumerated, const QStringList& modemEntries)
{
    QStringList names = enumerated;
    for (const QString& entry : modemEntries) {
        names.removeAll(entry);
        names.prepend(entry);
    }
    return names;
}

QList<QSerialPortInfo> enumerate(const QString& devDir)
{
    const QList<QSerialPortInfo> available = QSerialPortInfo::availablePorts();
    QStringList names;
    for (const QSerialPortInfo& info : available)
        names << info.portName();

    QList<QSerialPortInfo> ports;
    for (const QString& name : orderedPortNames(names, usbModemEntries(devDir))) {
        // A description is the library's own for that name (what a lookup by name would give); an entry the
        // library does not describe could not be opened through the list either, so it is left out.
        const int index = names.indexOf(name);
        if (index >= 0)
            ports.append(available.at(index));
    }
    return ports;
}

QString defaultPortName(const QList<QSerialPortInfo>& ports, const QString& byIdDir)
{
    const QDir byId(byIdDir);
    const QStringList stable = byId.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (!stable.isEmpty())
        return byId.absoluteFilePath(stable.first());
    for (const QSerialPortInfo& info : ports) {
        if (info.hasVendorIdentifier())
            return info.portName();
    }
    return QString();
}

bool usePortByFriendlyName(QSerialPort& port, const QList<QSerialPortInfo>& ports, const QString& name)
{
    for (const QSerialPortInfo& info : ports) {
        if (info.portName() == name) {
            port.setPort(info);
            return true;
        }
    }
    if (!name.isEmpty() && QDir::isAbsolutePath(name)) {
        port.setPortName(name);
        return true;
    }
    return false;
}

} // namespace SerialPorts
