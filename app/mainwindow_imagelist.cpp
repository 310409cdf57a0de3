// The main window's image list: the folder's entries, the name filter, the folder watch and the mount controls.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "mountspecificfile.h"

#include <QFileSystemWatcher>
#include <QModelIndex>

const QStringList MainWindow::IMAGE_LIST_HEADERS = {QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Name")),
                                                    QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Size (KiB)"))};

void MainWindow::updateImageList(bool)
{
    if (!m_isInitialized)
        return;
    // Reading the folder and filling the list are not done yet.
}

void MainWindow::watchDirectory(const QString&)
{
    // The folder watch is not set up yet.
}

void MainWindow::on_directoryChanged(const QString&)
{
}

void MainWindow::on_imageFilter_textChanged(const QString&)
{
    updateImageList(false);
}

void MainWindow::on_reloadImageDir_clicked()
{
    updateImageList(true);
}

void MainWindow::on_dirList_doubleClicked(const QModelIndex&)
{
}

void MainWindow::on_mountSelected_clicked()
{
}

void MainWindow::on_unmountCurrent_clicked()
{
}

void MainWindow::on_actionSingle_file_mount_triggered()
{
}
