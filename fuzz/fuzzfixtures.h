// Small media for the fuzz targets and their seeds: one D64, T64, M2I index and P00 file, built by the tests' makers.
#pragma once

#include "d64maker.h"
#include "t64maker.h"
#include "x00maker.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace FuzzFixtures {

// Bytes of every value in a fixed order, so that a shifted or cut read changes what a target sees.
inline QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed + i / 251) & 0xFF);
    return bytes;
}

// A program: its two load-address bytes, then the data.
inline QByteArray program(int dataSize, int seed)
{
    return QByteArray("\x01\x08", 2) + pattern(dataSize, seed);
}

inline QByteArray d64Image()
{
    QList<D64Maker::File> files;
    files.append({QByteArrayLiteral("HELLO"), program(300, 1), D64Maker::closedPrg});
    files.append({QByteArrayLiteral("DATA"), pattern(10, 2), D64Maker::closedSeq});
    files.append({QByteArrayLiteral("EMPTY"), QByteArray(), D64Maker::closedPrg});
    files.append({QByteArrayLiteral("TWO BLOCKS"), program(506, 3), D64Maker::closedPrg});
    return D64Maker::makeD64(files);
}

inline QByteArray t64Image()
{
    T64Maker::File first;
    first.name = QByteArrayLiteral("TAPE ONE");
    first.data = pattern(200, 4);
    T64Maker::File second;
    second.name = QByteArrayLiteral("TAPE TWO");
    second.loadAddress = 0xC000;
    second.data = pattern(40, 5);
    T64Maker::File empty;
    empty.name = QByteArrayLiteral("NOTHING");
    return T64Maker::makeT64({first, second, empty});
}

// The index and the host files its lines name (one line names a file that is not there).
inline QByteArray m2iIndex()
{
    return QByteArrayLiteral("INDEX DISK\r\n"
                             "P:HELLO.PRG   :HELLO\r\n"
                             "P:B.PRG       :BIGGER\r\n"
                             "D:DELETED.PRG :OLD ONE\r\n"
                             "-:GONE.PRG    :GONE\r\n"
                             "P:MISSING.PRG :MISSING\r\n");
}

inline QList<QPair<QString, QByteArray>> m2iHostFiles()
{
    return {
        {QStringLiteral("HELLO.PRG"), program(20, 6)},
        {QStringLiteral("B.PRG"), program(700, 7)},
        {QStringLiteral("DELETED.PRG"), program(5, 8)},
    };
}

// Every file of the decoder target's host folder, relative to it; directories are made for names with a '/'.
inline QList<QPair<QString, QByteArray>> hostFolder()
{
    QList<QPair<QString, QByteArray>> files = {
        {QStringLiteral("FIXTURE.D64"), d64Image()},
        {QStringLiteral("TAPE.T64"), t64Image()},
        {QStringLiteral("INDEX.M2I"), m2iIndex()},
        {QStringLiteral("GAME.P00"), X00Maker::makeX00(QByteArrayLiteral("GAME"), program(64, 9))},
        {QStringLiteral("PLAIN.PRG"), program(600, 10)},
        {QStringLiteral("sub/INNER.PRG"), program(30, 11)},
        {QStringLiteral("sub/INNER.D64"), d64Image()},
        {QStringLiteral("sub/deep/DEEP.PRG"), program(40, 12)},
    };
    files.append(m2iHostFiles());
    return files;
}

// Links of the decoder target's host folder (name, target as stored in the link), as a user places them:
// a folder linked in from elsewhere, a file under a second name, and a way back up from below. Every one
// leads to a place inside the folder, so that all the board may change stays in it.
inline QList<QPair<QString, QString>> hostLinks()
{
    return {
        {QStringLiteral("LINKDIR"), QStringLiteral("sub/deep")},
        {QStringLiteral("LINK.PRG"), QStringLiteral("PLAIN.PRG")},
        {QStringLiteral("sub/BACK"), QStringLiteral("..")},
    };
}

} // namespace FuzzFixtures
