// The image list pane: the folder's entries, the name filter, the folder watch and the mount controls.
#include "imagelistpane.h"

#include "imagelistmodel.h"
#include "drivers/nativefs.h"
#include "drivers/servedfolder.h"
#include "iec/drive.h"
#include "logging/logger.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QModelIndex>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

const QStringList ImageListPane::HEADERS = {QStringLiteral(QT_TRANSLATE_NOOP("ImageListPane", "Name")),
                                            QStringLiteral(QT_TRANSLATE_NOOP("ImageListPane", "Size (KiB)"))};

namespace {
const QString FAC_MAIN = QStringLiteral("MAIN");
// The rows a column's width is fitted to.
constexpr int widthSampleRows = 32;

// Two Commodore left arrows: the load name that resets the drive to the host file system.
const QByteArray unmountRequest = QByteArrayLiteral("\x5F\x5F");

// The request hub reads a load name as the Commodore machine's: a leading "/" or ":" is dropped, "_" goes
// up a folder, "$" lists, "!!" asks for media information. A path chosen on the host means the file itself,
// so it is made relative to the host folder (which the hub opens names against) and, where its start would
// read as one of those, led by "./".
QString hostLoadName(const QString& path, const QString& hostFolder)
{
    if (path.isEmpty())
        return path;
    QString name = QDir::isAbsolutePath(path) ? QDir(hostFolder).relativeFilePath(path) : path;
    const bool readAsNavigation = name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char(':'))
                                  || name.startsWith(QLatin1Char('_')) || name.startsWith(QLatin1Char('$'))
                                  || name.startsWith(QLatin1String("0:")) || name == QLatin1String("!!");
    if (readAsNavigation)
        name.prepend(QLatin1String("./"));
    return name;
}

// The image filter's text as an expression: wildcards (* ? [...]) by default, matched against the whole name;
// a text without wildcards is looked for anywhere in the name; a text that starts with "/" is a regular
// expression (a closing "/" may follow, as people write them). Case is ignored in every mode.
QRegularExpression filterExpression(const QString& text)
{
    if (text.startsWith(QLatin1Char('/'))) {
        QString pattern = text.mid(1);
        if (pattern.endsWith(QLatin1Char('/')))
            pattern.chop(1);
        return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
    }
    const QString trimmed = text.trimmed();
    const bool wildcards = trimmed.contains(QLatin1Char('*')) || trimmed.contains(QLatin1Char('?'))
                           || trimmed.contains(QLatin1Char('['));
    if (!wildcards)
        return QRegularExpression(QRegularExpression::escape(trimmed), QRegularExpression::CaseInsensitiveOption);
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(trimmed),
                              QRegularExpression::CaseInsensitiveOption);
}
} // namespace

ImageListPane::ImageListPane(const Widgets& widgets, Drive& drive)
    : m_widgets(widgets)
    , m_drive(drive)
    , m_watcher(new QFileSystemWatcher(this))
{
    QStringList headers;
    for (const QString& header : HEADERS)
        headers << tr(header.toUtf8().constData());
    m_model = new ImageListModel(headers, tr("No matching images"), this);
    m_widgets.list->setModel(m_model);
    // Every row is one line of text: the view need not ask each of a big folder's rows for its height.
    m_widgets.list->setUniformRowHeights(true);
    connect(&m_folderReader, &ImageFolderReader::folderRead, this, &ImageListPane::onFolderRead);
    m_folderChangeDelay.setSingleShot(true);
    m_folderChangeDelay.setInterval(folderChangeDelayMs);
    connect(&m_folderChangeDelay, &QTimer::timeout, this, &ImageListPane::readChangedFolder);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &ImageListPane::onWatchedFolderChanged);

    connect(m_widgets.filter, &QLineEdit::textChanged, this, [this] { updateList(false); });
    connect(m_widgets.reload, &QPushButton::clicked, this, [this] {
        updateList(true);
        Logging::Log(FAC_MAIN, Logging::LevelInfo, QStringLiteral("The image list was read again."));
    });
    // The button's press shows; its click does the mount.
    connect(m_widgets.list, &QTreeView::doubleClicked, m_widgets.mountSelected, [this] { m_widgets.mountSelected->animateClick(); });
    connect(m_widgets.mountSelected, &QPushButton::clicked, this, &ImageListPane::onMountSelectedClicked);
    connect(m_widgets.unmount, &QPushButton::clicked, this, [this] { mountLocally(unmountRequest); });
}

ImageListPane::~ImageListPane() = default;

void ImageListPane::start()
{
    m_started = true;
    followImageFolder();
}

void ImageListPane::followImageFolder()
{
    const QString folder = m_drive.settings().imageDirectory;
    directoryChanged(folder);
    watchFolder(folder);
}

QString ImageListPane::filterText() const
{
    return m_widgets.filter->text();
}

void ImageListPane::setFilterText(const QString& text)
{
    m_widgets.filter->setText(text);
}

void ImageListPane::reload()
{
    updateList(true);
}

void ImageListPane::updateList(bool reload)
{
    if (!m_started)
        return;
    applyFilter();
    if (!reload)
        return;
    ImageFolderReader::Request request;
    request.folder = m_listedFolder;
    // "*.d64, *.t64" is how people write a list: the blanks around a pattern are not part of it. No pattern
    // lists no images, but folders still show, and so do the files the board saved.
    const QStringList parts = m_drive.settings().imageFilters.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (!part.trimmed().isEmpty())
            request.patterns.append(part.trimmed());
    }
    request.showDirectories = m_drive.settings().showDirectories;
    m_wantedFolder = request;
    m_wantedRead = m_folderReader.read(request);
}

bool ImageListPane::isCurrent() const
{
    return m_shownRead == m_wantedRead && !m_folderChangeDelay.isActive() && m_filterShown == m_filterAsked;
}

void ImageListPane::applyFilter()
{
    // An invalid expression matches nothing, and the filter field says why until the text is corrected.
    const QRegularExpression filter = filterExpression(m_widgets.filter->text());
    const bool invalid = !filter.isValid();
    if (m_widgets.filter->property("invalid").toBool() != invalid) {
        m_widgets.filter->setProperty("invalid", invalid);
        QPalette palette = m_widgets.filter->style()->standardPalette();
        if (invalid)
            palette.setColor(QPalette::Base, QColor(0xff, 0xd6, 0xd6));
        m_widgets.filter->setPalette(palette);
    }
    m_widgets.filter->setToolTip(invalid ? tr("Not a valid regular expression: %1").arg(filter.errorString())
                                        : tr("Wildcards such as *.d64 or GAME*; a text that starts with / is a "
                                             "regular expression."));
    // Only the entries read before are filtered: typing never waits for the folder.
    if (filter == m_wantedFilter)
        return;
    m_wantedFilter = filter;
    showNewestEntries();
}

void ImageListPane::onFolderRead(quint64 number, const ImageFolderReader::Request& request,
                                   const ImageFolderEntries& entries)
{
    // A read overtaken by a read of another folder (or with other patterns) is of no use any more; one of
    // the same folder still is, as the newest that has arrived.
    if (number <= m_shownRead || request != m_wantedFolder)
        return;
    m_shownRead = number;
    m_newestFolder = request.folder;
    m_newestEntries = entries;
    showNewestEntries();
}

void ImageListPane::showNewestEntries()
{
    const quint64 asked = ++m_filterAsked;
    if (m_newestEntries.size() <= filterAtOnceEntries) {
        showRows(asked, m_newestFolder, m_newestEntries, m_wantedFilter,
                          ImageListModel::filtered(m_newestEntries, m_wantedFilter));
        return;
    }
    // A big folder is filtered on a thread of its own as well: matching 50,000 names took longer than the
    // board may wait. The result comes back through the event loop (it is dropped if the window is gone).
    m_filterThread.post([this, asked, folder = m_newestFolder, entries = m_newestEntries, filter = m_wantedFilter] {
        const QVector<int> shown = ImageListModel::filtered(entries, filter);
        QMetaObject::invokeMethod(
            this, [=] { showRows(asked, folder, entries, filter, shown); }, Qt::QueuedConnection);
    });
}

void ImageListPane::showRows(quint64 asked, const QString& folder, const ImageFolderEntries& entries,
                                   const QRegularExpression& filter, const QVector<int>& shown)
{
    // Newer entries or a newer filter text are on their way.
    if (asked != m_filterAsked)
        return;
    m_filterShown = asked;
    if (folder == m_model->folder()) {
        keepingListView([&] { m_model->setRows(folder, entries, filter, shown); });
    } else {
        m_model->setRows(folder, entries, filter, shown);
        m_widgets.list->scrollToTop();
    }
    showMountedEntry(m_selectMountedWhenShown && isCurrent());
    fitColumns();
}

void ImageListPane::keepingListView(const std::function<void()>& change)
{
    QTreeView* view = m_widgets.list;
    QItemSelectionModel* selection = view->selectionModel();
    const auto nameAt = [this](const QModelIndex& index) {
        return index.isValid() ? m_model->nameAt(index.row()) : QString();
    };
    QSet<QString> selected;
    const QModelIndexList selectedRows = selection->selectedRows(0);
    for (const QModelIndex& index : selectedRows)
        selected.insert(nameAt(index));
    selected.remove(QString());
    const QString current = nameAt(selection->currentIndex());
    const QString top = nameAt(view->indexAt(QPoint(0, 0)));
    const int scrolled = view->verticalScrollBar()->value();

    change();

    if (!selected.isEmpty()) {
        // Runs of neighbouring rows as one range each.
        QItemSelection rows;
        const int lastColumn = m_model->columnCount() - 1;
        int runStart = -1;
        for (int row = 0; row <= m_model->shownCount(); ++row) {
            const bool isSelected = row < m_model->shownCount()
                                    && selected.contains(m_model->nameAt(row));
            if (isSelected && runStart < 0)
                runStart = row;
            if (!isSelected && runStart >= 0) {
                rows.select(m_model->index(runStart, 0), m_model->index(row - 1, lastColumn));
                runStart = -1;
            }
        }
        selection->select(rows, QItemSelectionModel::Select);
    }
    const int currentRow = current.isEmpty() ? -1 : m_model->rowOf(current);
    if (currentRow >= 0)
        selection->setCurrentIndex(m_model->index(currentRow, 0), QItemSelectionModel::NoUpdate);
    const int topRow = top.isEmpty() ? -1 : m_model->rowOf(top);
    if (topRow >= 0)
        view->scrollTo(m_model->index(topRow, 0), QAbstractItemView::PositionAtTop);
    else
        view->verticalScrollBar()->setValue(scrolled);
}

void ImageListPane::fitColumns()
{
    // As resizing each column to its contents would, but measuring only the rows likely to be the widest:
    // measuring every row of a big folder held the board up for longer than it may wait.
    QTreeView* view = m_widgets.list;
    QHeaderView* header = view->header();
    for (int column = 0; column < m_model->columnCount(); ++column) {
        int width = header->isHidden() ? 0 : header->sectionSizeHint(column);
        if (m_model->shownCount() == 0) {
            width = std::max(width, view->sizeHintForIndex(m_model->index(0, column)).width());
        } else {
            const QVector<int> rows = m_model->widestRows(column, widthSampleRows);
            for (const int row : rows)
                width = std::max(width, view->sizeHintForIndex(m_model->index(row, column)).width());
        }
        header->resizeSection(column, width);
    }
}

void ImageListPane::showMountedEntry(bool selectMounted)
{
    // Only an image of the listed folder is one of its entries.
    QString name;
    if (!m_mountedImagePath.isEmpty()) {
        const QFileInfo mounted(m_mountedImagePath);
        if (QDir::cleanPath(mounted.absolutePath()) == QDir::cleanPath(QDir(m_model->folder()).absolutePath()))
            name = mounted.fileName();
    }
    m_model->setMountedName(name);
    if (!selectMounted)
        return;
    m_selectMountedWhenShown = false;
    const int row = m_model->mountedRow();
    if (row < 0)
        return;
    // Made current and the one selected row: the list picks one entry at a time, and a row selected before
    // (the one a dropped image was dropped past, say) must not stay highlighted beside it.
    m_widgets.list->selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ImageListPane::directoryChanged(const QString& path)
{
    m_mediumReported = true;
    m_mountedImagePath.clear();
    m_selectMountedWhenShown = false;
    m_listedFolder = path;
    m_widgets.mounted->setText(tr("None, Local FS: ") + path);
    emit mediumShown(path);
    // The new folder is read whole: changes the watcher reported for the old one are of no use now.
    m_folderChangeDelay.stop();
    showMountedEntry(false);
    updateList(true);
}

void ImageListPane::imageMounted(const QString& name, FileDriverBase*)
{
    m_mediumReported = true;
    // The hub names the image as it was asked for, seen from the folder the board is in.
    m_mountedImagePath = QDir(m_drive.channels().servedFolder().current()).absoluteFilePath(name);
    // A disk of a list says which of them it is.
    const SwapList* list = m_drive.channels().swapListInDrive();
    m_widgets.mounted->setText(list ? tr("%1 (disk %2 of %3)").arg(name).arg(list->position() + 1).arg(list->size())
                                    : name);
    emit mediumShown(name);
    m_widgets.unmount->setEnabled(true);

    // The image's entry in the list is picked out; while its folder is still being read, once it shows.
    if (isCurrent()) {
        showMountedEntry(false);
        if (m_model->mountedRow() >= 0) {
            m_widgets.list->setFocus();
            showMountedEntry(true);
        }
    } else {
        m_selectMountedWhenShown = true;
        showMountedEntry(false);
    }
}

void ImageListPane::imageUnmounted()
{
    m_mountedImagePath.clear();
    m_selectMountedWhenShown = false;
    showMountedEntry(false);
    m_widgets.mounted->setText(tr("None, Local FS: ") + m_listedFolder);
    emit mediumShown(m_listedFolder);
    m_widgets.unmount->setEnabled(false);
}

void ImageListPane::watchFolder(const QString& path)
{
    const QStringList watched = m_watcher->directories();
    for (const QString& folder : watched) {
        if (folder.compare(path, Qt::CaseInsensitive) == 0)
            return;
    }
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    // A folder that is not there cannot be watched; the list of such a folder is empty anyway.
    if (QFileInfo(path).isDir())
        m_watcher->addPath(path);
}

void ImageListPane::onWatchedFolderChanged(const QString& path)
{
    // The watcher stays on the image folder when the Commodore machine moves elsewhere; that folder's
    // changes are then no longer the list's.
    if (path.compare(m_listedFolder, Qt::CaseInsensitive) != 0)
        return;
    if (!m_folderChangeDelay.isActive())
        m_folderChangeDelay.start();
}

void ImageListPane::readChangedFolder()
{
    updateList(true);
    Logging::Log(FAC_MAIN, Logging::LevelInfo,
                 QStringLiteral("The image folder changed; the image list shows it as it is now."));
}

void ImageListPane::onMountSelectedClicked()
{
    const QModelIndexList rows = m_widgets.list->selectionModel()->selectedRows(0);
    const QString name = rows.isEmpty() ? QString() : m_model->nameAt(rows.first().row());
    if (name.isEmpty())
        return;
    if (m_model->isFolderAt(rows.first().row())) {
        // A folder is entered by its name in the host folder, which is the listed one; a list still showing
        // the folder the Commodore machine has just left names no folder of the current one.
        if (m_model->folder() == m_listedFolder)
            mountLocally(hostLoadName(name, m_drive.channels().servedFolder().current()).toLocal8Bit());
        return;
    }
    mountImageFile(QDir(m_model->folder()).filePath(name), true);
}

bool ImageListPane::mountImageFile(const QString& path, bool fromWindow)
{
    const QString previous = m_mountedImagePath;
    m_mediumReported = false;
    mountLocally(hostLoadName(path, m_drive.channels().servedFolder().current()).toLocal8Bit());
    if (m_mediumReported)
        return true;

    const QFileInfo file(path);
    QString reason;
    if (path.isEmpty())
        reason = tr("no file was named");
    else if (!file.exists())
        reason = tr("the file is not there");
    else if (!file.isReadable())
        reason = tr("the file cannot be read");
    else if (!m_drive.channels().driverForFile(path))
        reason = tr("it is not a disk or tape image");
    else
        reason = tr("it is not a valid %1 image").arg(file.suffix().toUpper());
    // The image that was mounted stays mounted: the failed open left it, so it is mounted again.
    if (!previous.isEmpty() && previous != file.absoluteFilePath())
        mountLocally(hostLoadName(previous, m_drive.channels().servedFolder().current()).toLocal8Bit());
    const QString message = tr("Cannot mount %1: %2.").arg(file.fileName().isEmpty() ? path : file.fileName(), reason);
    Logging::Log(FAC_MAIN, Logging::LevelWarning, message);
    emit mountFailed(message);
    if (fromWindow) {
        // Shown without a loop of its own: the board's requests go on being served meanwhile.
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Mount failed"), message, QMessageBox::Ok,
                                   m_widgets.list->window());
        box->setObjectName(QStringLiteral("mountFailedBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    return false;
}

void ImageListPane::mountLocally(const QByteArray& request)
{
    Channels& channels = m_drive.channels();
    const FileDriverBase* before = channels.currentDriver();
    const bool imageWasMounted = before && before != &channels.nativeFS();
    m_mediumReported = false;
    channels.processOpenCommand(0, request, true);
    // A local open leaves the mounted image without telling anyone; when nothing took its place (a folder,
    // a plain file, a name that failed) the window still has to show that no image is mounted.
    if (imageWasMounted && channels.currentDriver() == &channels.nativeFS() && m_widgets.unmount->isEnabled())
        imageUnmounted();
}

bool ImageListPane::serveFolder(const QString& path)
{
    if (!QFileInfo(path).isDir())
        return false;
    // The folder is the image folder from now on; an image mounted from the old one is left.
    if (!m_mountedImagePath.isEmpty())
        mountLocally(unmountRequest);
    AppSettings changed = m_drive.settings();
    changed.imageDirectory = path;
    m_drive.applySettings(changed);
    watchFolder(path);
    directoryChanged(m_drive.channels().servedFolder().current());
    return true;
}
