// The CBM screen's cells: printing with wrap and scroll, logical lines that span rows, and the screen editor's
// cursor keys, DEL and INST, as a Commodore screen editor does them.
#include "screengrid.h"

#include <algorithm>

namespace {
const ScreenGrid::Cell blankCell;
}

ScreenGrid::ScreenGrid(int columns, int rows)
    : m_columns(std::max(1, columns))
    , m_rows(std::max(1, rows))
{
    clearAll();
}

void ScreenGrid::setSize(int columns, int rows)
{
    m_columns = std::max(1, columns);
    m_rows = std::max(1, rows);
    clearAll();
}

ScreenGrid::Line ScreenGrid::blankLine() const
{
    // Blank lines share their cells until one is written: a load's text scrolls and blanks lines by the
    // dozen, and most of them are never written.
    if (m_blank.cells.size() != m_columns) {
        m_blank.cells.clear();
        m_blank.cells.fill(blankCell, m_columns);
    }
    return m_blank;
}

const ScreenGrid::Cell& ScreenGrid::cellAt(int line, int column) const
{
    if (line < 0 || line >= totalLines() || column < 0 || column >= m_columns)
        return blankCell;
    // A kept line holds its cells up to its last one that shows.
    const QVector<Cell>& cells = m_lines[static_cast<size_t>(line)].cells;
    return column < cells.size() ? cells.at(column) : blankCell;
}

bool ScreenGrid::isContinued(int row) const
{
    return row > 0 && row < m_rows && screenLine(row).continued;
}

QString ScreenGrid::lineText(int line) const
{
    if (line < 0 || line >= totalLines())
        return QString();
    QString text;
    for (const Cell& cell : m_lines[static_cast<size_t>(line)].cells) {
        const char32_t code = cell.code >= hostCharacterBase ? cell.code - hostCharacterBase : cell.code;
        text += QString::fromUcs4(&code, 1);
    }
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

QStringList ScreenGrid::screenRows() const
{
    QStringList rows;
    for (int row = 0; row < m_rows; ++row)
        rows << rowText(row);
    return rows;
}

QStringList ScreenGrid::logicalLines() const
{
    int last = historyLines() + m_row;
    for (int line = totalLines() - 1; line > last; --line) {
        if (!lineText(line).isEmpty()) {
            last = line;
            break;
        }
    }
    QStringList lines;
    for (int line = 0; line <= last; ++line) {
        const QString text = lineText(line);
        if (line > 0 && m_lines[static_cast<size_t>(line)].continued && !lines.isEmpty())
            lines.last() = lines.last().leftJustified(m_columns, QLatin1Char(' ')) + text;
        else
            lines << text;
    }
    return lines;
}

void ScreenGrid::setCursor(int row, int column)
{
    m_row = std::clamp(row, 0, m_rows - 1);
    m_column = std::clamp(column, 0, m_columns - 1);
    m_wrapPending = false;
    ++m_revision;
}

void ScreenGrid::scrollUp()
{
    // The top row goes into the history, where nothing writes it again: it keeps the cells up to its last
    // one that shows (a reversed blank shows), most lines a few words, none a blank line.
    QVector<Cell>& leaving = screenLine(0).cells;
    int shown = leaving.size();
    while (shown > 0 && leaving.at(shown - 1) == blankCell)
        --shown;
    if (shown < leaving.size())
        leaving = QVector<Cell>(leaving.cbegin(), leaving.cbegin() + shown);
    m_lines.push_back(blankLine());
    ++m_scrollCount;
    // Bounded: the oldest kept line goes once the history is full.
    while (historyLines() > historyLimit)
        m_lines.pop_front();
    ++m_revision;
}

void ScreenGrid::lineFeed()
{
    if (m_row + 1 < m_rows)
        ++m_row;
    else
        scrollUp();
}

void ScreenGrid::resolveWrap()
{
    if (!m_wrapPending)
        return;
    m_wrapPending = false;
    lineFeed();
    m_column = 0;
    screenLine(m_row).continued = true;
}

void ScreenGrid::put(char32_t code, bool reversed)
{
    resolveWrap();
    Cell& cell = screenLine(m_row).cells[m_column];
    cell.code = code;
    cell.reversed = reversed;
    if (m_column + 1 < m_columns)
        ++m_column;
    else
        m_wrapPending = true;
}

void ScreenGrid::print(const QString& text, bool reversed)
{
    // In the first plane a character is one QChar; only text beyond it goes through UCS-4.
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); })) {
        for (const QChar c : text)
            put(c.unicode(), reversed);
    } else {
        for (const uint code : text.toUcs4())
            put(code, reversed);
    }
    ++m_revision;
}

void ScreenGrid::print(const std::u32string& codes, bool reversed)
{
    for (const char32_t code : codes)
        put(code, reversed);
    ++m_revision;
}

int ScreenGrid::logicalStart(int row) const
{
    while (row > 0 && screenLine(row).continued)
        --row;
    return row;
}

int ScreenGrid::logicalEnd(int row) const
{
    while (row + 1 < m_rows && screenLine(row + 1).continued)
        ++row;
    return row;
}

void ScreenGrid::newLine()
{
    m_wrapPending = false;
    const int end = logicalEnd(m_row);
    m_row = end;
    lineFeed();
    m_column = 0;
    // The row below starts a line of its own, whatever it continued before.
    screenLine(m_row).continued = false;
    ++m_revision;
}

void ScreenGrid::clearLogicalLine()
{
    const int start = logicalStart(m_row);
    const int end = logicalEnd(m_row);
    for (int row = start; row <= end; ++row) {
        screenLine(row) = blankLine();
    }
    m_row = start;
    m_column = 0;
    m_wrapPending = false;
    ++m_revision;
}

void ScreenGrid::clearScreen()
{
    for (int row = 0; row < m_rows; ++row)
        screenLine(row) = blankLine();
    m_row = 0;
    m_column = 0;
    m_wrapPending = false;
    ++m_revision;
}

void ScreenGrid::clearAll()
{
    m_lines.clear();
    for (int row = 0; row < m_rows; ++row)
        m_lines.push_back(blankLine());
    m_row = 0;
    m_column = 0;
    m_wrapPending = false;
    ++m_revision;
}

void ScreenGrid::type(char32_t code)
{
    put(code, false);
    // The machine's editor moves on to the next row at once, so the cursor shows where the next key goes.
    resolveWrap();
    ++m_revision;
}

QString ScreenGrid::logicalLineText() const
{
    const int start = logicalStart(m_row);
    const int end = logicalEnd(m_row);
    QString text;
    for (int row = start; row <= end; ++row)
        text += row < end ? rowText(row).leftJustified(m_columns, QLatin1Char(' ')) : rowText(row);
    return text;
}

void ScreenGrid::cursorUp()
{
    m_wrapPending = false;
    if (m_row > 0)
        --m_row;
    ++m_revision;
}

void ScreenGrid::cursorDown()
{
    m_wrapPending = false;
    lineFeed();
    ++m_revision;
}

void ScreenGrid::cursorLeft()
{
    m_wrapPending = false;
    if (m_column > 0) {
        --m_column;
    } else if (m_row > 0) {
        --m_row;
        m_column = m_columns - 1;
    }
    ++m_revision;
}

void ScreenGrid::cursorRight()
{
    m_wrapPending = false;
    if (m_column + 1 < m_columns) {
        ++m_column;
    } else {
        lineFeed();
        m_column = 0;
    }
    ++m_revision;
}

void ScreenGrid::deleteLeft()
{
    m_wrapPending = false;
    const int start = logicalStart(m_row);
    const int end = logicalEnd(m_row);
    int position = (m_row - start) * m_columns + m_column;
    if (position == 0)
        return;
    const int length = (end - start + 1) * m_columns;
    const auto cellOf = [this, start](int at) -> Cell& {
        return screenLine(start + at / m_columns).cells[at % m_columns];
    };
    for (int at = position; at < length; ++at)
        cellOf(at - 1) = cellOf(at);
    cellOf(length - 1) = blankCell;
    --position;
    m_row = start + position / m_columns;
    m_column = position % m_columns;
    ++m_revision;
}

void ScreenGrid::insertBlank()
{
    m_wrapPending = false;
    const int start = logicalStart(m_row);
    const int end = logicalEnd(m_row);
    const int position = (m_row - start) * m_columns + m_column;
    const int length = (end - start + 1) * m_columns;
    const auto cellOf = [this, start](int at) -> Cell& {
        return screenLine(start + at / m_columns).cells[at % m_columns];
    };
    for (int at = length - 1; at > position; --at)
        cellOf(at) = cellOf(at - 1);
    cellOf(position) = blankCell;
    ++m_revision;
}
