// The main window's event log: the logger's transport and the log panel's buttons.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "logview.h"

#include <QColor>
#include <QFile>
#include <QFileDialog>

namespace {
const QString FAC_MAIN = QStringLiteral("MAIN");
} // namespace

QColor MainWindow::warningColour() const
{
    return ui->log->levelColour(Logging::LevelWarning);
}

// The logger delivers a message in three calls; the model takes it whole, with the third.
void MainWindow::appendTime(const QString& time)
{
    if (ui->pauseLog->isChecked())
        return;
    m_logTime = time;
}

void MainWindow::appendLevelAndFacility(Logging::LogLevelE level, const QString& levelAndFacility)
{
    if (ui->pauseLog->isChecked())
        return;
    m_logLevel = level;
    m_logLevelAndFacility = levelAndFacility;
}

void MainWindow::appendMessage(const QString& message)
{
    if (ui->pauseLog->isChecked())
        return;
    m_logModel->append(m_logLevel, m_logTime, m_logLevelAndFacility, message);

    if (!ui->saveHtml->isEnabled()) {
        ui->saveHtml->setEnabled(true);
        ui->saveLog->setEnabled(true);
        ui->clearLog->setEnabled(true);
        ui->pauseLog->setEnabled(true);
    }
}

int MainWindow::logMessageCount() const
{
    return m_logModel->messageCount();
}

QString MainWindow::logText() const
{
    return m_logModel->toPlainText();
}

bool MainWindow::saveLogFile(const QString& fileName, bool asHtml) const
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    // What waits for the view's next batch is saved too: the file is the log as it is now.
    m_logModel->flush();
    const QByteArray content = asHtml ? ui->log->toHtml().toUtf8() : m_logModel->toPlainText().toUtf8();
    const bool written = file.write(content) == content.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

void MainWindow::saveLogAs(const QString& fileName, bool asHtml)
{
    // Cancelled: nothing to write.
    if (fileName.isEmpty())
        return;
    if (!saveLogFile(fileName, asHtml))
        Logging::Log(FAC_MAIN, Logging::LevelError, QStringLiteral("Could not save the event log to %1").arg(fileName));
}

void MainWindow::on_pauseLog_toggled(bool checked)
{
    ui->pauseLog->setText(checked ? tr("Resume") : tr("Pause"));
}

void MainWindow::on_clearLog_clicked()
{
    m_logModel->clear();
    ui->saveHtml->setEnabled(false);
    ui->saveLog->setEnabled(false);
    ui->clearLog->setEnabled(false);
    // A paused log keeps its button: with it disabled nothing could ever resume the log.
    ui->pauseLog->setEnabled(ui->pauseLog->isChecked());
}

void MainWindow::on_saveLog_clicked()
{
    saveLogAs(QFileDialog::getSaveFileName(this, tr("Save Log"), QString(), tr("Text Files (*.log *.txt)")), false);
}

void MainWindow::on_saveHtml_clicked()
{
    saveLogAs(QFileDialog::getSaveFileName(this, tr("Save Log as HTML"), QString(), tr("Html Files (*.html *.htm)")),
              true);
}

void MainWindow::on_filterSetup_clicked()
{
    Logging::loggerInstance()->configureFilters(this);
}
