// Plays the board over pseudo-terminals against several servers at once (the C responder, veldrind, the window
// program offscreen), the same script for each, in step (bursts of requests to every server in turn), and prints
// the figures and their ratios to the responder, which is the floor.
//
//   ptyboard [--responder PATH] [--daemon PATH]... [--window PATH]... [--loads N] [--listing-rounds N]
//            [--small-rounds N] [--keep] [--verbose]
//   ptyboard --memory [--daemon PATH]... [--window PATH]... [--fill-loads N] [--keep] [--verbose]
//
// --memory fills each program's event log with the messages of many small loads (in step, as above) and
// prints its resident memory when it started and when its log is full, with the mappings that hold most.
//
// --daemon and --window may be given more than once (a build before a change and one after, measured in
// the same run); an empty PATH leaves that kind out.
//
// Exits 0 when every server answered every request correctly (whatever the figures), 1 when one did not,
// 2 on a usage or set-up error. The figures are no pass or fail: a shared machine makes them noisy.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#ifndef VELDRIN_VERSION
#define VELDRIN_VERSION "0.0.0"
#endif
#ifndef PTYBENCH_BUILD_TYPE
#define PTYBENCH_BUILD_TYPE "unknown"
#endif

namespace {

using Bytes = std::string;
using Clock = std::chrono::steady_clock;

// The board's read chunk: the size the firmware asks for, so 252 data bytes per chunk.
constexpr int chunkSize = 254;
constexpr int bigSize = 60000;
constexpr int smallSize = 700;
// With the two files to load, the folder holds this many files in all.
constexpr int folderFiles = 5000;
constexpr int answerTimeoutMs = 10000;
constexpr int connectTimeoutMs = 30000;

struct Options {
    std::string responder = PTYBENCH_RESPONDER;
    std::vector<std::string> daemons;
    std::vector<std::string> windows;
    int loads = 50;
    int listingRounds = 5;
    int smallRounds = 200;
    // The resident memory of each program once its event log is full, instead of the request figures.
    bool memory = false;
    // A load of 700 bytes logs five messages: twice the log's 20,000.
    int fillLoads = 8000;
    bool keep = false;
    bool verbose = false;
};

Bytes pattern(int size, int seed)
{
    Bytes bytes(static_cast<size_t>(size), '\0');
    for (int i = 0; i < size; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((i * 7 + seed + i / 251) & 0xFF);
    return bytes;
}

bool writeFile(const std::string& path, const Bytes& content)
{
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return static_cast<bool>(out);
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Nanoseconds on a CPU, all threads of the process: the scheduler's own count, finer than the clock ticks of
// /proc/<pid>/stat (used when it is missing).
long long cpuNanoseconds(pid_t pid)
{
    long long total = 0;
    bool any = false;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = ::opendir(tasks.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
            long long onCpu = 0;
            if (in >> onCpu) {
                total += onCpu;
                any = true;
            }
        }
        ::closedir(dir);
    }
    if (any)
        return total;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    // The fields after the name start at field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && (fields >> field); ++index) {
        if (index == 14)
            utime = std::atoll(field.c_str());
        if (index == 15)
            stime = std::atoll(field.c_str());
    }
    return (utime + stime) * (1000000000LL / ::sysconf(_SC_CLK_TCK));
}

// One pseudo-terminal: the board's end here (raw, non-blocking), the server opens the other end by name.
class Pty
{
public:
    Pty()
    {
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
            m_master = m_slave = -1;
            return;
        }
        for (int fd : {m_master, m_slave}) {
            termios raw {};
            if (::tcgetattr(fd, &raw) == 0) {
                ::cfmakeraw(&raw);
                ::tcsetattr(fd, TCSANOW, &raw);
            }
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
        }
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_path = ::ttyname(m_slave);
    }
    ~Pty()
    {
        // The slave stays open while the board lives, so the board never sees a hang-up when a server
        // closes and reopens its end.
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool isValid() const { return m_master >= 0 && !m_path.empty(); }
    const std::string& path() const { return m_path; }

    bool write(const Bytes& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else {
                pollfd p {m_master, POLLOUT, 0};
                if (::poll(&p, 1, answerTimeoutMs) <= 0)
                    return false;
            }
        }
        return true;
    }

    // Reads until complete(pending) gives a length; that much is taken from the pending bytes and answered.
    // Empty after timeoutMs.
    Bytes readUntil(const std::function<long(const Bytes&)>& complete, int timeoutMs)
    {
        const auto start = Clock::now();
        for (;;) {
            const long length = complete(m_pending);
            if (length >= 0) {
                Bytes answer = m_pending.substr(0, static_cast<size_t>(length));
                m_pending.erase(0, static_cast<size_t>(length));
                return answer;
            }
            const int left = timeoutMs - static_cast<int>(secondsSince(start) * 1000);
            if (left <= 0)
                return Bytes();
            pollfd p {m_master, POLLIN, 0};
            if (::poll(&p, 1, left) > 0)
                drain();
        }
    }

    // Everything that arrives within quietMs.
    Bytes readAvailable(int quietMs)
    {
        const auto start = Clock::now();
        while (secondsSince(start) * 1000 < quietMs) {
            pollfd p {m_master, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0)
                drain();
        }
        Bytes all;
        all.swap(m_pending);
        return all;
    }

private:
    void drain()
    {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n <= 0)
                break;
            m_pending.append(chunk, static_cast<size_t>(n));
        }
    }

    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
    Bytes m_pending;
};

// The length of the letter-length-payload frame at the start of b, or -1 while it is incomplete.
long frameLength(const Bytes& b)
{
    if (b.size() < 2)
        return -1;
    const long total = 2 + static_cast<unsigned char>(b[1]);
    return static_cast<long>(b.size()) >= total ? total : -1;
}

std::string hex(const Bytes& bytes)
{
    if (bytes.empty())
        return "nothing";
    std::string text;
    char digits[4];
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", c);
        text += digits;
    }
    return text;
}

std::function<long(const Bytes&)> exactly(long count)
{
    return [count](const Bytes& b) { return static_cast<long>(b.size()) >= count ? count : -1; };
}

// The board's connection: the handshake, repeated until the server has opened its end and answers.
class Board
{
public:
    explicit Board(Pty& pty)
        : m_pty(pty)
    {
    }

    std::string fault;

    bool connect()
    {
        const auto start = Clock::now();
        while (secondsSince(start) * 1000 < connectTimeoutMs) {
            if (!m_pty.write("connect_arduino:2\r"))
                return failed("connection string not written");
            const Bytes reply = m_pty.readUntil(
                [](const Bytes& b) {
                    const size_t cr = b.find('\r');
                    return cr == std::string::npos ? -1L : static_cast<long>(cr + 1);
                },
                500);
            if (reply.empty())
                continue;
            if (reply.compare(0, 3, "OK>") != 0)
                return failed("handshake answered " + reply);
            // Replies to strings sent while the server was starting.
            m_pty.readAvailable(300);
            return true;
        }
        return failed("no handshake reply");
    }

private:
    bool failed(const std::string& why)
    {
        fault = why;
        return false;
    }

    Pty& m_pty;
};

// One LOAD as the board makes it (open, size, chunks until the end mark, close) or one LOAD"$" (open, line
// requests until the end mark, close), a request at a time: so the transfers of several servers go in step,
// each request to one server followed by the same request to the next, and whatever the machine does
// meanwhile falls on all of them alike. Every answer is checked for its frame and its contents.
class Transfer
{
public:
    static Transfer load(Pty& pty, const std::string& name, const Bytes& expected)
    {
        Transfer transfer(pty);
        transfer.m_name = name;
        transfer.m_expected = &expected;
        return transfer;
    }
    static Transfer listing(Pty& pty, size_t maxLines)
    {
        Transfer transfer(pty);
        transfer.m_name = "$";
        transfer.m_maxLines = maxLines;
        return transfer;
    }

    bool done() const { return m_stage == Stage::Done; }
    bool step()
    {
        switch (m_stage) {
        case Stage::Open:
            return open();
        case Stage::Size:
            return size();
        case Stage::Read:
            return read();
        case Stage::Lines:
            return line();
        case Stage::Close:
            return close();
        case Stage::Done:
            break;
        }
        return true;
    }

    int chunks = 0;
    std::vector<Bytes> records;
    std::string fault;

private:
    enum class Stage { Open, Size, Read, Lines, Close, Done };

    explicit Transfer(Pty& pty)
        : m_pty(&pty)
    {
    }
    bool isListing() const { return m_expected == nullptr; }

    bool open()
    {
        Bytes request = "O";
        request += static_cast<char>(m_name.size() + 3);
        request += '\0';
        request += m_name;
        if (!m_pty->write(request))
            return failed("open not written");
        const Bytes opened = m_pty->readUntil(exactly(3), answerTimeoutMs);
        if (opened != Bytes(">", 1) + static_cast<char>(isListing() ? 3 : 2) + '\r')
            return failed("open of " + m_name + " answered " + hex(opened));
        m_stage = isListing() ? Stage::Lines : Stage::Size;
        return true;
    }
    bool size()
    {
        if (!m_pty->write("S"))
            return failed("size request not written");
        const Bytes size = m_pty->readUntil(exactly(3), answerTimeoutMs);
        const size_t bytes = m_expected->size();
        if (size != Bytes {'S', static_cast<char>(bytes >> 8), static_cast<char>(bytes & 0xFF)})
            return failed("size of " + m_name + " answered " + hex(size));
        m_stage = Stage::Read;
        return true;
    }
    bool read()
    {
        if (!m_pty->write(Bytes {'N', static_cast<char>(chunkSize)}))
            return failed("read request not written");
        const Bytes chunk = m_pty->readUntil(frameLength, answerTimeoutMs);
        if (chunk.size() < 2 || (chunk[0] != 'B' && chunk[0] != 'E'))
            return failed("chunk " + std::to_string(chunks) + " of " + m_name + " answered " + hex(chunk.substr(0, 8)));
        m_loaded.append(chunk, 2, std::string::npos);
        ++chunks;
        if (chunk[0] == 'E') {
            if (m_loaded != *m_expected)
                return failed(m_name + " loaded with other bytes");
            m_stage = Stage::Close;
        } else if (m_loaded.size() >= m_expected->size()) {
            return failed(m_name + " goes on past its size");
        }
        return true;
    }
    bool line()
    {
        if (!m_pty->write("L"))
            return failed("line request not written");
        const Bytes record = m_pty->readUntil(
            [](const Bytes& b) { return !b.empty() && b[0] == 'l' ? 1L : frameLength(b); }, answerTimeoutMs);
        if (record == "l") {
            m_stage = Stage::Close;
            return true;
        }
        if (record.size() < 4 || record[0] != 'L')
            return failed("listing record " + std::to_string(records.size()) + " answered " + hex(record.substr(0, 8)));
        records.push_back(record);
        if (records.size() > m_maxLines)
            return failed("listing longer than expected");
        return true;
    }
    bool close()
    {
        if (!m_pty->write("C"))
            return failed("close not written");
        const Bytes expected = isListing() ? Bytes("C\x08", 2) : "N" + Bytes(1, static_cast<char>(m_name.size())) + m_name;
        const Bytes closed = m_pty->readUntil(exactly(static_cast<long>(expected.size())), answerTimeoutMs);
        if (closed != expected)
            return failed("close of " + m_name + " answered " + hex(closed));
        m_stage = Stage::Done;
        return true;
    }
    bool failed(const std::string& why)
    {
        fault = why;
        return false;
    }

    Pty* m_pty;
    std::string m_name;
    const Bytes* m_expected = nullptr;
    size_t m_maxLines = 0;
    Stage m_stage = Stage::Open;
    Bytes m_loaded;
};

// One server of the run, on a pseudo-terminal of its own.
struct Server {
    std::string name;
    std::string program;
    bool headless = true;
    std::unique_ptr<Pty> pty = std::make_unique<Pty>();
    std::unique_ptr<Board> board = std::make_unique<Board>(*pty);
    pid_t pid = -1;

    // Figures of the run.
    double loadSeconds = 0;
    long long loadCpuNs = 0;
    long long loadChunks = 0;
    double idleCpuShare = 0;
    std::vector<double> listingSeconds;
    std::vector<double> listingOpenSeconds;
    std::vector<double> smallSeconds;
};

pid_t startProgram(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                   const std::string& workingDirectory, bool verbose)
{
    const pid_t pid = ::fork();
    if (pid != 0) {
        // Set on both sides, so the group exists before either goes on.
        if (pid > 0)
            ::setpgid(pid, pid);
        return pid;
    }
    // The server goes when the board goes, whatever ends the board.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A group of its own: a wrapper (perf, strace, valgrind) given as the server is stopped together with the
    // program it runs. A program left running would open the next pseudo-terminal of the same name and take
    // the board's requests meant for another server.
    ::setpgid(0, 0);
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        ::unsetenv(name);
    for (const std::string& pair : environment)
        ::putenv(const_cast<char*>(pair.c_str()));
    if (::chdir(workingDirectory.c_str()) != 0)
        ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    if (!verbose)
        ::dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& part : command)
        argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

void stopProgram(Server& server)
{
    if (server.pid <= 0)
        return;
    ::kill(-server.pid, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = ::waitpid(server.pid, nullptr, WNOHANG) == server.pid;
        if (!ended)
            ::usleep(20000);
    }
    // Whatever of the group is still there (all of it, or what a wrapper left behind).
    ::kill(-server.pid, SIGKILL);
    if (!ended)
        ::waitpid(server.pid, nullptr, 0);
    server.pid = -1;
}

bool isExecutable(const std::string& path)
{
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

// The servers start in folders of their own, so a program named relative to here is named absolutely.
std::string absolutePath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool makeDirectory(const std::string& path)
{
    std::string partial;
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        partial += part + "/";
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

void removeTree(const std::string& path)
{
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string child = path + "/" + name;
            struct stat info {};
            if (::lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                removeTree(child);
            else
                ::unlink(child.c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path.c_str());
}

// The drive programs of the options, the daemons first; false (and said why) when one is no program.
bool makeDrives(const Options& options, std::vector<std::unique_ptr<Server>>& drives)
{
    for (const auto* kind : {&options.daemons, &options.windows}) {
        const bool headless = kind == &options.daemons;
        int number = 0;
        for (const std::string& program : *kind) {
            if (program.empty())
                continue;
            if (!isExecutable(program)) {
                std::fprintf(stderr, "ptyboard: %s is no program\n", program.c_str());
                return false;
            }
            auto server = std::make_unique<Server>();
            server->name = headless ? "veldrind" : "veldrin (window)";
            if (++number > 1)
                server->name += " #" + std::to_string(number);
            server->program = absolutePath(program);
            server->headless = headless;
            drives.push_back(std::move(server));
        }
    }
    return true;
}

// Starts a drive program serving folder, in a home folder of its own (settings, runtime folder).
void startDrive(Server& drive, const std::string& home, const std::string& folder, bool verbose)
{
    makeDirectory(home + "/config/Brackenfol_Software");
    const std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + home + "/config", "XDG_RUNTIME_DIR=" + home};
    if (drive.headless) {
        drive.pid = startProgram({drive.program, "--port", drive.pty->path(), "--folder", folder, "--baud", "115200"},
                                 environment, home, verbose);
        return;
    }
    // The window takes its port and folder from its settings; a known version keeps the About window shut.
    std::ofstream settings(home + "/config/Brackenfol_Software/VELDRIN.conf");
    settings << "[General]\nportName=" << drive.pty->path() << "\nbaudRate=115200\nimageDirectory=" << folder
             << "\nlastProgramVersion=" VELDRIN_VERSION "\n";
    settings.close();
    std::vector<std::string> withDisplay = environment;
    withDisplay.push_back("QT_QPA_PLATFORM=offscreen");
    drive.pid = startProgram({drive.program}, withDisplay, home, verbose);
}

// Starts every drive program, each in a home of its own under root, and connects the board to each; false
// (and said why) at the first that fails.
bool startAndConnect(const std::vector<Server*>& drives, const std::string& root, const std::string& folder,
                     bool verbose)
{
    const auto failed = [](const Server& drive, const char* what) {
        const std::string& fault = drive.board->fault;
        std::fprintf(stderr, "ptyboard: %s: %s%s%s\n", drive.name.c_str(), what, fault.empty() ? "" : ": ",
                     fault.c_str());
        return false;
    };
    for (size_t i = 0; i < drives.size(); ++i) {
        if (!drives[i]->pty->isValid())
            return failed(*drives[i], "no pseudo-terminal");
        startDrive(*drives[i], root + "/server" + std::to_string(i + 1), folder, verbose);
    }
    for (Server* drive : drives) {
        if (!drive->board->connect())
            return failed(*drive, "no connection");
    }
    return true;
}

// A new folder for a run's files under $TMPDIR (or /tmp); empty (and said why) when none can be made.
std::string makeRunFolder(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
    if (!::mkdtemp(&path[0])) {
        std::perror("ptyboard: mkdtemp");
        return std::string();
    }
    return path;
}

// Stops every server of a run and removes the run's folder, unless it is to be kept.
void endRun(const std::vector<Server*>& servers, const std::string& root, bool keep)
{
    for (Server* server : servers)
        stopProgram(*server);
    if (!keep)
        removeTree(root);
    else
        std::printf("kept %s\n", root.c_str());
}

bool parseOptions(int argc, char* argv[], Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        auto number = [&](int& into) {
            std::string text;
            if (!value(text))
                return false;
            into = std::atoi(text.c_str());
            return into > 0;
        };
        bool ok = true;
        std::string path;
        if (option == "--responder")
            ok = value(options.responder);
        else if (option == "--daemon")
            ok = value(path), options.daemons.push_back(path);
        else if (option == "--window")
            ok = value(path), options.windows.push_back(path);
        else if (option == "--loads")
            ok = number(options.loads);
        else if (option == "--listing-rounds")
            ok = number(options.listingRounds);
        else if (option == "--small-rounds")
            ok = number(options.smallRounds);
        else if (option == "--memory")
            options.memory = true;
        else if (option == "--fill-loads")
            ok = number(options.fillLoads);
        else if (option == "--keep")
            options.keep = true;
        else if (option == "--verbose")
            options.verbose = true;
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "usage: ptyboard [--responder PATH] [--daemon PATH]... [--window PATH]... [--loads N] "
                                 "[--listing-rounds N] [--small-rounds N] [--keep] [--verbose]\n"
                                 "       ptyboard --memory [--daemon PATH]... [--window PATH]... [--fill-loads N] [--keep] "
                                 "[--verbose]\n"
                                 "  an empty PATH leaves that server out\n");
            return false;
        }
    }
    if (options.daemons.empty())
        options.daemons.push_back(PTYBENCH_DAEMON);
    if (options.windows.empty())
        options.windows.push_back(PTYBENCH_WINDOW);
    return true;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// What one transfer took on one server: the sum of its requests' round trips, and the first of them.
struct Timed {
    double seconds = 0;
    double firstSeconds = 0;
};

// One transfer on every server, in step: a burst of requests goes to every server in turn, starting with
// another server at every turn. done(server, transfer, time) takes the figures; false when a server answered
// wrong. A burst of a few dozen requests keeps each server as busy as a board keeps it (a server that is
// woken for every single request runs slower), while what the machine does meanwhile still falls on all
// servers alike.
bool inStep(const std::vector<Server*>& servers, const std::function<Transfer(Server&)>& make,
            const std::function<bool(Server&, Transfer&, const Timed&)>& done)
{
    constexpr int burst = 48;
    std::vector<Transfer> transfers;
    for (Server* server : servers)
        transfers.push_back(make(*server));
    std::vector<Timed> times(servers.size());
    for (size_t turn = 0;; ++turn) {
        bool any = false;
        for (size_t k = 0; k < servers.size(); ++k) {
            const size_t i = (turn + k) % servers.size();
            for (int request = 0; request < burst && !transfers[i].done(); ++request) {
                any = true;
                const auto start = Clock::now();
                if (!transfers[i].step()) {
                    std::fprintf(stderr, "ptyboard: %s: %s\n", servers[i]->name.c_str(), transfers[i].fault.c_str());
                    return false;
                }
                const double seconds = secondsSince(start);
                times[i].seconds += seconds;
                if (turn == 0 && request == 0)
                    times[i].firstSeconds = seconds;
            }
        }
        if (!any)
            break;
    }
    for (size_t i = 0; i < servers.size(); ++i) {
        if (!done(*servers[i], transfers[i], times[i])) {
            std::fprintf(stderr, "ptyboard: %s: %s\n", servers[i]->name.c_str(), transfers[i].fault.c_str());
            return false;
        }
    }
    return true;
}

// A transfer on one server alone, to its end.
bool alone(Transfer transfer, std::string& fault, Transfer* result = nullptr)
{
    while (!transfer.done()) {
        if (!transfer.step()) {
            fault = transfer.fault;
            return false;
        }
    }
    if (result)
        *result = std::move(transfer);
    return true;
}

struct Target {
    const char* what;
    double value;
    double limit;
    bool atLeast;
};

void printTarget(const std::string& server, const Target& target)
{
    const bool met = target.atLeast ? target.value >= target.limit : target.value <= target.limit;
    std::printf("  %-20s %-34s %9.2f  %s %6.2f  %s\n", server.c_str(), target.what, target.value,
                target.atLeast ? ">=" : "<=", target.limit, met ? "met" : "MISSED");
}

int run(const Options& options)
{
    const std::string root = makeRunFolder("veldrin-ptybench");
    if (root.empty())
        return 2;
    const std::string images = root + "/images";
    bool setUp = makeDirectory(images);
    const Bytes big = pattern(bigSize, 1);
    const Bytes small = pattern(smallSize, 2);
    setUp = setUp && writeFile(images + "/BIG", big) && writeFile(images + "/SMALL", small);
    for (int i = 0; setUp && i < folderFiles - 2; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/FILE%05d.PRG", i);
        setUp = writeFile(images + name, Bytes(static_cast<size_t>(i % 3000), 'x'));
    }
    if (!setUp) {
        std::fprintf(stderr, "ptyboard: cannot fill %s\n", images.c_str());
        removeTree(root);
        return 2;
    }

    Server responder;
    responder.name = "C responder";
    std::vector<std::unique_ptr<Server>> drivePrograms;
    if (!makeDrives(options, drivePrograms)) {
        removeTree(root);
        return 2;
    }
    std::vector<Server*> drives;
    for (const auto& drive : drivePrograms)
        drives.push_back(drive.get());
    if (!isExecutable(options.responder) || drives.empty()) {
        std::fprintf(stderr, "ptyboard: the responder and at least one drive program are needed\n");
        removeTree(root);
        return 2;
    }

    int result = 0;
    auto fail = [&](const Server& server, const std::string& what) {
        std::fprintf(stderr, "ptyboard: %s: %s%s%s\n", server.name.c_str(), what.c_str(),
                     server.board->fault.empty() ? "" : ": ", server.board->fault.c_str());
        result = 1;
    };

    // The drives first: the responder's listing is the one they send.
    if (!startAndConnect(drives, root, images, options.verbose))
        result = 1;

    // One of each request unmeasured: files opened once, code paged in, and the listing to serve.
    std::vector<Bytes> listing;
    const size_t maxLines = folderFiles + 10;
    for (Server* drive : drives) {
        if (result != 0)
            break;
        Transfer listed = Transfer::listing(*drive->pty, maxLines);
        if (!alone(Transfer::load(*drive->pty, "BIG", big), drive->board->fault)
            || !alone(Transfer::load(*drive->pty, "SMALL", small), drive->board->fault)
            || !alone(Transfer::listing(*drive->pty, maxLines), drive->board->fault, &listed)) {
            fail(*drive, "warm-up");
        } else if (listing.empty()) {
            listing = listed.records;
        } else if (listed.records != listing) {
            fail(*drive, "a listing other than " + drives.front()->name + "'s");
        }
    }
    if (result == 0 && listing.size() < static_cast<size_t>(folderFiles)) {
        fail(*drives.front(), "a listing of " + std::to_string(listing.size()) + " lines");
    }

    const std::string listingFile = root + "/listing.bin";
    if (result == 0) {
        writeFile(listingFile, std::accumulate(listing.begin(), listing.end(), Bytes()));
        responder.pid = startProgram({absolutePath(options.responder), responder.pty->path(), listingFile, "BIG", "SMALL"}, {},
                                     images, options.verbose);
        Transfer listed = Transfer::listing(*responder.pty, maxLines);
        if (!responder.board->connect() || !alone(Transfer::load(*responder.pty, "BIG", big), responder.board->fault)
            || !alone(Transfer::listing(*responder.pty, maxLines), responder.board->fault, &listed)
            || listed.records != listing)
            fail(responder, "warm-up");
    }

    std::vector<Server*> servers = {&responder};
    servers.insert(servers.end(), drives.begin(), drives.end());
    const auto runStart = Clock::now();

    if (result == 0) {
        // What each server spends doing nothing (timers of a window), for reading the CPU figures.
        std::vector<long long> before;
        for (Server* server : servers)
            before.push_back(cpuNanoseconds(server->pid));
        const auto idleStart = Clock::now();
        ::usleep(500000);
        const double idleSeconds = secondsSince(idleStart);
        for (size_t i = 0; i < servers.size(); ++i)
            servers[i]->idleCpuShare = double(cpuNanoseconds(servers[i]->pid) - before[i]) / 1e9 / idleSeconds;
    }

    if (result == 0) {
        // CPU from the first load to the last one of the run, deferred work (a redraw after the end) included.
        std::vector<long long> before;
        for (Server* server : servers)
            before.push_back(cpuNanoseconds(server->pid));
        bool served = true;
        for (int round = 0; served && round < options.loads; ++round) {
            served = inStep(
                servers, [&](Server& server) { return Transfer::load(*server.pty, "BIG", big); },
                [&](Server& server, Transfer& transfer, const Timed& time) {
                    server.loadSeconds += time.seconds;
                    server.loadChunks += transfer.chunks;
                    return true;
                });
        }
        ::usleep(100000);
        for (size_t i = 0; i < servers.size(); ++i)
            servers[i]->loadCpuNs = cpuNanoseconds(servers[i]->pid) - before[i];
        if (!served)
            result = 1;
    }

    if (result == 0) {
        bool served = true;
        for (int round = 0; served && round < options.listingRounds; ++round) {
            served = inStep(
                servers, [&](Server& server) { return Transfer::listing(*server.pty, maxLines); },
                [&](Server& server, Transfer& transfer, const Timed& time) {
                    server.listingSeconds.push_back(time.seconds);
                    // The open response comes when the listing has been made.
                    server.listingOpenSeconds.push_back(time.firstSeconds);
                    if (transfer.records != listing)
                        transfer.fault = "the listing changed";
                    return transfer.records == listing;
                });
        }
        if (!served)
            result = 1;
    }

    if (result == 0) {
        bool served = true;
        for (int round = 0; served && round < options.smallRounds; ++round) {
            served = inStep(
                servers, [&](Server& server) { return Transfer::load(*server.pty, "SMALL", small); },
                [&](Server& server, Transfer&, const Timed& time) {
                    server.smallSeconds.push_back(time.seconds);
                    return true;
                });
        }
        if (!served)
            result = 1;
    }
    const double runSeconds = secondsSince(runStart);

    endRun(servers, root, options.keep);
    if (result != 0)
        return result;

    const long nproc = ::sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("Board over a pseudo-terminal: %ld CPUs, %s build, %.1f s measured\n", nproc, PTYBENCH_BUILD_TYPE,
                runSeconds);
    std::printf("  %d loads of %d bytes in chunks of %d bytes; LOAD\"$\" of %zu lines x %d; LOAD of %d bytes x %d; "
                "requests to every server in turn\n\n",
                options.loads, bigSize, chunkSize - 2, listing.size(), options.listingRounds, smallSize,
                options.smallRounds);
    {
        for (Server* server : drives)
            std::printf("  %-20s %s\n", server->name.c_str(), server->program.c_str());
        std::printf("\n");
    }
    std::printf("  %-20s %10s %7s %12s %10s %12s %7s %9s %12s %7s\n", "server", "chunks/s", "ratio", "CPU us/chunk",
                "idle CPU %", "LOAD\"$\" ms", "ratio", "open ms", "700 B us", "ratio");
    const double floorRate = double(responder.loadChunks) / responder.loadSeconds;
    const double floorListing = median(responder.listingSeconds);
    const double floorSmall = median(responder.smallSeconds);
    for (Server* server : servers) {
        const double rate = double(server->loadChunks) / server->loadSeconds;
        std::printf("  %-20s %10.0f %7.3f %12.1f %10.2f %12.1f %7.3f %9.1f %12.1f %7.3f\n", server->name.c_str(), rate,
                    rate / floorRate, double(server->loadCpuNs) / 1000.0 / double(server->loadChunks),
                    server->idleCpuShare * 100, median(server->listingSeconds) * 1000,
                    median(server->listingSeconds) / floorListing, median(server->listingOpenSeconds) * 1000,
                    median(server->smallSeconds) * 1e6,
                    median(server->smallSeconds) / floorSmall);
    }
    std::printf("\n  targets (ratios to the C responder; times are medians):\n");
    for (Server* server : drives) {
        const bool headless = server->headless;
        const double rate = double(server->loadChunks) / server->loadSeconds;
        printTarget(server->name, {"chunks/s ratio", rate / floorRate, headless ? 0.9 : 0.85, true});
        printTarget(server->name, {"CPU per chunk, us", double(server->loadCpuNs) / 1000.0 / double(server->loadChunks),
                                   headless ? 25.0 : 35.0, false});
        printTarget(server->name, {"LOAD\"$\" time ratio", median(server->listingSeconds) / floorListing, 1.2, false});
        printTarget(server->name, {"700-byte LOAD time ratio", median(server->smallSeconds) / floorSmall, 1.5, false});
    }
    return 0;
}

// What the kernel counts as resident for a process, in KiB (-1 where it says nothing).
struct Resident {
    long total = -1; // VmRSS
    long anonymous = -1;
    long file = -1;
    long shared = -1; // shared memory (a window's pixels on some platforms)
    long proportional = -1; // Pss: file pages shared with other processes count in part
    long threads = -1;
};

long statusField(const std::string& text, const std::string& name)
{
    const size_t at = text.find("\n" + name + ":");
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + name.size() + 2);
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << "\n" << in.rdbuf();
    return text.str();
}

Resident residentOf(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string status = fileText(proc + "/status");
    Resident resident;
    resident.total = statusField(status, "VmRSS");
    resident.anonymous = statusField(status, "RssAnon");
    resident.file = statusField(status, "RssFile");
    resident.shared = statusField(status, "RssShmem");
    resident.threads = statusField(status, "Threads");
    resident.proportional = statusField(fileText(proc + "/smaps_rollup"), "Pss");
    return resident;
}

// The resident KiB of each mapped file (anonymous memory as "[anonymous]"), most first.
std::vector<std::pair<std::string, long>> residentByMapping(pid_t pid)
{
    std::vector<std::pair<std::string, long>> mappings;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    std::string name;
    // Bounded by what the kernel lists; one entry per name.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "Rss:") {
            long kib = 0;
            fields >> kib;
            auto known = std::find_if(mappings.begin(), mappings.end(), [&](const auto& m) { return m.first == name; });
            if (known == mappings.end())
                mappings.emplace_back(name, kib);
            else
                known->second += kib;
        } else if (first.find('-') != std::string::npos && first.back() != ':') {
            // A mapping's header: range, permissions, offset, device, inode and perhaps a name.
            std::string skip;
            fields >> skip >> skip >> skip >> skip;
            // A mapping without a name leaves the stream empty, and getline would keep the last name.
            name.clear();
            std::getline(fields >> std::ws, name);
            if (name.empty())
                name = "[anonymous]";
        }
    }
    std::sort(mappings.begin(), mappings.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return mappings;
}

double mebibytes(long kib)
{
    return double(kib) / 1024.0;
}

int runMemory(const Options& options)
{
    const std::string root = makeRunFolder("veldrin-ptymemory");
    if (root.empty())
        return 2;
    const std::string images = root + "/images";
    const Bytes small = pattern(smallSize, 2);
    std::vector<std::unique_ptr<Server>> drivePrograms;
    if (!makeDirectory(images) || !writeFile(images + "/SMALL", small) || !makeDrives(options, drivePrograms)
        || drivePrograms.empty()) {
        std::fprintf(stderr, "ptyboard: no folder to serve or no drive program\n");
        removeTree(root);
        return 2;
    }
    std::vector<Server*> drives;
    for (const auto& drive : drivePrograms)
        drives.push_back(drive.get());

    int result = startAndConnect(drives, root, images, options.verbose) ? 0 : 1;

    // After a pause each time: the window shows what it was told in batches, and paints once it is shown.
    constexpr useconds_t settle = 1000000;
    constexpr useconds_t startUp = 3000000;
    std::vector<Resident> started;
    std::vector<Resident> full;
    if (result == 0) {
        ::usleep(startUp);
        for (Server* drive : drives)
            started.push_back(residentOf(drive->pid));
        bool served = true;
        for (int round = 0; served && round < options.fillLoads; ++round) {
            served = inStep(
                drives, [&](Server& server) { return Transfer::load(*server.pty, "SMALL", small); },
                [](Server&, Transfer&, const Timed&) { return true; });
        }
        if (!served)
            result = 1;
    }
    std::vector<std::vector<std::pair<std::string, long>>> mappings;
    if (result == 0) {
        ::usleep(settle);
        for (Server* drive : drives) {
            full.push_back(residentOf(drive->pid));
            mappings.push_back(residentByMapping(drive->pid));
        }
    }
    endRun(drives, root, options.keep);
    if (result != 0)
        return result;

    std::printf("Resident memory with the event log full: %d loads of %d bytes over a pseudo-terminal, %s build\n\n",
                options.fillLoads, smallSize, PTYBENCH_BUILD_TYPE);
    for (Server* drive : drives)
        std::printf("  %-20s %s\n", drive->name.c_str(), drive->program.c_str());
    std::printf("\n  %-20s %12s %12s %10s %10s %10s %10s %8s\n", "server (MiB)", "VmRSS empty", "VmRSS full",
                "anonymous", "files", "shared", "Pss", "threads");
    for (size_t i = 0; i < drives.size(); ++i) {
        std::printf("  %-20s %12.1f %12.1f %10.1f %10.1f %10.1f %10.1f %8ld\n", drives[i]->name.c_str(),
                    mebibytes(started[i].total), mebibytes(full[i].total), mebibytes(full[i].anonymous),
                    mebibytes(full[i].file), mebibytes(full[i].shared), mebibytes(full[i].proportional),
                    full[i].threads);
    }
    constexpr size_t shownMappings = 16;
    for (size_t i = 0; i < drives.size(); ++i) {
        std::printf("\n  %s, resident KiB by mapping with the log full:\n", drives[i]->name.c_str());
        for (size_t m = 0; m < mappings[i].size() && m < shownMappings; ++m)
            std::printf("    %8ld  %s\n", mappings[i][m].second, mappings[i][m].first.c_str());
    }
    std::printf("\n  targets:\n");
    for (size_t i = 0; i < drives.size(); ++i) {
        if (!drives[i]->headless)
            printTarget(drives[i]->name, {"VmRSS with the log full, MiB", mebibytes(full[i].total), 35.0, false});
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    Options options;
    if (!parseOptions(argc, argv, options))
        return 2;
    // A server that goes away must not end the board with SIGPIPE before it can say which one.
    ::signal(SIGPIPE, SIG_IGN);
    return options.memory ? runMemory(options) : run(options);
}
