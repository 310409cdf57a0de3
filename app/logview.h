// The event log's view: one painted line per message in three coloured runs; rows can be selected and copied.
#pragma once

#include <QColor>
#include <QListView>
#include <QString>
#include <QVector>

namespace Logging {
class LogModel;
}

// One run of a shown line: its text, colour and whether it is bold.
struct LogRun {
    QString text;
    QColor colour;
    bool bold = false;
};

// Paints the rows of a Logging::LogModel itself: a rich-text document of the whole log cost a layout per
// message and far more memory than the messages. Every row is one line high, so the view lays out 20,000
// rows as cheaply as twenty; a line feed inside a message is drawn as a mark and kept in what is copied or
// saved, and a line too long for the view ends in an ellipsis (the tooltip shows all of it).
class LogView : public QListView
{
    Q_OBJECT
public:
    explicit LogView(QWidget* parent = nullptr);

    void setLogModel(Logging::LogModel* model);
    Logging::LogModel* logModel() const { return m_model; }

    // The runs of a row as they are drawn and saved as HTML.
    QVector<LogRun> runsOf(int row) const;
    // The colour of a level's run; warnings get a darker orange where the plain one does not read.
    QColor levelColour(int level) const;
    // Every row as an HTML page that names its encoding, each run in its colour and weight.
    QString toHtml() const;
    // The selected rows as text, one line each, oldest first.
    QString selectedText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void copySelection() const;
    void rememberPlace();
    void keepPlace();

    Logging::LogModel* m_model = nullptr;
    // Where the view was when a batch came: at the end it follows the log, elsewhere it stays on the rows
    // it showed while the oldest ones are dropped above them.
    bool m_followsEnd = true;
    int m_topRow = 0;
    int m_droppedAbove = 0;
};
