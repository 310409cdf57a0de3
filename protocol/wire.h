/* The board protocol's vocabulary: every request letter, response marker, handshake text and fixed number that
 * crosses the serial link between the board and the host, named once for both sides (docs/protocol.md tells
 * how they combine into frames).
 *
 * Shared by the host (C++17), the firmware (avr-gcc, C++14, no standard library) and the C responder of the
 * benchmark, so it includes nothing and uses only what C++11 and C both have. C++ sees each name in the
 * namespace Wire as a constexpr value (Wire::openRequest); C sees the same list as wire_openRequest, letters
 * and numbers as enum constants (usable in a switch) and texts as static arrays. */
#ifndef VELDRIN_PROTOCOL_WIRE_H
#define VELDRIN_PROTOCOL_WIRE_H

#ifdef __cplusplus
#define WIRE_LETTER(name, value) constexpr char name = value
#define WIRE_NUMBER(name, value) constexpr unsigned char name = value
#define WIRE_TEXT(name, value) constexpr char name[] = value
namespace Wire {
#else
#define WIRE_LETTER(name, value) enum { wire_##name = value }
#define WIRE_NUMBER(name, value) enum { wire_##name = value }
#define WIRE_TEXT(name, value) static const char wire_##name[] = value
#endif

/* ----- The handshake. The board sends connectString, the version in decimal digits and endOfLine until the
 * host answers: acceptReply with the fields device|atn|clock|data|reset|srq|date.time, a field jiffyDosOff
 * after them when the host's setting keeps the board from answering JiffyDOS computers, and endOfLine; or
 * refuseReply and endOfLine for a version it does not speak. A board reads the fields it knows and ignores
 * any after them. */
WIRE_TEXT(connectString, "connect_arduino:");
WIRE_NUMBER(protocolVersion, 2);
WIRE_TEXT(acceptReply, "OK>");
WIRE_TEXT(refuseReply, "NOK>");
WIRE_LETTER(fieldSeparator, '|');
/* Between the date (yyyy-MM-dd) and the time (hh:mm:ss) of the accept reply. */
WIRE_LETTER(dateTimeSeparator, '.');
/* The accept reply's field after the time: the board answers no JiffyDOS computer, every session is a
 * standard one. Without the field the board answers them. */
WIRE_NUMBER(jiffyDosOff, 0);
/* Ends the handshake texts, the board's text lines, the open response and the status text. */
WIRE_LETTER(endOfLine, '\r');

/* ----- Requests, board to host. */
/* 'O', length of the whole frame (name + 3), channel, name or command: answered by openResponse, except a
 * command on commandChannel, which is answered by nothing. */
WIRE_LETTER(openRequest, 'O');
WIRE_NUMBER(openHeaderSize, 3);
/* 'W', length of the whole frame (data + 2), data: the next bytes of the open save; no answer. */
WIRE_LETTER(writeRequest, 'W');
WIRE_NUMBER(writeHeaderSize, 2);
/* 'N', chunk size (the whole response frame, header included): the next bytes of the open file. */
WIRE_LETTER(readSizedRequest, 'N');
/* 'R': as readSizedRequest with the chunk size asked for last. */
WIRE_LETTER(readRequest, 'R');
/* 'S': the size of the open file, answered by sizeResponse. */
WIRE_LETTER(sizeRequest, 'S');
/* 'L': the next line of the open listing, answered by lineResponse or listingEndResponse. */
WIRE_LETTER(lineRequest, 'L');
/* 'E', status code: the status text of that code, answered by errorStringResponse. */
WIRE_LETTER(errorStringRequest, 'E');
/* 'C': closes what the last open opened, answered by a close response. */
WIRE_LETTER(closeRequest, 'C');
/* '!', key, facility name, endOfLine: names the facility the board's log lines with that key belong to. */
WIRE_LETTER(facilityLine, '!');
/* 'D', level, facility key, text, endOfLine: a line for the host's log. */
WIRE_LETTER(logLine, 'D');
WIRE_LETTER(logError, 'E');
WIRE_LETTER(logWarning, 'W');
WIRE_LETTER(logSuccess, 'S');
/* Any other level letter reads as this one. */
WIRE_LETTER(logInfo, 'I');

/* ----- Responses, host to board. */
/* '>', code, endOfLine: on loadChannel the open state below, on saveChannel and commandChannel a status code. */
WIRE_LETTER(openResponse, '>');
/* 'B' or 'E' (the file's last chunk), count, count bytes. */
WIRE_LETTER(chunkResponse, 'B');
WIRE_LETTER(lastChunkResponse, 'E');
WIRE_NUMBER(chunkHeaderSize, 2);
/* 'S', size high byte, size low byte. */
WIRE_LETTER(sizeResponse, 'S');
/* 'L', length (text + 2), line number low byte, line number high byte, text; or 'l' alone: no more lines. */
WIRE_LETTER(lineResponse, 'L');
WIRE_LETTER(listingEndResponse, 'l');
WIRE_NUMBER(lineNumberSize, 2);
/* 'N' (a load) or 'n' (a save), length, the file's name; 'C', device number, when no file was open. */
WIRE_LETTER(loadCloseResponse, 'N');
WIRE_LETTER(saveCloseResponse, 'n');
WIRE_LETTER(deviceCloseResponse, 'C');
/* ':', the status text ("00,OK,00,00"), endOfLine. */
WIRE_LETTER(errorStringResponse, ':');

/* ----- Channels as the host reads them: 0 loads, 1 saves, 15 is the command channel. */
WIRE_NUMBER(loadChannel, 0);
WIRE_NUMBER(saveChannel, 1);
WIRE_NUMBER(commandChannel, 15);

/* ----- What an open on loadChannel prepared: the code of its openResponse. */
WIRE_NUMBER(openedNothing, 0);
WIRE_NUMBER(openedMediaInfo, 1);
WIRE_NUMBER(openedFile, 2);
WIRE_NUMBER(openedListing, 3);
/* A medium was found but could not be opened (an image the driver cannot read). */
WIRE_NUMBER(openedFailed, 4);

#ifdef __cplusplus
} /* namespace Wire */
#endif

#undef WIRE_LETTER
#undef WIRE_NUMBER
#undef WIRE_TEXT

#endif
