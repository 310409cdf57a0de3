// Serves a board without a window: options, the log on standard error, disk swaps on SIGUSR1 and SIGUSR2, and a
// clean end on SIGINT or SIGTERM.
#include "headless.h"

#include "appsettings.h"
#include "drive.h"
#include "logging/logger.h"
#include "logging/streamtransport.h"
#include "tracereplayer.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QSocketNotifier>
#include <QTextStream>
#include <QVector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace Headless {

// Serves a board from the command line until a signal ends the event loop. run checks the options
// into an Overrides record, then either hands over to the replay or lays them over the stored
// settings for this run only. The drive is configured, the signals are watched and a wanted
// recording begins before the port is opened. Whether serving ended normally or never began, the
// same closing steps follow: the drive shuts down, the overridden values go back to their stored
// ones, and the settings are written.
const QString headlessOption = QStringLiteral("headless");

namespace {
const QString FAC_MAIN = QStringLiteral("MAIN");

const QString portOption = QStringLiteral("port");
const QString baudOption = QStringLiteral("baud");
const QString folderOption = QStringLiteral("folder");
const QString deviceOption = QStringLiteral("device");
const QString logLevelOption = QStringLiteral("log-level");
const QString recordOption = QStringLiteral("record");
const QString replayOption = QStringLiteral("replay");
const QString jiffyDosOption = QStringLiteral("jiffydos");

constexpr unsigned short lowestDevice = 4;
constexpr unsigned short highestDevice = 30;

// The levels shown at each --log-level, indexed by Logging::LogLevelE (error, warning, info, success).
struct LevelChoice {
    const char* name;
    bool shown[4];
};
// Success has the last index but ranks between warning and info here, so "success" shows index 3
// and hides index 2.
const LevelChoice levelChoices[] = {
    {"error", {true, false, false, false}},
    {"warning", {true, true, false, false}},
    {"success", {true, true, false, true}},
    {"info", {true, true, true, true}},
};

// The most boards one host serves: each is a port, its buffers and a retry timer.
constexpr int maxBoards = 16;
const QString moreBoardsKey = QStringLiteral("moreBoards");

// A board served besides the first: its port, and its folder and device number where they are its own (the
// first board's otherwise).
struct FurtherBoard {
    QString port;
    std::optional<QString> folder;
    std::optional<unsigned short> device;
};

// The boards the settings list besides the one of portName: an array moreBoards of portName, imageDirectory
// and deviceNumber, each but the port optional. Entries without a port, or past the most boards, are left out.
QList<FurtherBoard> storedFurtherBoards(QSettings& store)
{
    QList<FurtherBoard> boards;
    const int count = store.beginReadArray(moreBoardsKey);
    for (int i = 0; i < count && boards.size() < maxBoards - 1; ++i) {
        store.setArrayIndex(i);
        FurtherBoard board;
        board.port = store.value(QStringLiteral("portName")).toString();
        if (board.port.isEmpty())
            continue;
        const QString folder = store.value(QStringLiteral("imageDirectory")).toString();
        if (!folder.isEmpty())
            board.folder = folder;
        bool isNumber = false;
        const unsigned int device = store.value(QStringLiteral("deviceNumber")).toUInt(&isNumber);
        if (isNumber && device >= lowestDevice && device <= highestDevice)
            board.device = static_cast<unsigned short>(device);
        boards << board;
    }
    store.endArray();
    return boards;
}

// What the options ask for this run; what they do not name comes from the settings store.
struct Overrides {
    std::optional<QString> port;
    std::optional<unsigned int> baud;
    std::optional<QString> folder;
    std::optional<unsigned short> device;
    std::optional<bool> jiffyDos;
    const LevelChoice* levels = nullptr;
    // Taken as an absolute path before the served folder becomes the current one.
    std::optional<QString> record;
    // The boards of the second --port on.
    QList<FurtherBoard> further;
};

// The board's speeds as a list for a message: "115200 or 500000".
QString speedList()
{
    QStringList speeds;
    for (unsigned int speed : boardBaudRates)
        speeds << QString::number(speed);
    const QString last = speeds.takeLast();
    return speeds.isEmpty() ? last : speeds.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// badFolder tells a folder that cannot be served from the other refusals, for replay's exit code.
bool readOverrides(const QCommandLineParser& parser, Overrides& wanted, QString& error, bool& badFolder)
{
    // Each --port is a board of its own.
    const QStringList ports = parser.values(portOption);
    for (int i = 0; i < ports.size(); ++i) {
        if (ports.at(i).isEmpty()) {
            error = QStringLiteral("--port needs the name or path of a serial port");
            return false;
        }
        if (ports.indexOf(ports.at(i)) < i) {
            error = QStringLiteral("--port %1 is given twice: one board a port").arg(ports.at(i));
            return false;
        }
    }
    if (ports.size() > maxBoards) {
        error = QStringLiteral("--port is given %1 times: %2 boards at most").arg(ports.size()).arg(maxBoards);
        return false;
    }
    if (!ports.isEmpty())
        wanted.port = ports.first();
    const int boards = qMax(1, int(ports.size()));
    // A folder or device number given once is every board's; given more often, one for each board in order.
    const auto countFits = [&](const char* option, int given) {
        if (given <= 1 || given == boards)
            return true;
        error = QStringLiteral("--%1 is given %2 times for %3 %4: give it once for all, or once for each --port")
                    .arg(QLatin1String(option))
                    .arg(given)
                    .arg(boards)
                    .arg(boards == 1 ? QStringLiteral("board") : QStringLiteral("boards"));
        return false;
    };
    if (parser.isSet(baudOption)) {
        // The board speaks the one speed its firmware was built for; any other only garbles the link.
        bool isNumber = false;
        const unsigned int baud = parser.value(baudOption).toUInt(&isNumber);
        const auto known = std::find(std::begin(boardBaudRates), std::end(boardBaudRates), baud);
        if (!isNumber || known == std::end(boardBaudRates)) {
            error = QStringLiteral("--baud %1 is no speed of the board's firmware: %2")
                        .arg(parser.value(baudOption), speedList());
            return false;
        }
        wanted.baud = baud;
    }
    // The folder comes as --folder or as the one bare argument, not both.
    const QStringList bare = parser.positionalArguments();
    if (bare.size() > 1 || (bare.size() == 1 && parser.isSet(folderOption))) {
        error = QStringLiteral("%1 is one folder too many: give one folder to serve")
                    .arg(parser.isSet(folderOption) ? bare.first() : bare.at(1));
        return false;
    }
    const QStringList givenFolders = bare.isEmpty() ? parser.values(folderOption) : bare;
    if (!countFits("folder", givenFolders.size()))
        return false;
    QStringList folders;
    for (const QString& given : givenFolders) {
        const QFileInfo folder(given);
        if (!folder.isDir()) {
            error = bare.isEmpty() ? QStringLiteral("--folder %1 is no folder").arg(given)
                                   : QStringLiteral("%1 is no folder (and no option)").arg(given);
            badFolder = true;
            return false;
        }
        folders << folder.absoluteFilePath();
    }
    if (!folders.isEmpty())
        wanted.folder = folders.first();
    const QStringList givenDevices = parser.values(deviceOption);
    if (!countFits("device", givenDevices.size()))
        return false;
    QList<unsigned short> devices;
    for (const QString& given : givenDevices) {
        bool isNumber = false;
        const unsigned int device = given.toUInt(&isNumber);
        if (!isNumber || device < lowestDevice || device > highestDevice) {
            error = QStringLiteral("--device %1 is no device number from %2 to %3")
                        .arg(given)
                        .arg(lowestDevice)
                        .arg(highestDevice);
            return false;
        }
        devices << static_cast<unsigned short>(device);
    }
    if (!devices.isEmpty())
        wanted.device = devices.first();
    for (int i = 1; i < ports.size(); ++i) {
        FurtherBoard board;
        board.port = ports.at(i);
        if (!folders.isEmpty())
            board.folder = folders.value(i, folders.first());
        if (!devices.isEmpty())
            board.device = devices.value(i, devices.first());
        wanted.further << board;
    }
    if (parser.isSet(jiffyDosOption)) {
        const QString value = parser.value(jiffyDosOption).trimmed().toLower();
        if (value != QLatin1String("on") && value != QLatin1String("off")) {
            error = QStringLiteral("--jiffydos %1 is neither on nor off").arg(parser.value(jiffyDosOption));
            return false;
        }
        wanted.jiffyDos = value == QLatin1String("on");
    }
    if (parser.isSet(recordOption))
        wanted.record = QFileInfo(parser.value(recordOption)).absoluteFilePath();
    if (parser.isSet(logLevelOption)) {
        const QString name = parser.value(logLevelOption).trimmed().toLower();
        for (const LevelChoice& choice : levelChoices) {
            if (name == QLatin1String(choice.name))
                wanted.levels = &choice;
        }
        if (!wanted.levels) {
            error = QStringLiteral("--log-level %1 is none of error, warning, success, info")
                        .arg(parser.value(logLevelOption));
            return false;
        }
    }
    return true;
}

// SIGINT and SIGTERM end the event loop, SIGUSR1 and SIGUSR2 swap to the next and the previous disk, all
// through a pipe: the handler itself only writes the signal's number as a byte, and the event loop acts.
int s_signalPipe[2] = {-1, -1};

extern "C" void onHostSignal(int number)
{
    const char byte = static_cast<char>(number);
    const ssize_t written = ::write(s_signalPipe[1], &byte, 1);
    (void)written;
}

class HostSignals
{
public:
    // swap is called in the event loop with 1 for SIGUSR1 and -1 for SIGUSR2.
    explicit HostSignals(std::function<void(int)> swap)
        : m_swap(std::move(swap))
    {
        if (::pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        struct sigaction action = {};
        action.sa_handler = onHostSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(watched); ++i)
            ::sigaction(watched[i], &action, &m_previous[i]);
        m_notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { takeSignals(); });
    }
    ~HostSignals()
    {
        if (!m_notifier)
            return;
        for (std::size_t i = 0; i < std::size(watched); ++i)
            ::sigaction(watched[i], &m_previous[i], nullptr);
        delete m_notifier;
        ::close(s_signalPipe[0]);
        ::close(s_signalPipe[1]);
        s_signalPipe[0] = s_signalPipe[1] = -1;
    }
    bool isWatching() const { return m_notifier != nullptr; }

    HostSignals(const HostSignals&) = delete;
    HostSignals& operator=(const HostSignals&) = delete;

private:
    static constexpr int watched[] = {SIGINT, SIGTERM, SIGUSR1, SIGUSR2};

    void takeSignals()
    {
        char byte = 0;
        // Bounded by what the pipe holds; a signal that arrives meanwhile wakes the notifier again.
        for (int taken = 0; taken < 64 && ::read(s_signalPipe[0], &byte, 1) > 0; ++taken) {
            if (byte == SIGUSR1 || byte == SIGUSR2) {
                Logging::Log(FAC_MAIN, Logging::LevelInfo,
                             byte == SIGUSR1 ? QStringLiteral("SIGUSR1: the next disk.")
                                             : QStringLiteral("SIGUSR2: the previous disk."));
                m_swap(byte == SIGUSR1 ? 1 : -1);
            } else if (!m_ending) {
                m_ending = true;
                Logging::Log(FAC_MAIN, Logging::LevelInfo, QStringLiteral("Asked to end, ending."));
                QCoreApplication::quit();
            }
        }
    }

    std::function<void(int)> m_swap;
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previous[std::size(watched)] = {};
    bool m_ending = false;
};

// The record as it is to be stored: what the options gave for this run goes back to the stored value.
AppSettings toStore(AppSettings running, const AppSettings& stored, const Overrides& wanted)
{
    if (wanted.port)
        running.portName = stored.portName;
    if (wanted.baud)
        running.baudRate = stored.baudRate;
    if (wanted.folder)
        running.imageDirectory = stored.imageDirectory;
    if (wanted.device)
        running.deviceNumber = stored.deviceNumber;
    if (wanted.jiffyDos)
        running.jiffyDos = stored.jiffyDos;
    return running;
}

} // namespace

void writeError(const QString& text)
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QByteArray line = (program + QStringLiteral(": ") + text + QLatin1Char('\n')).toUtf8();
    const ssize_t written = ::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
    (void)written;
}

int processArguments(QCommandLineParser& parser, const QCoreApplication& app)
{
    if (!parser.parse(app.arguments())) {
        writeError(parser.errorText());
        return 1;
    }
    // Both leave the program with 0 once they have printed.
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);
    return -1;
}

void preferPlainEventLoop()
{
    // Qt reads this variable when it creates its event dispatcher, so the call must come before
    // the application object is made. A value already set, even an empty one, is kept.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}

void addOptions(QCommandLineParser& parser)
{
    parser.addOption(QCommandLineOption(portOption,
                                        QStringLiteral("Serial port of the board: a name or a device path, such as "
                                                       "/dev/ttyACM0. Given again, a further board served at once."),
                                        QStringLiteral("port")));
    parser.addOption(
        QCommandLineOption(baudOption, QStringLiteral("Speed of the serial port: 115200, or 500000 for the fast firmware."),
                           QStringLiteral("baud")));
    parser.addOption(QCommandLineOption(folderOption, QStringLiteral("Folder the board is served from: once for every board, "
                                                                      "or once for each --port in its order."),
                                        QStringLiteral("folder")));
    parser.addOption(QCommandLineOption(deviceOption, QStringLiteral("IEC device number, 4 to 30: once for every board, or "
                                                                      "once for each --port in its order."),
                                        QStringLiteral("number")));
    parser.addOption(QCommandLineOption(
        jiffyDosOption,
        QStringLiteral("on: the board answers JiffyDOS computers the fast way (the default); off: they get the "
                       "standard protocol."),
        QStringLiteral("on|off")));
    parser.addOption(QCommandLineOption(
        logLevelOption, QStringLiteral("Least severe messages shown: error, warning, success or info (all)."),
        QStringLiteral("level")));
    parser.addOption(QCommandLineOption(
        recordOption, QStringLiteral("Record the board's traffic to <file> from the start."), QStringLiteral("file")));
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("Folder the board is served from, as --folder."),
                                 QStringLiteral("[folder]"));
    parser.addOption(QCommandLineOption(
        replayOption,
        QStringLiteral("Play the board's side of <trace> against a fresh host on a copy of --folder (without it, on a "
                       "folder rebuilt from the trace) and report the first answer that differs; exits 1 then, 2 "
                       "when the trace or the folder cannot be used. No port is opened."),
        QStringLiteral("trace")));
}

int run(const QCommandLineParser& parser)
{
    Overrides wanted;
    QString error;
    bool badFolder = false;
    if (!readOverrides(parser, wanted, error, badFolder)) {
        writeError(error);
        // A replay's folder that cannot be used makes the replay impossible, as an unreadable trace does.
        return parser.isSet(replayOption) && badFolder ? TraceReplay::ExitUnusable : 1;
    }
    if (parser.isSet(replayOption)) {
        QTextStream out(stdout);
        return TraceReplay::replayCommand(parser.value(replayOption), wanted.folder.value_or(QString()), out);
    }

    Logging::Logger* logger = Logging::loggerInstance();
    Logging::StreamTransport toStandardError(STDERR_FILENO);
    logger->addTransport(&toStandardError);
    int exitCode = 0;
    {
        QSettings store;
        logger->loadFilters(store);
        // The level filters the user keeps are stored again as they were; --log-level holds for this run.
        const QVector<bool> storedLevels = logger->levelFilters();
        if (wanted.levels) {
            QVector<bool>& levels = logger->levelFilters();
            for (int i = 0; i < levels.size() && i < 4; ++i)
                levels[i] = levels.at(i) && wanted.levels->shown[i];
        }

        Drive drive;
        const AppSettings stored = drive.loadSettings(store);
        AppSettings running = stored;
        if (wanted.port)
            running.portName = *wanted.port;
        if (wanted.baud)
            running.baudRate = *wanted.baud;
        if (wanted.folder)
            running.imageDirectory = *wanted.folder;
        if (wanted.device)
            running.deviceNumber = *wanted.device;
        if (wanted.jiffyDos)
            running.jiffyDos = *wanted.jiffyDos;
        drive.configure(running);

        // The boards besides the first, from the options, or without --port from the settings' list.
        std::vector<std::unique_ptr<Drive>> further;
        QList<Drive*> boards{&drive};
        for (const FurtherBoard& wantedBoard : wanted.port ? wanted.further : storedFurtherBoards(store)) {
            auto board = std::make_unique<Drive>();
            board->loadSettings(store);
            AppSettings settings = running;
            settings.portName = wantedBoard.port;
            if (wantedBoard.folder)
                settings.imageDirectory = *wantedBoard.folder;
            if (wantedBoard.device)
                settings.deviceNumber = *wantedBoard.device;
            board->configure(settings);
            boards << board.get();
            further.push_back(std::move(board));
        }
        // Each board's work is logged under its number when there are several.
        for (int i = 0; boards.size() > 1 && i < boards.size(); ++i)
            boards.at(i)->setLogSource(QString::number(i + 1));

        // A swap goes to every board with a disk of a list in; with none, the first says why nothing changed.
        HostSignals hostSignals([&boards](int step) {
            bool swapped = false;
            for (Drive* board : qAsConst(boards)) {
                if (!board->channels().swapListInDrive())
                    continue;
                const Logging::SourceScope named(board->logSource());
                board->channels().swapDisk(step);
                swapped = true;
            }
            if (!swapped)
                boards.first()->channels().swapDisk(step);
        });
        if (!hostSignals.isWatching()) {
            writeError(QStringLiteral("cannot watch for SIGINT, SIGTERM, SIGUSR1 and SIGUSR2"));
            exitCode = 1;
        } else if (wanted.record && !drive.startRecording(*wanted.record)) {
            // The drive has logged why.
            exitCode = 1;
        } else {
            for (Drive* board : qAsConst(boards)) {
                const Logging::SourceScope named(board->logSource());
                board->start();
                Logging::Log(FAC_MAIN, Logging::LevelSuccess,
                             QStringLiteral("Serving %1 without a window, device %2; SIGINT or SIGTERM ends.")
                                 .arg(board->settings().imageDirectory)
                                 .arg(board->deviceNumber()));
            }
            QCoreApplication::exec();
        }

        for (const std::unique_ptr<Drive>& board : further) {
            const Logging::SourceScope named(board->logSource());
            board->shutDown();
        }
        // As on a disconnect: a save the board never closed leaves the host file as it was.
        {
            const Logging::SourceScope named(drive.logSource());
            drive.shutDown();
        }
        drive.settings() = toStore(drive.settings(), stored, wanted);
        drive.writeSettings(store);
        const QVector<bool> runningLevels = logger->levelFilters();
        logger->levelFilters() = storedLevels;
        logger->saveFilters(store);
        logger->levelFilters() = runningLevels;
        store.sync();
        Logging::Log(FAC_MAIN, Logging::LevelSuccess, QStringLiteral("Settings written, ended."));
    }
    logger->removeTransport(&toStandardError);
    return exitCode;
}

} // namespace Headless
