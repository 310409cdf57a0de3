// The window's "Record board traffic…" entry: starts and stops the drive's recording to a file the user chooses.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

// A checkable menu entry starts and stops the drive's recording. Ticking it asks for a file and
// hands the name to recordTrafficTo; unticking it stops the recording and warns if the trace is
// incomplete. The entry must exist before recordTrafficTo runs, which sets its tick from the
// result.
void MainWindow::setupTraceRecording()
{
    m_recordTraffic = new QAction(tr("Record board traffic…"), this);
    m_recordTraffic->setObjectName(QStringLiteral("actionRecord_board_traffic"));
    m_recordTraffic->setCheckable(true);
    m_recordTraffic->setToolTip(tr("Writes every request of the board and every answer to a trace file until "
                                   "chosen again"));
    ui->menuMain->insertAction(ui->actionDisk_Write_Protected, m_recordTraffic);
    // Connected to triggered, not toggled: setChecked in recordTrafficTo emits only toggled, so it
    // can't call the slot again.
    connect(m_recordTraffic, &QAction::triggered, this, &MainWindow::onRecordTrafficTriggered);
}

void MainWindow::onRecordTrafficTriggered(bool checked)
{
    // Qt flips the tick before the slot runs, so false means the user has just switched recording
    // off.
    if (!checked) {
        if (!m_drive.stopRecording())
            QMessageBox::warning(this, tr("Record board traffic"),
                                 tr("The trace %1 is not complete: %2")
                                     .arg(m_drive.recordingFile(), m_drive.recordingError()));
        return;
    }
    const QString suggested = QDir::home().filePath(
        QStringLiteral("veldrin-%1.trace").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"))));
    const QString fileName = QFileDialog::getSaveFileName(this, tr("Record board traffic"), suggested,
                                                          tr("Traces (*.trace);;All files (*)"));
    recordTrafficTo(fileName);
}

bool MainWindow::recordTrafficTo(const QString& fileName)
{
    QString why;
    // A cancelled file dialog gives an empty name, which starts nothing and shows no warning.
    const bool started = !fileName.isEmpty() && m_drive.startRecording(fileName, &why);
    // Takes back the tick the click set if nothing was started.
    m_recordTraffic->setChecked(started);
    if (!started && !fileName.isEmpty())
        QMessageBox::warning(this, tr("Record board traffic"), why);
    return started;
}
