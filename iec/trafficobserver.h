// What sees the board's traffic as it passes: every byte from the board, every byte for it, and what happened to
// the link. Called on the request path, so an observer must only take note and return.
#pragma once

#include "trace.h"

#include <QByteArray>
#include <QString>

class TrafficObserver
{
public:
    virtual ~TrafficObserver() = default;
    // Bytes as they arrived from the board, before they are decoded.
    virtual void received(const QByteArray& bytes) = 0;
    // One answer (or handshake reply) as it was written to the port.
    virtual void sent(const QByteArray& bytes) = 0;
    virtual void linkEvent(Trace::EventKind kind, const QString& detail) = 0;
};
