// The entry of veldrind: serves a board from the settings store or from options, with no window at all.
#include "iec/appsettings.h"
#include "iec/headless.h"

#include <QCommandLineParser>
#include <QCoreApplication>

// Sets up a Qt application without a window and leaves the work to Headless. A result of zero or
// more from processArguments ends the program with that exit code; a negative one lets run go on
// with the same parser.
int main(int argc, char* argv[])
{
    // Has to precede the QCoreApplication, whose constructor sets up the main thread's event
    // dispatcher.
    Headless::preferPlainEventLoop();
    QCoreApplication app(argc, argv);
    AppSettingsStore::applyApplicationNames();
    QCoreApplication::setApplicationVersion(QStringLiteral(VELDRIN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves a Commodore machine's board on the IEC bus from a host folder, without a window.\n"
                       "Exit codes: 0 after SIGINT or SIGTERM, 1 for an option that cannot be used; with --replay "
                       "0 without a difference, 1 at a difference, 2 for a trace or folder that cannot be used."));
    parser.addHelpOption();
    parser.addVersionOption();
    Headless::addOptions(parser);
    const int ended = Headless::processArguments(parser, app);
    if (ended >= 0)
        return ended;
    return Headless::run(parser);
}
