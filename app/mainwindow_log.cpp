// The main window's event log: the logger's transport and the log panel's buttons.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QTextCursor>

// Until the coloured view exists, each message is shown as one plain line.
void MainWindow::appendTime(const QString& time)
{
    m_logLine = time;
}

void MainWindow::appendLevelAndFacility(Logging::LogLevelE, const QString& levelAndFacility)
{
    m_logLine += QLatin1Char(' ') + levelAndFacility + QLatin1Char(' ');
}

void MainWindow::appendMessage(const QString& message)
{
    ui->log->moveCursor(QTextCursor::End);
    ui->log->insertPlainText(m_logLine + message + QLatin1Char('\n'));
    m_logLine.clear();
}

void MainWindow::on_pauseLog_toggled(bool)
{
}

void MainWindow::on_clearLog_clicked()
{
    ui->log->clear();
}

void MainWindow::on_saveLog_clicked()
{
}

void MainWindow::on_saveHtml_clicked()
{
}

void MainWindow::on_filterSetup_clicked()
{
    // Opens the logger's filter dialog once the widget layer provides it.
}
