// The request and response frames of the host protocol, as far as their lengths go.
#include "linkmodel.h"

#include <cstddef>

// Collects bytes until the frame that its first letter announces is complete: some end with a CR,
// some have one or two bytes, some carry their length. An unknown first byte is dropped, and the
// next one starts a new frame.
void LinkModel::fromBoard(uint8_t byte)
{
    m_request.push_back(byte);
    const uint8_t letter = m_request.front();
    const std::size_t size = m_request.size();
    switch (letter) {
    case '!':
    case 'D':
    case 'c': // the connection string
        if (byte == '\r')
            requestComplete();
        return;
    case 'C':
    case 'L':
    case 'R':
    case 'S':
        requestComplete();
        return;
    case 'E':
    case 'N':
        if (size == 2)
            requestComplete();
        return;
    case 'O':
    case 'W':
        // The second byte is the length of the whole frame, letter and length included: with 5,
        // three more bytes follow. The size is tested first because that byte may not have come
        // yet.
        if (size >= 2 && (m_request[1] <= 2 || size >= m_request[1]))
            requestComplete();
        return;
    default:
        m_request.clear();
        return;
    }
}

void LinkModel::requestComplete()
{
    const std::vector<uint8_t> r = std::move(m_request);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly for the next
    // frame.
    m_request.clear();
    switch (r.front()) {
    case 'c': {
        // Announcements that pile up before the host reads them are answered once.
        bool already = false;
        for (Response due : m_due)
            already = already || due == Response::Line;
        if (!already)
            m_due.push_back(Response::Line);
        break;
    }
    case 'C': m_due.push_back(Response::Close); break;
    case 'E': m_due.push_back(Response::Line); break;
    case 'L': m_due.push_back(Response::ListingLine); break;
    case 'N':
    case 'R': m_due.push_back(Response::Chunk); break;
    case 'S': m_due.push_back(Response::ThreeBytes); break;
    case 'O': {
        if (r[1] <= 2)
            break;
        const uint8_t channel = r[2];
        // Length 3 is a frame with nothing after the channel, length 4 with a CR one with an empty
        // line.
        const bool emptyCommand = r[1] == 3 || (r[1] == 4 && r[3] == '\r');
        if (channel == 0 || channel == 1 || (channel == 15 && emptyCommand))
            m_due.push_back(Response::ThreeBytes);
        break;
    }
    // The remaining letters, such as D and W, make no response due.
    default: break;
    }
}

void LinkModel::fromHost(uint8_t byte)
{
    if (m_due.empty()) {
        ++m_unsolicited;
        return;
    }
    m_response.push_back(byte);
    const std::size_t size = m_response.size();
    bool complete = false;
    // Responses are matched to requests in order, so the oldest one due decides where this one
    // ends.
    switch (m_due.front()) {
    case Response::Line: complete = byte == '\r'; break;
    case Response::ThreeBytes: complete = size == 3; break;
    // Marker, length, then that many bytes: length 254 completes at 256.
    case Response::Chunk: complete = size >= 2 && size == 2u + m_response[1]; break;
    case Response::Close:
        // The answer to a close is either C and one more byte or a frame with a length.
        complete = m_response[0] == 'C' ? size == 2 : size >= 2 && size == 2u + m_response[1];
        break;
    case Response::ListingLine:
        complete = m_response[0] == 'l' || (size >= 2 && size == 2u + m_response[1]);
        break;
    }
    if (complete) {
        m_due.pop_front();
        m_response.clear();
    }
}
