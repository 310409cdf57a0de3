// The entry of veldrind: serves a board from the settings store or from options, with no window at all.
#include "iec/appsettings.h"
#include "iec/headless.h"

#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char* argv[])
{
    Headless::preferPlainEventLoop();
    QCoreApplication app(argc, argv);
    AppSettingsStore::applyApplicationNames();
    QCoreApplication::setApplicationVersion(QStringLiteral(VELDRIN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves a Commodore machine's board on the IEC bus from a host folder, without a window."));
    parser.addHelpOption();
    parser.addVersionOption();
    Headless::addOptions(parser);
    const int ended = Headless::processArguments(parser, app);
    if (ended >= 0)
        return ended;
    return Headless::run(parser);
}
