// The character cells of a Commodore screen, the lines that scrolled off its top, and its cursor.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <deque>
#include <string>

class ScreenGrid
{
public:
    // A cell's code is a PETSCII code (0-255, as the machine has it in memory) or a character the machine has no
    // code for (typed on the PC's keyboard), by its Unicode code point; from hostCharacterBase on it stands for
    // such a character below 256 (hostCharacterBase + Ä), whose number is also a PETSCII code's. The text of a
    // line gives each code as the character of that number.
    static constexpr char32_t hostCharacterBase = 0x110000;

    // Four bytes, not eight: a screen and its history hold some 40,000 cells.
    struct Cell
    {
        Cell(char32_t code = U' ', bool reversed = false)
            : code(code)
            , reversed(reversed)
        {
        }
        char32_t code : 21; // every Unicode code point, and the host characters above them
        bool reversed : 1;
        bool operator==(const Cell& other) const { return code == other.code && reversed == other.reversed; }
    };

    static_assert(sizeof(Cell) == 4, "a cell packs into four bytes");

    // Lines kept above the screen for scrolling back.
    static constexpr int historyLimit = 1000;

    explicit ScreenGrid(int columns = 40, int rows = 25);

    // A new size empties the screen and its history.
    void setSize(int columns, int rows);
    int columns() const { return m_columns; }
    int rows() const { return m_rows; }

    // Lines are counted from the oldest kept one: 0 to historyLines() - 1 lie above the screen, the screen's
    // rows follow. Rows are counted from the top of the screen.
    int historyLines() const { return static_cast<int>(m_lines.size()) - m_rows; }
    int totalLines() const { return static_cast<int>(m_lines.size()); }
    const Cell& cellAt(int line, int column) const;
    const Cell& screenCell(int row, int column) const { return cellAt(historyLines() + row, column); }
    // A row that holds the continuation of the row above (text that ran past the last column).
    bool isContinued(int row) const;
    // The text of a screen row or kept line without its trailing blanks.
    QString rowText(int row) const { return lineText(historyLines() + row); }
    QString lineText(int line) const;
    QStringList screenRows() const;
    // Everything kept, history included: one entry per logical line (continued rows joined), up to the last
    // line that holds text or the cursor.
    QStringList logicalLines() const;

    int cursorRow() const { return m_row; }
    int cursorColumn() const { return m_column; }
    void setCursor(int row, int column);

    // Screen output: characters at the cursor, moving right; past the last column the text goes on in the row
    // below, which then continues the line; below the last row the screen scrolls up. The wrap waits for the
    // next character, so a line that fills a row exactly and ends there leaves no empty row behind it.
    void print(const QString& text, bool reversed = false);
    void print(const std::u32string& codes, bool reversed = false);
    // RETURN: to the start of the row after the cursor's logical line, scrolling below the last row.
    void newLine();
    // Blanks the cursor's logical line and puts the cursor at its start.
    void clearLogicalLine();
    // Blank rows and the cursor at home; the history stays (clearAll drops it too).
    void clearScreen();
    void clearAll();

    // The screen editor.
    void type(char32_t code);
    QString logicalLineText() const;
    void cursorUp();
    void cursorDown();
    void cursorLeft();
    void cursorRight();
    // DEL: the character left of the cursor goes, the rest of the logical line moves left.
    void deleteLeft();
    // INST: a blank at the cursor, the rest of the logical line moves right (what runs off its end is lost).
    void insertBlank();

    // Changes with every change of a cell, the history or the cursor, so a view can tell it has to redraw.
    quint64 revision() const { return m_revision; }
    // How often the screen scrolled up since it was made.
    quint64 scrollCount() const { return m_scrollCount; }

private:
    struct Line
    {
        // A cell per column on the screen; in the history, the cells up to the last one that shows.
        QVector<Cell> cells;
        bool continued = false;
    };

    Line blankLine() const;
    Line& screenLine(int row) { return m_lines[static_cast<size_t>(historyLines() + row)]; }
    const Line& screenLine(int row) const { return m_lines[static_cast<size_t>(historyLines() + row)]; }
    int logicalStart(int row) const;
    int logicalEnd(int row) const;
    void scrollUp();
    // One cell at the cursor, the cursor on to the next.
    void put(char32_t code, bool reversed);
    // Moves the cursor one row down, scrolling below the last row.
    void lineFeed();
    void resolveWrap();

    int m_columns;
    int m_rows;
    std::deque<Line> m_lines;
    mutable Line m_blank;
    int m_row = 0;
    int m_column = 0;
    bool m_wrapPending = false;
    quint64 m_revision = 0;
    quint64 m_scrollCount = 0;
};
