// The CBM screen: a Commodore character screen drawn from the project's 8 x 8 glyphs at a whole-number scale,
// with its border, a blinking block cursor, a scroll-back and the machine's screen editor.
#pragma once

#include "petscii.h"
#include "screengrid.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QColor>
#include <QImage>

class CbmScreen : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // A machine's text screen: columns and rows, and the shape of one glyph pixel at scale 1 in device pixels
    // (the VIC-20's pixels are twice as wide as tall, the C128's 80-column ones twice as tall as wide).
    struct Format
    {
        int columns;
        int rows;
        int pixelWidth;
        int pixelHeight;
        bool operator==(const Format& other) const
        {
            return columns == other.columns && rows == other.rows && pixelWidth == other.pixelWidth
                   && pixelHeight == other.pixelHeight;
        }
        // The screen in device pixels at a scale; scale 0 is the machine's own resolution, one device pixel
        // per glyph pixel, whatever their shape.
        QSize size(int scale) const;
    };
    static constexpr Format format40 = {40, 25, 1, 1};
    static constexpr Format formatVic20 = {22, 23, 2, 1};
    static constexpr Format format80 = {80, 25, 1, 2};

    // The up-arrow and left-arrow glyphs, shown for the keys ^ and _.
    static constexpr char16_t upArrowGlyph = 0xE01E;
    static constexpr char16_t leftArrowGlyph = 0xE01F;
    // The cursor's blink, as a C64 blinks it: about three times a second.
    static constexpr int blinkIntervalMs = 330;

    explicit CbmScreen(QWidget* parent = nullptr);
    ~CbmScreen() override;

    // A new format empties the screen and its history.
    void setFormat(const Format& format);
    const Format& format() const { return m_format; }
    void setColours(const QColor& background, const QColor& text, const QColor& border);
    QColor backgroundColour() const { return m_background; }
    QColor textColour() const { return m_text; }
    QColor borderColour() const { return m_border; }
    // The border kept around the screen where there is room for it, in pixels.
    void setBorderWidth(int width);
    int borderWidth() const { return m_borderWidth; }
    void setCursorShown(bool shown);
    bool isCursorShown() const { return m_cursorShown; }
    // Held, the screen takes its changes but is not painted; let go, it is painted once if anything changed.
    // A board's burst of loads changes the screen with every load, and the next request waits for a paint.
    void setPaintingHeld(bool held);
    bool isPaintingHeld() const { return m_paintingHeld; }

    // The largest whole-number scale at which the screen and a border of the given width fit into the area
    // (all in device pixels); the border gives way first and takes at most an eighth of the screen's height.
    // Where even scale 1 does not fit, a screen of oblong pixels (the 80 columns need 640 x 400) falls back
    // to 0, its own resolution with square pixels; others stay at 1.
    static int scaleFor(const QSize& area, const Format& format, int border);
    // The scale in force, and where the character area lies in the viewport (logical pixels).
    int scale() const;
    QRect screenRect() const;

    // Writing, as the machine prints: each character of the text up to U+00FF is a PETSCII code (the bytes a
    // listing or the board brings), ↑ ← and π are taken for theirs, and any other character is shown as it
    // is. Outside quotes the control codes switch reverse on and off, the character set and its lock; in
    // quotes they show reversed, as the machine shows them. A new line ends reverse and quotes. Each write
    // redraws once the event loop runs and brings the cursor's row into view.
    void print(const QString& text, bool reversed = false);
    void newLine();
    void clearLogicalLine();
    void clearScreen();
    void clearAll();
    void setCursor(int row, int column);
    const ScreenGrid& grid() const { return m_grid; }

    // The character set the cells are shown in; all of the screen changes at once, as on the machine. SHIFT with
    // the Commodore key (the PC's Ctrl, where emulators put it) switches it unless the lock code was printed.
    Petscii::CharacterSet characterSet() const { return m_characterSet; }
    void setCharacterSet(Petscii::CharacterSet set);
    bool isCharacterSetLocked() const { return m_characterSetLocked; }
    // What the machine does at power-on: the upper-case set, unlocked.
    void resetCharacterSet();

    // The first line in view (a line number of the grid, 0 the oldest kept one); scrollToLine puts a line at
    // the top of the view.
    int firstLineInView() const;
    void scrollToLine(int line);

    QSize minimumSizeHint() const override;
    // The least is the machine's own resolution in device pixels; a layout is asked for twice the resolution in the
    // window's pixels (the 80 columns once), with the border.
    QSize sizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    // RETURN on a line that holds text: its PETSCII codes as the characters of their numbers (the letters
    // unshifted are the capitals, ↑ and ← are ^ and _), a character typed that the machine has no code for as
    // itself in capitals, or '?' beyond Latin-1.
    void commandIssued(const QString& command);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void typeText(const QString& text);
    void issueLine();
    // After a change of the grid: the scroll bar's range, the view on the cursor, a repaint later.
    void changed();
    // The scroll bar's range and page to the grid's history and rows, the view on the newest line.
    void followGrid();
    // Asks for a paint of the viewport, or notes it for when painting is let go.
    void repaintLater();
    void render();
    void updateGeometryHints();

    // A typed character as the cell code the machine's key would give.
    char32_t typedCode(uint character) const;
    void switchCharacterSet();

    ScreenGrid m_grid;
    Petscii::CharacterSet m_characterSet = Petscii::CharacterSet::UpperGraphics;
    bool m_characterSetLocked = false;
    // The printing state of the logical line being printed: reverse switched on by its code, inside quotes.
    bool m_reverseOn = false;
    bool m_quoteMode = false;
    Format m_format;
    QColor m_background;
    QColor m_text;
    QColor m_border;
    int m_borderWidth = 0;
    bool m_cursorShown = true;
    bool m_blinkOn = true;
    QBasicTimer m_blink;
    // The cells in view at one pixel per glyph pixel; scaled up without smoothing when drawn.
    QImage m_image;
    quint64 m_renderedRevision = ~quint64(0);
    int m_renderedTop = -1;
    bool m_renderedBlink = false;
    bool m_dirty = true;
    bool m_paintingHeld = false;
    bool m_paintWanted = false;
    // Changed while painting was held: the scroll bar follows the grid once it is let go.
    bool m_scrollBarBehind = false;
};
