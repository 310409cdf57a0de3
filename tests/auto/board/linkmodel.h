// Follows the serial link in both directions to know when the board waits for a response from the host: the
// simulation holds its clock still while the real host works, so simulated time shows the bus and the link,
// not how fast this machine runs the simulator.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

class LinkModel
{
public:
    void fromBoard(uint8_t byte);
    void fromHost(uint8_t byte);

    // A response is due that has not completely arrived from the host.
    bool awaiting() const { return !m_due.empty(); }
    int due() const { return int(m_due.size()); }
    // Bytes from the host that answered no request (a fault on one side or the other).
    int unsolicited() const { return m_unsolicited; }

private:
    enum class Response { Line, ThreeBytes, Chunk, Close, ListingLine };
    void requestComplete();

    std::vector<uint8_t> m_request;
    std::vector<uint8_t> m_response;
    std::deque<Response> m_due;
    int m_unsolicited = 0;
};
