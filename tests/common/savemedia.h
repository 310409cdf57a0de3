// The three media a board can save into (host folder, M2I index, x00 file), set up behind a Channels hub.
#pragma once

#include "folderfixture.h"
#include "loadsession.h"
#include "x00maker.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace SaveMedia {

enum Medium { Host, Index, X00 };

inline const char* label(Medium medium)
{
    switch (medium) {
    case Host:
        return "host folder";
    case Index:
        return "M2I index";
    case X00:
        return "x00 file";
    }
    return "?";
}

// Everything in a folder, hidden entries included: a temporary file left behind shows here.
inline QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The CBM name a board saves under, and the host file the save lands in: an x00 save keeps the
// ending, so that the file is an x00 file again.
inline QString saveName(Medium medium, const QString& target)
{
    return medium == X00 ? target + QStringLiteral(".P00") : target;
}

// What the host file holds after a save of data under target.
inline QByteArray savedBytes(Medium medium, const QString& target, const QByteArray& data)
{
    return medium == X00 ? X00Maker::makeX00(target.toLatin1(), data) : data;
}

// One index line as the driver writes it.
inline QByteArray indexLine(const QString& name)
{
    return "P:" + name.toLatin1().leftJustified(12, ' ') + ':' + name.toLatin1().leftJustified(16, ' ') + "\r\n";
}

inline QByteArray indexText(const QStringList& listed)
{
    QByteArray text = "DEMOS\r\n";
    for (const QString& name : listed)
        text += indexLine(name);
    return text;
}

// Writes the file a medium needs into folder: the index DISK.M2I listing the given names, or the
// x00 file GAME.P00; the host folder needs none.
inline void prepare(Medium medium, const QString& folder, const QStringList& listed)
{
    const QDir dir(folder);
    QFile file;
    if (medium == Index) {
        file.setFileName(dir.filePath(QStringLiteral("DISK.M2I")));
        if (file.open(QIODevice::WriteOnly))
            file.write(indexText(listed));
    } else if (medium == X00) {
        file.setFileName(dir.filePath(QStringLiteral("GAME.P00")));
        if (file.open(QIODevice::WriteOnly))
            file.write(X00Maker::makeX00("GAME", "loaded"));
    }
}

// Makes a prepared medium in the current folder current: the host folder as it is, the index
// mounted, or GAME.P00 loaded (a save while it is current goes through the x00 driver).
inline bool mount(Medium medium, LoadSession& session)
{
    switch (medium) {
    case Host:
        return true;
    case Index:
        return session.open("DISK.M2I") == Channels::DirectoryListing;
    case X00:
        return session.open("GAME.P00") == Channels::FileReading;
    }
    return false;
}

inline bool makeCurrent(Medium medium, LoadSession& session, const FolderFixture& folder, const QStringList& listed)
{
    prepare(medium, folder.path(), listed);
    return mount(medium, session);
}

// The open response code of a save of name, or -1 when the response is malformed.
inline int openSave(LoadSession& session, const QByteArray& name)
{
    session.listener.take();
    session.channels.processOpenCommand(1, name, false);
    const QByteArray response = session.listener.take();
    if (response.size() != 3 || response.at(0) != '>' || response.at(2) != '\r')
        return -1;
    return static_cast<unsigned char>(response.at(1));
}

// Sends data the way the board does, in write requests of at most 253 bytes.
inline void sendData(LoadSession& session, const QByteArray& data)
{
    for (int at = 0; at < data.size(); at += 253)
        session.channels.processWriteFileRequest(data.mid(at, 253));
}

// What the board reads back from the status channel: the open response code and the status text.
inline QByteArray readStatus(LoadSession& session)
{
    session.listener.take();
    session.channels.processOpenCommand(15, QByteArray(), false);
    const QByteArray response = session.listener.take();
    if (response.size() != 3 || response.at(0) != '>')
        return QByteArray();
    session.channels.processErrorStringRequest(static_cast<CBM::IOErrorMessage>(static_cast<unsigned char>(response.at(1))));
    return session.listener.take();
}

} // namespace SaveMedia
