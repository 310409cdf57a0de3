// The 1541's way of reading names, applied to the entries of a host folder.
#include "hostnames.h"

#include "cbmstatus.h"
#include "hostfiletype.h"
#include "listingline.h"
#include "x00fs.h"

#include <QSet>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {
constexpr QChar anyRest('*');
constexpr QChar anyOne('?');
constexpr QChar suffixComma(',');
// Type (P, S, U, R) and mode (R, W) letters a Commodore program puts after a name.
const QString typeAndModeLetters = QStringLiteral("PSURW");
constexpr int maxTypeSuffixes = 2;

// A pattern against an x00 file's header name; a file without one has none to match.
bool matchesCbmName(const QString& pattern, const QString& cbmName)
{
    return !cbmName.isEmpty() && HostNames::matchesPattern(pattern, cbmName);
}

// True when the name can be one of the folder's own entries; a path is the navigation's business.
bool isFolderEntryName(const QString& name)
{
    return !name.isEmpty() && !CBM::isUnsafeHostName(name);
}

// The whole name first; the name without its suffix only where that differs.
QStringList candidatesOf(const QString& name)
{
    QStringList candidates{name};
    const QString stripped = HostNames::withoutTypeSuffix(name);
    if (stripped != name && !stripped.isEmpty())
        candidates << stripped;
    return candidates;
}
} // namespace

bool HostNames::matchesPattern(const QString& pattern, const QString& name)
{
    int at = 0;
    for (const QChar p : pattern) {
        if (p == anyRest)
            return true;
        if (at >= name.size())
            return false;
        if (p != anyOne && p.toCaseFolded() != name.at(at).toCaseFolded())
            return false;
        ++at;
    }
    return at == name.size();
}

bool HostNames::hasWildcards(const QString& name)
{
    return name.contains(anyRest) || name.contains(anyOne);
}

QString HostNames::withoutTypeSuffix(const QString& name)
{
    QString stripped = name;
    for (int n = 0; n < maxTypeSuffixes; ++n) {
        const int size = stripped.size();
        if (size < 2 || stripped.at(size - 2) != suffixComma
            || !typeAndModeLetters.contains(stripped.at(size - 1), Qt::CaseInsensitive))
            break;
        stripped.chop(2);
    }
    return stripped;
}

bool HostNames::entryListsBefore(bool aIsFolder, QStringView a, bool bIsFolder, QStringView b)
{
    if (aIsFolder != bIsFolder)
        return aIsFolder;
    const int caseless = a.compare(b, Qt::CaseInsensitive);
    if (caseless != 0)
        return caseless < 0;
    // Names that differ only in case keep one fixed order between them.
    return a < b;
}

namespace {
// Appends a value in the byte form of UTF-8 (any value below 0x110000, surrogates too): byte strings of
// such values compare as the values themselves, one after another, with a shorter run first.
void appendOrdered(std::string& key, char32_t value)
{
    if (value < 0x80) {
        key += static_cast<char>(value);
    } else if (value < 0x800) {
        key += static_cast<char>(0xC0 | (value >> 6));
        key += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        key += static_cast<char>(0xE0 | (value >> 12));
        key += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        key += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        key += static_cast<char>(0xF0 | (value >> 18));
        key += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        key += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        key += static_cast<char>(0x80 | (value & 0x3F));
    }
}

// A name as the caseless comparison of QString sees it, one value per UTF-16 unit: the unit folded, or for
// the low half of a surrogate pair the folded code point. Keys in byte order are names in that comparison's
// order, and a sort compares them as plain bytes (a short name's key needs no memory of its own) instead of
// folding both names anew for each of its comparisons.
std::string caselessKey(const QString& name)
{
    std::string key;
    key.reserve(static_cast<size_t>(name.size()));
    char32_t last = 0;
    for (const QChar unit : name) {
        char32_t point = unit.unicode();
        if (point < 0x80) {
            appendOrdered(key, point >= 'A' && point <= 'Z' ? point + ('a' - 'A') : point);
        } else {
            if (QChar::isLowSurrogate(point) && QChar::isHighSurrogate(last))
                point = QChar::surrogateToUcs4(static_cast<char16_t>(last), static_cast<char16_t>(point));
            appendOrdered(key, QChar::toCaseFolded(point));
        }
        last = unit.unicode();
    }
    return key;
}
} // namespace

void HostNames::sortForListing(HostEntries& entries)
{
    struct Key {
        bool isFolder;
        std::string caseless;
        int index;
    };
    std::vector<Key> keys;
    keys.reserve(static_cast<size_t>(entries.size()));
    for (int i = 0; i < entries.size(); ++i)
        keys.push_back({entries.at(i).isFolder, caselessKey(entries.at(i).name), i});
    // The order of entryListsBefore.
    std::sort(keys.begin(), keys.end(), [&entries](const Key& a, const Key& b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        const int caseless = a.caseless.compare(b.caseless);
        if (caseless != 0)
            return caseless < 0;
        const QString& aName = entries.at(a.index).name;
        const QString& bName = entries.at(b.index).name;
        return aName != bName ? aName < bName : a.index < b.index;
    });
    HostEntries sorted;
    sorted.reserve(entries.size());
    for (const Key& key : keys)
        sorted.append(std::move(entries[key.index]));
    entries = std::move(sorted);
}

bool HostNames::passesFilters(const QFileInfo& entry, const QStringList& patterns)
{
    return entry.suffix().isEmpty() || QDir::match(patterns, entry.fileName());
}

namespace {
// The part of a pattern after its leading "*" when that part is compared as an ending exactly as the
// expression compares it: no other wildcard, nothing outside ASCII (whose letters have other case
// foldings in the two comparisons).
bool plainEnding(const QString& pattern)
{
    if (!pattern.startsWith(anyRest))
        return false;
    for (int i = 1; i < pattern.size(); ++i) {
        const char16_t c = pattern.at(i).unicode();
        if (c >= 0x80 || c == u'*' || c == u'?' || c == u'[' || c == u']' || c == u'\\' || c == u'/')
            return false;
    }
    return true;
}

// Caseless as the expression is: an ASCII letter also matches the other letters that fold to it (KELVIN
// SIGN to k, LONG S to s), which QChar's folding gives too.
bool endsWithCaseless(const QString& name, const QString& ending)
{
    const int start = name.size() - ending.size();
    if (start < 0)
        return false;
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c; };
    for (int i = 0; i < ending.size(); ++i) {
        const char16_t n = name.at(start + i).unicode();
        const char16_t e = lower(ending.at(i).unicode());
        if (n < 0x80 ? lower(n) != e : QChar::toCaseFolded(char32_t(n)) != e)
            return false;
    }
    return true;
}
} // namespace

HostNames::Filters HostNames::compileFilters(const QStringList& patterns)
{
    // As QDir::match reads a pattern: a wildcard for the whole name, in any letter case.
    Filters filters;
    filters.reserve(patterns.size());
    for (const QString& pattern : patterns) {
        Filter filter;
        if (plainEnding(pattern)) {
            filter.byEnding = true;
            filter.ending = pattern.mid(1);
        } else {
            filter.expression = QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                                   QRegularExpression::CaseInsensitiveOption);
        }
        filters << filter;
    }
    return filters;
}

bool HostNames::passesFilters(const QFileInfo& entry, const Filters& filters)
{
    return passesFilters(entry.fileName(), filters);
}

bool HostNames::passesFilters(const QString& fileName, const Filters& filters)
{
    // As QFileInfo::suffix() reads it: the text after the last dot.
    const auto lastDot = fileName.lastIndexOf(QLatin1Char('.'));
    if (lastDot < 0 || lastDot == fileName.size() - 1)
        return true;
    for (const Filter& filter : filters) {
        if (filter.byEnding ? endsWithCaseless(fileName, filter.ending) : filter.expression.match(fileName).hasMatch())
            return true;
    }
    return false;
}

void HostNames::setListingFilters(const QString& filters, bool showDirectories)
{
    // "*.d64, *.t64" is how people write a list: the blanks around a pattern are not part of it.
    m_patterns.clear();
    const QStringList parts = filters.split(QLatin1Char(','));
    for (const QString& part : parts) {
        if (!part.trimmed().isEmpty())
            m_patterns << part.trimmed();
    }
    m_filters = compileFilters(m_patterns);
    m_showDirectories = showDirectories;
}

bool HostNames::shows(const QFileInfo& entry) const
{
    if (entry.isDir())
        return m_showDirectories;
    return showsFile(entry.fileName());
}

bool HostNames::shows(const HostEntry& entry) const
{
    return entry.isFolder ? m_showDirectories : showsFile(entry.name);
}

bool HostNames::showsFile(const QString& name) const
{
    // A file whose ending gives its Commodore type is one the board loads: the image filters leave it.
    return m_patterns.isEmpty() || passesFilters(name, m_filters) || HostFileType::typeOf(name) != DiskLayout::typePrg
           || x00FS::typeOfEnding(name) >= 0;
}

HostEntries HostNames::listing(const QDir& folder) const
{
    HostEntries shown = HostFolder::read(folder.path(), m_showDirectories, [this](const QString& name) { return showsFile(name); });
    sortForListing(shown);
    return shown;
}

QVector<HostNames::Listed> HostNames::listed(const QDir& folder) const
{
    static const QString marks = QStringLiteral("123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const HostEntries entries = listing(folder);
    QVector<Listed> shown;
    shown.reserve(entries.size());
    QSet<QString> taken;
    for (const HostEntry& entry : entries) {
        Listed item;
        item.hostName = entry.name;
        item.loadBytes = entry.size;
        QString name = entry.name.toUpper();
        const QString headerName = entry.isFolder ? QString() : x00FS::cbmNameOf(folder.filePath(entry.name));
        if (entry.isFolder) {
            item.type = ListingLine::folderType();
            item.loadBytes = 0;
        } else if (isImage(entry)) {
            item.type = ListingLine::folderType();
        } else if (!headerName.isEmpty()) {
            name = headerName;
            item.type = ListingLine::typeName(static_cast<unsigned char>(x00FS::typeOfEnding(entry.name)));
            item.loadBytes = x00FS::dataSize(entry.size);
        } else {
            name = HostFileType::cbmName(entry.name).toUpper();
            item.type = ListingLine::typeName(HostFileType::typeOf(entry.name));
        }
        if (name.size() > ListingLine::nameField) {
            name.truncate(ListingLine::nameField);
            for (int i = 0; i < marks.size() && taken.contains(name); ++i)
                name[ListingLine::nameField - 1] = marks.at(i);
        }
        taken.insert(name);
        item.shownName = name;
        shown.append(item);
    }
    return shown;
}

bool HostNames::isImage(const HostEntry& entry) const
{
    return m_isImage && m_isImage(entry.name);
}

namespace {
// The folder's entries with the Commodore names of its x00 files, read from their headers on first need.
class FolderEntries
{
public:
    explicit FolderEntries(const QDir& folder)
        : m_folder(folder)
        , m_entries(HostFolder::read(folder.path(), true))
    {
        // ".." is navigation, never the entry a name means.
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [](const HostEntry& e) { return e.name == QLatin1String(".."); }),
                        m_entries.end());
        HostNames::sortForListing(m_entries);
    }
    const HostEntries& entries() const { return m_entries; }
    const QString& cbmName(int index)
    {
        if (m_cbmNames.isEmpty()) {
            m_cbmNames.reserve(m_entries.size());
            for (const HostEntry& entry : qAsConst(m_entries))
                m_cbmNames << (entry.isFolder ? QString() : cbmNameOf(entry.name));
        }
        return m_cbmNames.at(index);
    }

private:
    // What the Commodore knows a file by besides its host name: an x00 file's header name, or the name of
    // a SEQ or USR file without its ending ("DATA" for "DATA.seq"); empty for none.
    QString cbmNameOf(const QString& hostName) const
    {
        const QString headerName = x00FS::cbmNameOf(m_folder.filePath(hostName));
        if (!headerName.isEmpty())
            return headerName;
        const QString typedName = HostFileType::cbmName(hostName);
        return typedName != hostName ? typedName : QString();
    }

    const QDir& m_folder;
    HostEntries m_entries;
    QStringList m_cbmNames;
};
} // namespace

QString HostNames::lookUp(const QString& name, const QDir& folder, bool exactOnly) const
{
    if (!isFolderEntryName(name))
        return name;
    // The folder is read only when the name is not there as typed.
    std::unique_ptr<FolderEntries> folderEntries;
    for (const QString& candidate : candidatesOf(name)) {
        if (QFileInfo::exists(folder.filePath(candidate)))
            return candidate;
        if (!folderEntries)
            folderEntries.reset(new FolderEntries(folder));
        const HostEntries& entries = folderEntries->entries();
        for (const HostEntry& entry : entries) {
            if (entry.name.compare(candidate, Qt::CaseInsensitive) == 0)
                return entry.name;
        }
        if (exactOnly)
            continue;
        for (int i = 0; i < entries.size(); ++i) {
            if (folderEntries->cbmName(i).compare(candidate, Qt::CaseInsensitive) == 0)
                return entries.at(i).name;
        }
        // The listing shows at most 16 characters of a name: what it shows finds the file.
        if (candidate.size() == ListingLine::nameField) {
            for (const Listed& item : listed(folder)) {
                if (item.shownName.compare(candidate, Qt::CaseInsensitive) == 0)
                    return item.hostName;
            }
        }
        // LOAD"GAME" finds GAME.PRG.
        for (const HostEntry& entry : entries) {
            if (!entry.isFolder && entry.name.size() == candidate.size() + 4 && entry.name.endsWith(QLatin1String(".prg"), Qt::CaseInsensitive)
                && entry.name.startsWith(candidate, Qt::CaseInsensitive))
                return entry.name;
        }
        if (!hasWildcards(candidate))
            continue;
        // As on a drive, "*" alone is the first program: a folder or an image is no file to load.
        const bool firstProgram = candidate == QString(anyRest);
        for (int i = 0; i < entries.size(); ++i) {
            const HostEntry& entry = entries.at(i);
            // Folders are where CD goes, so a pattern reaches them whether the listing shows them or not.
            if (!entry.isFolder && !shows(entry))
                continue;
            const bool matches = firstProgram ? !entry.isFolder && !isImage(entry)
                                              : matchesPattern(candidate, entry.name)
                                                    || matchesCbmName(candidate, folderEntries->cbmName(i));
            if (matches)
                return entry.name;
        }
    }
    return QString();
}

QString HostNames::find(const QString& name, const QDir& folder) const
{
    return lookUp(name, folder, false);
}

QString HostNames::findExact(const QString& name, const QDir& folder) const
{
    return lookUp(name, folder, true);
}

QStringList HostNames::findFiles(const QString& name, const QDir& folder) const
{
    if (!isFolderEntryName(name))
        return {};
    FolderEntries folderEntries(folder);
    const HostEntries& entries = folderEntries.entries();
    for (const QString& candidate : candidatesOf(name)) {
        if (!hasWildcards(candidate)) {
            const QString found = lookUp(candidate, folder, false);
            if (!found.isEmpty() && QFileInfo(folder.filePath(found)).isFile())
                return {found};
            continue;
        }
        QStringList files;
        for (int i = 0; i < entries.size(); ++i) {
            const HostEntry& entry = entries.at(i);
            if (!entry.isFolder && shows(entry)
                && (matchesPattern(candidate, entry.name) || matchesCbmName(candidate, folderEntries.cbmName(i))))
                files << entry.name;
        }
        if (!files.isEmpty())
            return files;
    }
    return {};
}
