// The main window's event log: the logger's transport and the log panel's buttons.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QColor>
#include <QFile>
#include <QFileDialog>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
const QString FAC_MAIN = QStringLiteral("MAIN");

// Text colours of the level-and-facility run, indexed by Logging::LogLevelE. The warning's entry is the one
// for a dark background; warningColour() picks a darker orange on a light one.
const std::array<QColor, 4> logLevelColors = {QColor(Qt::red), QColor(QStringLiteral("orange")),
                                              QColor(Qt::blue), QColor(Qt::darkGreen)};
// Orange as dark as it needs to be to read on white (5.1:1).
const QColor darkOrange(0xa6, 0x5c, 0x00);
constexpr double readableContrast = 4.5;

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double luminance(const QColor& colour)
{
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The document as HTML that names its encoding, UTF-8, so that a browser shows every letter right.
QString htmlNamingUtf8(const QTextDocument& document)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return document.toHtml(); // always declares UTF-8
#else
    return document.toHtml(QByteArrayLiteral("utf-8"));
#endif
}
} // namespace

QColor MainWindow::warningColour() const
{
    const QColor background = ui->log->palette().color(QPalette::Base);
    return contrast(darkOrange, background) >= readableContrast ? darkOrange : logLevelColors.at(Logging::LevelWarning);
}

void MainWindow::appendTime(const QString& time)
{
    if (ui->pauseLog->isChecked())
        return;
    QTextDocument* document = ui->log->document();
    // The log is never edited, so an undo history would only be a copy of everything ever shown.
    if (document->isUndoRedoEnabled())
        document->setUndoRedoEnabled(false);
    // At the end, and made the view's cursor, so that a click into the view never splits a line.
    ui->log->moveCursor(QTextCursor::End);
    m_logLineStart = document->blockCount() - 1;
    ui->log->setTextColor(Qt::darkGray);
    ui->log->insertPlainText(time);
}

void MainWindow::appendLevelAndFacility(Logging::LogLevelE level, const QString& levelAndFacility)
{
    if (ui->pauseLog->isChecked())
        return;
    const auto index = static_cast<std::size_t>(level);
    ui->log->setFontWeight(QFont::Bold);
    if (level == Logging::LevelWarning)
        ui->log->setTextColor(warningColour());
    else
        ui->log->setTextColor(index < logLevelColors.size() ? logLevelColors.at(index) : logLevelColors.at(Logging::LevelInfo));
    ui->log->insertPlainText(QLatin1Char(' ') + levelAndFacility + QLatin1Char(' '));
}

void MainWindow::appendMessage(const QString& message)
{
    if (ui->pauseLog->isChecked())
        return;
    ui->log->setFontWeight(QFont::Normal);
    ui->log->setTextColor(Qt::darkBlue);
    ui->log->insertPlainText(message + QLatin1Char('\n'));

    // A message may hold line feeds of its own: remember how many paragraphs it took.
    m_logMessageBlocks.push_back(qMax(1, ui->log->document()->blockCount() - 1 - m_logLineStart));
    trimLog();

    // The cheap test first: the document is only looked at while the buttons are off.
    if (!ui->saveHtml->isEnabled() && !ui->log->document()->isEmpty()) {
        ui->saveHtml->setEnabled(true);
        ui->saveLog->setEnabled(true);
        ui->clearLog->setEnabled(true);
        ui->pauseLog->setEnabled(true);
    }
}

int MainWindow::logMessageCount() const
{
    return static_cast<int>(m_logMessageBlocks.size());
}

// The view keeps only the newest messages, so that a long session does not use up memory; what it drops is
// the oldest whole messages, paragraph for paragraph.
void MainWindow::trimLog()
{
    if (m_logMessageBlocks.size() <= static_cast<std::size_t>(MAX_LOG_MESSAGES))
        return;
    int blocks = 0;
    while (m_logMessageBlocks.size() > static_cast<std::size_t>(MAX_LOG_MESSAGES - LOG_TRIM_BATCH)) {
        blocks += m_logMessageBlocks.front();
        m_logMessageBlocks.pop_front();
    }
    QTextDocument* document = ui->log->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    const QTextBlock firstKept = document->findBlockByNumber(blocks);
    if (!firstKept.isValid())
        return;
    cursor.setPosition(firstKept.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

bool MainWindow::saveLogFile(const QString& fileName, bool asHtml) const
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    const QByteArray content = asHtml ? htmlNamingUtf8(*ui->log->document()).toUtf8() : ui->log->toPlainText().toUtf8();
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
    ui->log->clear();
    m_logMessageBlocks.clear();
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
