// Plays the board over pseudo-terminals against several servers at once (the C responder, veldrind, the window
// program offscreen), the same script for each, loads interleaved, and prints the figures and their ratios
// to the responder, which is the floor.
//
//   ptyboard [--responder PATH] [--daemon PATH] [--window PATH] [--loads N] [--listing-rounds N]
//            [--small-rounds N] [--keep] [--verbose]
//
// Exits 0 when every server answered every request correctly (whatever the figures), 1 when one did not,
// 2 on a usage or set-up error. The figures are no pass or fail: a shared machine makes them noisy.
#include <algorithm>
#include <cerrno>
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
    std::string daemon = PTYBENCH_DAEMON;
    std::string window = PTYBENCH_WINDOW;
    int loads = 50;
    int listingRounds = 5;
    int smallRounds = 200;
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

std::function<long(const Bytes&)> exactly(long count)
{
    return [count](const Bytes& b) { return static_cast<long>(b.size()) >= count ? count : -1; };
}

// The board's script: the same requests for every server, each answer checked for its frame.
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

    // A whole LOAD: open, size, chunks of chunkSize until the end mark, close. Counts the chunks.
    bool load(const std::string& name, const Bytes& expected, int& chunks)
    {
        Bytes open = "O";
        open += static_cast<char>(name.size() + 3);
        open += '\0';
        open += name;
        if (!m_pty.write(open))
            return failed("open not written");
        const Bytes opened = m_pty.readUntil(exactly(3), answerTimeoutMs);
        if (opened != Bytes(">\x02\r", 3))
            return failed("open of " + name + " answered " + hex(opened));
        if (!m_pty.write("S"))
            return failed("size request not written");
        const Bytes size = m_pty.readUntil(exactly(3), answerTimeoutMs);
        const Bytes wantedSize = {'S', static_cast<char>(expected.size() >> 8), static_cast<char>(expected.size() & 0xFF)};
        if (size != wantedSize)
            return failed("size of " + name + " answered " + hex(size));
        const Bytes read = {'N', static_cast<char>(chunkSize)};
        Bytes loaded;
        chunks = 0;
        for (;;) {
            if (!m_pty.write(read))
                return failed("read request not written");
            const Bytes chunk = m_pty.readUntil(frameLength, answerTimeoutMs);
            if (chunk.size() < 2 || (chunk[0] != 'B' && chunk[0] != 'E'))
                return failed("chunk " + std::to_string(chunks) + " of " + name + " answered " + hex(chunk.substr(0, 8)));
            loaded.append(chunk, 2, std::string::npos);
            ++chunks;
            if (chunk[0] == 'E')
                break;
            if (loaded.size() > expected.size())
                return failed(name + " longer than its size");
        }
        if (loaded != expected)
            return failed(name + " loaded with other bytes");
        if (!m_pty.write("C"))
            return failed("close not written");
        const Bytes closed = m_pty.readUntil(frameLength, answerTimeoutMs);
        if (closed != "N" + Bytes(1, static_cast<char>(name.size())) + name)
            return failed("close of " + name + " answered " + hex(closed));
        return true;
    }

    // LOAD"$" with every line fetched: the records up to the end mark, then the close.
    bool listing(std::vector<Bytes>& records, size_t maxLines)
    {
        records.clear();
        if (!m_pty.write(Bytes("O\x04\x00$", 4)))
            return failed("listing open not written");
        const Bytes opened = m_pty.readUntil(exactly(3), answerTimeoutMs);
        if (opened != Bytes(">\x03\r", 3))
            return failed("listing open answered " + hex(opened));
        for (size_t i = 0; i <= maxLines; ++i) {
            if (!m_pty.write("L"))
                return failed("line request not written");
            const Bytes record = m_pty.readUntil(
                [](const Bytes& b) { return !b.empty() && b[0] == 'l' ? 1L : frameLength(b); }, answerTimeoutMs);
            if (record == "l") {
                if (!m_pty.write("C"))
                    return failed("close not written");
                const Bytes closed = m_pty.readUntil(exactly(2), answerTimeoutMs);
                if (closed != Bytes("C\x08", 2))
                    return failed("listing close answered " + hex(closed));
                return true;
            }
            if (record.size() < 4 || record[0] != 'L')
                return failed("listing record " + std::to_string(i) + " answered " + hex(record.substr(0, 8)));
            records.push_back(record);
        }
        return failed("listing longer than expected");
    }

private:
    static std::string hex(const Bytes& bytes)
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
    bool failed(const std::string& why)
    {
        fault = why;
        return false;
    }

    Pty& m_pty;
};

// One server of the run, on a pseudo-terminal of its own.
struct Server {
    std::string name;
    std::unique_ptr<Pty> pty = std::make_unique<Pty>();
    std::unique_ptr<Board> board = std::make_unique<Board>(*pty);
    pid_t pid = -1;

    // Figures of the run.
    double loadSeconds = 0;
    long long loadCpuNs = 0;
    long long loadChunks = 0;
    double idleCpuShare = 0;
    std::vector<double> listingSeconds;
    std::vector<double> smallSeconds;
};

pid_t startProgram(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                   const std::string& workingDirectory, bool verbose)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // The server goes when the board goes, whatever ends the board.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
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
    ::kill(server.pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(server.pid, nullptr, WNOHANG) == server.pid) {
            server.pid = -1;
            return;
        }
        ::usleep(20000);
    }
    ::kill(server.pid, SIGKILL);
    ::waitpid(server.pid, nullptr, 0);
    server.pid = -1;
}

bool isExecutable(const std::string& path)
{
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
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
        if (option == "--responder")
            ok = value(options.responder);
        else if (option == "--daemon")
            ok = value(options.daemon);
        else if (option == "--window")
            ok = value(options.window);
        else if (option == "--loads")
            ok = number(options.loads);
        else if (option == "--listing-rounds")
            ok = number(options.listingRounds);
        else if (option == "--small-rounds")
            ok = number(options.smallRounds);
        else if (option == "--keep")
            options.keep = true;
        else if (option == "--verbose")
            options.verbose = true;
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "usage: ptyboard [--responder PATH] [--daemon PATH] [--window PATH] [--loads N] "
                                 "[--listing-rounds N] [--small-rounds N] [--keep] [--verbose]\n"
                                 "  an empty PATH leaves that server out\n");
            return false;
        }
    }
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

// Each round serves every server once, starting with another one each round, so that what the machine does
// meanwhile falls on all of them alike.
bool interleaved(std::vector<Server*>& servers, int rounds, const std::function<bool(Server&)>& once)
{
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < servers.size(); ++k) {
            Server& server = *servers[(static_cast<size_t>(round) + k) % servers.size()];
            if (!once(server)) {
                std::fprintf(stderr, "ptyboard: %s: %s\n", server.name.c_str(), server.board->fault.c_str());
                return false;
            }
        }
    }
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
    std::printf("  %-18s %-34s %9.2f  %s %6.2f  %s\n", server.c_str(), target.what, target.value,
                target.atLeast ? ">=" : "<=", target.limit, met ? "met" : "MISSED");
}

int run(const Options& options)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string rootTemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/veldrin-ptybench-XXXXXX";
    if (!::mkdtemp(&rootTemplate[0])) {
        std::perror("ptyboard: mkdtemp");
        return 2;
    }
    const std::string root = rootTemplate;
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
    Server daemon;
    daemon.name = "veldrind";
    Server window;
    window.name = "veldrin (window)";
    std::vector<Server*> drives;
    if (isExecutable(options.daemon))
        drives.push_back(&daemon);
    if (isExecutable(options.window))
        drives.push_back(&window);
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
    for (Server* drive : drives) {
        if (!drive->pty->isValid()) {
            fail(*drive, "no pseudo-terminal");
            break;
        }
        const std::string home = root + "/" + (drive == &daemon ? "daemon" : "window");
        makeDirectory(home + "/config/Brackenfol_Software");
        const std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + home + "/config", "XDG_RUNTIME_DIR=" + home};
        if (drive == &daemon) {
            daemon.pid = startProgram({options.daemon, "--port", daemon.pty->path(), "--folder", images, "--baud", "115200"},
                                      environment, home, options.verbose);
        } else {
            // The window takes its port and folder from its settings; a known version keeps the About window shut.
            std::ofstream settings(home + "/config/Brackenfol_Software/VELDRIN.conf");
            settings << "[General]\nportName=" << window.pty->path() << "\nbaudRate=115200\nimageDirectory=" << images
                     << "\nlastProgramVersion=" VELDRIN_VERSION "\n";
            settings.close();
            std::vector<std::string> withDisplay = environment;
            withDisplay.push_back("QT_QPA_PLATFORM=offscreen");
            window.pid = startProgram({options.window}, withDisplay, home, options.verbose);
        }
    }
    for (Server* drive : drives) {
        if (result == 0 && !drive->board->connect())
            fail(*drive, "no connection");
    }

    // One of each request unmeasured: files opened once, code paged in, and the listing to serve.
    std::vector<Bytes> listing;
    for (Server* drive : drives) {
        int chunks = 0;
        std::vector<Bytes> records;
        if (result != 0)
            break;
        if (!drive->board->load("BIG", big, chunks) || !drive->board->load("SMALL", small, chunks)
            || !drive->board->listing(records, folderFiles + 10)) {
            fail(*drive, "warm-up");
        } else if (listing.empty()) {
            listing = records;
        } else if (records != listing) {
            fail(*drive, "a listing other than " + drives.front()->name + "'s");
        }
    }
    if (result == 0 && listing.size() < static_cast<size_t>(folderFiles)) {
        fail(*drives.front(), "a listing of " + std::to_string(listing.size()) + " lines");
    }

    const std::string listingFile = root + "/listing.bin";
    if (result == 0) {
        writeFile(listingFile, std::accumulate(listing.begin(), listing.end(), Bytes()));
        responder.pid = startProgram({options.responder, responder.pty->path(), listingFile, "BIG", "SMALL"}, {},
                                     images, options.verbose);
        int chunks = 0;
        std::vector<Bytes> records;
        if (!responder.board->connect() || !responder.board->load("BIG", big, chunks)
            || !responder.board->listing(records, folderFiles + 10) || records != listing)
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
        const bool served = interleaved(servers, options.loads, [&](Server& server) {
            int chunks = 0;
            const auto start = Clock::now();
            if (!server.board->load("BIG", big, chunks))
                return false;
            server.loadSeconds += secondsSince(start);
            server.loadChunks += chunks;
            return true;
        });
        ::usleep(100000);
        for (size_t i = 0; i < servers.size(); ++i)
            servers[i]->loadCpuNs = cpuNanoseconds(servers[i]->pid) - before[i];
        if (!served)
            result = 1;
    }

    if (result == 0) {
        const bool served = interleaved(servers, options.listingRounds, [&](Server& server) {
            std::vector<Bytes> records;
            const auto start = Clock::now();
            if (!server.board->listing(records, folderFiles + 10))
                return false;
            server.listingSeconds.push_back(secondsSince(start));
            if (records != listing) {
                server.board->fault = "the listing changed";
                return false;
            }
            return true;
        });
        if (!served)
            result = 1;
    }

    if (result == 0) {
        const bool served = interleaved(servers, options.smallRounds, [&](Server& server) {
            int chunks = 0;
            const auto start = Clock::now();
            if (!server.board->load("SMALL", small, chunks))
                return false;
            server.smallSeconds.push_back(secondsSince(start));
            return true;
        });
        if (!served)
            result = 1;
    }
    const double runSeconds = secondsSince(runStart);

    for (Server* server : servers)
        stopProgram(*server);
    if (!options.keep)
        removeTree(root);
    else
        std::printf("kept %s\n", root.c_str());
    if (result != 0)
        return result;

    const long nproc = ::sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("Board over a pseudo-terminal: %ld CPUs, %s build, %.1f s measured\n", nproc, PTYBENCH_BUILD_TYPE,
                runSeconds);
    std::printf("  %d loads of %d bytes in chunks of %d bytes; LOAD\"$\" of %zu lines x %d; LOAD of %d bytes x %d; "
                "interleaved\n\n",
                options.loads, bigSize, chunkSize - 2, listing.size(), options.listingRounds, smallSize,
                options.smallRounds);
    std::printf("  %-18s %10s %7s %12s %10s %12s %7s %12s %7s\n", "server", "chunks/s", "ratio", "CPU us/chunk",
                "idle CPU %", "LOAD\"$\" ms", "ratio", "700 B us", "ratio");
    const double floorRate = double(responder.loadChunks) / responder.loadSeconds;
    const double floorListing = median(responder.listingSeconds);
    const double floorSmall = median(responder.smallSeconds);
    for (Server* server : servers) {
        const double rate = double(server->loadChunks) / server->loadSeconds;
        std::printf("  %-18s %10.0f %7.3f %12.1f %10.2f %12.1f %7.3f %12.1f %7.3f\n", server->name.c_str(), rate,
                    rate / floorRate, double(server->loadCpuNs) / 1000.0 / double(server->loadChunks),
                    server->idleCpuShare * 100, median(server->listingSeconds) * 1000,
                    median(server->listingSeconds) / floorListing, median(server->smallSeconds) * 1e6,
                    median(server->smallSeconds) / floorSmall);
    }
    std::printf("\n  targets (ratios to the C responder; times are medians):\n");
    for (Server* server : drives) {
        const bool headless = server == &daemon;
        const double rate = double(server->loadChunks) / server->loadSeconds;
        printTarget(server->name, {"chunks/s ratio", rate / floorRate, headless ? 0.9 : 0.85, true});
        printTarget(server->name, {"CPU per chunk, us", double(server->loadCpuNs) / 1000.0 / double(server->loadChunks),
                                   headless ? 25.0 : 35.0, false});
        printTarget(server->name, {"LOAD\"$\" time ratio", median(server->listingSeconds) / floorListing, 1.2, false});
        printTarget(server->name, {"700-byte LOAD time ratio", median(server->smallSeconds) / floorSmall, 1.5, false});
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
    return run(options);
}
