// The window's "Next Disk" and "Previous Disk" entries: the disk of the list in the drive swapped, as a 1541's is.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "imagelistpane.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

void MainWindow::setupDiskSwap()
{
    auto* next = new QAction(tr("Next Disk"), this);
    next->setObjectName(QStringLiteral("actionNext_disk"));
    next->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    next->setToolTip(tr("Puts the next disk of the list in; after the last comes the first"));
    auto* previous = new QAction(tr("Previous Disk"), this);
    previous->setObjectName(QStringLiteral("actionPrevious_disk"));
    previous->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    previous->setToolTip(tr("Puts the previous disk of the list in; before the first comes the last"));
    // Right after "Mount specific file".
    const QList<QAction*> entries = ui->menuMain->actions();
    QAction* after = entries.value(entries.indexOf(ui->actionSingle_file_mount) + 1);
    ui->menuMain->insertAction(after, next);
    ui->menuMain->insertAction(after, previous);
    // The drive tells its viewers of the new disk, the image list among them.
    connect(next, &QAction::triggered, this, [this] { m_drive.channels().swapDisk(1); });
    connect(previous, &QAction::triggered, this, [this] { m_drive.channels().swapDisk(-1); });

    // Usable while a disk of a list is in.
    const auto follow = [this, next, previous] {
        const bool listIn = m_drive.channels().swapListInDrive() != nullptr;
        next->setEnabled(listIn);
        previous->setEnabled(listIn);
    };
    connect(m_imageListPane.get(), &ImageListPane::mediumShown, this, follow);
    follow();
}
