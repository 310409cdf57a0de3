// The main window's CBM screen: machine themes and palettes, styling, and the display of the request hub's
// notifications (mounts, folder changes, LOAD and SAVE progress).
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QActionGroup>
#include <QColor>
#include <QItemSelectionModel>
#include <QMap>
#include <QProgressBar>
#include "imagelistmodel.h"

#include <algorithm>

namespace {

// Filled by every window's constructor; the keys are the settings keys of the two theme menus' entries.
QMap<QString, const CbmMachineTheme*> machineThemes;
QMap<QString, const CbmPalette*> emulatorPalettes;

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

} // namespace

void MainWindow::fillThemeTables()
{
    using namespace CbmThemes;
    emulatorPalettes.clear();
    emulatorPalettes.insert(QStringLiteral("vice"), &viceColors);
    emulatorPalettes.insert(QStringLiteral("ccs64"), &ccs64Colors);
    emulatorPalettes.insert(QStringLiteral("frodo"), &frodoColors);
    emulatorPalettes.insert(QStringLiteral("c64s"), &c64sColors);
    emulatorPalettes.insert(QStringLiteral("c64hq"), &c64hqColors);
    emulatorPalettes.insert(QStringLiteral("godot"), &godotColors);
    emulatorPalettes.insert(QStringLiteral("pc64"), &pc64Colors);
    emulatorPalettes.insert(QStringLiteral("default"), &defaultColors);
    emulatorPalettes.insert(QStringLiteral("vic20"), &vic20Colors);
    emulatorPalettes.insert(QStringLiteral("plus4"), &plus4Colors);

    machineThemes.clear();
    machineThemes.insert(QStringLiteral("VIC 20"), &Vic20Theme);
    machineThemes.insert(QStringLiteral("C 64"), &C64Theme);
    machineThemes.insert(QStringLiteral("C 128"), &C128Theme);
    machineThemes.insert(QStringLiteral("C 128 (80 Col)"), &C128_80Theme);
    machineThemes.insert(QStringLiteral("Plus 4"), &Plus4Theme);
}

void MainWindow::setupActionGroups()
{
    // Each entry carries its settings key, the name of its table entry: the text it shows may be translated.
    const QList<QPair<QAction*, QString>> palettes = {
        {ui->actionInternal, QStringLiteral("internal")}, {ui->actionDefault, QStringLiteral("default")},
        {ui->actionC64hq, QStringLiteral("c64hq")},       {ui->actionC64s, QStringLiteral("c64s")},
        {ui->actionCcs64, QStringLiteral("ccs64")},       {ui->actionFrodo, QStringLiteral("frodo")},
        {ui->actionGodot, QStringLiteral("godot")},       {ui->actionVice, QStringLiteral("vice")},
        {ui->actionPc64, QStringLiteral("pc64")},         {ui->actionVic20, QStringLiteral("vic20")},
        {ui->actionPlus4, QStringLiteral("plus4")}};
    auto* paletteGroup = new QActionGroup(this);
    paletteGroup->setExclusive(true);
    for (const auto& entry : palettes) {
        entry.first->setData(entry.second);
        paletteGroup->addAction(entry.first);
    }
    connect(paletteGroup, &QActionGroup::triggered, this, &MainWindow::onDirListColorSelected);
    selectActionByKey(ui->menuEmulator_Palette->actions(), m_look.emulatorPalette);

    const QList<QPair<QAction*, QString>> machines = {
        {ui->actionVic_20, QStringLiteral("VIC 20")}, {ui->actionCommodore_64, QStringLiteral("C 64")},
        {ui->actionC128, QStringLiteral("C 128")},    {ui->actionC_128_80_Col, QStringLiteral("C 128 (80 Col)")},
        {ui->actionPlus_4, QStringLiteral("Plus 4")}};
    auto* machineGroup = new QActionGroup(this);
    machineGroup->setExclusive(true);
    for (const auto& entry : machines) {
        entry.first->setData(entry.second);
        machineGroup->addAction(entry.first);
    }
    connect(machineGroup, &QActionGroup::triggered, this, &MainWindow::onCbmMachineSelected);
    selectActionByKey(ui->menuMachine->actions(), m_look.cbmMachine);
}

void MainWindow::selectActionByKey(const QList<QAction*>& actions, const QString& key)
{
    for (QAction* action : actions) {
        if (action->data().toString().compare(key, Qt::CaseInsensitive) == 0) {
            action->setChecked(true);
            return;
        }
    }
}

void MainWindow::onDirListColorSelected(QAction* action)
{
    if (!action)
        return;
    m_look.emulatorPalette = action->data().toString();
    updateDirListColors();
}

void MainWindow::onCbmMachineSelected(QAction* action)
{
    if (!action)
        return;
    m_look.cbmMachine = action->data().toString();
    updateDirListColors();
}

void MainWindow::getMachineAndPaletteTheme(const CbmMachineTheme*& theme, const CbmPalette*& palette) const
{
    theme = machineThemes.value(m_look.cbmMachine, nullptr);
    palette = emulatorPalettes.value(m_look.emulatorPalette, nullptr);
}

void MainWindow::getBgFrAndFgColors(QColor& background, QColor& frame, QColor& text) const
{
    background = QColor(CbmThemes::DEFAULT_CCS64_BG_COLOR);
    frame = QColor(CbmThemes::DEFAULT_CCS64_FR_COLOR);
    text = QColor(CbmThemes::DEFAULT_CCS64_FG_COLOR);

    const CbmMachineTheme* theme = nullptr;
    const CbmPalette* palette = nullptr;
    getMachineAndPaletteTheme(theme, palette);
    if (!theme || !palette)
        return;
    // Every index of the theme tables is a Commodore colour number, 0 to 15.
    text = QColor((*palette)[theme->fgColorIndex % cbmPaletteSize]);
    frame = QColor((*palette)[theme->frameColorIndex % cbmPaletteSize]);
    background = QColor((*palette)[theme->bgColorIndex % cbmPaletteSize]);
}

void MainWindow::updateDirListColors()
{
    const CbmMachineTheme* theme = nullptr;
    const CbmPalette* palette = nullptr;
    getMachineAndPaletteTheme(theme, palette);
    // A machine name that names no theme (a hand-edited store) looks like a C 64, as the restart shows one.
    if (!theme)
        theme = &CbmThemes::C64Theme;
    QColor background, frame, text;
    getBgFrAndFgColors(background, frame, text);

    CbmScreen* screen = ui->imageDirList;
    screen->setFormat(theme->screenFormat);
    screen->setColours(background, text, frame);
    screen->setBorderWidth(m_look.cbmBorderWidth);
    deviceReset();
}

void MainWindow::deviceReset()
{
    const CbmMachineTheme* theme = nullptr;
    const CbmPalette* palette = nullptr;
    getMachineAndPaletteTheme(theme, palette);
    CbmScreen* screen = ui->imageDirList;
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
    writeTextToDirList(boot);
    screen->setFocus();
    screen->setCursorShown(true);
}

QString MainWindow::noBoardHint()
{
    return tr("NO BOARD. TRY LOAD\"$\",8 AND LIST");
}

void MainWindow::cbmCursorVisible(bool visible)
{
    ui->imageDirList->setCursorShown(visible);
}

void MainWindow::writeTextToDirList(const QString& text, bool atCursor)
{
    CbmScreen* screen = ui->imageDirList;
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

void MainWindow::directoryChanged(const QString& path)
{
    m_mediumReported = true;
    m_mountedImagePath.clear();
    m_selectMountedWhenShown = false;
    m_listedFolder = path;
    ui->nowMounted->setText(tr("None, Local FS: ") + path);
    // The new folder is read whole: changes the watcher reported for the old one are of no use now.
    m_folderChangeDelay.stop();
    showMountedEntry(false);
    updateImageList(true);
}

void MainWindow::imageMounted(const QString& name, FileDriverBase* driver)
{
    m_mediumReported = true;
    m_mountedImagePath = QFileInfo(name).absoluteFilePath();
    ui->nowMounted->setText(name);
    CbmScreen* screen = ui->imageDirList;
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

    ui->unmountCurrent->setEnabled(true);

    // The image's entry in the list is picked out; while its folder is still being read, once it shows.
    if (isImageListCurrent()) {
        showMountedEntry(false);
        if (m_imageListModel->mountedRow() >= 0) {
            ui->dirList->setFocus();
            showMountedEntry(true);
        }
    } else {
        m_selectMountedWhenShown = true;
        showMountedEntry(false);
    }
    ui->imageDirList->setFocus();
}

void MainWindow::imageUnmounted()
{
    m_mountedImagePath.clear();
    m_selectMountedWhenShown = false;
    showMountedEntry(false);
    ui->imageDirList->clearScreen();
    ui->nowMounted->setText(tr("None, Local FS: ") + m_listedFolder);
    ui->unmountCurrent->setEnabled(false);
}

void MainWindow::fileLoading(const QString& name, unsigned short size)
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
    writeTextToDirList(QStringLiteral("LOAD\"%1\",%2\n\nSEARCHING FOR %1\nLOADING")
                           .arg(name, QString::number(m_drive.deviceNumber())));
    cbmCursorVisible(false);
    m_boardActivity.start();
}

void MainWindow::bytesRead(unsigned int count)
{
    m_transferredBytes = static_cast<unsigned short>(m_transferredBytes + count);
    m_transferIsLoad = true;
    m_transferCounted = true;
    holdTransferViews();
    m_boardActivity.start();
}

void MainWindow::fileSaving(const QString& name)
{
    holdTransferViews();
    m_transferFileName = name;
    m_transferOpen = true;
    m_transferIsLoad = false;
    m_transferredBytes = 0;
    m_transferRow.text.clear();
    m_transferRow.textEnabled = true;
    m_transferRow.barShown = false;
    writeTextToDirList(
        QStringLiteral("SAVE\"%1\",%2\n\nSAVING %1").arg(name, QString::number(m_drive.deviceNumber())));
    cbmCursorVisible(false);
    m_boardActivity.start();
}

void MainWindow::bytesWritten(unsigned int count)
{
    m_transferredBytes = static_cast<unsigned short>(m_transferredBytes + count);
    m_transferIsLoad = false;
    m_transferCounted = true;
    holdTransferViews();
    m_boardActivity.start();
}

void MainWindow::fileClosed(const QString&)
{
    holdTransferViews();
    m_transferOpen = false;
    m_transferCounted = false;
    // The name of the transfer that started, which the status row has been showing all along.
    m_transferRow.text = tr("READY. (%1 %2 bytes)").arg(m_transferFileName, QString::number(m_transferredBytes));
    m_transferRow.barEnabled = false;
    m_transferRow.barShown = true;
    m_transferRow.barValue = 0;
    writeTextToDirList(QStringLiteral("READY."));
    cbmCursorVisible(true);
    m_boardActivity.start();
}

void MainWindow::holdTransferViews()
{
    if (m_transferViewsDue.isActive())
        return;
    // The first change after a quiet spell is shown on the next turn of the event loop, once the board has
    // its answer; the changes of a burst wait for the rest of the interval and are shown together, the
    // log's waiting messages with them.
    ui->imageDirList->setPaintingHeld(true);
    m_logPane->holdMessages(true);
    m_transferViewsHeld.start();
    qint64 wait = 0;
    if (m_transferViewsShown.isValid())
        wait = std::max<qint64>(0, progressIntervalMs - m_transferViewsShown.elapsed());
    m_transferViewsDue.start(static_cast<int>(wait));
}

void MainWindow::onTransferViewsDue()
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

void MainWindow::showTransferViews()
{
    m_transferViewsDue.stop();
    m_transferViewsShown.start();
    if (m_transferCounted) {
        m_transferRow.text = statusMessage();
        if (m_transferIsLoad)
            m_transferRow.barValue = m_transferredBytes;
    }
    // Only what changed: a widget told its old value again may still repaint, or lay the window out anew.
    QLabel* label = ui->progressInfoText;
    if (label->isEnabled() != m_transferRow.textEnabled)
        label->setEnabled(m_transferRow.textEnabled);
    if (label->text() != m_transferRow.text)
        label->setText(m_transferRow.text);
    QProgressBar* bar = ui->loadProgress;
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
    ui->imageDirList->setPaintingHeld(false);
    // The log's waiting messages are painted with the rest, not a few milliseconds apart in a paint of their
    // own.
    m_logPane->holdMessages(false);
}

void MainWindow::showStatusMessage(const QString& text)
{
    m_transferCounted = false;
    m_transferRow.textEnabled = true;
    m_transferRow.text = text;
    showTransferViews();
}

QString MainWindow::statusMessage() const
{
    // The count is made a text only when it is shown (or asked for), not for every chunk.
    if (m_transferCounted) {
        const QString count = QString::number(m_transferredBytes);
        return m_transferIsLoad ? tr("LOADING: %1 (%2 bytes)").arg(m_transferFileName, count)
                                : tr("SAVING: %1 (%2 bytes)").arg(m_transferFileName, count);
    }
    return m_transferRow.text;
}

void MainWindow::send(short lineNo, const QString& text)
{
    m_listingLines << QString::number(lineNo) + QLatin1Char(' ') + text;
}

