// The link to the board: the request decoder plus the connection handshake, the user's reset of the link and
// the port kept open while the board is unplugged and plugged in again.
#pragma once

#include "portproblem.h"
#include "protocol/wire.h"
#include "requestdecoder.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimer>

#include <functional>

struct AppSettings;

class BoardLink : public RequestDecoder
{
public:
    // The device number, the pins and the JiffyDOS setting of the accept reply are read from settings at
    // every handshake, so a changed number reaches the board with the next accept reply.
    BoardLink(Channels& channels, const AppSettings& settings);
    ~BoardLink() override;

    // True when a connection was accepted just now; both buffers are then empty.
    bool checkConnectRequest(QByteArray& buffer) override;

    // The reset button: not connected, drive reset without unmount notification, port closed and reopened.
    void resetLink();

    // How the port is opened at start: the configured name selected, then opened for reading and writing;
    // answers whether it opened, and when not, why (for the log). Without one the port is opened again under
    // the name it has.
    void setPortOpener(std::function<bool(PortProblem::Diagnosis& why)> opener);
    // Opens the port; while it stays closed it is tried again every retryIntervalMs. Why it did not open is
    // logged once, and again only when the cause changes (not there, not permitted, held by another
    // program); a port that opens after that says so.
    bool openPort();
    // The port's device is gone (a board unplugged): the connection ends, a save the board had open is
    // dropped, the port is closed, the loss is logged once and the port is tried again as openPort does.
    // Nothing happens when the port is closed already.
    void portLost(const QString& portName, const QString& reason);
    bool isRetrying() const { return m_retryTimer.isActive(); }
    static constexpr int retryIntervalMs = 1000;

    // The board's name in the log while the link retries its port on its own (see Logging::SourceScope).
    void setLogSource(const QString& source) { m_logSource = source; }

    // The source of the date and time sent to the board; the local clock unless replaced.
    void setClock(std::function<QDateTime()> clock);

    // The accept reply for the given moment.
    QByteArray acceptReply(const QDateTime& now) const;

    static const QByteArray ConnectionString;
    static const QByteArray NOkString;
    static constexpr unsigned short protocolVersion = Wire::protocolVersion;

private:
    bool tryOpen(PortProblem::Diagnosis& why);
    void retry();
    // Logs why the port did not open unless that was the last thing said about it.
    void report(const PortProblem::Diagnosis& why);

    Channels& m_channels;
    const AppSettings& m_settings;
    std::function<QDateTime()> m_clock;
    std::function<bool(PortProblem::Diagnosis&)> m_opener;
    QTimer m_retryTimer;
    QString m_logSource;
    // The port named in the last loss, until it opens again or another opening is asked for.
    QString m_lostPortName;
    // The last cause of a failed open that was logged, until the port opens or another opening is asked for.
    QString m_reportedProblem;
};
