// A host folder read with readdir and one fstatat per entry: QDir asks the host about each entry by its full
// path, once for its kind and again for its size.
#include "hostfolder.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Closes the folder however the reading ends.
struct FolderHandle {
    DIR* dir;
    ~FolderHandle()
    {
        if (dir)
            ::closedir(dir);
    }
};

bool isAscii(const char* name)
{
    for (; *name; ++name) {
        if (static_cast<unsigned char>(*name) >= 0x80)
            return false;
    }
    return true;
}

bool statAt(int folder, const char* name, struct stat& info, int flags)
{
    int result;
    do {
        result = ::fstatat(folder, name, &info, flags);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}
} // namespace

HostEntries HostFolder::read(const QString& folder, bool withFolders, const FileTest& listsFile)
{
    HostEntries entries;
    const QByteArray path = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    const FolderHandle handle{::opendir(path.constData())};
    if (!handle.dir)
        return entries;
    const int folderFd = ::dirfd(handle.dir);
    // A folder's entries are finite; readdir ends with the last of them.
    while (const dirent* entry = ::readdir(handle.dir)) {
        const char* name = entry->d_name;
        const bool dotDot = name[0] == '.' && name[1] == '.' && name[2] == '\0';
        // "." and hidden entries never show; ".." is a folder like any other.
        if (name[0] == '.' && !dotDot)
            continue;
        const unsigned char type = entry->d_type;
        if (type == DT_DIR && !withFolders)
            continue;
        if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN && type != DT_REG)
            continue; // a pipe, socket or device itself
        const QString decoded = QFile::decodeName(name);
        // A name the host's encoding cannot read is no name anything here could open by; QDir leaves it out.
        if (!isAscii(name) && QFile::encodeName(decoded) != name)
            continue;
        if (type == DT_REG && listsFile && !listsFile(decoded))
            continue;

        // Following a link: a broken or looping one fails, as does an entry gone since readdir.
        struct stat info;
        if (!statAt(folderFd, name, info, 0))
            continue;
        const bool isFolder = S_ISDIR(info.st_mode);
        if (isFolder && !withFolders)
            continue;
        if (!isFolder && !S_ISREG(info.st_mode)) {
            // A link to a pipe, socket or device counts as a file; the thing itself does not.
            struct stat own;
            const bool isLink = type == DT_LNK || (type == DT_UNKNOWN && statAt(folderFd, name, own, AT_SYMLINK_NOFOLLOW)
                                                    && S_ISLNK(own.st_mode));
            if (!isLink)
                continue;
        }
        if (!isFolder && type != DT_REG && listsFile && !listsFile(decoded))
            continue;
        entries.append({decoded, static_cast<qint64>(info.st_size), isFolder});
    }
    return entries;
}
