// Why the board's serial port did not open, as the system tells it: not chosen, not there, not permitted, or
// held by another program (named where the system says who), in words for the log.
#pragma once

#include <QString>
#include <QStringList>

namespace PortProblem {

enum class Kind {
    None,      // it opened
    NotChosen, // no port name at all
    Missing,   // no such device (a board not plugged in)
    Forbidden, // the user may not open it (not in the dialout group)
    Busy,      // another program or instance holds it
    Other,     // anything else, with the system's words
};

struct Diagnosis
{
    Kind kind = Kind::None;
    // What the log says: the port, the cause and what to do about it.
    QString text;
};

// Where the system keeps the lock files of serial ports, and the processes.
struct SystemPlaces
{
    QStringList lockDirs = {QStringLiteral("/var/lock"), QStringLiteral("/run/lock")};
    QString procDir = QStringLiteral("/proc");
};

// The device path of a port name: absolute names as they are, others under /dev.
QString devicePath(const QString& portName);

// The cause of a failed open of portName. permissionRefused: the serial port library reported a permission
// error (it does so for a device held by another program, too).
Diagnosis diagnose(const QString& portName, bool permissionRefused, const QString& systemText,
                   const SystemPlaces& places = SystemPlaces());

// The other processes that hold the device open ("veldrind (process 1234)"), from the open descriptors the
// system shows, else from the device's lock file; empty when it says nothing.
QStringList holdersOf(const QString& devicePath, const SystemPlaces& places = SystemPlaces());

// What a user is told to do to be allowed to open serial ports.
QString dialoutHint();

} // namespace PortProblem
