// Tests of the event log view: the three coloured runs of a line as painted and saved, batches that reach
// the view in order, selection and copying, following the end, pause, clear and the buttons it switches,
// saving as text and as HTML (directly and through the save dialog), and the limit on kept messages.
#include "cbmscreen.h"
#include "logging/logmodel.h"
#include "logview.h"
#include "drivenotices.h"
#include "mainwindow.h"
#include "modalwatch.h"
#include "settingsstore.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <ctime>
#include <memory>

namespace {

QList<LogRun> runsOf(const QTextBlock& block)
{
    QList<LogRun> runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        runs.append({fragment.text(), format.foreground().color(), format.fontWeight() >= QFont::Bold});
    }
    return runs;
}

// The leftmost column of the image that has a pixel of exactly this colour, or -1.
int leftmostOf(const QImage& image, const QColor& colour)
{
    const QRgb wanted = colour.rgb();
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) == wanted)
                return x;
    return -1;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QRegularExpression rss(QStringLiteral("^VmRSS:\\s+(\\d+)\\s+kB"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

const QRegularExpression timeForm(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}:\\d{3}$"));

} // namespace

class tst_EventLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lineHasThreeRuns_data();
    void lineHasThreeRuns();
    void coloursReadOnTheBackground_data();
    void coloursReadOnTheBackground();
    void runsArePaintedInTheirColours();
    void burstReachesTheViewInOrder_data();
    void burstReachesTheViewInOrder();
    void selectionAndCopy();
    void tooltipShowsWhatTheRowCuts_data();
    void tooltipShowsWhatTheRowCuts();
    void viewKeepsItsPlace_data();
    void viewKeepsItsPlace();
    void batchesPaintWhatTheRowsHold_data();
    void batchesPaintWhatTheRowsHold();
    void messagesOfATransferComeWithItsViews();
    void pauseDiscardsMessages();
    void clearSwitchesTheButtons_data();
    void clearSwitchesTheButtons();
    void saveWritesWhatIsShown();
    void saveDialogs_data();
    void saveDialogs();
    void keepsOnlyTheNewestMessages();
    void modelHoldsTheNewestWhereverTheyWait_data();
    void modelHoldsTheNewestWhereverTheyWait();
    void olderLinesReadBackAfterAClear();
    void longLinesReadBackWhole_data();
    void longLinesReadBackWhole();
    void fullLogStaysFast();
    void memoryAfterManyMessages();

private:
    LogView* log() const { return m_window->findChild<LogView*>(QStringLiteral("log")); }
    // Waits until every message taken has become a row of the view.
    bool shown() const
    {
        return QTest::qWaitFor([this] { return log()->logModel()->waitingCount() == 0; }, 3000);
    }
    int lastRow() const { return log()->logModel()->rowCount() - 1; }
    QPushButton* button(const char* name) const { return m_window->findChild<QPushButton*>(QLatin1String(name)); }

    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<MainWindow> m_window;
    QString m_startDir;
};

void tst_EventLog::initTestCase()
{
    Q_INIT_RESOURCE(resources);
    m_startDir = QDir::currentPath();
}

void tst_EventLog::init()
{
    // The logger lives as long as the process: every test starts with all filters open.
    Logging::loggerInstance()->facilityFilters().clear();
    Logging::loggerInstance()->levelFilters() = QVector<bool>(4, true);
    m_store = std::make_unique<SettingsStore>();
    m_store->set(QStringLiteral("portName"), QStringLiteral("/nonexistent/tty"));
    m_store->set(QStringLiteral("imageDirectory"), m_store->path());
    m_window = std::make_unique<MainWindow>();
}

void tst_EventLog::cleanup()
{
    m_window.reset();
    m_store.reset();
    QDir::setCurrent(m_startDir);
}

void tst_EventLog::lineHasThreeRuns_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("facility");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("levelRun");
    QTest::addColumn<QColor>("levelColour");

    QTest::newRow("information") << 2 << "IFACE" << "processOpenCommand, cmd: $" << " I IFACE " << QColor(Qt::blue);
    QTest::newRow("error") << 0 << "MAIN" << "port lost" << " E MAIN " << QColor("#d00000");
    QTest::newRow("warning") << 1 << "NATIVEFS" << "Failed changing" << " W NATIVEFS " << QColor("#a65c00");
    QTest::newRow("success") << 3 << "R:GENERAL" << "ready" << " S R:GENERAL " << QColor(Qt::darkGreen);
    QTest::newRow("level above success is information") << 7 << "SIM" << "odd" << " I SIM " << QColor(Qt::blue);
    QTest::newRow("markup is shown as it is")
        << 2 << "DOSCMD" << "<b>S:*</b> &amp; <i>" << " I DOSCMD " << QColor(Qt::blue);
}

void tst_EventLog::lineHasThreeRuns()
{
    QFETCH(int, level);
    QFETCH(QString, facility);
    QFETCH(QString, message);
    QFETCH(QString, levelRun);
    QFETCH(QColor, levelColour);

    Logging::Log(facility, static_cast<Logging::LogLevelE>(level), message);
    QVERIFY(shown());

    const QVector<LogRun> runs = log()->runsOf(lastRow());
    QCOMPARE(runs.size(), 3);
    QVERIFY2(timeForm.match(runs.at(0).text).hasMatch(), qPrintable(runs.at(0).text));
    QCOMPARE(runs.at(0).colour, QColor("#707070"));
    QVERIFY(!runs.at(0).bold);
    QCOMPARE(runs.at(1).text, levelRun);
    QCOMPARE(runs.at(1).colour, levelColour);
    QVERIFY(runs.at(1).bold);
    QCOMPARE(runs.at(2).text, message);
    QCOMPARE(runs.at(2).colour, QColor(Qt::darkBlue));
    QVERIFY(!runs.at(2).bold);
    // One line per message, ended by its line feed.
    QVERIFY(m_window->logPane().text().endsWith(levelRun + message + QLatin1Char('\n')));
}

void tst_EventLog::coloursReadOnTheBackground_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("time");
    QTest::addColumn<QColor>("error");
    QTest::addColumn<QColor>("warning");

    // On white the plain grey, red and orange read at under 4.5:1; on black the darker shades would not.
    QTest::newRow("light") << QColor(Qt::white) << QColor("#707070") << QColor("#d00000") << QColor("#a65c00");
    QTest::newRow("dark") << QColor(Qt::black) << QColor(Qt::darkGray) << QColor(Qt::red) << QColor("orange");
}

void tst_EventLog::coloursReadOnTheBackground()
{
    QFETCH(QColor, background);
    QFETCH(QColor, time);
    QFETCH(QColor, error);
    QFETCH(QColor, warning);

    QPalette palette = log()->palette();
    palette.setColor(QPalette::Base, background);
    log()->setPalette(palette);
    Logging::Log(QStringLiteral("MAIN"), Logging::LevelError, QStringLiteral("port lost"));
    QVERIFY(shown());
    const QVector<LogRun> runs = log()->runsOf(lastRow());
    QCOMPARE(runs.at(0).colour, time);
    QCOMPARE(runs.at(1).colour, error);
    QCOMPARE(log()->levelColour(Logging::LevelWarning), warning);
    QCOMPARE(m_window->logPane().warningColour(), warning);
    // The other colours read on either.
    QCOMPARE(log()->levelColour(Logging::LevelInfo), QColor(Qt::blue));
    QCOMPARE(runs.at(2).colour, QColor(Qt::darkBlue));
}

void tst_EventLog::runsArePaintedInTheirColours()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Without smoothing every pixel of a letter has the run's own colour.
    QFont font = log()->font();
    font.setStyleStrategy(QFont::NoAntialias);
    log()->setFont(font);
    button("clearLog")->click();
    Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, QStringLiteral("MMMM"));
    Logging::Log(QStringLiteral("DOSCMD"), Logging::LevelError, QStringLiteral("WWWW\nsecond line"));
    QVERIFY(shown());
    QCOMPARE(log()->logModel()->rowCount(), 2);

    const auto rowImage = [this](int row) {
        return log()->viewport()->grab(log()->rowRect(row)).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage info = rowImage(0);
    const QImage error = rowImage(1);
    QVERIFY(!info.isNull() && !error.isNull());
    // Time, then level and facility, then the message, left to right, each in its run's colour.
    const QVector<LogRun> infoRuns = log()->runsOf(0);
    const QColor red = log()->runsOf(1).at(1).colour;
    const int time = leftmostOf(info, infoRuns.at(0).colour);
    const int level = leftmostOf(info, infoRuns.at(1).colour);
    const int message = leftmostOf(info, infoRuns.at(2).colour);
    QVERIFY2(time >= 0 && time < level && level < message,
             qPrintable(QStringLiteral("time at %1, level at %2, message at %3").arg(time).arg(level).arg(message)));
    QVERIFY(leftmostOf(error, red) > leftmostOf(error, infoRuns.at(0).colour));
    QCOMPARE(leftmostOf(info, red), -1);
    // The second line of a message stays in its one row: the next row starts below it and shows none of it.
    QCOMPARE(log()->rowRect(1).top(), log()->rowRect(0).bottom() + 1);
    QCOMPARE(leftmostOf(rowImage(2), Qt::darkBlue), -1);

    // A selected row is drawn in the selection's text colour instead.
    log()->selectRows(0, 0);
    QCOMPARE(leftmostOf(rowImage(0), infoRuns.at(1).colour), -1);
    QVERIFY(leftmostOf(rowImage(1), red) >= 0);
}

void tst_EventLog::burstReachesTheViewInOrder_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("turnEvery"); // messages between two turns of the event loop; 0: none in the burst

    QTest::newRow("10,000 in one go") << 10000 << 0;
    QTest::newRow("10,000 while the event loop turns") << 10000 << 97;
    QTest::newRow("beyond the limit in one go") << LogPane::MAX_LOG_MESSAGES + 5000 << 0;
    QTest::newRow("beyond the limit while the event loop turns") << LogPane::MAX_LOG_MESSAGES + 5000 << 501;
}

void tst_EventLog::burstReachesTheViewInOrder()
{
    QFETCH(int, count);
    QFETCH(int, turnEvery);

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    button("clearLog")->click();
    QAbstractItemModel* model = log()->logModel();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);

    for (int i = 0; i < count; ++i) {
        Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, QStringLiteral("burst %1").arg(i));
        if (turnEvery > 0 && i % turnEvery == 0)
            QCoreApplication::processEvents();
    }
    QVERIFY(shown());

    const int kept = std::min(count, LogPane::MAX_LOG_MESSAGES);
    QCOMPARE(model->rowCount(), kept);
    const int first = count - kept;
    for (int row = 0; row < kept; ++row) {
        const QString message = model->index(row, 0).data(Logging::LogModel::MessageRole).toString();
        if (message != QStringLiteral("burst %1").arg(first + row))
            QFAIL(qPrintable(QStringLiteral("row %1 shows \"%2\"").arg(row).arg(message)));
    }
    // Messages become rows in batches: a burst with no turn of the event loop is one insert for each
    // whole log's worth.
    if (turnEvery == 0)
        QCOMPARE(inserted.count(), (count + LogPane::MAX_LOG_MESSAGES - 1) / LogPane::MAX_LOG_MESSAGES);
    else
        QVERIFY2(inserted.count() < count / turnEvery, qPrintable(QString::number(inserted.count())));
    // The view follows the end of the log.
    QVERIFY(log()->viewport()->rect().contains(log()->rowRect(kept - 1)));
}

void tst_EventLog::selectionAndCopy()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    button("clearLog")->click();
    for (const char* text : {"first", "second", "third"})
        Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QLatin1String(text));
    QVERIFY(shown());
    // A click on the first row, a shift-click on the second.
    QTest::mouseClick(log()->viewport(), Qt::LeftButton, Qt::NoModifier, log()->rowRect(0).center());
    QTest::mouseClick(log()->viewport(), Qt::LeftButton, Qt::ShiftModifier, log()->rowRect(1).center());
    // More messages neither split a line nor move the selection off its rows.
    Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("fourth"));
    QVERIFY(shown());

    const QStringList lines = log()->selectedText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QVERIFY(timeForm.match(lines.at(0).left(23)).hasMatch());
    QCOMPARE(lines.at(0).mid(23), QStringLiteral(" I MAIN first"));
    QCOMPARE(lines.at(1).mid(23), QStringLiteral(" I MAIN second"));
    QCOMPARE(lines.at(2), QString());

    log()->setFocus();
    QTest::keySequence(log(), QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), log()->selectedText());
    QTest::keySequence(log(), QKeySequence::SelectAll);
    QCOMPARE(log()->selectedText(), m_window->logPane().text());
    // The context menu copies the selection too.
    log()->selectRows(1, 1);
    QGuiApplication::clipboard()->clear();
    QStringList offered;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        for (QAction* action : menu->actions())
            offered << action->text();
        QAction* copy = menu->actions().value(0);
        menu->close();
        if (copy)
            copy->trigger();
    });
    poll.start(10);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, log()->rowRect(1).center(),
                                log()->viewport()->mapToGlobal(log()->rowRect(1).center()));
    QCoreApplication::sendEvent(log()->viewport(), &menuEvent);
    QCOMPARE(offered, QStringList({"&Copy", "Select All"}));
    QCOMPARE(QGuiApplication::clipboard()->text(), log()->selectedText());
    QVERIFY(log()->selectedText().endsWith(QLatin1String(" I MAIN second\n")));

    // A click below the last row selects nothing; typing changes nothing.
    QTest::mouseClick(log()->viewport(), Qt::LeftButton, Qt::NoModifier, log()->rowRect(10).center());
    QCOMPARE(log()->selectedText(), QString());
    const QString before = m_window->logPane().text();
    QTest::keyClicks(log(), QStringLiteral("abc"));
    QTest::keyClick(log(), Qt::Key_Return);
    QTest::keyClick(log(), Qt::Key_Delete);
    QCOMPARE(m_window->logPane().text(), before);
}

void tst_EventLog::tooltipShowsWhatTheRowCuts_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("tip");
    QTest::newRow("short line: no tooltip") << "ready" << false;
    QTest::newRow("longer than the view") << QString(400, QLatin1Char('x')) + QStringLiteral(" END") << true;
    QTest::newRow("with a line feed") << "first\nsecond" << true;
}

void tst_EventLog::tooltipShowsWhatTheRowCuts()
{
    QFETCH(QString, message);
    QFETCH(bool, tip);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    button("clearLog")->click();
    Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, message);
    QVERIFY(shown());
    QToolTip::hideText();
    const QPoint at = log()->rowRect(0).center();
    QHelpEvent help(QEvent::ToolTip, at, log()->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(log()->viewport(), &help);
    QCOMPARE(QToolTip::isVisible(), tip);
    if (tip)
        QCOMPARE(QToolTip::text(), log()->logModel()->lineAt(0));
}

void tst_EventLog::viewKeepsItsPlace_data()
{
    QTest::addColumn<bool>("atEnd");
    QTest::newRow("at the end: follows new messages") << true;
    QTest::newRow("scrolled back: stays on its messages while the oldest are dropped") << false;
}

void tst_EventLog::viewKeepsItsPlace()
{
    QFETCH(bool, atEnd);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    button("clearLog")->click();
    const auto logMany = [](int from, int to) {
        for (int i = from; i < to; ++i)
            Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, QStringLiteral("line %1").arg(i));
    };
    const int full = LogPane::MAX_LOG_MESSAGES;
    logMany(0, full);
    QVERIFY(shown());
    QAbstractItemModel* model = log()->logModel();
    const auto topMessage = [&] {
        return model->index(log()->rowAt(2), 0).data(Logging::LogModel::MessageRole).toString();
    };
    // A selection on a row in view, which must stay with its message.
    const int selected = log()->rowAt(log()->viewport()->height() / 2);
    log()->selectRows(selected, selected);
    const QString selectedLine = log()->selectedText();
    if (!atEnd)
        log()->scrollToRow(full / 2);
    const QString before = topMessage();

    logMany(full, full + 300);
    QVERIFY(shown());
    QCOMPARE(model->index(0, 0).data(Logging::LogModel::MessageRole).toString(), QStringLiteral("line 300"));
    QCOMPARE(log()->selectedText(), selectedLine);
    if (atEnd) {
        QVERIFY(log()->viewport()->rect().contains(log()->rowRect(full - 1)));
    } else {
        QCOMPARE(before, QStringLiteral("line %1").arg(full / 2));
        QCOMPARE(topMessage(), before);
        // End takes the view back to the end, where it follows the log again.
        QTest::keyClick(log(), Qt::Key_End);
        logMany(full + 300, full + 310);
        QVERIFY(shown());
        QVERIFY(log()->viewport()->rect().contains(log()->rowRect(full - 1)));
        QTest::keyClick(log(), Qt::Key_Home);
        QCOMPARE(topMessage(), QStringLiteral("line 310"));
    }
}

void tst_EventLog::batchesPaintWhatTheRowsHold_data()
{
    QTest::addColumn<QVector<int>>("batches"); // messages in each batch, the view following the log's end
    QTest::addColumn<bool>("full");            // the log full before, so that every batch drops the oldest

    QTest::newRow("a row at a time") << QVector<int>(14, 1) << false;
    QTest::newRow("a few at a time") << QVector<int>{2, 3, 5, 1, 4, 2} << false;
    QTest::newRow("more than the view at once") << QVector<int>{3, 60, 2} << false;
    QTest::newRow("a full log dropping its oldest") << QVector<int>{1, 3, 2} << true;
}

void tst_EventLog::batchesPaintWhatTheRowsHold()
{
    QFETCH(QVector<int>, batches);
    QFETCH(bool, full);

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    button("clearLog")->click();
    if (full) {
        for (int i = 0; i < LogPane::MAX_LOG_MESSAGES; ++i)
            Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, QStringLiteral("filler %1").arg(i));
    }
    QVERIFY(shown());
    QWidget* view = log()->viewport();
    QScreen* screen = m_window->windowHandle()->screen();
    int number = 0;
    for (const int batch : qAsConst(batches)) {
        for (int i = 0; i < batch; ++i, ++number) {
            Logging::Log(QStringLiteral("IFACE"), number % 4 ? Logging::LevelInfo : Logging::LevelError,
                         QStringLiteral("message %1 %2").arg(number).arg(QString(number % 7, QLatin1Char('x'))));
        }
        QVERIFY(shown());
        QCoreApplication::processEvents();
        // What the window shows (its backing store, where a batch may have moved the rows shown before) is
        // what painting the view afresh shows...
        // So is the scroll bar, which repaints only when its handle moves.
        for (QWidget* part : {view, static_cast<QWidget*>(log()->verticalScrollBar())}) {
            if (!part->isVisible())
                continue;
            const QPoint at = part->mapTo(m_window.get(), QPoint(0, 0));
            const QImage onScreen = screen->grabWindow(m_window->winId(), at.x(), at.y(), part->width(), part->height())
                                        .toImage()
                                        .convertToFormat(QImage::Format_RGB32);
            const QImage afresh = part->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(onScreen.size(), afresh.size());
            QVERIFY2(onScreen == afresh, qPrintable(QStringLiteral("%1 after message %2")
                                                        .arg(part->metaObject()->className())
                                                        .arg(number - 1)));
        }
    }
    QVERIFY(log()->viewport()->rect().contains(log()->rowRect(lastRow())));
}

void tst_EventLog::messagesOfATransferComeWithItsViews()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    button("clearLog")->click();
    const auto* screen = m_window->findChild<CbmScreen*>(QStringLiteral("imageDirList"));
    Logging::LogModel* model = log()->logModel();
    // The last batch long enough ago that a message of its own would become a row on the next turn.
    Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, QStringLiteral("before the load"));
    QVERIFY(shown());
    QTest::qWait(2 * Logging::LogModel::batchIntervalMs);

    // A load's messages wait for the load's views and become rows in the same step, one paint for both.
    driveNotices(*m_window).fileLoading(QStringLiteral("GAME"), 700);
    Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, QStringLiteral("during the load"));
    QVERIFY(screen->isPaintingHeld());
    // Turn by turn of the event loop (QTest::qWaitFor sleeps between its looks): whichever comes first.
    QElapsedTimer waited;
    waited.start();
    while (screen->isPaintingHeld() && model->waitingCount() > 0 && waited.elapsed() < 5000)
        QCoreApplication::processEvents();
    QVERIFY(!screen->isPaintingHeld());
    QCOMPARE(model->waitingCount(), 0);
    QCOMPARE(model->index(lastRow(), 0).data(Logging::LogModel::MessageRole).toString(),
             QStringLiteral("during the load"));

    // Between transfers the log's batches come by themselves.
    Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, QStringLiteral("after the load"));
    QVERIFY(shown());
    QCOMPARE(model->index(lastRow(), 0).data(Logging::LogModel::MessageRole).toString(),
             QStringLiteral("after the load"));
}

void tst_EventLog::pauseDiscardsMessages()
{
    QPushButton* pause = button("pauseLog");
    QCOMPARE(pause->text(), QStringLiteral("&Pause Log"));
    const QString before = m_window->logPane().text();

    pause->click();
    QVERIFY(pause->isChecked());
    QCOMPARE(pause->text(), QStringLiteral("Resume"));
    Logging::Log(QStringLiteral("MAIN"), Logging::LevelError, QStringLiteral("while paused"));
    QCOMPARE(m_window->logPane().text(), before);

    pause->click();
    QCOMPARE(pause->text(), QStringLiteral("Pause"));
    Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("after resume"));
    const QString after = m_window->logPane().text();
    QVERIFY(after.startsWith(before));
    QVERIFY(after.endsWith(QLatin1String(" I MAIN after resume\n")));
    QVERIFY(!after.contains(QLatin1String("while paused")));
    QCOMPARE(m_window->logPane().messageCount(), before.count(QLatin1Char('\n')) + 1);
    QVERIFY(shown());
}

void tst_EventLog::clearSwitchesTheButtons_data()
{
    QTest::addColumn<bool>("paused");
    QTest::newRow("running") << false;
    // A log cleared while paused must still be able to resume.
    QTest::newRow("paused") << true;
}

void tst_EventLog::clearSwitchesTheButtons()
{
    QFETCH(bool, paused);
    const QList<QPushButton*> switched = {button("saveHtml"), button("saveLog"), button("clearLog")};
    QPushButton* pause = button("pauseLog");
    for (QPushButton* b : switched)
        QVERIFY(b->isEnabled());

    if (paused)
        pause->click();
    // Messages still waiting for the view's batch go too.
    Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("not yet shown"));
    button("clearLog")->click();
    QCOMPARE(m_window->logPane().text(), QString());
    QCOMPARE(m_window->logPane().messageCount(), 0);
    QCOMPARE(log()->logModel()->rowCount(), 0);
    for (QPushButton* b : switched)
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    QVERIFY(button("filterSetup")->isEnabled());
    QCOMPARE(pause->isEnabled(), paused);

    Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("next"));
    if (paused) {
        QCOMPARE(m_window->logPane().text(), QString());
        pause->click();
        Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("next"));
    }
    QVERIFY(m_window->logPane().text().endsWith(QLatin1String(" I MAIN next\n")));
    QVERIFY(shown());
    QCOMPARE(log()->logModel()->rowCount(), 1);
    for (QPushButton* b : switched)
        QVERIFY(b->isEnabled());
    QVERIFY(pause->isEnabled());
}

void tst_EventLog::saveWritesWhatIsShown()
{
    button("clearLog")->click();
    Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, QStringLiteral("Mount OK of image: <GAME>.D64"));
    Logging::Log(QStringLiteral("DOSCMD"), Logging::LevelError, QStringLiteral("62,FILE NOT FOUND & more"));
    Logging::Log(QStringLiteral("MAIN"), Logging::LevelSuccess, QStringLiteral("Application Initialized."));

    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("saved.log"));
    const QString html = dir.filePath(QStringLiteral("saved.html"));
    // An existing longer file is truncated, not overwritten in part.
    QFile old(text);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(20000, 'x'));
    old.close();

    // Saved at once, before the view's batch came: the files hold every message all the same.
    QVERIFY(m_window->logPane().saveFile(text, false));
    QVERIFY(m_window->logPane().saveFile(html, true));

    const QStringList lines = QString::fromUtf8(readFile(text)).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(3), QString());
    const QStringList expected = {" I IFACE Mount OK of image: <GAME>.D64", " E DOSCMD 62,FILE NOT FOUND & more",
                                  " S MAIN Application Initialized."};
    for (int i = 0; i < expected.size(); ++i) {
        QVERIFY2(timeForm.match(lines.at(i).left(23)).hasMatch(), qPrintable(lines.at(i)));
        QCOMPARE(lines.at(i).mid(23), expected.at(i));
    }

    // The HTML file keeps every run's colour and weight: read back, it shows the same runs.
    const QByteArray saved = readFile(html);
    QVERIFY(saved.contains("utf-8"));
    QTextDocument reread;
    reread.setHtml(QString::fromUtf8(saved));
    QCOMPARE(reread.toPlainText().trimmed(), m_window->logPane().text().trimmed());
    QTextBlock back = reread.firstBlock();
    for (int i = 0; i < expected.size(); ++i, back = back.next()) {
        const QVector<LogRun> a = log()->runsOf(i);
        const QList<LogRun> b = runsOf(back);
        QCOMPARE(b.size(), a.size());
        for (int r = 0; r < a.size(); ++r) {
            QCOMPARE(b.at(r).text, a.at(r).text);
            QCOMPARE(b.at(r).colour, a.at(r).colour);
            QCOMPARE(b.at(r).bold, a.at(r).bold);
        }
    }
}

void tst_EventLog::saveDialogs_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("chosen"); // empty: the dialog is cancelled
    QTest::addColumn<bool>("writable");

    QTest::newRow("text") << "saveLog" << "Save Log" << "Text Files (*.log *.txt)" << "events.txt" << true;
    QTest::newRow("text, name without extension") << "saveLog" << "Save Log" << "Text Files (*.log *.txt)" << "events"
                                                  << true;
    QTest::newRow("text, cancelled") << "saveLog" << "Save Log" << "Text Files (*.log *.txt)" << "" << true;
    QTest::newRow("html") << "saveHtml" << "Save Log as HTML" << "Html Files (*.html *.htm)" << "events.htm" << true;
    QTest::newRow("html, cancelled") << "saveHtml" << "Save Log as HTML" << "Html Files (*.html *.htm)" << "" << true;
    QTest::newRow("html, folder missing") << "saveHtml" << "Save Log as HTML" << "Html Files (*.html *.htm)"
                                          << "missing/events.html" << false;
}

void tst_EventLog::saveDialogs()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, title);
    QFETCH(QString, filter);
    QFETCH(QString, chosen);
    QFETCH(bool, writable);

    QTemporaryDir dir;
    const QString target = chosen.isEmpty() ? QString() : dir.filePath(chosen);
    Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("to be saved"));

    QString seenTitle;
    QStringList seenFilters;
    ModalWatch<QFileDialog> watch([&](QFileDialog* dialog) {
        seenTitle = dialog->windowTitle();
        seenFilters = dialog->nameFilters();
        if (target.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed into the name field, as a user would; the dialog answers with the whole path.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, through the public slot
    });
    button(buttonName.toLatin1().constData())->click();

    QCOMPARE(watch.count(), 1);
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenFilters, QStringList(filter));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), writable && !chosen.isEmpty() ? QStringList(chosen) : QStringList());
    if (!chosen.isEmpty() && writable) {
        const QString content = QString::fromUtf8(readFile(target));
        if (buttonName == QLatin1String("saveHtml"))
            QVERIFY(content.contains(QLatin1String("<html>")));
        else
            QCOMPARE(content, m_window->logPane().text());
        QVERIFY(content.contains(QLatin1String("to be saved")));
    }
    // A save that could not be written says so in the log.
    QCOMPARE(m_window->logPane().text().contains(QStringLiteral("Could not save the event log to ") + target),
             !chosen.isEmpty() && !writable);
}

void tst_EventLog::keepsOnlyTheNewestMessages()
{
    button("clearLog")->click();
    const int total = LogPane::MAX_LOG_MESSAGES + 250;
    const auto textOf = [](int i) {
        // Some messages take more than one line; the limit counts messages, not lines.
        return i % 1000 == 7 ? QStringLiteral("m%1\nsecond line").arg(i) : QStringLiteral("m%1").arg(i);
    };
    for (int i = 0; i < total; ++i) {
        Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, textOf(i));
        // Now and then the view takes a batch, so that rows are dropped as well as messages still waiting.
        if (i % 4999 == 0)
            QVERIFY(shown());
    }
    // A full log drops its oldest message for each new one.
    const int kept = m_window->logPane().messageCount();
    QCOMPARE(kept, LogPane::MAX_LOG_MESSAGES);
    QVERIFY(shown());

    QAbstractItemModel* model = log()->logModel();
    QCOMPARE(model->rowCount(), kept);
    QCOMPARE(model->index(0, 0).data(Logging::LogModel::MessageRole).toString(), textOf(total - kept));
    // The oldest kept line still carries its three runs.
    QCOMPARE(log()->runsOf(0).size(), 3);
    QCOMPARE(log()->runsOf(0).at(1).text, QStringLiteral(" I MAIN "));
    QCOMPARE(model->index(kept - 1, 0).data(Logging::LogModel::MessageRole).toString(), textOf(total - 1));
    const QString text = m_window->logPane().text();
    int multiLine = 0; // those numbered 7 in their thousand take two lines
    for (int i = total - kept; i < total; ++i)
        multiLine += i % 1000 == 7 ? 1 : 0;
    QCOMPARE(text.count(QLatin1Char('\n')), kept + multiLine);

    // What is saved is what is kept.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.log"));
    QVERIFY(m_window->logPane().saveFile(path, false));
    const QString saved = QString::fromUtf8(readFile(path));
    QCOMPARE(saved, text);
    QVERIFY(saved.endsWith(QStringLiteral(" I MAIN m%1\n").arg(total - 1)));
    QVERIFY(!saved.contains(QStringLiteral(" m%1\n").arg(total - kept - 1)));
}

// The lines of older messages are kept packed and unpacked when read: what is read after a clear is the new
// log's, never a line of the cleared one that was unpacked before.
void tst_EventLog::modelHoldsTheNewestWhereverTheyWait_data()
{
    // Messages are kept as they came until a batch (or enough of them) packs them into records, which then
    // wait to become rows: whichever of the three holds a message, the model's count and text are those of
    // the newest messages, in order.
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("batchEvery"); // 0: no batch until the end

    QTest::newRow("a few, no batch") << 50 << 7 << 0;
    QTest::newRow("more than the capacity, no batch") << 50 << 400 << 0;
    QTest::newRow("more than are kept as they came") << 1000 << 700 << 0;
    QTest::newRow("batches now and then, full log") << 300 << 1000 << 97;
    QTest::newRow("a batch after every message") << 20 << 60 << 1;
}

void tst_EventLog::modelHoldsTheNewestWhereverTheyWait()
{
    QFETCH(int, capacity);
    QFETCH(int, count);
    QFETCH(int, batchEvery);
    Logging::LogModel model(capacity);
    model.holdBatches(true);
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        const QString time = QStringLiteral("2026-12-20 10:00:00:%1").arg(i % 1000, 3, 10, QLatin1Char('0'));
        model.append(Logging::LevelWarning, time, QStringLiteral("W IFACE"), QStringLiteral("message %1").arg(i));
        lines << time + QStringLiteral(" W IFACE message %1").arg(i);
        if (batchEvery > 0 && i % batchEvery == batchEvery - 1)
            model.flush();
    }
    const QStringList kept = lines.mid(std::max(0, count - capacity));
    QCOMPARE(model.messageCount(), int(kept.size()));
    QCOMPARE(model.toPlainText(), kept.join(QLatin1Char('\n')) + QLatin1Char('\n'));

    model.flush();
    QCOMPARE(model.waitingCount(), 0);
    QCOMPARE(model.rowCount(), int(kept.size()));
    QCOMPARE(model.lineAt(0), kept.first());
    QCOMPARE(model.lineAt(model.rowCount() - 1), kept.last());
    QCOMPARE(model.index(0, 0).data(Logging::LogModel::LevelRole).toInt(), int(Logging::LevelWarning));
    QCOMPARE(model.toPlainText(), kept.join(QLatin1Char('\n')) + QLatin1Char('\n'));

    model.append(Logging::LevelInfo, QStringLiteral("t"), QStringLiteral("I X"), QStringLiteral("after"));
    model.clear();
    QCOMPARE(model.messageCount(), 0);
    QCOMPARE(model.toPlainText(), QString());
}

void tst_EventLog::olderLinesReadBackAfterAClear()
{
    QAbstractItemModel* model = log()->logModel();
    for (const QString& word : {QStringLiteral("first"), QStringLiteral("second")}) {
        button("clearLog")->click();
        // Several chunks' worth, so that the oldest lines are packed.
        for (int i = 0; i < 5000; ++i)
            Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("%1 log, message %2").arg(word).arg(i));
        QVERIFY(shown());
        QCOMPARE(model->rowCount(), 5000);
        for (int row : {0, 1, 2500, 4999}) {
            QCOMPARE(model->index(row, 0).data(Logging::LogModel::MessageRole).toString(),
                     QStringLiteral("%1 log, message %2").arg(word).arg(row));
        }
        QVERIFY(m_window->logPane().text().startsWith(model->index(0, 0).data(Qt::DisplayRole).toString() + QLatin1Char('\n')));
    }
}

void tst_EventLog::longLinesReadBackWhole_data()
{
    QTest::addColumn<int>("length");
    // Around the room of a chunk (32 KiB) and of a record's 16-bit length, with the time and facility added.
    QTest::newRow("short of a chunk") << 32000;
    QTest::newRow("a chunk's room") << 32768 - 40;
    QTest::newRow("past a chunk's room") << 40000;
    QTest::newRow("short of the limit") << 65000;
    QTest::newRow("at the limit") << 65535 - 40;
    QTest::newRow("just past the limit") << 65535;
    QTest::newRow("longer than a chunk") << 70000;
    QTest::newRow("several chunks long") << 200000;
}

// A line too long for a chunk has one of its own; the lines before and after it read back as they came.
void tst_EventLog::longLinesReadBackWhole()
{
    QFETCH(int, length);
    button("clearLog")->click();
    const QString longOne = QString(length, QLatin1Char('x'));
    const QStringList messages = {QStringLiteral("before"), longOne, QStringLiteral("after"), longOne.left(length / 2),
                                  QStringLiteral("last")};
    for (const QString& message : messages)
        Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, message);
    QVERIFY(shown());

    QAbstractItemModel* model = log()->logModel();
    QCOMPARE(model->rowCount(), messages.size());
    for (int row = 0; row < messages.size(); ++row)
        QCOMPARE(model->index(row, 0).data(Logging::LogModel::MessageRole).toString(), messages.at(row));
    QVERIFY(m_window->logPane().text().endsWith(QStringLiteral(" I MAIN last\n")));
    QCOMPARE(m_window->logPane().text().count(QLatin1Char('\n')), messages.size());
}

void tst_EventLog::fullLogStaysFast()
{
    // The view is shown and takes its batches as the messages come, so that dropping the oldest rows and
    // drawing the new ones are part of what is timed.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    button("clearLog")->click();
    // In CPU time of the process: a machine that gives the test no processor for a while adds nothing.
    const auto cpuMs = [] {
        timespec used {};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
        return qint64(used.tv_sec) * 1000 + used.tv_nsec / 1000000;
    };
    const auto logMany = [&cpuMs](int from, int count) {
        const qint64 start = cpuMs();
        for (int i = from; i < from + count; ++i) {
            Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, QStringLiteral("chunk %1").arg(i));
            if (i % 100 == 0)
                QCoreApplication::processEvents();
        }
        return cpuMs() - start;
    };
    constexpr int sample = 2000;
    const qint64 intoEmpty = logMany(0, sample);
    logMany(sample, LogPane::MAX_LOG_MESSAGES);
    const qint64 intoFull = logMany(sample + LogPane::MAX_LOG_MESSAGES, sample);
    QVERIFY(m_window->logPane().messageCount() <= LogPane::MAX_LOG_MESSAGES);
    // Trimmed one message at a time, the full log took tens of milliseconds per message.
    QVERIFY2(intoFull <= 4 * intoEmpty + 1000,
             qPrintable(QStringLiteral("%1 ms of CPU into an empty log, %2 ms into a full one")
                            .arg(intoEmpty)
                            .arg(intoFull)));
}

void tst_EventLog::memoryAfterManyMessages()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer holds freed memory back; the process size is measured in plain builds");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("the address sanitizer holds freed memory back; the process size is measured in plain builds");
#endif
#endif
    if (residentKiB() < 0)
        QSKIP("no /proc/self/status here");

    // Logging goes on for as long as the program runs: some time after the view is full (the text store
    // compacts itself only now and then) the process stops growing.
    constexpr int total = 100000;
    constexpr int settled = 3 * LogPane::MAX_LOG_MESSAGES;
    const auto logMany = [](int from, int to) {
        for (int i = from; i < to; ++i) {
            Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo,
                         QStringLiteral("processReadFileRequest, chunk %1 of GAME.PRG").arg(i));
            // The view takes its batches as it does while the board is served.
            if (i % 1000 == 0)
                QCoreApplication::processEvents();
        }
    };
    const long atStart = residentKiB();
    logMany(0, settled);
    const long whenSettled = residentKiB();
    logMany(settled, total);
    const long atEnd = residentKiB();
    qInfo("VmRSS: %ld kB at start, %ld kB after %d messages, %ld kB after %d messages", atStart, whenSettled, settled,
          atEnd, total);
    QVERIFY(m_window->logPane().messageCount() <= LogPane::MAX_LOG_MESSAGES);
    // Earlier tests may have left the heap big enough for a whole log, so that filling it hardly grows the
    // process; 40,000 more messages kept would grow it by several MiB.
    const long allowedKiB = std::max((whenSettled - atStart) / 4, 2048L);
    QVERIFY2(atEnd - whenSettled < allowedKiB, "the process keeps growing past the log's limit");
}

QTEST_MAIN(tst_EventLog)
#include "tst_eventlog.moc"
