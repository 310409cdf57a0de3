// The board's side of the link: buffers, connected flag, facility table, request decoding and response routing.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QMap>
#include <QMetaObject>
#include <QString>

#include <functional>

class Channels;
class QIODevice;
class QSerialPort;
class TrafficObserver;

class RequestDecoder
{
public:
    explicit RequestDecoder(Channels& channels);
    virtual ~RequestDecoder();

    // The device responses go to while no simulation runs (the serial port); not owned, may be null.
    void setPort(QIODevice* port);
    QIODevice* port() const { return m_port; }

    // Sees the board's bytes as they arrive and every byte written to the port (a trace recorder); not owned,
    // may be null. The simulated device's traffic is no board traffic and is not shown to it.
    void setTrafficObserver(TrafficObserver* observer) { m_observer = observer; }
    TrafficObserver* trafficObserver() const { return m_observer; }

    // Reads everything the port has and handles it.
    void onDataAvailable();
    // Handles bytes as if they had just arrived from the board: handshake check, then decoding.
    void receive(const QByteArray& bytes);
    void processData();
    // Decodes requests of the simulated device as if the board had sent them, connected or not, on a buffer of
    // their own: the board's receive and handshake buffers are never touched.
    void decodeSimulated(const QByteArray& bytes);

    void processAddNewFacility(const QString& line);
    void processDebug(const QString& line);

    // The only way responses leave the host: to the port, or to the simulated device while a simulation runs.
    void writePort(const QByteArray& data, bool flush);
    // Writes straight to the port, whatever the simulation state (the handshake replies take this road).
    void writeDirect(const QByteArray& data);

    bool isConnected() const { return m_connected; }
    void setConnected(bool connected) { m_connected = connected; }

    int simulationState() const { return m_simulationState; }
    void setSimulationState(int state) { m_simulationState = state; }
    void setSimulatedDevice(std::function<void(const QByteArray&)> device);

    const QMap<QChar, QString>& facilities() const { return m_facilities; }
    const QByteArray& receiveBuffer() const { return m_receiveBuffer; }
    const QByteArray& handshakeBuffer() const { return m_handshakeBuffer; }

    // The newest bytes kept while waiting for a connection string; older ones are dropped.
    static constexpr int maxPendingBytes = 4096;
    static constexpr int maxHandshakeBytes = 256;
    // A '!' or 'D' line that reaches this length without a CR is taken as complete, so it cannot stall decoding.
    static constexpr int maxTextLine = 1024;
    // A board that reads slowly is no lost board: while more than this waits in the port's write buffer, no
    // further request is decoded and the port is not read, so the board's own writes wait in the line and
    // memory stays bounded. Decoding goes on as the port drains; nothing is dropped.
    static constexpr qint64 maxPendingOutput = 64 * 1024;
    bool isHeldByOutput() const { return m_heldByOutput; }

protected:
    // The handshake check: true when a connection was accepted just now (both buffers are then empty).
    virtual bool checkConnectRequest(QByteArray& buffer);
    void clearBuffers();
    void clearFacilities() { m_facilities.clear(); }

private:
    // The frame loop over the board's receive buffer or over simulated bytes.
    void decodeFrames(QByteArray& buffer, bool fromBoard);
    void decodeFrameLoop(QByteArray& buffer, bool fromBoard);
    // Returns the length of the text line at the start of the buffer, or -1 while it is incomplete.
    static int completeTextLine(const QByteArray& buffer);
    static void keepNewest(QByteArray& buffer, int limit);
    // The handshake check and the decoding of what has just been added to the receive buffer.
    void handleReceived();
    void keepReceiveRoom();
    // The most read from the port past what it holds already; the receive buffer keeps twice this.
    static constexpr int receiveBlockSize = 16384;
    bool outputFull() const;
    // Writes a response straight into the serial line, past the port's buffer: queued there, every response
    // would cost the event loop two more turns (the port's write notifier switched on, then off again).
    // Answers how many bytes went (none when the port is no serial port); the rest is for the port to queue.
    qint64 writeStraight(QSerialPort* serial, const QByteArray& data);
    // The port wrote some of its buffer: decoding resumes once it is below the bound.
    void onPortDrained();

    Channels& m_channels;
    QIODevice* m_port;
    TrafficObserver* m_observer = nullptr;
    QByteArray m_receiveBuffer;
    QByteArray m_handshakeBuffer;
    bool m_connected;
    QMap<QChar, QString> m_facilities;
    int m_simulationState;
    std::function<void(const QByteArray&)> m_simulatedDevice;
    QMetaObject::Connection m_drainConnection;
    bool m_heldByOutput = false;
    bool m_decoding = false;
};
