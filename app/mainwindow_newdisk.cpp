// The window's "New disk image…" entry: a blank, formatted D64, D71 or D81 in the image folder.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "drivers/diskimagedriver.h"
#include "drivers/diskformat.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

namespace {
constexpr int diskNameLength = 16;
const QByteArray newDiskId = QByteArrayLiteral("01");

// The format an image name asks for by its ending; null for none of the three.
const DiskFormat* formatOf(const QString& fileName)
{
    for (const DiskFormat* format : {&DiskFormat::d64(), &DiskFormat::d71(), &DiskFormat::d81()}) {
        if (fileName.endsWith(QLatin1Char('.') + format->name(), Qt::CaseInsensitive))
            return format;
    }
    return nullptr;
}
} // namespace

void MainWindow::setupNewDiskImage()
{
    auto* action = new QAction(tr("New disk image…"), this);
    action->setObjectName(QStringLiteral("actionNew_disk_image"));
    action->setToolTip(tr("Creates an empty, formatted disk image in the image folder: D64, D71 or D81 by its ending"));
    // Right after "Mount specific file".
    const QList<QAction*> entries = ui->menuMain->actions();
    const int mount = entries.indexOf(ui->actionSingle_file_mount);
    ui->menuMain->insertAction(entries.value(mount + 1), action);
    connect(action, &QAction::triggered, this, &MainWindow::onNewDiskImageTriggered);
}

void MainWindow::onNewDiskImageTriggered()
{
    QString filter;
    const QString chosen = QFileDialog::getSaveFileName(
        this, tr("New disk image"), m_drive.settings().imageDirectory,
        tr("1541 disk image (*.d64);;1571 disk image (*.d71);;1581 disk image (*.d81)"), &filter,
        QFileDialog::DontConfirmOverwrite);
    if (!chosen.isEmpty())
        createDiskImage(chosen, filter);
}

bool MainWindow::createDiskImage(const QString& chosen, const QString& filter)
{
    // A name without one of the endings gets the ending of the chosen kind of disk.
    QString path = chosen;
    const DiskFormat* format = formatOf(path);
    if (!format) {
        format = filter.contains(QStringLiteral("d81")) ? &DiskFormat::d81()
                 : filter.contains(QStringLiteral("d71")) ? &DiskFormat::d71()
                                                          : &DiskFormat::d64();
        path += QLatin1Char('.') + format->name().toLower();
    }
    // The disk is named after its file, in the capitals a Commodore listing shows.
    const QByteArray name = CBM::toWire(QFileInfo(path).completeBaseName().toUpper()).left(diskNameLength);
    const WriteResult created = DiskImageDriver::createImage(path, *format, name, newDiskId);
    if (created.failed()) {
        QMessageBox::warning(this, tr("New disk image"),
                             created.status == CBM::StatusFileExists ? tr("%1 exists already; it was left as it is.").arg(path)
                                                                     : tr("%1 could not be written (%2).").arg(path, CBM::statusText(created.status)));
        return false;
    }
    m_imageListPane->reload();
    return true;
}
