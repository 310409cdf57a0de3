// A pseudo-terminal for serial-link tests: the test plays the board on the master side, the program opens
// the slave side as its serial port. Both ends are raw, so no byte is translated or swallowed.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

class PtyPair
{
public:
    PtyPair()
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
        }
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        // A program the test starts must not inherit the test's ends: holding them, it would never see the
        // hang-up of an unplugged board.
        for (int fd : {m_master, m_slave})
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
        m_slavePath = QString::fromLocal8Bit(::ttyname(m_slave));
    }
    ~PtyPair()
    {
        // The slave stays open for the pair's whole life, so the master never sees a hang-up while the
        // program under test closes and reopens its end.
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }

    // Closes both ends of the test's side: the program's end sees a hang-up, as when a board is unplugged.
    void hangUp()
    {
        for (int* fd : {&m_slave, &m_master}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    bool isValid() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    QString slavePath() const { return m_slavePath; }
    // The test's end, non-blocking, for code that reads and writes it itself (a simulated board's link).
    int masterFd() const { return m_master; }

    // Every wait below has one more look after its time is up: a test that a busy machine held up past it
    // finds what the other end did meanwhile, instead of failing for the time it was not running.

    bool write(const QByteArray& bytes)
    {
        int done = 0;
        QElapsedTimer clock;
        clock.start();
        bool overdue = false;
        while (done < bytes.size() && !overdue) {
            overdue = clock.elapsed() >= 2000;
            const ssize_t n = ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n > 0)
                done += static_cast<int>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            else if (!overdue)
                pollFor(POLLOUT, 10);
        }
        return done == bytes.size();
    }

    // Reads until complete(received) holds or timeoutMs passed; keeps what it read beyond that for later.
    // A pump callback (an event loop step) runs between polls when the program lives in this process.
    QByteArray readUntil(const std::function<int(const QByteArray&)>& complete, int timeoutMs,
                         const std::function<void()>& pump = {})
    {
        QElapsedTimer clock;
        clock.start();
        bool overdue = false;
        for (;;) {
            const int length = complete(m_pending);
            if (length >= 0) {
                const QByteArray answer = m_pending.left(length);
                m_pending.remove(0, length);
                return answer;
            }
            if (overdue)
                return QByteArray();
            overdue = clock.elapsed() >= timeoutMs;
            if (pump)
                pump();
            if (pollFor(POLLIN, pump ? 5 : 20))
                drain();
        }
    }

    // Reads exactly count bytes, or returns what arrived (fewer) after timeoutMs.
    QByteArray readExactly(int count, int timeoutMs, const std::function<void()>& pump = {})
    {
        QByteArray answer = readUntil([count](const QByteArray& b) { return b.size() >= count ? count : -1; },
                                      timeoutMs, pump);
        if (answer.isEmpty() && count > 0) {
            answer = m_pending;
            m_pending.clear();
        }
        return answer;
    }

    // Reads up to and including the first CR.
    QByteArray readLine(int timeoutMs, const std::function<void()>& pump = {})
    {
        return readUntil(
            [](const QByteArray& b) {
                const int cr = b.indexOf('\r');
                return cr < 0 ? -1 : cr + 1;
            },
            timeoutMs, pump);
    }

    // Everything that arrives within quietMs.
    QByteArray readAvailable(int quietMs, const std::function<void()>& pump = {})
    {
        QElapsedTimer clock;
        clock.start();
        bool overdue = false;
        while (!overdue) {
            overdue = clock.elapsed() >= quietMs;
            if (pump)
                pump();
            if (pollFor(POLLIN, 5))
                drain();
        }
        const QByteArray answer = m_pending;
        m_pending.clear();
        return answer;
    }

    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

private:
    bool pollFor(short events, int ms)
    {
        pollfd p {m_master, events, 0};
        return ::poll(&p, 1, ms) > 0 && (p.revents & events);
    }
    void drain()
    {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n <= 0)
                break;
            m_pending.append(chunk, static_cast<int>(n));
        }
    }

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QByteArray m_pending;
};
