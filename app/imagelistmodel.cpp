// The image list's rows over the folder's entries, narrowed by the filter text.
#include "imagelistmodel.h"

#include "drivers/hostnames.h"

#include <algorithm>
#include <numeric>

namespace {
constexpr float bytesPerKiB = 1024.0F;
constexpr int nameColumn = 0;
constexpr int sizeColumn = 1;

// Folders never show the size they were given. File sizes come out in KiB with one decimal: 1536
// bytes gives "1.5" and an empty file "0.0".
QString sizeText(qint64 size, bool isFolder)
{
    return isFolder ? QStringLiteral("<DIR>") : QString::number(static_cast<float>(size) / bytesPerKiB, 'f', 1);
}
} // namespace

void ImageFolderEntries::append(const QString& name, qint64 size, bool isFolder)
{
    // The offset is the buffer's length before the name joins it, so the entry has to go in first:
    // after "ab", the name "cde" gets offset 2 and length 3.
    m_entries.append({static_cast<int>(m_names.size()), static_cast<int>(name.size()), size, isFolder});
    m_names.append(name);
}

void ImageFolderEntries::sortAsListed()
{
    const QStringView names(m_names);
    // Only the entries move. Each carries its own offset, so the name buffer stays as it was and
    // the view into it holds throughout the sort.
    std::sort(m_entries.begin(), m_entries.end(), [names](const Entry& a, const Entry& b) {
        return HostNames::entryListsBefore(a.isFolder, names.mid(a.offset, a.length), b.isFolder,
                                           names.mid(b.offset, b.length));
    });
}

ImageListModel::ImageListModel(const QStringList& headers, const QString& emptyText, QObject* parent)
    : QAbstractTableModel(parent)
    , m_headers(headers)
    , m_emptyText(emptyText)
{
    // Only the weight is set, so a delegate that resolves this font against the view's own keeps
    // the view's family and size.
    m_bold.setWeight(QFont::Bold);
}

QVector<int> ImageListModel::filtered(const ImageFolderEntries& entries, const QRegularExpression& filter)
{
    QVector<int> shown;
    // An invalid expression is asked nothing: it would complain once per entry.
    if (!filter.isValid())
        return shown;
    // Every index in order, 0 to size - 1, without running the expression on each name.
    if (filter.pattern().isEmpty()) {
        shown.resize(entries.size());
        std::iota(shown.begin(), shown.end(), 0);
        return shown;
    }
    // Going upwards keeps the entries' sorted order in the rows. A match anywhere in the name
    // counts unless the pattern anchors itself.
    for (int i = 0; i < entries.size(); ++i) {
        if (filter.match(entries.name(i)).hasMatch())
            shown.append(i);
    }
    return shown;
}

// The indexes in shown must have been made from these same entries; they are stored unchecked and
// later used directly to look entries up.
void ImageListModel::setRows(const QString& folder, const ImageFolderEntries& entries,
                             const QRegularExpression& filter, const QVector<int>& shown)
{
    beginResetModel();
    m_folder = folder;
    m_entries = entries;
    m_filter = filter;
    m_shown = shown;
    // The row depends on both the entries and what is shown of them, so it is found anew before
    // the reset ends and views ask for fonts.
    findMountedRow();
    endResetModel();
}

void ImageListModel::setMountedName(const QString& name)
{
    if (name == m_mountedName)
        return;
    const int before = m_mountedRow;
    m_mountedName = name;
    findMountedRow();
    // The old row must lose its bold and the new one gain it: going from row 3 to row 7 repaints
    // both, while -1 on either side is skipped.
    for (const int row : {before, m_mountedRow}) {
        if (row >= 0)
            emit dataChanged(index(row, nameColumn), index(row, sizeColumn), {Qt::FontRole});
    }
}

void ImageListModel::findMountedRow()
{
    m_mountedRow = -1;
    if (m_mountedName.isEmpty())
        return;
    // The result is a row of the view, not an index into the entries, so a mounted image that is
    // filtered out leaves -1.
    for (int row = 0; row < m_shown.size(); ++row) {
        if (m_entries.name(m_shown.at(row)).compare(m_mountedName, Qt::CaseInsensitive) == 0) {
            m_mountedRow = row;
            return;
        }
    }
}

QString ImageListModel::nameAt(int row) const
{
    return isEntryRow(row) ? m_entries.name(m_shown.at(row)).toString() : QString();
}

bool ImageListModel::isFolderAt(int row) const
{
    return isEntryRow(row) && m_entries.isFolder(m_shown.at(row));
}

int ImageListModel::rowOf(QStringView name) const
{
    // Case counts here, unlike in the search for the mounted row.
    for (int row = 0; row < m_shown.size(); ++row) {
        if (m_entries.name(m_shown.at(row)) == name)
            return row;
    }
    return -1;
}

QVector<int> ImageListModel::widestRows(int column, int count) const
{
    // The most characters, or the biggest size: near enough to the widest without measuring every row.
    QVector<int> rows(m_shown.size());
    std::iota(rows.begin(), rows.end(), 0);
    const auto key = [this, column](int row) {
        const int i = m_shown.at(row);
        if (column == nameColumn)
            return static_cast<qint64>(m_entries.name(i).size());
        // With -1 a folder ranks below even an empty file's 0, so the sizes alone decide the
        // order.
        return m_entries.isFolder(i) ? qint64(-1) : m_entries.fileSize(i);
    };
    const int kept = std::min(count, static_cast<int>(rows.size()));
    // Only the first kept rows are put in order, which spares a full sort of a big folder.
    std::partial_sort(rows.begin(), rows.begin() + kept, rows.end(), [&key](int a, int b) { return key(a) > key(b); });
    rows.resize(kept);
    // A folder's "<DIR>" may be wider than every size.
    if (column == sizeColumn) {
        const auto folder = std::find_if(m_shown.cbegin(), m_shown.cend(), [this](int i) { return m_entries.isFolder(i); });
        // The position within the shown indexes is the row number; the value found there would be
        // the entry's index.
        if (folder != m_shown.cend())
            rows.append(static_cast<int>(folder - m_shown.cbegin()));
    }
    return rows;
}

int ImageListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // With nothing to show, one row of one column remains to carry the empty text.
    return m_shown.isEmpty() ? 1 : m_shown.size();
}

int ImageListModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_shown.isEmpty() ? 1 : m_headers.size();
}

QVariant ImageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (!isEntryRow(index.row()))
        return role == Qt::DisplayRole && index.row() == 0 && index.column() == 0 ? QVariant(m_emptyText) : QVariant();
    const int i = m_shown.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // The name is copied out of the shared buffer, so the returned value does not depend on
        // the entries living on.
        if (index.column() == nameColumn)
            return m_entries.name(i).toString();
        if (index.column() == sizeColumn)
            return sizeText(m_entries.fileSize(i), m_entries.isFolder(i));
        return QVariant();
    case Qt::FontRole:
        return m_entries.isFolder(i) || index.row() == m_mountedRow ? QVariant(m_bold) : QVariant();
    default:
        return QVariant();
    }
}

QVariant ImageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // An empty list has no column titles, only the row that says so.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && !m_shown.isEmpty() && section >= 0
        && section < m_headers.size())
        return m_headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ImageListModel::flags(const QModelIndex& index) const
{
    // The row with the empty text can be neither selected nor activated.
    if (!index.isValid() || !isEntryRow(index.row()))
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
