// The Commodore screen pane: machine themes and palettes, the screen's text, the display of the drive's
// notifications (mounts, LOAD and SAVE progress) and the status row.
#include "screenpane.h"

#include "cbmscreen.h"
#include "elidinglabel.h"
#include "labelholder.h"
#include "smallscreen.h"
#include "iec/drive.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QProgressBar>
#include <QSerialPort>
#include <QVariant>

#include <algorithm>

namespace {

// The themes and palettes by the settings keys of the theme menus' entries.
const QMap<QString, const CbmMachineTheme*>& machineThemes()
{
    using namespace CbmThemes;
    static const QMap<QString, const CbmMachineTheme*> themes = {
        {QStringLiteral("VIC 20"), &Vic20Theme},           {QStringLiteral("C 64"), &C64Theme},
        {QStringLiteral("C 128"), &C128Theme},             {QStringLiteral("C 128 (80 Col)"), &C128_80Theme},
        {QStringLiteral("Plus 4"), &Plus4Theme}};
    return themes;
}

const QMap<QString, const CbmPalette*>& emulatorPalettes()
{
    using namespace CbmThemes;
    static const QMap<QString, const CbmPalette*> palettes = {
        {QStringLiteral("vice"), &viceColors},   {QStringLiteral("ccs64"), &ccs64Colors},
        {QStringLiteral("frodo"), &frodoColors}, {QStringLiteral("c64s"), &c64sColors},
        {QStringLiteral("c64hq"), &c64hqColors}, {QStringLiteral("godot"), &godotColors},
        {QStringLiteral("pc64"), &pc64Colors},   {QStringLiteral("default"), &defaultColors},
        {QStringLiteral("vic20"), &vic20Colors}, {QStringLiteral("plus4"), &plus4Colors}};
    return palettes;
}

// The Commodore control code that turns reverse video on; a listing header carries it before the disk name.
constexpr QChar reverseOn(0x12);

// The lines of a text broken by CR LF, CR or LF. Done by hand: a regular expression's split costs a quarter
// of the screen's work for each load, and the screen is written while the board's request waits.
QStringList linesOf(const QString& text)
{
    QStringList lines;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    lines << text.mid(start);
    return lines;
}

// Prints the pieces of a line split at the reverse-on code: the first in normal colours, the next reversed,
// alternating. Returns false when the line has no pieces (nothing was printed).
bool printReversePieces(CbmScreen& screen, const QString& line)
{
    // Most lines (all a load writes) have no reverse part.
    if (!line.contains(reverseOn)) {
        if (line.isEmpty())
            return false;
        screen.print(line);
        return true;
    }
    const QStringList pieces = line.split(reverseOn, Qt::SkipEmptyParts);
    bool reversed = false;
    for (const QString& piece : pieces) {
        screen.print(piece, reversed);
        reversed = !reversed;
    }
    return !pieces.isEmpty();
}

constexpr int statusRowIntervalMs = 200;
constexpr int driveLightSize = 12;
// The 1541's red light, lit and dark.
const QString lightOn = QStringLiteral("background-color: #e01010; border-radius: %1px;").arg(driveLightSize / 2);
const QString lightOff = QStringLiteral("background-color: #401010; border-radius: %1px;").arg(driveLightSize / 2);

} // namespace

ScreenPane::ScreenPane(const Widgets& widgets, Drive& drive)
    : m_widgets(widgets)
    , m_drive(drive)
    , m_console(drive)
{
    setUpStatusRow();
    m_transferRow = {m_widgets.transferText->text(), m_widgets.transferText->isEnabled(),
                     !m_widgets.progress->isHidden(), m_widgets.progress->isEnabled(),
                     m_widgets.progress->maximum(), m_widgets.progress->value()};
    m_transferViewsDue.setSingleShot(true);
    connect(&m_transferViewsDue, &QTimer::timeout, this, &ScreenPane::onTransferViewsDue);
    connect(m_widgets.screen, &CbmScreen::commandIssued, this, &ScreenPane::onCommandIssued);
    connect(&m_console, &SimulationConsole::screenText, this, [this](const QString& text) { writeText(text); });
}

ScreenPane::~ScreenPane() = default;

// ---- The look -------------------------------------------------------------------------------------------

void ScreenPane::setLook(const WindowSettings& look)
{
    m_look = look;
    applyLook();
}

void ScreenPane::machineAndPalette(const CbmMachineTheme*& theme, const CbmPalette*& palette) const
{
    theme = machineThemes().value(m_look.cbmMachine, nullptr);
    palette = emulatorPalettes().value(m_look.emulatorPalette, nullptr);
}

void ScreenPane::applyLook()
{
    const CbmMachineTheme* theme = nullptr;
    const CbmPalette* palette = nullptr;
    machineAndPalette(theme, palette);
    QColor background(CbmThemes::DEFAULT_CCS64_BG_COLOR);
    QColor frame(CbmThemes::DEFAULT_CCS64_FR_COLOR);
    QColor text(CbmThemes::DEFAULT_CCS64_FG_COLOR);
    if (theme && palette) {
        // Every index of the theme tables is a Commodore colour number, 0 to 15.
        text = QColor((*palette)[theme->fgColorIndex % cbmPaletteSize]);
        frame = QColor((*palette)[theme->frameColorIndex % cbmPaletteSize]);
        background = QColor((*palette)[theme->bgColorIndex % cbmPaletteSize]);
    }
    // A machine name that names no theme (a hand-edited store) looks like a C 64, as the restart shows one.
    if (!theme)
        theme = &CbmThemes::C64Theme;

    CbmScreen* screen = m_widgets.screen;
    screen->setFormat(theme->screenFormat);
    screen->setColours(background, text, frame);
    screen->setBorderWidth(m_look.cbmBorderWidth);
    deviceReset();
}

void ScreenPane::deviceReset()
{
    const CbmMachineTheme* theme = nullptr;
    const CbmPalette* palette = nullptr;
    machineAndPalette(theme, palette);
    CbmScreen* screen = m_widgets.screen;
    screen->clearScreen();
    screen->resetCharacterSet();
    QString boot = theme ? theme->bootText : CbmThemes::C64Theme.bootText;
    if (!m_drive.link().isConnected()) {
        // Without a board the screen is the way in: its first line says what to type, in the empty line a
        // start-up text begins with where it has one.
        if (boot.startsWith(QLatin1Char('\n')))
            boot.remove(0, 1);
        boot.prepend(noBoardHint() + QLatin1Char('\n'));
    }
    m_noBoardHintShown = !m_drive.link().isConnected();
    writeText(boot);
    screen->setFocus();
    screen->setCursorShown(true);
}

void ScreenPane::dropNoBoardHint()
{
    if (!m_noBoardHintShown || !m_drive.link().isConnected())
        return;
    m_noBoardHintShown = false;
    // The hint's line is blanked where it still stands; the rest of the screen stays as it is.
    CbmScreen* screen = m_widgets.screen;
    const ScreenGrid& grid = screen->grid();
    const QString hint = noBoardHint();
    for (int row = 0; row < grid.rows(); ++row) {
        if (grid.rowText(row) != hint)
            continue;
        const int cursorRow = grid.cursorRow();
        const int cursorColumn = grid.cursorColumn();
        screen->setCursor(row, 0);
        screen->clearLogicalLine();
        screen->setCursor(cursorRow, cursorColumn);
        break;
    }
}

QString ScreenPane::noBoardHint()
{
    return tr("NO BOARD. TRY LOAD\"$\",8 AND LIST");
}

void ScreenPane::writeText(const QString& text, bool atCursor)
{
    CbmScreen* screen = m_widgets.screen;
    QStringList lines = linesOf(text);
    // A text that ends with a line break ends its last line there; it leaves no further empty line.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    if (!atCursor) {
        // Below the last row that holds text.
        const ScreenGrid& grid = screen->grid();
        int row = grid.rows() - 1;
        while (row >= 0 && grid.rowText(row).isEmpty())
            --row;
        screen->setCursor(std::max(row, 0), 0);
        if (row >= 0)
            screen->newLine();
    }

    for (const QString& line : qAsConst(lines)) {
        // Like typing over a Commodore screen line: what is written replaces what stood there. An empty line
        // passes over the screen line and leaves it as it was.
        if (std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c != reverseOn; })) {
            screen->clearLogicalLine();
            printReversePieces(*screen, line);
        }
        screen->newLine();
    }
}

void ScreenPane::imageMounted(const QString&, FileDriverBase* driver)
{
    CbmScreen* screen = m_widgets.screen;
    screen->clearScreen();
    m_listingLines.clear();

    if (driver && driver->supportsListing() && driver->sendListing(*this)) {
        // The whole listing is drawn, longer than a screen or not; what scrolls off the top stays in the
        // scroll-back, and the view starts at the listing's header, where it is read from.
        const ScreenGrid& grid = screen->grid();
        const int historyBefore = grid.historyLines();
        const quint64 scrollsBefore = grid.scrollCount();
        for (const QString& line : qAsConst(m_listingLines)) {
            printReversePieces(*screen, line);
            screen->newLine();
        }
        const auto scrolls = static_cast<int>(grid.scrollCount() - scrollsBefore);
        if (scrolls > 0) {
            // A full scroll-back drops its oldest lines as new ones come; the header may be among them.
            const int dropped = scrolls - (grid.historyLines() - historyBefore);
            screen->scrollToLine(std::max(0, historyBefore - dropped));
        }
    }
    m_listingLines.clear();
    screen->setFocus();
}

void ScreenPane::imageUnmounted()
{
    m_widgets.screen->clearScreen();
}

void ScreenPane::fileLoading(const QString& name, unsigned short size)
{
    holdTransferViews();
    m_transferFileName = name;
    m_transferOpen = true;
    m_transferIsLoad = true;
    m_transferredBytes = 0;
    m_transferRow.text.clear();
    m_transferRow.textEnabled = true;
    m_transferRow.barEnabled = true;
    m_transferRow.barShown = true;
    m_transferRow.barMaximum = size;
    m_transferRow.barValue = 0;
    // The Commodore machine's own words, whatever the window's language. One pass over the pattern, so a '%'
    // in a Commodore file name is shown as it is.
    // A load typed on the screen has its command there already, and the console said what it searches for.
    if (m_console.state() != SimulationConsole::SimIdle)
        writeText(QStringLiteral("LOADING"));
    else
        writeText(QStringLiteral("LOAD\"%1\",%2\n\nSEARCHING FOR %1\nLOADING")
                      .arg(name, QString::number(m_drive.deviceNumber())));
    m_widgets.screen->setCursorShown(false);
    m_boardActivity.start();
}

void ScreenPane::bytesRead(unsigned int count)
{
    m_transferredBytes = static_cast<unsigned short>(m_transferredBytes + count);
    m_transferIsLoad = true;
    m_transferCounted = true;
    holdTransferViews();
    m_boardActivity.start();
}

void ScreenPane::fileSaving(const QString& name)
{
    holdTransferViews();
    m_transferFileName = name;
    m_transferOpen = true;
    m_transferIsLoad = false;
    m_transferredBytes = 0;
    m_transferRow.text.clear();
    m_transferRow.textEnabled = true;
    m_transferRow.barShown = false;
    writeText(
        QStringLiteral("SAVE\"%1\",%2\n\nSAVING %1").arg(name, QString::number(m_drive.deviceNumber())));
    m_widgets.screen->setCursorShown(false);
    m_boardActivity.start();
}

void ScreenPane::bytesWritten(unsigned int count)
{
    m_transferredBytes = static_cast<unsigned short>(m_transferredBytes + count);
    m_transferIsLoad = false;
    m_transferCounted = true;
    holdTransferViews();
    m_boardActivity.start();
}

void ScreenPane::fileClosed(const QString&)
{
    holdTransferViews();
    m_transferOpen = false;
    m_transferCounted = false;
    // The name of the transfer that started, which the status row has been showing all along.
    m_transferRow.text = tr("READY. (%1 %2 bytes)").arg(m_transferFileName, QString::number(m_transferredBytes));
    m_transferRow.barEnabled = false;
    m_transferRow.barShown = true;
    // The bar stays where the transfer ended: full after a whole load or any save, part way after a load
    // left early.
    if (m_transferIsLoad) {
        m_transferRow.barValue = std::min<int>(m_transferredBytes, m_transferRow.barMaximum);
    } else {
        m_transferRow.barMaximum = std::max<int>(m_transferredBytes, 1);
        m_transferRow.barValue = m_transferRow.barMaximum;
    }
    writeText(QStringLiteral("READY."));
    m_widgets.screen->setCursorShown(true);
    m_boardActivity.start();
}

void ScreenPane::holdTransferViews()
{
    if (m_transferViewsDue.isActive())
        return;
    // The first change after a quiet spell is shown on the next turn of the event loop, once the board has
    // its answer; the changes of a burst wait for the rest of the interval and are shown together, the
    // log's waiting messages with them.
    m_widgets.screen->setPaintingHeld(true);
    emit transferViewsHeld(true);
    m_transferViewsHeld.start();
    qint64 wait = 0;
    if (m_transferViewsShown.isValid())
        wait = std::max<qint64>(0, progressIntervalMs - m_transferViewsShown.elapsed());
    m_transferViewsDue.start(static_cast<int>(wait));
}

void ScreenPane::onTransferViewsDue()
{
    // A board in the middle of a burst sends its next request a few microseconds after each answer, and a
    // paint (a millisecond) would make it wait: the views are painted in a pause of its requests (while the
    // answer goes down the wire, or the machine works on what it got), and only when none comes in time,
    // anyway.
    const bool boardBusy = m_boardActivity.isValid() && m_boardActivity.nsecsElapsed() < boardPauseNs;
    if (boardBusy && m_transferViewsHeld.elapsed() < longestTransferViewsHoldMs) {
        m_transferViewsDue.start(boardPauseCheckMs);
        return;
    }
    showTransferViews();
}

void ScreenPane::showTransferViews()
{
    m_transferViewsDue.stop();
    m_transferViewsShown.start();
    if (m_transferCounted) {
        m_transferRow.text = statusMessage();
        if (m_transferIsLoad)
            m_transferRow.barValue = m_transferredBytes;
    }
    // Only what changed: a widget told its old value again may still repaint, or lay the window out anew.
    QLabel* label = m_widgets.transferText;
    if (label->isEnabled() != m_transferRow.textEnabled)
        label->setEnabled(m_transferRow.textEnabled);
    if (label->text() != m_transferRow.text) {
        label->setText(m_transferRow.text);
        // A message longer than the room left is read whole in the tooltip.
        label->setToolTip(m_transferRow.text);
    }
    QProgressBar* bar = m_widgets.progress;
    if (bar->isEnabled() != m_transferRow.barEnabled)
        bar->setEnabled(m_transferRow.barEnabled);
    if (bar->maximum() != m_transferRow.barMaximum)
        bar->setRange(0, m_transferRow.barMaximum);
    if (bar->value() != m_transferRow.barValue) {
        // QProgressBar::setValue repaints at once, and a repaint at once paints every part of the window that
        // waits to be painted: the rest of this step would be painted apart. Held back, the bar is painted with
        // the rest when the event loop next paints.
        const bool painted = bar->updatesEnabled();
        bar->setUpdatesEnabled(false);
        bar->setValue(m_transferRow.barValue);
        bar->setUpdatesEnabled(painted);
    }
    if (bar->isHidden() == m_transferRow.barShown)
        bar->setVisible(m_transferRow.barShown);
    m_widgets.screen->setPaintingHeld(false);
    // The log's waiting messages are painted with the rest, not a few milliseconds apart in a paint of their
    // own.
    emit transferViewsHeld(false);
}

void ScreenPane::showStatusMessage(const QString& text)
{
    m_transferCounted = false;
    m_transferRow.textEnabled = true;
    m_transferRow.text = text;
    showTransferViews();
}

QString ScreenPane::statusMessage() const
{
    // The count is made a text only when it is shown (or asked for), not for every chunk.
    if (m_transferCounted) {
        const QString count = QString::number(m_transferredBytes);
        return m_transferIsLoad ? tr("LOADING: %1 (%2 bytes)").arg(m_transferFileName, count)
                                : tr("SAVING: %1 (%2 bytes)").arg(m_transferFileName, count);
    }
    return m_transferRow.text;
}

void ScreenPane::send(short lineNo, const QString& text)
{
    m_listingLines << QString::number(lineNo) + QLatin1Char(' ') + text;
}

// ---- The status row -------------------------------------------------------------------------------------

void ScreenPane::setUpStatusRow()
{
    QWidget* row = m_widgets.transferText->parentWidget();
    m_linkStatus = new ElidingLabel(row);
    m_linkStatus->setObjectName(QStringLiteral("linkStatus"));
    m_deviceNumber = new QLabel(row);
    m_deviceNumber->setObjectName(QStringLiteral("deviceNumber"));
    m_deviceNumber->setToolTip(tr("The drive's device number"));
    m_driveLight = new QLabel(row);
    m_driveLight->setObjectName(QStringLiteral("driveLight"));
    m_driveLight->setFixedSize(driveLightSize, driveLightSize);
    m_driveLight->setToolTip(tr("Drive light: on while a file is open, blinking after an error"));
    m_driveLight->setStyleSheet(lightOff);
    m_driveStatus = new ElidingLabel(row);
    m_driveStatus->setObjectName(QStringLiteral("driveStatus"));
    m_writeProtection = new QLabel(tr("Write protected"), row);
    m_writeProtection->setObjectName(QStringLiteral("writeProtection"));
    m_writeProtection->setVisible(false);
    // Beside the transfer's text, between the reset and the quit button: the link, then the drive as an
    // emulator's status bar shows it (number, light, status). The link's text takes the room left, and is cut
    // first.
    const int at = m_widgets.statusRow->indexOf(m_widgets.transferText);
    m_widgets.statusRow->insertWidget(at, m_writeProtection);
    m_widgets.statusRow->insertWidget(at, m_driveStatus);
    m_widgets.statusRow->insertWidget(at, m_driveLight);
    m_widgets.statusRow->insertWidget(at, m_deviceNumber);
    m_widgets.statusRow->insertWidget(at, m_linkStatus, 1);
    // The transfer's text changes with every load: as wide as its usual longest, the row keeps its layout
    // instead of laying out and painting anew for each load. Held, it does not even ask the window to lay out.
    const QString usualLongest =
        tr("READY. (%1 %2 bytes)").arg(QString(8, QLatin1Char('N')), QString::number(0xFFFF));
    // On a small screen it gets no more than a fifth of the width, so that the row fits; its longer texts
    // then lay the row out anew.
    int usualWidth = m_widgets.transferText->fontMetrics().horizontalAdvance(usualLongest);
    if (SmallScreen::isSmall())
        usualWidth = std::min(usualWidth, QGuiApplication::primaryScreen()->availableGeometry().width() / 5);
    m_widgets.transferText->setMinimumWidth(usualWidth);
    new LabelHolder(m_widgets.transferText);

    connect(&m_statusRowTimer, &QTimer::timeout, this, &ScreenPane::updateStatusRow);
    m_statusRowTimer.start(statusRowIntervalMs);
    updateStatusRow();
}

QString ScreenPane::linkStatusText() const
{
    const QSerialPort& port = const_cast<Drive&>(m_drive).port();
    QString state;
    if (port.isOpen()) {
        state = m_drive.link().isConnected() ? tr("connected") : tr("waiting for the board");
    } else if (port.error() == QSerialPort::PermissionError) {
        state = tr("port closed: no permission (add your user to the dialout group: sudo adduser %1 dialout, then "
                   "log in again)")
                    .arg(qEnvironmentVariable("USER", QStringLiteral("$USER")));
    } else {
        const QString reason = port.error() == QSerialPort::NoError ? tr("not opened") : port.errorString();
        state = tr("port closed: %1").arg(reason);
    }
    return port.portName().isEmpty() ? state : QStringLiteral("%1: %2").arg(port.portName(), state);
}

QString ScreenPane::driveStatusText() const
{
    return m_drive.channels().pendingStatusText();
}

bool ScreenPane::isDriveLightOn() const
{
    return m_driveLight && m_driveLight->styleSheet() == lightOn;
}

void ScreenPane::updateStatusRow()
{
    dropNoBoardHint();
    m_linkStatus->setFullText(linkStatusText());
    const QString device = QStringLiteral("%1:").arg(m_drive.deviceNumber());
    if (m_deviceNumber->text() != device)
        m_deviceNumber->setText(device);
    m_driveStatus->setFullText(driveStatusText());
    // As the drive shows it: lit while a file is open; blinking while the status holds an error (20 and up,
    // the DOS version message after a reset aside) until it is read.
    const int status = m_drive.channels().pendingStatus();
    const bool error = status >= 20 && status != CBM::StatusDosVersion;
    m_lightPhase = !m_lightPhase;
    const bool lit = error ? m_lightPhase : m_transferOpen;
    const QString& style = lit ? lightOn : lightOff;
    if (m_driveLight->styleSheet() != style)
        m_driveLight->setStyleSheet(style);
    m_driveLight->setProperty("blinking", error);
    m_writeProtection->setVisible(m_drive.isWriteProtected());
}

void ScreenPane::onCommandIssued(const QString& command)
{
    m_console.onCommandIssued(command);
}
