// The main window's CBM screen: machine themes and palettes, styling, and the display of the request hub's
// notifications (mounts, folder changes, LOAD and SAVE progress).
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAction>

void MainWindow::fillThemeTables()
{
    // The emulator palettes and the machine themes are not filled yet.
}

void MainWindow::setupActionGroups()
{
    // The exclusive palette and machine groups, with the stored choices checked, are not built yet.
}

void MainWindow::onDirListColorSelected(QAction*)
{
}

void MainWindow::onCbmMachineSelected(QAction*)
{
}

void MainWindow::updateDirListColors()
{
    // Styling of the screen is not done yet; only the restart part of it.
    deviceReset();
}

void MainWindow::directoryChanged(const QString& path)
{
    m_settings.imageDirectory = path;
    ui->nowMounted->setText(tr("None, Local FS: ") + path);
    updateImageList(true);
}

void MainWindow::imageMounted(const QString& name, FileDriverBase*)
{
    ui->nowMounted->setText(name);
    ui->unmountCurrent->setEnabled(true);
}

void MainWindow::imageUnmounted()
{
    ui->nowMounted->setText(tr("None, Local FS: ") + m_settings.imageDirectory);
    ui->unmountCurrent->setEnabled(false);
}

void MainWindow::fileLoading(const QString& name, unsigned short)
{
    m_transferFileName = name;
    m_transferredBytes = 0;
}

void MainWindow::fileSaving(const QString& name)
{
    m_transferFileName = name;
    m_transferredBytes = 0;
}

void MainWindow::bytesRead(unsigned int count)
{
    m_transferredBytes = static_cast<unsigned short>(m_transferredBytes + count);
}

void MainWindow::bytesWritten(unsigned int count)
{
    m_transferredBytes = static_cast<unsigned short>(m_transferredBytes + count);
}

void MainWindow::fileClosed(const QString&)
{
}

void MainWindow::writeTextToDirList(const QString& text, bool)
{
    // Plain appending until the screen editor's line handling and colours are in.
    ui->imageDirList->moveCursor(QTextCursor::End);
    ui->imageDirList->insertPlainText(text);
}

void MainWindow::cbmCursorVisible(bool)
{
}

void MainWindow::deviceReset()
{
    // The restart of the screen with the machine's start-up text is not done yet.
}

void MainWindow::send(short lineNo, const QString& text)
{
    m_listingLines << QString::number(lineNo) + QLatin1Char(' ') + text;
}
