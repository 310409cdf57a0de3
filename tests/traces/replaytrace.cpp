// Replays one trace of the board's traffic against a folder and says whether every answer was as recorded:
// replaytrace TRACE [--folder DIR]; without a folder it is rebuilt from the trace's header.
#include "iec/tracereplayer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Q_INIT_RESOURCE(resources);
    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption folder(QStringLiteral("folder"), QStringLiteral("The folder to serve."), QStringLiteral("dir"));
    options.addOption(folder);
    options.addPositionalArgument(QStringLiteral("trace"), QStringLiteral("The trace to replay."));
    options.process(app);
    if (options.positionalArguments().size() != 1)
        options.showHelp(TraceReplay::ExitUnusable);
    QTextStream out(stdout);
    return TraceReplay::replayCommand(options.positionalArguments().first(), options.value(folder), out);
}
