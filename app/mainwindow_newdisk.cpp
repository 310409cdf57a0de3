// The window's "New disk image…" entry: a blank, formatted D64, D71 or D81 in the image folder, with the name
// and ID asked for, mounted once made.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "newdiskdialog.h"
#include "drivers/diskimagedriver.h"
#include "drivers/diskformat.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

namespace {
const QString newDiskId = QStringLiteral("01");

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
    if (chosen.isEmpty())
        return;
    // The disk is named after its file unless another name is typed.
    NewDiskDialog naming(QFileInfo(chosen).completeBaseName(), newDiskId, this);
    if (naming.exec() != QDialog::Accepted)
        return;
    const QString path = createDiskImage(chosen, filter, naming.diskName(), naming.diskId());
    if (!path.isEmpty())
        m_imageListPane->mountImageFile(path, true);
}

QString MainWindow::createDiskImage(const QString& chosen, const QString& filter, const QString& diskName,
                                   const QString& diskId)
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
    const QByteArray name = CBM::toWire(diskName).left(NewDiskDialog::nameLength);
    const QByteArray id = CBM::toWire(diskId).left(NewDiskDialog::idLength);
    const WriteResult created = DiskImageDriver::createImage(path, *format, name, id);
    if (created.failed()) {
        QMessageBox::warning(this, tr("New disk image"),
                             created.status == CBM::StatusFileExists ? tr("%1 exists already; it was left as it is.").arg(path)
                                                                     : tr("%1 could not be written (%2).").arg(path, CBM::statusText(created.status)));
        return QString();
    }
    m_imageListPane->reload();
    return path;
}
