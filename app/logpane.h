// The event log pane: the logger's messages into the log view, and the buttons beside it.
#pragma once

#include "logging/logger.h"

#include <QObject>
#include <QString>

class LogView;
class QColor;
class QPushButton;
class QWidget;

namespace Logging {
class LogModel;
}

class LogPane : public QObject, public Logging::ILogTransport
{
    Q_OBJECT
public:
    // The widgets the pane fills and answers; they belong to the window that lays them out.
    struct Widgets {
        LogView* view = nullptr;
        QPushButton* pause = nullptr;
        QPushButton* clear = nullptr;
        QPushButton* filterSetup = nullptr;
        QPushButton* save = nullptr;
        QPushButton* saveHtml = nullptr;
    };

    // Listens to the logger from now until the pane goes; dialogs open over dialogParent, which outlives it.
    LogPane(const Widgets& widgets, QWidget* dialogParent);
    ~LogPane() override;

    // The log keeps the newest MAX_LOG_MESSAGES messages; saveFile writes what it holds, as plain text or as
    // HTML, and answers whether the whole log reached the file. text() is what the text file would hold,
    // messages that wait for the view's next batch included.
    static constexpr int MAX_LOG_MESSAGES = 20000;
    int messageCount() const;
    QString text() const;
    bool saveFile(const QString& fileName, bool asHtml) const;
    // The colour of warning lines: readable on the log's background.
    QColor warningColour() const;

    // Held, new messages wait to be painted together with the views of a transfer; let go, what waits is
    // shown at once.
    void holdMessages(bool held);

    // Logging::ILogTransport: the logger delivers a message in three calls; the model takes it whole, with
    // the third.
    void appendTime(const QString& time) override;
    void appendLevelAndFacility(Logging::LogLevelE level, const QString& levelAndFacility) override;
    void appendMessage(const QString& message) override;

private:
    void setUpFont();
    void onPauseToggled(bool checked);
    void onClearClicked();
    void saveAs(const QString& fileName, bool asHtml);

    Widgets m_widgets;
    QWidget* m_dialogParent;
    Logging::LogModel* m_model;
    // The first two runs of the message being delivered.
    QString m_time;
    QString m_levelAndFacility;
    Logging::LogLevelE m_level = Logging::LevelInfo;
};
