// The main window's image list: the folder's entries, the name filter, the folder watch and the mount controls.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "drivers/hostnames.h"
#include "mountspecificfile.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileSystemWatcher>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QModelIndex>
#include <QPalette>
#include <QRegularExpression>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QUrl>

const QStringList MainWindow::IMAGE_LIST_HEADERS = {QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Name")),
                                                    QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Size (KiB)"))};

namespace {
const QString FAC_MAIN = QStringLiteral("MAIN");

constexpr QFont::Weight boldWeight = QFont::Bold;
constexpr float bytesPerKiB = 1024.0F;

// Two Commodore left arrows: the load name that resets the drive to the host file system.
const QByteArray unmountRequest = QByteArrayLiteral("\x5F\x5F");

// The request hub reads a load name as the Commodore machine's: a leading "/" or ":" is dropped, "_" goes
// up a folder, "$" lists, "!!" asks for media information. A path chosen on the host means the file itself,
// so it is made relative to the host folder (which the hub opens names against) and, where its start would
// read as one of those, led by "./".
QString hostLoadName(const QString& path)
{
    if (path.isEmpty())
        return path;
    QString name = QDir::isAbsolutePath(path) ? QDir::current().relativeFilePath(path) : path;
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

void MainWindow::updateImageList(bool reload)
{
    if (!m_isInitialized)
        return;

    if (reload) {
        // "*.d64, *.t64" is how people write a list: the blanks around a pattern are not part of it.
        QStringList patterns;
        const QStringList parts = m_drive.settings().imageFilters.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            if (!part.trimmed().isEmpty())
                patterns.append(part.trimmed());
        }
        // Name filters ignore case unless told otherwise, so "*.D64" also lists "game.d64". With AllDirs the
        // patterns apply to files only, and NoDot keeps ".." while dropping ".".
        QDir::Filters filters = QDir::Files;
        if (m_drive.settings().showDirectories)
            filters |= QDir::AllDirs | QDir::NoDot;
        // No pattern lists no images, but folders still show, and so do the files the board saved.
        const QDir folder(m_listedFolder);
        m_folderEntries.clear();
        const QFileInfoList entries = folder.exists() ? folder.entryInfoList(filters, QDir::Name | QDir::DirsFirst)
                                                      : QFileInfoList();
        for (const QFileInfo& entry : entries) {
            if (entry.isDir() || HostNames::passesFilters(entry, patterns))
                m_folderEntries.append(entry);
        }
    }

    // An invalid expression matches nothing, and the filter field says why until the text is corrected.
    const QString filterText = ui->imageFilter->text();
    const QRegularExpression filter = filterExpression(filterText);
    const bool invalid = !filter.isValid();
    if (ui->imageFilter->property("invalid").toBool() != invalid) {
        ui->imageFilter->setProperty("invalid", invalid);
        QPalette palette = ui->imageFilter->style()->standardPalette();
        if (invalid)
            palette.setColor(QPalette::Base, QColor(0xff, 0xd6, 0xd6));
        ui->imageFilter->setPalette(palette);
    }
    ui->imageFilter->setToolTip(invalid ? tr("Not a valid regular expression: %1").arg(filter.errorString())
                                        : tr("Wildcards such as *.d64 or GAME*; a text that starts with / is a "
                                             "regular expression."));
    m_filteredEntries.clear();
    for (const QFileInfo& entry : qAsConst(m_folderEntries)) {
        if (filterText.trimmed().isEmpty() || (!invalid && filter.match(entry.fileName()).hasMatch()))
            m_filteredEntries.append(entry);
    }

    m_imageListModel->clear();
    if (m_filteredEntries.isEmpty()) {
        // Said in the list itself, in a row that cannot be selected or mounted.
        auto* none = new QStandardItem(tr("No matching images"));
        none->setFlags(Qt::NoItemFlags);
        m_imageListModel->appendRow(none);
        ui->dirList->resizeColumnToContents(0);
        return;
    }

    m_imageListModel->setColumnCount(IMAGE_LIST_HEADERS.size());
    QStringList headers;
    for (const QString& header : IMAGE_LIST_HEADERS)
        headers << QCoreApplication::translate("MainWindow", header.toUtf8().constData());
    m_imageListModel->setHorizontalHeaderLabels(headers);

    for (const QFileInfo& entry : qAsConst(m_filteredEntries)) {
        auto* name = new QStandardItem(entry.fileName());
        auto* size = new QStandardItem(entry.isDir() ? QStringLiteral("<DIR>")
                                                     : QString::number(static_cast<float>(entry.size()) / bytesPerKiB,
                                                                       'f', 1));
        for (QStandardItem* item : {name, size}) {
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            if (entry.isDir())
                boldifyItem(item);
        }
        m_imageListModel->appendRow({name, size});
    }
    for (int column = 0; column < m_imageListModel->columnCount(); ++column)
        ui->dirList->resizeColumnToContents(column);
}

void MainWindow::boldifyItem(QStandardItem* item)
{
    QFont font = item->data(Qt::FontRole).value<QFont>();
    font.setWeight(boldWeight);
    item->setData(font, Qt::FontRole);
}

void MainWindow::watchDirectory(const QString& path)
{
    const QStringList watched = m_dirWatcher->directories();
    for (const QString& folder : watched) {
        if (folder.compare(path, Qt::CaseInsensitive) == 0)
            return;
    }
    if (!watched.isEmpty())
        m_dirWatcher->removePaths(watched);
    // A folder that is not there cannot be watched; the list of such a folder is empty anyway.
    if (QFileInfo(path).isDir())
        m_dirWatcher->addPath(path);
}

void MainWindow::on_directoryChanged(const QString& path)
{
    // The watcher stays on the image folder when the Commodore machine moves elsewhere; that folder's
    // changes are then no longer the list's.
    if (path.compare(m_listedFolder, Qt::CaseInsensitive) != 0)
        return;
    updateImageList(true);
    Logging::Log(FAC_MAIN, Logging::LevelInfo,
                 QStringLiteral("Directory of monitored CBM image list was changed, updated all items in view."));
}

void MainWindow::on_imageFilter_textChanged(const QString&)
{
    updateImageList(false);
}

void MainWindow::on_reloadImageDir_clicked()
{
    updateImageList(true);
    Logging::Log(FAC_MAIN, Logging::LevelInfo, QStringLiteral("Program / Image directory reloaded."));
}

void MainWindow::on_dirList_doubleClicked(const QModelIndex&)
{
    // The button's press shows; its click does the mount.
    ui->mountSelected->animateClick();
}

void MainWindow::on_mountSelected_clicked()
{
    const QModelIndexList rows = ui->dirList->selectionModel()->selectedRows(0);
    if (rows.isEmpty() || rows.first().row() >= m_filteredEntries.size())
        return;
    const QFileInfo& entry = m_filteredEntries.at(rows.first().row());
    if (entry.isDir()) {
        mountLocally(hostLoadName(entry.fileName()).toLocal8Bit());
        return;
    }
    mountImageFile(entry.filePath(), true);
}

void MainWindow::on_unmountCurrent_clicked()
{
    mountLocally(unmountRequest);
}

void MainWindow::on_actionSingle_file_mount_triggered()
{
    MountSpecificFile dialog(m_drive.settings().singleImageName, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_drive.settings().singleImageName = dialog.chosenFile();
    mountImageFile(m_drive.settings().singleImageName, true);
}

bool MainWindow::mountImageFile(const QString& path, bool fromWindow)
{
    const QString previous = m_mountedImagePath;
    m_mediumReported = false;
    mountLocally(hostLoadName(path).toLocal8Bit());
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
    else if (!m_drive.iface().driverForFile(path))
        reason = tr("it is not a disk or tape image");
    else
        reason = tr("it is not a valid %1 image").arg(file.suffix().toUpper());
    // The image that was mounted stays mounted: the failed open left it, so it is mounted again.
    if (!previous.isEmpty() && previous != file.absoluteFilePath())
        mountLocally(hostLoadName(previous).toLocal8Bit());
    const QString message = tr("Cannot mount %1: %2.").arg(file.fileName().isEmpty() ? path : file.fileName(), reason);
    Logging::Log(FAC_MAIN, Logging::LevelWarning, message);
    showStatusMessage(message);
    if (fromWindow) {
        // Shown without a loop of its own: the board's requests go on being served meanwhile.
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Mount failed"), message, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("mountFailedBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    return false;
}

void MainWindow::mountLocally(const QByteArray& request)
{
    Interface& iface = m_drive.iface();
    const FileDriverBase* before = iface.currentDriver();
    const bool imageWasMounted = before && before != &iface.nativeFS();
    m_mediumReported = false;
    iface.processOpenCommand(0, request, true);
    // A local open leaves the mounted image without telling anyone; when nothing took its place (a folder,
    // a plain file, a name that failed) the window still has to show that no image is mounted.
    if (imageWasMounted && iface.currentDriver() == &iface.nativeFS() && ui->unmountCurrent->isEnabled())
        imageUnmounted();
}

// ---- Dropped files and recent folders -------------------------------------------------------------------

QString MainWindow::droppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return QString();
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            return url.toLocalFile();
    }
    return QString();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QString file = droppedFile(event->mimeData());
    if (file.isEmpty())
        return;
    event->acceptProposedAction();
    // As "Mount specific file" does, so the dialog offers it the next time.
    m_drive.settings().singleImageName = file;
    mountImageFile(file, true);
}

void MainWindow::rememberFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    m_recentFolders.removeAll(folder);
    m_recentFolders.prepend(folder);
    while (m_recentFolders.size() > MAX_RECENT_FOLDERS)
        m_recentFolders.removeLast();
    rebuildRecentFoldersMenu();
}

void MainWindow::rebuildRecentFoldersMenu()
{
    if (!m_recentFoldersMenu)
        return;
    // An entry may be the one being triggered: it goes once its signal is through.
    const QList<QAction*> old = m_recentFoldersMenu->actions();
    for (QAction* action : old) {
        m_recentFoldersMenu->removeAction(action);
        action->deleteLater();
    }
    for (const QString& folder : qAsConst(m_recentFolders)) {
        QAction* action = m_recentFoldersMenu->addAction(folder);
        connect(action, &QAction::triggered, this, [this, folder] { serveFolder(folder); });
    }
    m_recentFoldersMenu->setEnabled(!m_recentFolders.isEmpty());
}

void MainWindow::serveFolder(const QString& path)
{
    if (!QFileInfo(path).isDir()) {
        m_recentFolders.removeAll(path);
        rebuildRecentFoldersMenu();
        showStatusMessage(tr("The folder %1 is not there any more.").arg(path));
        return;
    }
    // The folder is the image folder from now on; an image mounted from the old one is left.
    if (!m_mountedImagePath.isEmpty())
        mountLocally(unmountRequest);
    AppSettings changed = m_drive.settings();
    changed.imageDirectory = path;
    m_drive.applySettings(changed);
    watchDirectory(path);
    directoryChanged(QDir::currentPath());
    rememberFolder(path);
}
