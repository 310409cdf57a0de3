// The CBM screen widget: the grid's cells drawn pixel for pixel from the glyph bitmaps into an image of the
// machine's own resolution, which is scaled up by a whole number without smoothing, centred in the border
// colour. Writes only change cells; the image is redrawn when the widget is painted, so a burst of writes costs
// one repaint.
#include "cbmscreen.h"

#include "cbmglyphs.h"
#include "quietscrollbar.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {
constexpr int glyphSize = 8;
// The widest screen the widget asks a layout for, in the window's pixels.
constexpr int maximumPreferredWidth = 800;
// A Commodore screen shows capitals only.
char32_t shownCode(char32_t code)
{
    if (code < 0x10000) {
        const QChar c(static_cast<char16_t>(code));
        if (c.isLower())
            return c.toUpper().unicode();
    }
    return code;
}

// The character of the glyph source that shows a cell's code in the set.
char32_t glyphOf(char32_t code, Petscii::CharacterSet set)
{
    if (code <= 0xFF)
        return Petscii::glyphCharacter(set, Petscii::screenCode(static_cast<quint8>(code)));
    return code >= ScreenGrid::hostCharacterBase ? code - ScreenGrid::hostCharacterBase : code;
}
} // namespace

QSize CbmScreen::Format::size(int scale) const
{
    if (scale <= 0)
        return QSize(columns * glyphSize, rows * glyphSize);
    return QSize(columns * glyphSize * pixelWidth * scale, rows * glyphSize * pixelHeight * scale);
}

CbmScreen::CbmScreen(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_grid(format40.columns, format40.rows)
    , m_format(format40)
    , m_background(64, 64, 224)
    , m_text(160, 160, 255)
    , m_border(160, 160, 255)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
    setVerticalScrollBar(new QuietScrollBar(Qt::Vertical, this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(1);
    // The scroll bar's box paints its own background: otherwise every line scrolled into the history, which
    // changes the bar's range, repaints the widgets behind the bar too.
    if (QWidget* box = verticalScrollBar()->parentWidget())
        box->setAutoFillBackground(true);
    // Everything in the viewport is painted here; nothing needs to be cleared first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, true);
    viewport()->setCursor(Qt::IBeamCursor);
    m_blink.start(blinkIntervalMs, this);
    changed();
}

CbmScreen::~CbmScreen() = default;

void CbmScreen::setFormat(const Format& format)
{
    if (format == m_format)
        return;
    m_format = format;
    m_grid.setSize(format.columns, format.rows);
    updateGeometryHints();
    changed();
}

void CbmScreen::setColours(const QColor& background, const QColor& text, const QColor& border)
{
    m_background = background;
    m_text = text;
    m_border = border;
    m_dirty = true;
    repaintLater();
}

void CbmScreen::setBorderWidth(int width)
{
    m_borderWidth = std::max(0, width);
    updateGeometryHints();
    repaintLater();
}

void CbmScreen::setCursorShown(bool shown)
{
    if (shown == m_cursorShown)
        return;
    m_cursorShown = shown;
    m_blinkOn = true;
    m_dirty = true;
    repaintLater();
}

void CbmScreen::setPaintingHeld(bool held)
{
    if (held == m_paintingHeld)
        return;
    m_paintingHeld = held;
    // The scroll bar's range grows with every line that scrolls into the history: held too, or it would be
    // painted (and the window around it) for every line.
    if (!held && m_scrollBarBehind)
        followGrid();
    static_cast<QuietScrollBar*>(verticalScrollBar())->setRepaintsHeld(held);
    if (!held && m_paintWanted) {
        m_paintWanted = false;
        viewport()->update();
    }
}

void CbmScreen::repaintLater()
{
    if (m_paintingHeld)
        m_paintWanted = true;
    else
        viewport()->update();
}

int CbmScreen::scaleFor(const QSize& area, const Format& format, int border)
{
    const QSize unit = format.size(1);
    if (unit.isEmpty())
        return 1;
    // The border may take at most an eighth of the screen's height on each side, so that on a dense
    // display (where the configured width counts twice) it does not cost the screen a whole scale step.
    const int largest = std::min(area.width() / unit.width(), area.height() / unit.height());
    for (int scale = largest; scale >= 1; --scale) {
        const QSize screen = format.size(scale);
        const int kept = std::min(border, screen.height() / 8);
        if (screen.width() + 2 * kept <= area.width() && screen.height() + 2 * kept <= area.height())
            return scale;
    }
    if (unit.width() <= area.width() && unit.height() <= area.height())
        return 1;
    return format.pixelWidth == format.pixelHeight ? 1 : 0;
}

int CbmScreen::scale() const
{
    const qreal ratio = viewport()->devicePixelRatioF();
    const QSize area(static_cast<int>(viewport()->width() * ratio), static_cast<int>(viewport()->height() * ratio));
    return scaleFor(area, m_format, static_cast<int>(m_borderWidth * ratio));
}

QRect CbmScreen::screenRect() const
{
    const qreal ratio = viewport()->devicePixelRatioF();
    const QSize area(static_cast<int>(viewport()->width() * ratio), static_cast<int>(viewport()->height() * ratio));
    const QSize device = m_format.size(scale());
    const QRect inDevice(QPoint((area.width() - device.width()) / 2, (area.height() - device.height()) / 2), device);
    return QRect(QPoint(static_cast<int>(std::floor(inDevice.left() / ratio)),
                        static_cast<int>(std::floor(inDevice.top() / ratio))),
                 QPoint(static_cast<int>(std::ceil((inDevice.right() + 1) / ratio)) - 1,
                        static_cast<int>(std::ceil((inDevice.bottom() + 1) / ratio)) - 1));
}

QSize CbmScreen::minimumSizeHint() const
{
    // The machine's own resolution must fit whole: there is nothing smaller to draw.
    const qreal ratio = devicePixelRatioF();
    const QSize device = m_format.size(0);
    return QSize(static_cast<int>(std::ceil(device.width() / ratio)) + verticalScrollBar()->sizeHint().width(),
                 static_cast<int>(std::ceil(device.height() / ratio)));
}

QSize CbmScreen::sizeHint() const
{
    // Twice the machine's resolution in the window's own pixels, whatever the scale factor: a size a Commodore
    // screen is read at. The 80 columns are wide enough at once.
    const int preferred = m_format.size(2).width() <= maximumPreferredWidth ? 2 : 1;
    return m_format.size(preferred) + QSize(2 * m_borderWidth + verticalScrollBar()->sizeHint().width(),
                                            2 * m_borderWidth);
}

void CbmScreen::updateGeometryHints()
{
    updateGeometry();
    m_dirty = true;
}

// ---- Writing ------------------------------------------------------------------------------------------------

void CbmScreen::print(const QString& text, bool reversed)
{
    // Transfers print a few lines for every load: a run of cells is collected and written at once, and only a
    // change of reverse or a clearing code writes it out early.
    std::u32string run;
    run.reserve(static_cast<size_t>(text.size()));
    bool runReversed = reversed || m_reverseOn;
    const auto flush = [&] {
        if (!run.empty())
            m_grid.print(run, runReversed);
        run.clear();
    };
    const auto putCell = [&](char32_t code, bool cellReversed) {
        if (cellReversed != runReversed) {
            flush();
            runReversed = cellReversed;
        }
        run.push_back(code);
    };
    for (const uint character : text.toUcs4()) {
        if (character > 0xFF) {
            if (character == 0x2191 || character == upArrowGlyph)
                putCell(Petscii::upArrow, reversed || m_reverseOn);
            else if (character == 0x2190 || character == leftArrowGlyph)
                putCell(Petscii::leftArrow, reversed || m_reverseOn);
            else if (character == 0x03C0)
                putCell(Petscii::pi, reversed || m_reverseOn);
            else
                putCell(shownCode(character), reversed || m_reverseOn);
            continue;
        }
        const auto code = static_cast<quint8>(character);
        if (!Petscii::isControl(code)) {
            if (code == Petscii::quote)
                m_quoteMode = !m_quoteMode;
            putCell(code, reversed || m_reverseOn);
            continue;
        }
        if (m_quoteMode) {
            // Kept in the text as the machine keeps it in a string: a reversed character.
            putCell(code, !(reversed || m_reverseOn));
            continue;
        }
        switch (code) {
        case Petscii::reverseOn:
            m_reverseOn = true;
            break;
        case Petscii::reverseOff:
            m_reverseOn = false;
            break;
        case Petscii::lowerUpperSet:
            setCharacterSet(Petscii::CharacterSet::LowerUpper);
            break;
        case Petscii::upperGraphicsSet:
            setCharacterSet(Petscii::CharacterSet::UpperGraphics);
            break;
        case Petscii::lockSet:
            m_characterSetLocked = true;
            break;
        case Petscii::unlockSet:
            m_characterSetLocked = false;
            break;
        case Petscii::clearScreen:
            flush();
            m_grid.clearScreen();
            break;
        case Petscii::home:
            flush();
            m_grid.setCursor(0, 0);
            break;
        default:
            // Colours and cursor movements: this screen has one colour and prints line by line.
            break;
        }
    }
    flush();
    changed();
}

void CbmScreen::setCharacterSet(Petscii::CharacterSet set)
{
    if (set == m_characterSet)
        return;
    m_characterSet = set;
    m_dirty = true;
    repaintLater();
}

void CbmScreen::resetCharacterSet()
{
    setCharacterSet(Petscii::CharacterSet::UpperGraphics);
    m_characterSetLocked = false;
}

void CbmScreen::switchCharacterSet()
{
    if (m_characterSetLocked)
        return;
    setCharacterSet(m_characterSet == Petscii::CharacterSet::UpperGraphics ? Petscii::CharacterSet::LowerUpper
                                                                         : Petscii::CharacterSet::UpperGraphics);
}

void CbmScreen::newLine()
{
    m_reverseOn = false;
    m_quoteMode = false;
    m_grid.newLine();
    changed();
}

void CbmScreen::clearLogicalLine()
{
    m_reverseOn = false;
    m_quoteMode = false;
    m_grid.clearLogicalLine();
    changed();
}

void CbmScreen::clearScreen()
{
    m_reverseOn = false;
    m_quoteMode = false;
    m_grid.clearScreen();
    changed();
}

void CbmScreen::clearAll()
{
    m_reverseOn = false;
    m_quoteMode = false;
    m_grid.clearAll();
    changed();
}

void CbmScreen::setCursor(int row, int column)
{
    m_grid.setCursor(row, column);
    changed();
}

int CbmScreen::firstLineInView() const
{
    // A scroll bar behind the grid is set to the newest line once it follows.
    return m_scrollBarBehind ? m_grid.historyLines() : verticalScrollBar()->value();
}

void CbmScreen::scrollToLine(int line)
{
    if (m_scrollBarBehind)
        followGrid();
    verticalScrollBar()->setValue(line);
}

void CbmScreen::changed()
{
    m_blinkOn = true;
    // Held, the scroll bar follows once, when painting is let go: each change of a scroll area's bar range
    // posts the area a relayout of its bars, an event-loop turn for every line a load writes.
    if (m_paintingHeld)
        m_scrollBarBehind = true;
    else
        followGrid();
    repaintLater();
}

void CbmScreen::followGrid()
{
    m_scrollBarBehind = false;
    QScrollBar* bar = verticalScrollBar();
    const int history = m_grid.historyLines();
    // New output scrolls into view, as on the machine. (A transfer writes a few lines with every load:
    // only what changed is set.)
    if (bar->minimum() != 0 || bar->maximum() != history)
        bar->setRange(0, history);
    if (bar->pageStep() != m_grid.rows())
        bar->setPageStep(m_grid.rows());
    if (bar->value() != history)
        bar->setValue(history);
}

void CbmScreen::scrollContentsBy(int, int)
{
    repaintLater();
}

// ---- Drawing ------------------------------------------------------------------------------------------------

void CbmScreen::render()
{
    const int columns = m_grid.columns();
    const int rows = m_grid.rows();
    const QSize size(columns * glyphSize, rows * glyphSize);
    if (m_image.size() != size)
        m_image = QImage(size, QImage::Format_RGB32);

    const CbmGlyphs& glyphs = CbmGlyphs::embedded();
    const QRgb background = m_background.rgb();
    const QRgb text = m_text.rgb();
    const int top = firstLineInView();
    const int cursorLine = m_grid.historyLines() + m_grid.cursorRow();
    const bool cursorOn = m_cursorShown && m_blinkOn;
    for (int row = 0; row < rows; ++row) {
        const int line = top + row;
        for (int column = 0; column < columns; ++column) {
            const ScreenGrid::Cell& cell = m_grid.cellAt(line, column);
            bool reversed = cell.reversed;
            // The cursor is the character under it in reverse, as the machine blinks it.
            if (cursorOn && line == cursorLine && column == m_grid.cursorColumn())
                reversed = !reversed;
            const QRgb on = reversed ? background : text;
            const QRgb off = reversed ? text : background;
            const CbmGlyphs::Bitmap& bitmap = glyphs.glyph(glyphOf(cell.code, m_characterSet));
            for (int y = 0; y < glyphSize; ++y) {
                auto* pixels = reinterpret_cast<QRgb*>(m_image.scanLine(row * glyphSize + y)) + column * glyphSize;
                const quint8 bits = bitmap[static_cast<size_t>(y)];
                for (int x = 0; x < glyphSize; ++x)
                    pixels[x] = (bits & (0x80u >> x)) ? on : off;
            }
        }
    }
    m_renderedRevision = m_grid.revision();
    m_renderedTop = top;
    m_renderedBlink = cursorOn;
    m_dirty = false;
}

void CbmScreen::paintEvent(QPaintEvent*)
{
    const bool cursorOn = m_cursorShown && m_blinkOn;
    if (m_dirty || m_renderedRevision != m_grid.revision() || m_renderedTop != firstLineInView()
        || m_renderedBlink != cursorOn)
        render();

    QPainter painter(viewport());
    // Drawn in device pixels, so the whole-number scale is whole on a high-density screen too.
    const qreal ratio = viewport()->devicePixelRatioF();
    painter.scale(1 / ratio, 1 / ratio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QSize area(static_cast<int>(std::ceil(viewport()->width() * ratio)),
                     static_cast<int>(std::ceil(viewport()->height() * ratio)));
    const QSize device = m_format.size(scale());
    const QRect target(QPoint((area.width() - device.width()) / 2, (area.height() - device.height()) / 2), device);

    QRegion border(QRect(QPoint(0, 0), area));
    border -= target;
    for (const QRect& rect : border)
        painter.fillRect(rect, m_border);
    painter.drawImage(target, m_image);
}

void CbmScreen::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    viewport()->update();
}

void CbmScreen::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    if (!m_cursorShown || !isVisible())
        return;
    m_blinkOn = !m_blinkOn;
    repaintLater();
}

// ---- The screen editor --------------------------------------------------------------------------------------

void CbmScreen::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        issueLine();
        break;
    case Qt::Key_Up:
        m_grid.cursorUp();
        changed();
        break;
    case Qt::Key_Down:
        m_grid.cursorDown();
        changed();
        break;
    case Qt::Key_Left:
        m_grid.cursorLeft();
        changed();
        break;
    case Qt::Key_Right:
        m_grid.cursorRight();
        changed();
        break;
    case Qt::Key_Backspace:
        m_grid.deleteLeft();
        changed();
        break;
    case Qt::Key_Delete:
        // The PC's Delete takes the character under the cursor: one step right, then the machine's DEL.
        m_grid.cursorRight();
        m_grid.deleteLeft();
        changed();
        break;
    case Qt::Key_Insert:
        m_grid.insertBlank();
        changed();
        break;
    case Qt::Key_Home:
        // HOME, and with SHIFT CLR, as the machine's key does.
        if (shift)
            m_grid.clearScreen();
        else
            m_grid.setCursor(0, 0);
        changed();
        break;
    case Qt::Key_PageUp:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_Escape:
        // Nothing on the screen: it is no way out of the window.
        break;
    case Qt::Key_Control:
    case Qt::Key_Shift:
        // SHIFT and the Commodore key together, in either order: the second one going down switches (a platform
        // may or may not count the key itself among the modifiers).
        if (!event->isAutoRepeat() && !(event->modifiers() & (Qt::AltModifier | Qt::MetaModifier))
            && (event->modifiers() & (event->key() == Qt::Key_Shift ? Qt::ControlModifier : Qt::ShiftModifier)))
            switchCharacterSet();
        else
            QAbstractScrollArea::keyPressEvent(event);
        break;
    default:
        if (event->text().isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
        typeText(event->text());
        break;
    }
    event->accept();
}

void CbmScreen::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty())
        typeText(event->commitString());
    event->accept();
}

QVariant CbmScreen::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImHints:
        return static_cast<int>(inputMethodHints());
    case Qt::ImCursorRectangle: {
        const QRect screen = screenRect();
        const int width = screen.width() / std::max(1, m_grid.columns());
        const int height = screen.height() / std::max(1, m_grid.rows());
        return QRect(screen.left() + m_grid.cursorColumn() * width, screen.top() + m_grid.cursorRow() * height, width,
                     height);
    }
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

char32_t CbmScreen::typedCode(uint character) const
{
    // The PC's letters are the machine's unshifted keys, capitals on the upper-case screen; on the lower-case
    // one a capital is the shifted key, as the machine shows it.
    if (character >= 'a' && character <= 'z')
        return character - 'a' + 'A';
    if (character >= 'A' && character <= 'Z')
        return m_characterSet == Petscii::CharacterSet::LowerUpper ? character - 'A' + 0xC1 : character;
    if (character == '^' || character == 0x2191)
        return Petscii::upArrow;
    if (character == '_' || character == 0x2190)
        return Petscii::leftArrow;
    if (character == 0x00A3)
        return Petscii::pound;
    if (character == 0x03C0)
        return Petscii::pi;
    if (character >= 0x20 && character <= ']' && character != '\\')
        return character;
    // A key the machine has none for is shown and issued as it is, in capitals.
    const char32_t shown = shownCode(character);
    return shown <= 0xFF ? ScreenGrid::hostCharacterBase + shown : shown;
}

void CbmScreen::typeText(const QString& text)
{
    for (const uint code : text.toUcs4()) {
        if (code < 0x20 || (code >= 0x7F && code < 0xA0))
            continue;
        m_grid.type(typedCode(code));
    }
    changed();
}

void CbmScreen::issueLine()
{
    const QString line = m_grid.logicalLineText().trimmed();
    // A command is Latin-1 (anything beyond turns into '?'): the PETSCII codes are characters of their
    // numbers already, and a host character whose capital lies beyond Latin-1 (ÿ, µ) stays as it is.
    const QString command = QString::fromLatin1(line.toLatin1());
    // Any screen line can be issued again; the cursor goes on below it, as RETURN does on the machine.
    m_grid.newLine();
    m_reverseOn = false;
    m_quoteMode = false;
    changed();
    if (!command.isEmpty())
        emit commandIssued(command);
}
