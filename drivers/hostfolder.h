// Reads the entries of a host folder as its listing sees them, with at most one system call per entry.
#pragma once

#include <QString>
#include <QVector>

#include <functional>

struct HostEntry {
    QString name;
    // For a link, the size of what it points to.
    qint64 size = 0;
    bool isFolder = false;
};
using HostEntries = QVector<HostEntry>;

namespace HostFolder {
// Whether a file of that name may be listed; asked before anything else is learnt about the file, so that a
// file left out costs no system call.
using FileTest = std::function<bool(const QString& name)>;

// The folder's entries in the order the host gives them, with QDir's meaning of Files | NoDot, and with
// withFolders also AllDirs: plain files and links to anything that exists but a folder; with withFolders also
// folders, links to folders and ".."; never ".", a hidden entry (its name begins with a dot), a broken or
// looping link, a named pipe, socket or device that is no link, or a name the host's encoding cannot read.
// A folder that cannot be read has no entries.
HostEntries read(const QString& folder, bool withFolders, const FileTest& listsFile = {});
} // namespace HostFolder
