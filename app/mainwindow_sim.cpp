// The main window's simulation console: commands typed on the CBM screen become board requests, and a
// simulated device takes the responses while a simulation runs.
#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::onCommandIssued(const QString&)
{
    // Commands typed on the screen are not turned into requests yet.
}

void MainWindow::simulatedDevice(const QByteArray&)
{
    // Reached only while the simulation state is not SimIdle, which nothing sets yet.
}

void MainWindow::simTimerExpired()
{
}

void MainWindow::simTimerExpiredNoResp()
{
}
