// How a name typed on the Commodore side finds its entry in a host folder, read the way a 1541 reads names.
#pragma once

#include "hostfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

#include <functional>

// A Commodore user types what the listing shows: host names in capitals, or a pattern. A name finds, in
// this order, the entry of that exact name; else one of that name in any letter case; else a P00/S00/R00
// file whose header carries that Commodore name, or a SEQ or USR file kept as "NAME.seq" or "NAME.usr"
// (HostFileType); else, for a pattern, the first entry in listing order whose host name (or that Commodore
// name) matches. A name that finds nothing as a whole is tried again without
// its trailing ",P" ",S" ",U" ",R" or ",W" (file type and mode), so a host name with commas in it
// ("Last Ninja, The - Disk 1.d64") is reached by its listed name. A name the listing cut to 16 characters
// finds its file by what the listing shows, and a name without an ending finds its ".PRG" file.
class HostNames
{
public:
    // Whether a file of the folder is an image (a medium with its own listing); "*" alone skips those.
    using ImageTest = std::function<bool(const QString& fileName)>;

    void setImageTest(ImageTest isImage) { m_isImage = std::move(isImage); }

    // What the folder's listing shows: files that pass the comma-separated patterns (all files without
    // patterns), and folders when showDirectories is set. Patterns and "*" reach only the files shown, as
    // a user picks from the listing (and every folder, for CD); a name typed whole reaches every entry.
    void setListingFilters(const QString& filters, bool showDirectories);
    bool shows(const QFileInfo& entry) const;
    bool shows(const HostEntry& entry) const;
    // Whether a file (no folder) of that name shows.
    bool showsFile(const QString& name) const;
    // The entries the folder's listing shows, in listing order (".." among the folders when they show).
    HostEntries listing(const QDir& folder) const;

    // An entry as the folder's listing shows it. Its name is the one a user types: the host name in capitals
    // (a SEQ or USR file's without its ending, an x00 file's the Commodore name of its header), cut to 16
    // characters; a cut name that an earlier entry shows already ends in a character of its own instead
    // ('1' to '9', then 'A' to 'Z'), so that every shown name finds its file. Folders, and images the board
    // enters, are DIR; the bytes are what a load delivers (an x00 file's without its header).
    struct Listed {
        QString hostName;
        QString shownName;
        QString type;
        qint64 loadBytes = 0;
    };
    QVector<Listed> listed(const QDir& folder) const;

    // The host name of the entry (file or folder) in folder that name means; empty when there is none.
    // A name with a path separator, ".", ".." or an empty name is no name of this folder's entries: it is
    // answered unchanged.
    QString find(const QString& name, const QDir& folder) const;
    // Only an entry of that exact name or of that name in another letter case: the target of a save, or a
    // new name that must not be taken already. Patterns and header names do not take part.
    QString findExact(const QString& name, const QDir& folder) const;
    // Every plain file (no folder) that name or pattern means, in listing order: what a scratch removes.
    QStringList findFiles(const QString& name, const QDir& folder) const;

    // The 1541 comparison, ignoring letter case: '?' stands for one character, '*' ends the comparison.
    static bool matchesPattern(const QString& pattern, const QString& name);
    static bool hasWildcards(const QString& name);
    // The name without a trailing type or mode suffix (",P" ",S" ",U" ",R" ",W", at most two of them).
    static QString withoutTypeSuffix(const QString& name);

    // The order of the host listing: folders first, then names without regard to letter case.
    static bool entryListsBefore(bool aIsFolder, QStringView a, bool bIsFolder, QStringView b);
    static void sortForListing(HostEntries& entries);
    // A listing filter for images must not hide what the board saved: a file whose name has no ending
    // passes whatever the patterns; any other file passes when it matches one of them.
    static bool passesFilters(const QFileInfo& entry, const QStringList& patterns);
    // One pattern made ready for a whole listing: QDir::match makes an expression anew for every name it is
    // asked about. "*.D64" and other plain endings are compared as endings, as the expression would.
    struct Filter {
        // The pattern after its "*" when nothing else in it is a wildcard and it is plain ASCII.
        QString ending;
        bool byEnding = false;
        QRegularExpression expression;
    };
    using Filters = QVector<Filter>;
    static Filters compileFilters(const QStringList& patterns);
    static bool passesFilters(const QFileInfo& entry, const Filters& filters);
    static bool passesFilters(const QString& fileName, const Filters& filters);

private:
    QString lookUp(const QString& name, const QDir& folder, bool exactOnly) const;
    bool isImage(const HostEntry& entry) const;

    ImageTest m_isImage;
    QStringList m_patterns;
    Filters m_filters;
    bool m_showDirectories = false;
};
