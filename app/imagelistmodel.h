// The image list's rows: the image folder's entries as last read, narrowed by the filter text, the mounted
// image in bold.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

// The entries of an image folder, their names kept in one buffer: a folder of 50,000 files is built, handed
// from thread to thread and dropped with a few allocations instead of one per name.
class ImageFolderEntries
{
public:
    void append(const QString& name, qint64 size, bool isFolder);
    // Folders first, then names without regard to case: the order of the board's listing of the folder.
    void sortAsListed();

    int size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    QStringView name(int i) const
    {
        const Entry& entry = m_entries.at(i);
        return QStringView(m_names).mid(entry.offset, entry.length);
    }
    qint64 fileSize(int i) const { return m_entries.at(i).size; }
    bool isFolder(int i) const { return m_entries.at(i).isFolder; }

private:
    struct Entry
    {
        int offset = 0;
        int length = 0;
        qint64 size = 0;
        bool isFolder = false;
    };
    QString m_names;
    QVector<Entry> m_entries;
};

// The view asks only for the rows it draws, so the model holds the plain entries instead of an item per cell,
// and filtering only picks which of them show.
class ImageListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // headers: the column titles; emptyText: the one row shown when no entry passes.
    ImageListModel(const QStringList& headers, const QString& emptyText, QObject* parent = nullptr);

    // The indexes of the entries whose name the filter matches: an empty pattern passes every entry, an
    // invalid expression none. Runs on any thread.
    static QVector<int> filtered(const ImageFolderEntries& entries, const QRegularExpression& filter);
    // Shows the entries of folder that filter passed (shown, from filtered), in the entries' order.
    void setRows(const QString& folder, const ImageFolderEntries& entries, const QRegularExpression& filter,
                 const QVector<int>& shown);
    const QString& folder() const { return m_folder; }
    const QRegularExpression& filter() const { return m_filter; }
    // The first shown entry of that name, ignoring case, is shown bold (both columns); empty: none.
    void setMountedName(const QString& name);
    int mountedRow() const { return m_mountedRow; }

    // The shown entries: their number, and of a row its name (empty for the row that says nothing passed)
    // and whether it is a folder.
    int shownCount() const { return m_shown.size(); }
    QString nameAt(int row) const;
    bool isFolderAt(int row) const;
    // The row of the shown entry of exactly that name, or -1.
    int rowOf(QStringView name) const;
    // At most count rows whose text in column is among the widest: what the column's width is fitted to.
    QVector<int> widestRows(int column, int count) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void findMountedRow();
    bool isEntryRow(int row) const { return row >= 0 && row < m_shown.size(); }

    QStringList m_headers;
    QString m_emptyText;
    QString m_folder;
    ImageFolderEntries m_entries;
    // Indexes into m_entries of the rows shown, in order.
    QVector<int> m_shown;
    QRegularExpression m_filter;
    QString m_mountedName;
    int m_mountedRow = -1;
    QFont m_bold;
};
