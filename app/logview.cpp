// The event log's view: the painting of its three coloured runs, copying, following the end, HTML export.
#include "logview.h"

#include "logging/logger.h"
#include "logging/logmodel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Text colours of the level-and-facility run, indexed by Logging::LogLevelE. The warning's entry is the one
// for a dark background; levelColour() picks a darker orange on a light one.
const std::array<QColor, 4> logLevelColors = {QColor(Qt::red), QColor(QStringLiteral("orange")),
                                              QColor(Qt::blue), QColor(Qt::darkGreen)};
// Orange as dark as it needs to be to read on white (5.1:1).
const QColor darkOrange(0xa6, 0x5c, 0x00);
constexpr double readableContrast = 4.5;
const QColor timeColour(Qt::darkGray);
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

class LogLineDelegate : public QStyledItemDelegate
{
public:
    explicit LogLineDelegate(LogView* view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // The item's panel (the selection and focus) without its text: the runs are drawn here.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);

        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        const QColor selectedText = option.palette.color(group, QPalette::HighlightedText);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect area = option.rect.adjusted(margin, 0, -margin, 0);

        QFont normal = option.font;
        normal.setWeight(QFont::Normal);
        QFont bold = option.font;
        bold.setWeight(QFont::Bold);

        painter->save();
        int x = area.left();
        for (const LogRun& run : m_view->runsOf(index.row())) {
            const int room = area.right() + 1 - x;
            if (room <= 0)
                break;
            const QFont& font = run.bold ? bold : normal;
            const QFontMetrics metrics(font);
            QString text = oneLine(run.text);
            const int width = metrics.horizontalAdvance(text);
            if (width > room)
                text = metrics.elidedText(text, Qt::ElideRight, room);
            painter->setFont(font);
            painter->setPen(selected ? selectedText : run.colour);
            painter->drawText(QRect(x, area.top(), room, area.height()),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            x += width;
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // One line of the view's font, bold or not; the width is the view's (no sideways scrolling).
        QFont bold = option.font;
        bold.setWeight(QFont::Bold);
        const int height = std::max(QFontMetrics(option.font).height(), QFontMetrics(bold).height());
        return QSize(1, height + 2);
    }

private:
    LogView* m_view;
};

} // namespace

LogView::LogView(QWidget* parent)
    : QListView(parent)
{
    setItemDelegate(new LogLineDelegate(this));
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrap(false);

    auto* copy = new QAction(tr("&Copy"), this);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &LogView::copySelection);
    auto* selectAll = new QAction(tr("Select All"), this);
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setShortcutContext(Qt::WidgetShortcut);
    connect(selectAll, &QAction::triggered, this, &QAbstractItemView::selectAll);
    addAction(copy);
    addAction(selectAll);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void LogView::setLogModel(Logging::LogModel* model)
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    setModel(model);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
        rememberPlace();
        m_droppedAbove += last - first + 1;
    });
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        if (m_droppedAbove == 0)
            rememberPlace();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_followsEnd = true;
        m_droppedAbove = 0;
    });
    connect(model, &Logging::LogModel::batchShown, this, &LogView::keepPlace);
}

void LogView::rememberPlace()
{
    const QScrollBar* bar = verticalScrollBar();
    m_followsEnd = bar->value() >= bar->maximum();
    m_topRow = bar->value();
}

void LogView::keepPlace()
{
    // The scroll bar counts rows (one step per item); its range is right only once the rows are laid out.
    const int dropped = m_droppedAbove;
    m_droppedAbove = 0;
    if (m_followsEnd) {
        scrollToBottom();
        return;
    }
    if (dropped > 0) {
        executeDelayedItemsLayout();
        verticalScrollBar()->setValue(std::max(0, m_topRow - dropped));
    }
}

QColor LogView::levelColour(int level) const
{
    if (level == Logging::LevelWarning) {
        const QColor background = palette().color(QPalette::Base);
        return contrast(darkOrange, background) >= readableContrast ? darkOrange
                                                                    : logLevelColors.at(Logging::LevelWarning);
    }
    const auto index = static_cast<std::size_t>(level);
    return index < logLevelColors.size() ? logLevelColors.at(index) : logLevelColors.at(Logging::LevelInfo);
}

QVector<LogRun> LogView::runsOf(int row) const
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return {};
    const QModelIndex index = m_model->index(row);
    const int level = index.data(Logging::LogModel::LevelRole).toInt();
    return {
        {index.data(Logging::LogModel::TimeRole).toString(), timeColour, false},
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
    if (!m_model || !selectionModel())
        return QString();
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex& index : rows)
        text += m_model->lineAt(index.row()) + QLatin1Char('\n');
    return text;
}

void LogView::keyPressEvent(QKeyEvent* event)
{
    // The list's own copy takes the current row only.
    if (event == QKeySequence::Copy) {
        copySelection();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void LogView::copySelection() const
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}
