// A host without a window: serves a board from the settings store, or from command-line options, until a
// SIGINT or SIGTERM ends it.
#pragma once

#include <QString>

class QCommandLineParser;

namespace Headless {

// The option that makes the window program run without a window.
extern const QString headlessOption;

// To be called before the QCoreApplication is made: every request of the board is one turn of the event
// loop, and Qt's own loop takes half the work of glib's for one. Nothing without a window needs glib's;
// someone who sets QT_NO_GLIB keeps their choice.
void preferPlainEventLoop();

// Adds --port, --baud, --folder, --device, --log-level, --record and --replay.
void addOptions(QCommandLineParser& parser);

// Serves with the options of a parser that has processed the arguments, in the event loop of the
// QCoreApplication that exists; answers the program's exit code: 0 after a signal, 1 for a bad option value.
// With --replay it replays a trace instead, opening no port: 0 no difference, 1 a difference, 2 a trace or
// folder that cannot be used.
// The log goes to standard error. An open save is dropped on the way out, as on a disconnect, and the
// settings are written as the window writes them on closing; values given as options are not stored.
int run(const QCommandLineParser& parser);

} // namespace Headless
