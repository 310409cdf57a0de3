// The event log's view: rows painted in three coloured runs, selection and copying, following the end, HTML export.
#include "logview.h"

#include "logging/logger.h"
#include "logging/logmodel.h"
#include "quietscrollbar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Text colours of the level-and-facility run, indexed by Logging::LogLevelE. The error's and the warning's
// entries are the ones for a dark background; on a light one they read at under 4.5:1 (red 4.0:1 on white,
// orange 2.0:1), and levelColour() picks the darker shade below.
const std::array<QColor, 4> logLevelColors = {QColor(Qt::red), QColor(QStringLiteral("orange")),
                                              QColor(Qt::blue), QColor(Qt::darkGreen)};
// Red and orange as dark as they need to be to read on white (5.7:1 and 5.1:1).
const QColor darkRed(0xd0, 0x00, 0x00);
const QColor darkOrange(0xa6, 0x5c, 0x00);
// The time's grey, and a darker one for a light background (3.9:1 and 4.9:1 on white).
const QColor plainGrey(Qt::darkGray);
const QColor darkGrey(0x70, 0x70, 0x70);
constexpr double readableContrast = 4.5;
const QColor messageColour(Qt::darkBlue);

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

// A line feed (or carriage return) in a message would break the one-line row: it is drawn as a mark.
QString oneLine(QString text)
{
    for (QChar& c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QChar(0x21b5); // DOWNWARDS ARROW WITH CORNER LEFTWARDS
        else if (c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    return text;
}

QString htmlOfRun(const LogRun& run)
{
    QString text = run.text.toHtmlEscaped();
    text.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<span style=\"color:%1;%2\">%3</span>")
        .arg(run.colour.name(), run.bold ? QStringLiteral(" font-weight:700;") : QString(), text);
}

} // namespace

LogView::LogView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setVerticalScrollBar(new QuietScrollBar(Qt::Vertical, this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // The scroll bar's box paints its own background: otherwise every batch, which changes the bar's range,
    // repaints the widgets behind the bar too, up to the dock and its title bar.
    if (QWidget* box = verticalScrollBar()->parentWidget())
        box->setAutoFillBackground(true);

    m_copy = new QAction(tr("&Copy"), this);
    m_copy->setShortcut(QKeySequence::Copy);
    connect(m_copy, &QAction::triggered, this, &LogView::copySelection);
    m_selectAll = new QAction(tr("Select All"), this);
    m_selectAll->setShortcut(QKeySequence::SelectAll);
    connect(m_selectAll, &QAction::triggered, this, &LogView::selectAll);
}

void LogView::setLogModel(Logging::LogModel* model)
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    m_anchor = m_cursor = -1;
    m_droppedAbove = 0;
    m_shownRows = rowCount();
    if (model) {
        // Rows go only from the top, and come only at the end, in batches.
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { rowsDropped(last - first + 1); });
        connect(model, &Logging::LogModel::batchShown, this, &LogView::batchShown);
        connect(model, &QAbstractItemModel::modelReset, this, [this] {
            m_anchor = m_cursor = -1;
            m_droppedAbove = 0;
            m_shownRows = rowCount();
            updateScrollRange();
            viewport()->update();
        });
    }
    updateScrollRange();
    viewport()->update();
}

int LogView::rowCount() const
{
    return m_model ? m_model->rowCount() : 0;
}

int LogView::rowHeight() const
{
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    return std::max(fontMetrics().height(), QFontMetrics(bold).height()) + 2;
}

int LogView::topRow() const
{
    return verticalScrollBar()->value();
}

int LogView::rowAt(int y) const
{
    if (y < 0)
        return -1;
    const int row = topRow() + y / rowHeight();
    return row < rowCount() ? row : -1;
}

QRect LogView::rowRect(int row) const
{
    const int height = rowHeight();
    return QRect(0, (row - topRow()) * height, viewport()->width(), height);
}

void LogView::scrollToRow(int row)
{
    verticalScrollBar()->setValue(row);
}

void LogView::updateScrollRange()
{
    const int visible = std::max(1, viewport()->height() / rowHeight());
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(visible);
    bar->setSingleStep(1);
    bar->setRange(0, std::max(0, rowCount() - visible));
}

void LogView::rowsDropped(int count)
{
    m_droppedAbove += count;
    // The selection stays on its messages; what of it is gone is gone.
    if (m_anchor < 0)
        return;
    m_anchor -= count;
    m_cursor -= count;
    if (m_anchor < 0 && m_cursor < 0) {
        m_anchor = m_cursor = -1;
        return;
    }
    m_anchor = std::max(0, m_anchor);
    m_cursor = std::max(0, m_cursor);
}

void LogView::batchShown()
{
    // The scroll bar still has the range from before the batch: at its end, the view was at the log's end.
    QScrollBar* bar = verticalScrollBar();
    const bool followsEnd = bar->value() >= bar->maximum();
    // Where the rows shown before are now, counted as the rows are now.
    const int oldTop = bar->value() - m_droppedAbove;
    const int oldRows = m_shownRows - m_droppedAbove;
    m_droppedAbove = 0;
    m_shownRows = rowCount();
    updateScrollRange();
    m_batchScrolling = true;
    bar->setValue(followsEnd ? bar->maximum() : std::max(0, oldTop));
    m_batchScrolling = false;

    // Following the end, the rows shown before move up by the rows that came: their pixels are moved, and
    // only the new rows are painted. Anything else (a selection, a jump) is painted whole.
    const int height = rowHeight();
    const int shift = bar->value() - oldTop;
    const int visible = viewport()->height() / height;
    if (!followsEnd || m_anchor >= 0 || oldTop < 0 || oldRows < 0 || shift < 0 || shift >= visible) {
        viewport()->update();
        return;
    }
    if (shift > 0)
        viewport()->scroll(0, -shift * height);
    const int firstNew = (oldRows - bar->value()) * height;
    if (firstNew < viewport()->height())
        viewport()->update(QRect(0, std::max(0, firstNew), viewport()->width(), viewport()->height()));
}

void LogView::scrollContentsBy(int, int)
{
    // A batch moves what it needs itself.
    if (!m_batchScrolling)
        viewport()->update();
}

void LogView::resizeEvent(QResizeEvent* event)
{
    QScrollBar* bar = verticalScrollBar();
    const bool followsEnd = bar->value() >= bar->maximum();
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    if (followsEnd)
        bar->setValue(bar->maximum());
}

void LogView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_laidOut[0].clear();
        m_laidOut[1].clear();
        updateScrollRange();
        viewport()->update();
    }
}

void LogView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const int height = rowHeight();
    // Only the rows the region touches; a region below the last row touches none.
    const int first = topRow() + std::max(0, event->rect().top()) / height;
    const int last = std::min(rowCount() - 1, topRow() + event->rect().bottom() / height);

    QFont normal = font();
    normal.setWeight(QFont::Normal);
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    const QFontMetrics normalMetrics(normal);
    const QFontMetrics boldMetrics(bold);
    const QPalette::ColorGroup group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    const QColor highlight = palette().color(group, QPalette::Highlight);
    const QColor highlightedText = palette().color(group, QPalette::HighlightedText);
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // Room for the texts of two views of rows, of a weight each (a row has at most two runs of one weight):
    // a following view shows its rows again one place higher, while each new row's texts soon scroll away.
    constexpr int fewestKept = 64;
    const int kept = std::max(fewestKept, 4 * (viewport()->height() / height + 1));

    for (int row = first; row <= last; ++row) {
        const QRect rect = rowRect(row);
        const bool selected = isSelected(row);
        if (selected)
            painter.fillRect(rect, highlight);
        int x = rect.left() + margin;
        const int right = rect.right() - margin;
        for (const LogRun& run : runsOf(row)) {
            const int room = right + 1 - x;
            if (room <= 0)
                break;
            const QFontMetrics& metrics = run.bold ? boldMetrics : normalMetrics;
            const QString text = oneLine(run.text);
            LaidOutText& laid = laidOut(text, run.bold, metrics, kept);
            const int width = laid.advance;
            if (width > room && laid.elidedRoom != room) {
                laid.elided = QStaticText(metrics.elidedText(text, Qt::ElideRight, room));
                laid.elided.setTextFormat(Qt::PlainText);
                laid.elidedRoom = room;
            }
            painter.setFont(run.bold ? bold : normal);
            painter.setPen(selected ? highlightedText : run.colour);
            // Centred in the row as a single line of text is.
            const qreal top = rect.top() + (rect.height() - metrics.height()) / 2.0;
            painter.drawStaticText(QPointF(x, top), width > room ? laid.elided : laid.text);
            x += width;
        }
    }
}

LogView::LaidOutText& LogView::laidOut(const QString& text, bool bold, const QFontMetrics& metrics, int kept) const
{
    QHash<QString, LaidOutText>& known = m_laidOut[bold ? 1 : 0];
    auto found = known.find(text);
    if (found != known.end())
        return *found;
    if (known.size() >= kept)
        known.clear();
    LaidOutText laid;
    laid.text = QStaticText(text);
    laid.text.setTextFormat(Qt::PlainText);
    laid.advance = metrics.horizontalAdvance(text);
    return *known.insert(text, laid);
}

bool LogView::isSelected(int row) const
{
    return m_anchor >= 0 && row >= std::min(m_anchor, m_cursor) && row <= std::max(m_anchor, m_cursor);
}

void LogView::selectRows(int first, int last)
{
    const int rows = rowCount();
    if (rows == 0 || first > last || last < 0 || first >= rows) {
        clearSelection();
        return;
    }
    m_anchor = std::max(0, first);
    m_cursor = std::min(rows - 1, last);
    viewport()->update();
}

void LogView::selectAll()
{
    selectRows(0, rowCount() - 1);
}

void LogView::clearSelection()
{
    m_anchor = m_cursor = -1;
    viewport()->update();
}

void LogView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const int row = rowAt(event->pos().y());
    if (row < 0)
        clearSelection();
    else if ((event->modifiers() & Qt::ShiftModifier) && m_anchor >= 0)
        m_cursor = row;
    else
        m_anchor = m_cursor = row;
    viewport()->update();
}

void LogView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    // Dragged past an edge, the view scrolls a row at a time.
    const int y = event->pos().y();
    if (y < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (y >= viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const int clamped = std::clamp(y, 0, std::max(0, viewport()->height() - 1));
    int row = rowAt(clamped);
    if (row < 0)
        row = rowCount() - 1;
    m_cursor = row;
    viewport()->update();
}

void LogView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        copySelection();
        event->accept();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        event->accept();
        return;
    }
    // To the top or the end of the log (where the view follows it again), with or without Ctrl.
    if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(event->key() == Qt::Key_Home ? bar->minimum() : bar->maximum());
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void LogView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    m_copy->setEnabled(m_anchor >= 0);
    m_selectAll->setEnabled(rowCount() > 0);
    menu.addAction(m_copy);
    menu.addAction(m_selectAll);
    menu.exec(event->globalPos());
}

bool LogView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && m_model) {
        // The whole line, where the row cuts it short or holds a line feed.
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAt(help->pos().y());
        const QString line = row >= 0 ? m_model->lineAt(row) : QString();
        QFont bold = font();
        bold.setWeight(QFont::Bold);
        const bool cut = !line.isEmpty()
                         && (line.contains(QLatin1Char('\n'))
                             || QFontMetrics(bold).horizontalAdvance(line) > viewport()->width());
        if (cut)
            QToolTip::showText(help->globalPos(), line, viewport(), rowRect(row));
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

QColor LogView::readable(const QColor& plain, const QColor& darker) const
{
    return contrast(darker, palette().color(QPalette::Base)) >= readableContrast ? darker : plain;
}

QColor LogView::levelColour(int level) const
{
    if (level == Logging::LevelError)
        return readable(logLevelColors.at(Logging::LevelError), darkRed);
    if (level == Logging::LevelWarning)
        return readable(logLevelColors.at(Logging::LevelWarning), darkOrange);
    const auto index = static_cast<std::size_t>(level);
    return index < logLevelColors.size() ? logLevelColors.at(index) : logLevelColors.at(Logging::LevelInfo);
}

QColor LogView::timeColour() const
{
    return readable(plainGrey, darkGrey);
}

QVector<LogRun> LogView::runsOf(int row) const
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return {};
    const QModelIndex index = m_model->index(row);
    const int level = index.data(Logging::LogModel::LevelRole).toInt();
    return {
        {index.data(Logging::LogModel::TimeRole).toString(), timeColour(), false},
        {index.data(Logging::LogModel::LevelAndFacilityRole).toString(), levelColour(level), true},
        {index.data(Logging::LogModel::MessageRole).toString(), messageColour, false},
    };
}

QString LogView::toHtml() const
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n</head>\n"
                                  "<body style=\"font-family:'%1',monospace;\">")
                       .arg(font().family().toHtmlEscaped());
    const int rows = m_model ? m_model->rowCount() : 0;
    for (int row = 0; row < rows; ++row) {
        // Line breaks between the paragraphs, never after the last (nor after the body): a reader shows it
        // as a space at the end of the last message.
        html += QLatin1String("\n<p style=\"margin:0; white-space:pre-wrap;\">");
        for (const LogRun& run : runsOf(row))
            html += htmlOfRun(run);
        html += QLatin1String("</p>");
    }
    html += QLatin1String("</body></html>");
    return html;
}

QString LogView::selectedText() const
{
    if (!m_model || m_anchor < 0)
        return QString();
    QString text;
    const int last = std::min(rowCount() - 1, std::max(m_anchor, m_cursor));
    for (int row = std::min(m_anchor, m_cursor); row <= last; ++row)
        text += m_model->lineAt(row) + QLatin1Char('\n');
    return text;
}

void LogView::copySelection() const
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}
