// The real veldrin program as a child process: started offscreen in a folder of its own with its settings
// naming a port, and watched from outside through /proc (CPU time, resident memory, open descriptors).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

// A child that goes when the test goes, even when the test aborts: an orphan left behind would keep
// retrying its port, a pseudo-terminal whose number the next test may be given.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
class TiedProcess : public QProcess
{
public:
    TiedProcess()
    {
        setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }
};
#else
class TiedProcess : public QProcess
{
protected:
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }
};
#endif

class VeldrinProcess
{
public:
    // root holds the settings ("config/"), the runtime folder and the program's working directory.
    explicit VeldrinProcess(const QString& root)
        : m_root(root)
    {
    }
    ~VeldrinProcess() { stop(); }

    // Settings of the version under test, as if it had run before (no About window), serving imageDirectory
    // on portName. VELDRIN_VERSION comes from the build, as the program's own does.
    bool writeSettings(const QString& portName, const QString& imageDirectory) const
    {
        QSettings store(QDir(m_root).filePath(QStringLiteral("config/Brackenfol_Software/VELDRIN.conf")),
                        QSettings::IniFormat);
        store.setValue(QStringLiteral("portName"), portName);
        store.setValue(QStringLiteral("baudRate"), QStringLiteral("115200"));
        store.setValue(QStringLiteral("imageDirectory"), imageDirectory);
        store.setValue(QStringLiteral("lastProgramVersion"), QStringLiteral(VELDRIN_VERSION));
        store.sync();
        return store.status() == QSettings::NoError;
    }

    // How the program is started: the window offscreen (errors forwarded), or with no display at all and
    // its standard error kept for standardError().
    enum Display { Offscreen, NoDisplay };

    bool start(const QString& binary, const QStringList& arguments = QStringList(), Display display = Offscreen)
    {
        m_process = std::make_unique<TiedProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (display == Offscreen) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(QString::fromLatin1(name));
        }
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(m_root).filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root);
        m_process->setProcessEnvironment(env);
        m_process->setWorkingDirectory(m_root);
        m_process->setProcessChannelMode(display == Offscreen ? QProcess::ForwardedErrorChannel
                                                              : QProcess::SeparateChannels);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->start(binary, arguments);
        return m_process->waitForStarted(5000);
    }

    // Everything the program wrote to standard error so far (NoDisplay only).
    QByteArray standardError()
    {
        if (m_process)
            m_errors += m_process->readAllStandardError();
        return m_errors;
    }
    // SIGINT, as Ctrl+C sends it; waits for the end.
    bool interrupt()
    {
        if (!isRunning())
            return false;
        ::kill(static_cast<pid_t>(m_process->processId()), SIGINT);
        return m_process->waitForFinished(5000);
    }

    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }
    qint64 pid() const { return m_process ? m_process->processId() : -1; }
    QProcess* process() const { return m_process.get(); }

    // SIGTERM, as a session ending or a plain kill sends it; waits for the end.
    bool terminate()
    {
        if (!isRunning())
            return false;
        m_process->terminate();
        return m_process->waitForFinished(5000);
    }
    void stop()
    {
        if (!isRunning())
            return;
        if (!terminate()) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }

    // User plus system CPU time so far, in seconds; negative when the process cannot be read.
    double cpuSeconds() const
    {
        const QByteArray stat = readProc(QStringLiteral("stat"));
        // The command name in parentheses may hold spaces; the fields after it are plain.
        const int close = stat.lastIndexOf(')');
        if (close < 0)
            return -1;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // Fields 14 and 15 of the line (utime, stime); the list starts at field 3.
        constexpr int utimeIndex = 14 - 3;
        constexpr int stimeIndex = 15 - 3;
        if (fields.size() <= stimeIndex)
            return -1;
        const double ticks = fields.at(utimeIndex).toDouble() + fields.at(stimeIndex).toDouble();
        return ticks / double(::sysconf(_SC_CLK_TCK));
    }

    // Waits until the program spends (next to) no CPU over quietMs, as it does once its start-up is over and
    // nothing asks anything of it; false when that did not happen within timeoutMs.
    bool waitUntilQuiet(int quietMs, int timeoutMs) const
    {
        // One clock tick of CPU in the span is no work: /proc counts in whole ticks.
        const double tick = 1.0 / double(::sysconf(_SC_CLK_TCK));
        QElapsedTimer clock;
        clock.start();
        double before = cpuSeconds();
        while (isRunning() && clock.elapsed() < timeoutMs) {
            QThread::msleep(static_cast<unsigned long>(quietMs));
            const double now = cpuSeconds();
            if (before >= 0 && now >= 0 && now - before <= tick * 1.5)
                return true;
            before = now;
        }
        return false;
    }

    // Seconds the program's main thread has spent ready to run while others had the processors: what a busy
    // machine adds to a time measured from outside. Negative when it cannot be read.
    double runQueueSeconds() const { return runQueueSecondsOf(procPath(QStringLiteral("schedstat"))); }
    // The same for the calling process's main thread.
    static double ownRunQueueSeconds() { return runQueueSecondsOf(QStringLiteral("/proc/self/schedstat")); }

    // VmRSS in bytes, or -1.
    qint64 residentBytes() const
    {
        for (const QByteArray& line : readProc(QStringLiteral("status")).split('\n')) {
            if (line.startsWith("VmRSS:")) {
                const QList<QByteArray> parts = line.mid(6).simplified().split(' ');
                return parts.isEmpty() ? -1 : parts.first().toLongLong() * 1024;
            }
        }
        return -1;
    }

    // The open file descriptors and what they point at ("socket:[…]", "/dev/pts/3", …).
    QStringList openDescriptors() const
    {
        QStringList targets;
        const QDir fds(procPath(QStringLiteral("fd")));
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[512];
            const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
            targets << (n > 0 ? QString::fromLocal8Bit(target, int(n)) : QStringLiteral("?"));
        }
        return targets;
    }

    VeldrinProcess(const VeldrinProcess&) = delete;
    VeldrinProcess& operator=(const VeldrinProcess&) = delete;

private:
    // The second field of a schedstat line: nanoseconds waited on a run queue.
    static double runQueueSecondsOf(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
        return fields.size() >= 2 ? fields.at(1).toDouble() / 1e9 : -1;
    }
    QString procPath(const QString& entry) const
    {
        return QStringLiteral("/proc/%1/%2").arg(pid()).arg(entry);
    }
    QByteArray readProc(const QString& entry) const
    {
        QFile file(procPath(entry));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString m_root;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_errors;
};
