// The program entry of VELDRIN: prepares the application, shows the main window and runs the event loop;
// with --headless it serves the board without a window (and without a display).
#include "iec/appsettings.h"
#include "endsignals.h"
#include "iec/headless.h"
#include "mainwindow.h"
#include "startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// The first of the options given ("--port" also as "--port=..."), or null.
const char* firstGiven(int argc, char* argv[], std::initializer_list<const char*> options)
{
    for (int i = 1; i < argc; ++i) {
        for (const char* option : options) {
            const size_t length = std::strlen(option);
            if (std::strncmp(argv[i], option, length) == 0 && (argv[i][length] == '\0' || argv[i][length] == '='))
                return option;
        }
    }
    return nullptr;
}

void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("A PC as the disk drive of a Commodore machine, serving the "
                                                    "board on its IEC bus."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(Headless::headlessOption,
                                        QStringLiteral("Serve the board without a window (the options "
                                                       "below need it).")));
}

} // namespace

int main(int argc, char* argv[])
{
    // The resources live in a static library; this keeps them in the program.
    Q_INIT_RESOURCE(resources);

    // Decided before any application object exists: a QApplication needs a display, while a headless host
    // (or a look at the help or the version) has none.
    if (firstGiven(argc, argv, {"--headless", "-h", "--help", "--help-all", "-?", "-v", "--version"})) {
        Headless::preferPlainEventLoop();
        QCoreApplication app(argc, argv);
        AppSettingsStore::applyApplicationNames();
        QCoreApplication::setApplicationVersion(QStringLiteral(VELDRIN_VERSION));
        QCommandLineParser parser;
        describe(parser);
        Headless::addOptions(parser);
        const int ended = Headless::processArguments(parser, app);
        if (ended >= 0)
            return ended;
        return Headless::run(parser);
    }

    // The window takes its port, folder and the rest from the settings dialog.
    const auto headlessOptions = {"--port", "--baud", "--folder", "--device", "--jiffydos", "--log-level"};
    if (const char* headlessOnly = firstGiven(argc, argv, headlessOptions)) {
        std::fprintf(stderr, "veldrin: %s is an option of --headless\n", headlessOnly);
        return 1;
    }

    QApplication app(argc, argv);
    // Before anything shows a text, the option errors of the command line included.
    Startup::installTranslations(QLocale::system().uiLanguages(), &app);

    QCoreApplication::setOrganizationName(Startup::organizationName);
    QCoreApplication::setOrganizationDomain(Startup::organizationDomain);
    QCoreApplication::setApplicationName(Startup::applicationName);
    QCoreApplication::setApplicationVersion(QStringLiteral(VELDRIN_VERSION));

    QCommandLineParser options;
    describe(options);
    const QCommandLineOption record(QStringLiteral("record"),
                                    QCoreApplication::translate("main", "Record the board's traffic to <file> from the start."),
                                    QStringLiteral("file"));
    options.addOption(record);
    options.addPositionalArgument(QStringLiteral("path"),
                                  QCoreApplication::translate("main", "A folder to serve, or a disk or tape image to mount."),
                                  QStringLiteral("[path]"));
    const int ended = Headless::processArguments(options, app);
    if (ended >= 0)
        return ended;

    Startup::applyPreferredStyle();
    Startup::registerFonts(Startup::fontFolder, Startup::embeddedFonts);

    MainWindow window;
    if (options.isSet(record) && !window.drive().startRecording(options.value(record)))
        return 1;
    window.show();
    window.checkVersion();
    const QStringList paths = options.positionalArguments();
    if (!paths.isEmpty())
        window.openPath(paths.first());
    // Ended from outside (a session's end, kill), the window closes as when it is closed: settings stored.
    const EndSignals endSignals([&window] { window.closeWithoutAsking(); });
    // Painting, loads and the log free memory all the time; what the allocator keeps of it only grows the
    // program's size.
    QTimer heapRelease;
    QObject::connect(&heapRelease, &QTimer::timeout, &Startup::releaseFreedHeap);
    heapRelease.start(Startup::heapReleaseIntervalMs);
    return app.exec();
}
