// The simulation console: commands typed on the CBM screen become board requests, and a simulated device
// takes the drive's responses while a simulation runs.
//
// How a request reaches Channels: every request the console or the simulated device prepares goes through
// the link's decodeSimulated(), the same frame decoder a board's bytes take, so the console exercises the
// real request path. It decodes whether a board is connected or not, and on a buffer of its own: a board
// that is half-way through sending a frame keeps its bytes in the receive buffer untouched, and simulated
// bytes can never complete, split or fake (as a handshake) anything of the board's.
//
// Each request is handed over together with the state that interprets its answer; the state is set at the
// hand-over, the request itself is fed from a single-shot timer. Channels answers synchronously from inside
// the decoder, so feeding the next request straight from writePort() would re-enter Channels in the middle
// of its own response; the timer returns to the event loop first. A write frame has no answer, so the save
// goes on from its own timer slot: the frame has been handled when decodeSimulated() returns.
//
// A request that got no usable answer leaves nothing to wait for (for instance a listing request after a
// board's own request moved Channels elsewhere). Such a simulation is ended at once: otherwise every later
// response, the board's included, would be swallowed by a simulated device that waits for ever.
#include "simulationconsole.h"

#include "basichabits.h"
#include "drive.h"
#include "logging/logger.h"
#include "protocol/wire.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
const QString FAC_MAIN = QStringLiteral("MAIN");
const QString FAC_SIM = QStringLiteral("SIM");

const QString simulationFileName = QStringLiteral("simulated.prg");
const QString traceFileName = QStringLiteral("received.txt");
const QString tracePrefix = QStringLiteral("W#%1:");
// The trace of answers is kept to about this size: when it is reached, the file becomes the old trace (the
// one before is dropped) and a new one begins.
constexpr qint64 traceLimitBytes = 256 * 1024;
const QString oldTraceFileName = QStringLiteral("received.old.txt");
// More than any Commodore machine's memory, and bounds what a load can keep.
constexpr int loadLimitBytes = 16 * 1024 * 1024;

// The built-in memory-write test: address $17F0, 48 bytes, of which the first 16 land in the gap below
// $1800 and the next 16 in the first register area.
const QByteArray memoryWriteTest = QByteArrayLiteral("\xF0\x17\x30"
                                                     "PLIX GORBUN_    0123456789ABCDEFG");
const QString memoryWriteKeyword = QStringLiteral("M-W");

constexpr int maxFrame = 255;
// A write frame carries its letter and length byte and at most 253 data bytes.
constexpr int maxWriteData = maxFrame - Wire::writeHeaderSize;
constexpr char loadChunkSize = 64;

// Short enough that a load of a few kilobytes finishes at once, long enough to let the screen and a board's
// requests in between two simulated ones.
constexpr int simDelayMs = 1;

// An open request for the channel, or an empty array when the name does not fit into one frame.
QByteArray makeOpenRequest(unsigned char channel, const QByteArray& name)
{
    if (name.size() > maxFrame - Wire::openHeaderSize)
        return QByteArray();
    QByteArray request;
    request.append(Wire::openRequest);
    // The length counts bytes: with a multi-byte local encoding a count of characters would cut the frame short.
    request.append(static_cast<char>(name.size() + Wire::openHeaderSize));
    request.append(static_cast<char>(channel));
    request.append(name);
    return request;
}

} // namespace

QString SimulationConsole::dataFile(const QString& name)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

QString SimulationConsole::programFilePath()
{
    return dataFile(simulationFileName);
}

QString SimulationConsole::traceFilePath()
{
    return dataFile(traceFileName);
}

SimulationConsole::SimulationConsole(Drive& drive, QObject* parent)
    : QObject(parent)
    , m_drive(drive)
{
    for (QTimer* timer : {&m_simTimer, &m_simTimerNoResp}) {
        timer->setSingleShot(true);
        timer->setInterval(simDelayMs);
    }
    connect(&m_simTimer, &QTimer::timeout, this, &SimulationConsole::simTimerExpired);
    connect(&m_simTimerNoResp, &QTimer::timeout, this, &SimulationConsole::simTimerExpiredNoResp);
    m_drive.link().setSimulatedDevice([this](const QByteArray& data) { simulatedDevice(data); });
}

SimulationConsole::~SimulationConsole()
{
    // Responses go to the port again, none to a console that is gone.
    m_drive.link().setSimulationState(SimIdle);
    m_drive.link().setSimulatedDevice({});
}

SimulationConsole::ProcessingState SimulationConsole::state() const
{
    return static_cast<ProcessingState>(m_drive.link().simulationState());
}

void SimulationConsole::onCommandIssued(const QString& command)
{
    Logging::Log(FAC_MAIN, Logging::LevelInfo, QStringLiteral("Command issued: %1").arg(command));

    // Like a Commodore machine busy with a LOAD, the console takes no new command until the running one is
    // through; a second command would take over the answers the first one still waits for.
    if (state() != SimIdle) {
        Logging::Log(FAC_SIM, Logging::LevelWarning,
                     QStringLiteral("A simulation is still running, command ignored: %1").arg(command));
        return;
    }

    // The machine's own commands first: LOAD"$",8 and LIST, LOAD, SAVE and OPEN15.
    const BasicHabits::Translation basic = BasicHabits::translate(command, m_drive.deviceNumber());
    switch (basic.kind) {
    case BasicHabits::Translation::List:
        // What the machine keeps in memory is the last thing loaded: a listing or a program.
        emit screenText((m_memoryIsListing ? m_loadedListing : BasicHabits::listProgram(m_program))
                        + QStringLiteral("READY."));
        return;
    case BasicHabits::Translation::Error:
        emit screenText(basic.error);
        return;
    case BasicHabits::Translation::Command:
        m_keepListing = basic.keepsListing;
        runShortCommand(basic.command);
        return;
    case BasicHabits::Translation::NotBasic:
        break;
    }
    m_keepListing = false;
    runShortCommand(command);
}

void SimulationConsole::runShortCommand(const QString& command)
{
    const QString syntaxError = QStringLiteral("?SYNTAX ERROR\nREADY.");
    if (command.isEmpty()) {
        emit screenText(syntaxError);
        return;
    }
    const QChar prefix = command.at(0);
    const QString argument = command.mid(1);
    QByteArray name = argument.toLocal8Bit();

    ProcessingState state = this->state();
    unsigned char channel = Wire::commandChannel;
    if (prefix == QLatin1Char('%') || prefix == QLatin1Char('/')) {
        if (argument.isEmpty()) {
            emit screenText(syntaxError);
            return;
        }
        state = SimLoadOpen;
        channel = Wire::loadChannel;
    } else if (prefix == QLatin1Char('_')) {
        state = SimSaveOpen;
        channel = Wire::saveChannel;
    } else if (prefix == QLatin1Char('@')) {
        if (argument.isEmpty()) {
            state = SimStatusOpen;
        } else if (argument == QLatin1String("$")) {
            state = SimLoadOpen;
            channel = Wire::loadChannel;
        } else if (argument.startsWith(memoryWriteKeyword)) {
            name.append(memoryWriteTest);
        }
    } else {
        emit screenText(syntaxError);
        return;
    }

    const QByteArray request = makeOpenRequest(channel, name);
    if (request.isEmpty()) {
        emit screenText(QStringLiteral("?STRING TOO LONG ERROR\nREADY."));
        return;
    }

    if (prefix == QLatin1Char('_')) {
        m_simulationFile.setFileName(programFilePath());
        if (!m_simulationFile.open(QIODevice::ReadOnly))
            return;
    } else if (prefix != QLatin1Char('@')) {
        // The machine's words; what is loaded replaces what is in memory only once it is all there.
        emit screenText(QStringLiteral("\nSEARCHING FOR ") + argument);
        m_loading.clear();
        m_loadingListing.clear();
    }

    m_drive.link().setSimulationState(state);
    simulateData(request);
}

void SimulationConsole::simulateData(const QByteArray& request)
{
    m_drive.link().decodeSimulated(request);
    if (state() != SimIdle && !m_simTimer.isActive() && !m_simTimerNoResp.isActive()) {
        Logging::Log(FAC_SIM, Logging::LevelError,
                     QStringLiteral("No answer to the simulated request in state %1").arg(state()));
        endSimulation(QStringLiteral("?DEVICE NOT PRESENT ERROR\nREADY.\n"));
    }
}

void SimulationConsole::delayedSimulate(ProcessingState state, const QByteArray& request)
{
    m_simTimerNoResp.stop();
    m_drive.link().setSimulationState(state);
    m_simRequest = request;
    m_simTimer.start();
}

void SimulationConsole::delayedSimNoResponse(ProcessingState state, const QByteArray& request)
{
    m_simTimer.stop();
    m_drive.link().setSimulationState(state);
    m_simRequest = request;
    m_simTimerNoResp.start();
}

void SimulationConsole::simTimerExpired()
{
    const QByteArray request = m_simRequest;
    m_simRequest.clear();
    simulateData(request);
}

void SimulationConsole::simTimerExpiredNoResp()
{
    const QByteArray request = m_simRequest;
    m_simRequest.clear();
    if (state() == SimSaveData) {
        // A write frame is answered by nothing: once it is decoded, the next one may follow.
        m_drive.link().decodeSimulated(request);
        if (state() == SimSaveData)
            sendNextWriteFrame();
        return;
    }
    // The last frame carries the close, which is answered.
    simulateData(request);
}

void SimulationConsole::sendNextWriteFrame()
{
    if (!m_simulationFile.isOpen()) {
        endSimulation(QStringLiteral("?SAVING ERROR.\nREADY.\n"));
        return;
    }
    const QByteArray data = m_simulationFile.read(maxWriteData);
    // An empty read before the end is a read error; sending it on would repeat for ever.
    if (data.isEmpty() && !m_simulationFile.atEnd()) {
        Logging::Log(FAC_SIM, Logging::LevelError,
                     QStringLiteral("Cannot read %1: %2").arg(simulationFileName, m_simulationFile.errorString()));
        endSimulation(QStringLiteral("?SAVING ERROR.\nREADY.\n"));
        return;
    }
    QByteArray request;
    request.append(Wire::writeRequest);
    request.append(static_cast<char>(data.size() + Wire::writeHeaderSize));
    request.append(data);
    if (m_simulationFile.atEnd()) {
        request.append(Wire::closeRequest);
        delayedSimNoResponse(SimClose, request);
    } else {
        delayedSimNoResponse(SimSaveData, request);
    }
}

void SimulationConsole::endSimulation(const QString& text)
{
    m_simTimer.stop();
    m_simTimerNoResp.stop();
    m_simRequest.clear();
    if (m_simulationFile.isOpen())
        m_simulationFile.close();
    m_drive.link().setSimulationState(SimIdle);
    if (!text.isEmpty())
        emit screenText(text);
}

void SimulationConsole::simulatedDevice(const QByteArray& data)
{
    LogHexData(data, tracePrefix);

    const int state = this->state();
    const char first = data.isEmpty() ? '\0' : data.at(0);
    switch (state) {
    case SimStatusOpen:
        if (first == Wire::openResponse && data.size() >= 2)
            delayedSimulate(SimStatusText, QByteArray(1, Wire::errorStringRequest) + data.at(1));
        break;
    case SimStatusText: {
        // The terminating CR would become an empty screen line in front of READY.
        QByteArray text = data;
        if (text.endsWith(Wire::endOfLine))
            text.chop(1);
        // The link's answer starts with a colon; the machine shows the status without it.
        if (text.startsWith(':'))
            text.remove(0, 1);
        endSimulation(QString::fromUtf8(text) + QStringLiteral("\nREADY.\n"));
        break;
    }
    case SimLoadOpen:
        if (first != Wire::openResponse || data.size() < 2)
            break;
        switch (static_cast<unsigned char>(data.at(1))) {
        case Channels::NothingOpen:
            endSimulation(QStringLiteral("?FILE NOT FOUND  ERROR\nREADY.\n"));
            break;
        case Channels::OpenFailed:
            endSimulation(QStringLiteral("?FILE ERROR\nREADY.\n"));
            break;
        case Channels::MediaInfoListing:
        case Channels::DirectoryListing:
            delayedSimulate(SimListing, QByteArray(1, Wire::lineRequest));
            break;
        case Channels::FileReading:
            delayedSimulate(SimLoadData, QByteArray(1, Wire::readSizedRequest) + loadChunkSize);
            break;
        default:
            break;
        }
        break;
    case SimListing:
        if (first == Wire::lineResponse && data.size() >= 4) {
            const unsigned int lineNo = static_cast<unsigned char>(data.at(2)) + 256u * static_cast<unsigned char>(data.at(3));
            const QString line = QString::number(lineNo) + QLatin1Char(' ') + QString::fromLocal8Bit(data.mid(4))
                                 + QLatin1Char('\n');
            // LOAD"$" puts the listing into memory, where LIST shows it; the short command shows it at once.
            if (m_keepListing)
                m_loadingListing += line;
            else
                emit screenText(line);
            delayedSimulate(SimListing, QByteArray(1, Wire::lineRequest));
        } else if (first == Wire::listingEndResponse) {
            if (m_keepListing) {
                m_loadedListing = m_loadingListing;
                m_loadingListing.clear();
                m_memoryIsListing = true;
            }
            endSimulation(m_keepListing ? QStringLiteral("LOADING\nREADY.\n") : QStringLiteral("READY.\n"));
        } else {
            endSimulation(QStringLiteral("LOADING ERROR.\n"));
        }
        break;
    case SimReady:
        endSimulation(QStringLiteral("READY.\n"));
        break;
    case SimLoadData:
        if ((first == Wire::chunkResponse || first == Wire::lastChunkResponse) && data.size() >= 2) {
            const QByteArray chunk = data.mid(2, static_cast<unsigned char>(data.at(1)));
            if (m_loading.size() + chunk.size() > loadLimitBytes) {
                endSimulation(QStringLiteral("?OUT OF MEMORY  ERROR\nREADY.\n"));
                break;
            }
            m_loading.append(chunk);
            if (first == Wire::chunkResponse)
                delayedSimulate(SimLoadData, QByteArray(1, Wire::readRequest));
            else
                delayedSimulate(SimClose, QByteArray(1, Wire::closeRequest));
        } else {
            endSimulation(QStringLiteral("LOADING ERROR.\n"));
        }
        break;
    case SimSaveOpen:
        if (first == Wire::openResponse && data.size() >= 2 && data.at(1) == 0)
            sendNextWriteFrame();
        else
            endSimulation(QStringLiteral("?SAVING ERROR.\nREADY.\n"));
        break;
    case SimSaveData:
        // A write frame is answered by nothing, so this belongs to no request of the save.
        endSimulation(QStringLiteral("?SAVING ERROR.\nREADY.\n"));
        break;
    case SimClose: {
        QString operation = QStringLiteral("Unknown");
        if (first == Wire::loadCloseResponse) {
            operation = QStringLiteral("LOAD");
            keepLoadedProgram();
        } else if (first == Wire::saveCloseResponse)
            operation = QStringLiteral("SAVE");
        const QString fileName = data.size() > 2 ? QString::fromUtf8(data.mid(2)) : QString();
        Logging::Log(FAC_SIM, Logging::LevelSuccess,
                     QStringLiteral("Got close response of file: %1, last operation was: %2").arg(fileName, operation));
        endSimulation(QString());
        break;
    }
    default:
        Logging::Log(FAC_SIM, Logging::LevelError, QStringLiteral("Unexpected simulation state: %1").arg(state));
        break;
    }
}

void SimulationConsole::keepLoadedProgram()
{
    m_program = m_loading;
    m_loading.clear();
    m_memoryIsListing = false;
    m_loadedListing.clear();
    // The program stays for a later save ("_NAME") and for a look at it, also after a restart.
    QSaveFile file(programFilePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(m_program) != m_program.size() || !file.commit())
        Logging::Log(FAC_SIM, Logging::LevelError,
                     QStringLiteral("Cannot keep the loaded program in %1: %2").arg(file.fileName(), file.errorString()));
}

void SimulationConsole::LogHexData(const QByteArray& data, const QString& prefix)
{
    if (data.isEmpty())
        return;
    const QString path = traceFilePath();
    if (QFileInfo(path).size() >= traceLimitBytes) {
        const QString old = dataFile(oldTraceFileName);
        QFile::remove(old);
        QFile::rename(path, old);
    }
    QFile trace(path);
    if (!trace.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QByteArray line = prefix.arg(data.size()).toLatin1();
    line.reserve(line.size() + data.size() * 4 + 1);
    for (const char byte : data) {
        line.append(QByteArray::number(static_cast<unsigned char>(byte), 16).rightJustified(2, '0'));
        line.append(' ');
    }
    for (const char byte : data) {
        const auto value = static_cast<unsigned char>(byte);
        line.append(value >= 0x20 && value < 0x7F ? byte : '.');
    }
    line.append('\n');
    trace.write(line);
}
