// The event log pane: the logger's transport into logview.h's view, and the log panel's buttons.
#include "logpane.h"

#include "fixedwidthfont.h"
#include "logview.h"
#include "logging/logmodel.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QPushButton>

#include <algorithm>

namespace {
const QString FAC_MAIN = QStringLiteral("MAIN");
} // namespace

LogPane::LogPane(const Widgets& widgets, QWidget* dialogParent)
    : m_widgets(widgets)
    , m_dialogParent(dialogParent)
    , m_model(new Logging::LogModel(MAX_LOG_MESSAGES, this))
{
    setUpFont();
    m_widgets.view->setLogModel(m_model);
    connect(m_widgets.pause, &QPushButton::toggled, this, &LogPane::onPauseToggled);
    connect(m_widgets.clear, &QPushButton::clicked, this, &LogPane::onClearClicked);
    connect(m_widgets.save, &QPushButton::clicked, this, [this] {
        saveAs(QFileDialog::getSaveFileName(m_dialogParent, tr("Save Log"), QString(), tr("Text Files (*.log *.txt)")),
               false);
    });
    connect(m_widgets.saveHtml, &QPushButton::clicked, this, [this] {
        saveAs(QFileDialog::getSaveFileName(m_dialogParent, tr("Save Log as HTML"), QString(),
                                            tr("Html Files (*.html *.htm)")),
               true);
    });
    connect(m_widgets.filterSetup, &QPushButton::clicked, this,
            [this] { Logging::loggerInstance()->configureFilters(m_dialogParent); });
    Logging::loggerInstance()->addTransport(this);
}

LogPane::~LogPane()
{
    // The process-wide logger outlives the pane.
    Logging::loggerInstance()->removeTransport(this);
}

void LogPane::setUpFont()
{
    // The log in a fixed-width font, so its columns line up, no smaller than the rest of the window's text.
    const qreal systemFixedSize = QFontDatabase::systemFont(QFontDatabase::FixedFont).pointSizeF();
    const QFont font = fixedWidthFont(std::max(systemFixedSize, QApplication::font().pointSizeF()));
    m_widgets.view->setFont(font);
}

QColor LogPane::warningColour() const
{
    return m_widgets.view->levelColour(Logging::LevelWarning);
}

void LogPane::holdMessages(bool held)
{
    if (!held)
        m_model->flush();
    m_model->holdBatches(held);
}

void LogPane::appendTime(const QString& time)
{
    if (m_widgets.pause->isChecked())
        return;
    m_time = time;
}

void LogPane::appendLevelAndFacility(Logging::LogLevelE level, const QString& levelAndFacility)
{
    if (m_widgets.pause->isChecked())
        return;
    m_level = level;
    m_levelAndFacility = levelAndFacility;
}

void LogPane::appendMessage(const QString& message)
{
    if (m_widgets.pause->isChecked())
        return;
    m_model->append(m_level, m_time, m_levelAndFacility, message);

    if (!m_widgets.saveHtml->isEnabled()) {
        m_widgets.saveHtml->setEnabled(true);
        m_widgets.save->setEnabled(true);
        m_widgets.clear->setEnabled(true);
        m_widgets.pause->setEnabled(true);
    }
}

int LogPane::messageCount() const
{
    return m_model->messageCount();
}

QString LogPane::text() const
{
    return m_model->toPlainText();
}

bool LogPane::saveFile(const QString& fileName, bool asHtml) const
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    // What waits for the view's next batch is saved too: the file is the log as it is now.
    m_model->flush();
    const QByteArray content = asHtml ? m_widgets.view->toHtml().toUtf8() : m_model->toPlainText().toUtf8();
    const bool written = file.write(content) == content.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

void LogPane::saveAs(const QString& fileName, bool asHtml)
{
    // Cancelled: nothing to write.
    if (fileName.isEmpty())
        return;
    if (!saveFile(fileName, asHtml))
        Logging::Log(FAC_MAIN, Logging::LevelError, QStringLiteral("Could not save the event log to %1").arg(fileName));
}

void LogPane::onPauseToggled(bool checked)
{
    m_widgets.pause->setText(checked ? tr("Resume") : tr("Pause"));
}

void LogPane::onClearClicked()
{
    m_model->clear();
    m_widgets.saveHtml->setEnabled(false);
    m_widgets.save->setEnabled(false);
    m_widgets.clear->setEnabled(false);
    // A paused log keeps its button: with it disabled nothing could ever resume the log.
    m_widgets.pause->setEnabled(m_widgets.pause->isChecked());
}
