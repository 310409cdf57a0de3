// The main window's image list: the folder's entries, the name filter, the folder watch and the mount controls.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "drivers/hostnames.h"
#include "mountspecificfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileSystemWatcher>
#include <QItemSelectionModel>
#include <QModelIndex>
#include <QRegularExpression>
#include <QStandardItem>
#include <QStandardItemModel>

const QStringList MainWindow::IMAGE_LIST_HEADERS = {QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Name")),
                                                    QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Size (KiB)"))};

namespace {
const QString FAC_MAIN = QStringLiteral("MAIN");

constexpr int boldWeight = 75;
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

    // An invalid expression matches nothing: the list stays empty until the text is corrected.
    const QString filterText = ui->imageFilter->text();
    const QRegularExpression filter(filterText, QRegularExpression::CaseInsensitiveOption);
    m_filteredEntries.clear();
    for (const QFileInfo& entry : qAsConst(m_folderEntries)) {
        if (filterText.isEmpty() || (filter.isValid() && filter.match(entry.fileName()).hasMatch()))
            m_filteredEntries.append(entry);
    }

    m_imageListModel->clear();
    if (m_filteredEntries.isEmpty())
        return;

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
    ui->mountSelected->animateClick(250);
}

void MainWindow::on_mountSelected_clicked()
{
    const QModelIndexList rows = ui->dirList->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return;
    mountLocally(hostLoadName(rows.first().data(Qt::DisplayRole).toString()).toLocal8Bit());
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
    mountLocally(hostLoadName(m_drive.settings().singleImageName).toLocal8Bit());
}

void MainWindow::mountLocally(const QByteArray& request)
{
    Interface& iface = m_drive.iface();
    const FileDriverBase* before = iface.currentDriver();
    const bool imageWasMounted = before && before != &iface.nativeFS();
    iface.processOpenCommand(0, request, true);
    // A local open leaves the mounted image without telling anyone; when nothing took its place (a folder,
    // a plain file, a name that failed) the window still has to show that no image is mounted.
    if (imageWasMounted && iface.currentDriver() == &iface.nativeFS() && ui->unmountCurrent->isEnabled())
        imageUnmounted();
}
