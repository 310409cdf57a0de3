// The event log's view: one painted line per message in three coloured runs; rows can be selected and copied.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QStaticText>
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

// Paints the rows of a Logging::LogModel itself. Every row is one line high, so where a row is follows from
// its number: a batch of new rows costs the same in a log of 20,000 as in one of twenty, where an item
// view lays all its rows out again (and a rich-text document cost a layout per message and far more
// memory). A line feed inside a message is drawn as a mark and kept in what is copied or saved; a line
// too long for the view ends in an ellipsis, and its tooltip shows all of it.
//
// At the end of the log the view follows new messages; scrolled back, it stays on the rows it shows while
// the oldest are dropped above them. A click selects a row, a drag or a shift-click a range of rows.
class LogView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit LogView(QWidget* parent = nullptr);

    void setLogModel(Logging::LogModel* model);
    Logging::LogModel* logModel() const { return m_model; }

    // The runs of a row as they are drawn and saved as HTML.
    QVector<LogRun> runsOf(int row) const;
    // The colours of a level's run and of the time; errors, warnings and the time get darker shades where
    // the plain ones do not read on the view's background.
    QColor levelColour(int level) const;
    QColor timeColour() const;
    // Every row as an HTML page that names its encoding, each run in its colour and weight.
    QString toHtml() const;

    // Rows in the viewport's coordinates; rowAt answers -1 below the last row.
    int rowHeight() const;
    int rowAt(int y) const;
    QRect rowRect(int row) const;
    int topRow() const;
    void scrollToRow(int row);

    // The selection is one range of rows; selectedText is its lines, oldest first, each ended by a line
    // feed.
    void selectRows(int first, int last);
    void selectAll();
    void clearSelection();
    QString selectedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QColor readable(const QColor& plain, const QColor& darker) const;
    int rowCount() const;
    bool isSelected(int row) const;
    void copySelection() const;
    void updateScrollRange();
    void rowsDropped(int count);
    void batchShown();

    // A run's text laid out once, with its width: a view that follows the log shows the same rows at every
    // batch, one place higher, and laying a text out costs far more than drawing it.
    struct LaidOutText {
        QStaticText text;
        int advance = 0;
        // The text cut to the room it had when it did not fit, and that room.
        QStaticText elided;
        int elidedRoom = -1;
    };
    // Forgets the texts of the weight first when it holds kept of them.
    LaidOutText& laidOut(const QString& text, bool bold, const QFontMetrics& metrics, int kept) const;

    Logging::LogModel* m_model = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_selectAll = nullptr;
    // The selection runs from the anchor (where it was begun) to the cursor; -1: none.
    int m_anchor = -1;
    int m_cursor = -1;
    int m_droppedAbove = 0;
    // The rows there were at the last batch; while a batch moves the view, scrolling paints nothing itself.
    int m_shownRows = 0;
    bool m_batchScrolling = false;
    // Laid out texts by weight (normal, bold), for the view's font; emptied when the font changes or when
    // they grow beyond two views of rows.
    mutable QHash<QString, LaidOutText> m_laidOut[2];
};
