/* The floor of the pseudo-terminal benchmark: answers the board's requests for a few files and one prepared
 * listing, all held in memory, with the bytes the drive sends and nothing else (no log, no state beyond the
 * open file and the listing position).
 *
 *   ptyresponder TTY LISTING NAME...
 *
 * TTY is the terminal the board talks on, LISTING a file of the listing records exactly as they go on the
 * wire, each NAME a file of the current folder served under that name. */
#include "protocol/wire.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* Loads the listing and the served files into memory, then runs one loop: main collects terminal
   bytes in a buffer, decode takes whole requests off its front, and the matching answer function
   writes the reply before the next request is examined. The answer functions share the statics
   below. answerOpen selects a file or the listing and rewinds it, answerChunk and answerLine move
   that position forward, and answerClose drops the selection. */
enum { maxFiles = 8, bufferSize = 65536, maxName = 255 };

struct File {
    const char* name;
    unsigned char* data;
    size_t size;
};

static struct File s_files[maxFiles];
static int s_fileCount;
static unsigned char* s_listing;
static size_t s_listingSize;

/* Points into s_files, or is null. answerOpen clears both selections before setting one, so this
   and s_listingOpen are never set together. */
static struct File* s_open;
static size_t s_readAt;
/* Size of a whole chunk response, header included. It outlives opens and closes: a sized read
   changes it for later plain reads too. */
static unsigned char s_chunkSize = 254;
static int s_listingOpen;
static size_t s_listingAt;

static unsigned char* readWhole(const char* path, size_t* size)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return NULL;
    unsigned char* data = NULL;
    size_t used = 0;
    size_t room = 0;
    for (;;) {
        /* The buffer doubles when full, so a 100000-byte file ends up in 131072 bytes. The first
           pass allocates even for an empty file, which keeps a null result for failures alone. */
        if (used == room) {
            room = room ? room * 2 : 65536;
            /* A failed realloc leaves the old block allocated, so data must keep its pointer until
               the result is checked. */
            unsigned char* bigger = realloc(data, room);
            if (!bigger) {
                free(data);
                fclose(file);
                return NULL;
            }
            data = bigger;
        }
        const size_t n = fread(data + used, 1, room - used, file);
        if (n == 0)
            break;
        used += n;
    }
    fclose(file);
    *size = used;
    return data;
}

static int sendAll(int fd, const void* bytes, size_t length)
{
    const unsigned char* at = bytes;
    while (length > 0) {
        /* A terminal may accept fewer bytes than offered; the loop then continues with the rest. */
        const ssize_t n = write(fd, at, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        at += n;
        length -= (size_t)n;
    }
    return 0;
}

static int answerConnect(int fd)
{
    char reply[64];
    const time_t now = time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    const int length = snprintf(reply, sizeof reply, "%s8%c5%c4%c3%c7%c2%c%04d-%02d-%02d%c%02d:%02d:%02d%c",
                                wire_acceptReply, wire_fieldSeparator, wire_fieldSeparator, wire_fieldSeparator,
                                wire_fieldSeparator, wire_fieldSeparator, wire_fieldSeparator, local.tm_year + 1900,
                                local.tm_mon + 1, local.tm_mday, wire_dateTimeSeparator, local.tm_hour, local.tm_min,
                                local.tm_sec, wire_endOfLine);
    return sendAll(fd, reply, (size_t)length);
}

static int answerOpen(int fd, unsigned char channel, const unsigned char* name, size_t length)
{
    /* An open on another channel gets no reply and leaves the current selection untouched. */
    if (channel != wire_loadChannel)
        return 0;
    unsigned char state = wire_openedNothing;
    s_open = NULL;
    s_listingOpen = 0;
    if (length == 1 && name[0] == '$') {
        s_listingOpen = 1;
        s_listingAt = 0;
        state = wire_openedListing;
    } else {
        for (int i = 0; i < s_fileCount; ++i) {
            /* The requested name comes straight from the frame without a terminating NUL, so the
               lengths are compared before the bytes. The search runs on after a match: of two
               equal names the later one is served. */
            if (strlen(s_files[i].name) == length && memcmp(s_files[i].name, name, length) == 0) {
                s_open = &s_files[i];
                s_readAt = 0;
                state = wire_openedFile;
            }
        }
    }
    const unsigned char response[3] = {wire_openResponse, state, wire_endOfLine};
    return sendAll(fd, response, sizeof response);
}

static int answerChunk(int fd, unsigned char chunkSize)
{
    /* Zero keeps the size in force; decode passes it for a plain read. */
    if (chunkSize != 0)
        s_chunkSize = chunkSize;
    unsigned char response[wire_chunkHeaderSize + 255];
    size_t count = 0;
    int atEnd = 0;
    /* With no file open, or a size that leaves no room for data, the reply is a bare header with
       count 0 and not marked as last. */
    if (s_chunkSize > wire_chunkHeaderSize && s_open) {
        const size_t wanted = (size_t)s_chunkSize - wire_chunkHeaderSize;
        const size_t left = s_open->size - s_readAt;
        /* If 100 data bytes fit, a 250-byte file goes out as 100, 100 and 50, the third marked
           last. A 200-byte file ends with its second chunk, without an empty one after it. */
        count = left < wanted ? left : wanted;
        memcpy(response + wire_chunkHeaderSize, s_open->data + s_readAt, count);
        s_readAt += count;
        atEnd = s_readAt == s_open->size;
    }
    response[0] = atEnd ? wire_lastChunkResponse : wire_chunkResponse;
    response[1] = (unsigned char)count;
    return sendAll(fd, response, wire_chunkHeaderSize + count);
}

static int answerSize(int fd)
{
    const size_t bytes = s_open ? s_open->size : 0;
    /* High byte first: 0x1234 goes out as 0x12, 0x34. Two bytes are enough because main refuses
       files above 0xFFFF. */
    const unsigned char response[3] = {wire_sizeResponse, (unsigned char)(bytes >> 8), (unsigned char)bytes};
    return sendAll(fd, response, sizeof response);
}

static int answerClose(int fd)
{
    if (s_open) {
        /* main limits names to maxName, so the length fits both its single byte and this buffer. */
        unsigned char response[2 + maxName];
        const size_t length = strlen(s_open->name);
        response[0] = wire_loadCloseResponse;
        response[1] = (unsigned char)length;
        memcpy(response + 2, s_open->name, length);
        s_open = NULL;
        return sendAll(fd, response, 2 + length);
    }
    s_listingOpen = 0;
    const unsigned char response[2] = {wire_deviceCloseResponse, 8};
    return sendAll(fd, response, sizeof response);
}

static int answerLine(int fd)
{
    if (!s_listingOpen)
        return 0;
    /* The position stays put at the end, so further requests get the end reply again until the
       listing is reopened. */
    if (s_listingAt + 2 > s_listingSize) {
        const unsigned char end = wire_listingEndResponse;
        return sendAll(fd, &end, 1);
    }
    /* The second byte of a record counts what follows it: a value of 5 makes a record of 7 bytes. */
    const size_t length = 2 + (size_t)s_listing[s_listingAt + 1];
    const int sent = sendAll(fd, s_listing + s_listingAt, length);
    s_listingAt += length;
    return sent;
}

/* Handles the complete frames at the start of buffer; answers how many bytes they took, or -1 when the
 * board is gone. */
static long decode(int fd, const unsigned char* buffer, size_t buffered)
{
    static char connect[sizeof wire_connectString + 4];
    /* Kept between calls, so a connection string split over several reads is still recognised. */
    static size_t matched;
    if (!connect[0])
        snprintf(connect, sizeof connect, "%s%d%c", wire_connectString, wire_protocolVersion, wire_endOfLine);
    size_t at = 0;
    while (at < buffered) {
        const unsigned char* frame = buffer + at;
        const size_t left = buffered - at;
        int sent = 0;
        size_t used = 1;
        switch (frame[0]) {
        case wire_closeRequest:
            sent = answerClose(fd);
            break;
        case wire_lineRequest:
            sent = answerLine(fd);
            break;
        case wire_readRequest:
            sent = answerChunk(fd, 0);
            break;
        case wire_sizeRequest:
            sent = answerSize(fd);
            break;
        case wire_readSizedRequest:
            /* An incomplete frame is left unconsumed; main keeps its bytes and decode starts it
               again after the next read. */
            if (left < 2)
                return (long)at;
            sent = answerChunk(fd, frame[1]);
            used = 2;
            break;
        case wire_openRequest:
            if (left < 2 || left < frame[1])
                return (long)at;
            if (frame[1] >= wire_openHeaderSize)
                sent = answerOpen(fd, frame[2], frame + wire_openHeaderSize, (size_t)frame[1] - wire_openHeaderSize);
            /* The second byte is the length of the whole frame. One too short for the header is
               skipped as two bytes without a reply, so even a length of 0 moves the loop forward. */
            used = frame[1] >= wire_openHeaderSize ? frame[1] : 2;
            break;
        /* A byte that breaks a partial match may itself begin the string, so the count then falls
           back to 1 instead of 0. */
        default:
            /* The connection string, byte by byte; none of its letters starts a request. */
            matched = frame[0] == (unsigned char)connect[matched] ? matched + 1 : frame[0] == (unsigned char)connect[0];
            if (matched == strlen(connect)) {
                matched = 0;
                sent = answerConnect(fd);
            }
            break;
        }
        if (sent < 0)
            return -1;
        at += used;
    }
    return (long)at;
}

int main(int argc, char* argv[])
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s TTY LISTING NAME...\n", argv[0]);
        return 2;
    }
    s_listing = readWhole(argv[2], &s_listingSize);
    if (!s_listing) {
        fprintf(stderr, "ptyresponder: cannot read %s\n", argv[2]);
        return 2;
    }
    for (int i = 3; i < argc && s_fileCount < maxFiles; ++i) {
        struct File* file = &s_files[s_fileCount++];
        file->name = argv[i];
        file->data = readWhole(argv[i], &file->size);
        if (!file->data || file->size > 0xFFFF || strlen(argv[i]) > maxName) {
            fprintf(stderr, "ptyresponder: cannot serve %s\n", argv[i]);
            return 2;
        }
    }
    const int fd = open(argv[1], O_RDWR | O_NOCTTY);
    struct termios raw;
    if (fd < 0 || tcgetattr(fd, &raw) != 0) {
        fprintf(stderr, "ptyresponder: cannot open %s\n", argv[1]);
        return 2;
    }
    /* Without raw mode the terminal layer could hold input back until a line end, echo it, or
       translate bytes of the binary replies. */
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);

    static unsigned char buffer[bufferSize];
    size_t buffered = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer + buffered, sizeof buffer - buffered);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        buffered += (size_t)n;
        const long used = decode(fd, buffer, buffered);
        if (used < 0)
            return 0;
        /* The unconsumed tail moves to the front, where the next read appends to it: 10 bytes
           buffered and 7 used leave 3. The ranges can overlap, hence memmove. */
        memmove(buffer, buffer + used, buffered - (size_t)used);
        buffered -= (size_t)used;
        /* A frame never outgrows the buffer; a full one holds no request, only noise. */
        if (buffered == sizeof buffer)
            buffered = 0;
    }
}
