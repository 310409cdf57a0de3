// A host without a window: serves a board from the settings store, or from command-line options, until a
// SIGINT or SIGTERM ends it; SIGUSR1 and SIGUSR2 put the next and the previous disk of its list in.
#pragma once

#include <QString>

class QCommandLineParser;
class QCoreApplication;

namespace Headless {

// The option that makes the window program run without a window.
extern const QString headlessOption;

// To be called before the QCoreApplication is made: every request of the board is one turn of the event
// loop, and Qt's own loop takes half the work of glib's for one. Nothing without a window needs glib's;
// someone who sets QT_NO_GLIB keeps their choice.
void preferPlainEventLoop();

// Adds --port, --baud, --folder, --device, --jiffydos, --log-level, --record and --replay, and the folder to serve as a
// bare argument.
void addOptions(QCommandLineParser& parser);

// What QCommandLineParser::process does, with one difference: an error is printed after the program's own
// file name, as every other error of the program is. Answers the exit code when the program is to end now
// (after --help, --version or an error), else -1.
int processArguments(QCommandLineParser& parser, const QCoreApplication& app);

// An error of the command line on standard error, after the program's file name.
void writeError(const QString& text);

// Serves with the options of a parser that has processed the arguments, in the event loop of the
// QCoreApplication that exists; answers the program's exit code: 0 after a signal, 1 for a bad option value.
// With --replay it replays a trace instead, opening no port: 0 no difference, 1 a difference, 2 a trace or
// folder that cannot be used (a folder that does not exist included).
// The log goes to standard error. An open save is dropped on the way out, as on a disconnect, and the
// settings are written as the window writes them on closing; values given as options are not stored.
int run(const QCommandLineParser& parser);

} // namespace Headless
