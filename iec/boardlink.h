// The link to the board: the request decoder plus the connection handshake and the user's reset of the link.
#pragma once

#include "requestdecoder.h"

#include <QByteArray>
#include <QDateTime>

#include <functional>

struct AppSettings;

class BoardLink : public RequestDecoder
{
public:
    // The device number and the pins of the accept reply are read from settings at every handshake,
    // so a changed number reaches the board with the next accept reply.
    BoardLink(Interface& iface, const AppSettings& settings);
    ~BoardLink() override;

    // True when a connection was accepted just now; both buffers are then empty.
    bool checkConnectRequest(QByteArray& buffer) override;

    // The reset button: not connected, drive reset without unmount notification, port closed and reopened.
    void resetLink();

    // The source of the date and time sent to the board; the local clock unless replaced.
    void setClock(std::function<QDateTime()> clock);

    // The accept reply for the given moment.
    QByteArray acceptReply(const QDateTime& now) const;

    static const QByteArray ConnectionString;
    static const QString OkString;
    static const QByteArray NOkString;
    static constexpr unsigned short protocolVersion = 2;

private:
    Interface& m_iface;
    const AppSettings& m_settings;
    std::function<QDateTime()> m_clock;
};
