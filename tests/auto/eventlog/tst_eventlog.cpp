// Tests of the event log view: the three coloured runs of a line, pause, clear and the buttons it switches,
// saving as text and as HTML (directly and through the save dialog), and the limit on kept messages.
#include "mainwindow.h"
#include "modalwatch.h"
#include "settingsstore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// One run of a shown line: its text, colour and whether it is bold.
struct Run {
    QString text;
    QColor colour;
    bool bold;
};

QList<Run> runsOf(const QTextBlock& block)
{
    QList<Run> runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        runs.append({fragment.text(), format.foreground().color(), format.fontWeight() >= QFont::Bold});
    }
    return runs;
}

// The block of the newest message: the last block is the empty one after its line feed.
QTextBlock lastLine(const QTextDocument* document)
{
    return document->lastBlock().previous();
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
    void clickIntoTheViewDoesNotSplitALine();
    void pauseDiscardsMessages();
    void clearSwitchesTheButtons_data();
    void clearSwitchesTheButtons();
    void saveWritesWhatIsShown();
    void saveDialogs_data();
    void saveDialogs();
    void keepsOnlyTheNewestMessages();
    void fullLogStaysFast();
    void memoryAfterManyMessages();

private:
    QTextEdit* log() const { return m_window->findChild<QTextEdit*>(QStringLiteral("log")); }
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
    QTest::newRow("error") << 0 << "MAIN" << "port lost" << " E MAIN " << QColor(Qt::red);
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

    const QList<Run> runs = runsOf(lastLine(log()->document()));
    QCOMPARE(runs.size(), 3);
    QVERIFY2(timeForm.match(runs.at(0).text).hasMatch(), qPrintable(runs.at(0).text));
    QCOMPARE(runs.at(0).colour, QColor(Qt::darkGray));
    QVERIFY(!runs.at(0).bold);
    QCOMPARE(runs.at(1).text, levelRun);
    QCOMPARE(runs.at(1).colour, levelColour);
    QVERIFY(runs.at(1).bold);
    QCOMPARE(runs.at(2).text, message);
    QCOMPARE(runs.at(2).colour, QColor(Qt::darkBlue));
    QVERIFY(!runs.at(2).bold);
    // One line per message, ended by its line feed.
    QVERIFY(log()->toPlainText().endsWith(levelRun + message + QLatin1Char('\n')));
}

void tst_EventLog::clickIntoTheViewDoesNotSplitALine()
{
    Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("first"));
    QTextCursor inside = log()->textCursor();
    inside.setPosition(3);
    log()->setTextCursor(inside);
    Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("second"));

    const QStringList lines = log()->toPlainText().split(QLatin1Char('\n'));
    QVERIFY(lines.at(lines.size() - 3).endsWith(QLatin1String(" I MAIN first")));
    QVERIFY(lines.at(lines.size() - 2).endsWith(QLatin1String(" I MAIN second")));
    QVERIFY(timeForm.match(lines.at(lines.size() - 2).left(23)).hasMatch());
}

void tst_EventLog::pauseDiscardsMessages()
{
    QPushButton* pause = button("pauseLog");
    QCOMPARE(pause->text(), QStringLiteral("&Pause Log"));
    const QString before = log()->toPlainText();

    pause->click();
    QVERIFY(pause->isChecked());
    QCOMPARE(pause->text(), QStringLiteral("Resume"));
    Logging::Log(QStringLiteral("MAIN"), Logging::LevelError, QStringLiteral("while paused"));
    QCOMPARE(log()->toPlainText(), before);

    pause->click();
    QCOMPARE(pause->text(), QStringLiteral("Pause"));
    Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("after resume"));
    const QString after = log()->toPlainText();
    QVERIFY(after.startsWith(before));
    QVERIFY(after.endsWith(QLatin1String(" I MAIN after resume\n")));
    QVERIFY(!after.contains(QLatin1String("while paused")));
    QCOMPARE(m_window->logMessageCount(), before.count(QLatin1Char('\n')) + 1);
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
    button("clearLog")->click();
    QCOMPARE(log()->toPlainText(), QString());
    QCOMPARE(m_window->logMessageCount(), 0);
    for (QPushButton* b : switched)
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    QVERIFY(button("filterSetup")->isEnabled());
    QCOMPARE(pause->isEnabled(), paused);

    Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("next"));
    if (paused) {
        QCOMPARE(log()->toPlainText(), QString());
        pause->click();
        Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("next"));
    }
    QVERIFY(log()->toPlainText().endsWith(QLatin1String(" I MAIN next\n")));
    QCOMPARE(log()->document()->blockCount(), 2);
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

    QVERIFY(m_window->saveLogFile(text, false));
    QVERIFY(m_window->saveLogFile(html, true));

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
    QCOMPARE(reread.toPlainText().trimmed(), log()->toPlainText().trimmed());
    QTextBlock shown = log()->document()->firstBlock();
    QTextBlock back = reread.firstBlock();
    for (int i = 0; i < expected.size(); ++i, shown = shown.next(), back = back.next()) {
        const QList<Run> a = runsOf(shown);
        const QList<Run> b = runsOf(back);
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
            QCOMPARE(content, log()->toPlainText());
        QVERIFY(content.contains(QLatin1String("to be saved")));
    }
    // A save that could not be written says so in the log.
    QCOMPARE(log()->toPlainText().contains(QStringLiteral("Could not save the event log to ") + target),
             !chosen.isEmpty() && !writable);
}

void tst_EventLog::keepsOnlyTheNewestMessages()
{
    button("clearLog")->click();
    const int total = MainWindow::MAX_LOG_MESSAGES + 250;
    for (int i = 0; i < total; ++i) {
        // Some messages take more than one line; the limit counts messages, not lines.
        const QString text = i % 1000 == 7 ? QStringLiteral("m%1\nsecond line").arg(i) : QStringLiteral("m%1").arg(i);
        Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, text);
    }
    // A full log drops its oldest messages in one batch, so it holds between the limit less a batch and the limit.
    const int kept = m_window->logMessageCount();
    QCOMPARE(kept, MainWindow::MAX_LOG_MESSAGES - MainWindow::LOG_TRIM_BATCH + 250 - 1);

    const QTextDocument* document = log()->document();
    const QString first = document->firstBlock().text();
    QVERIFY2(first.endsWith(QStringLiteral(" I MAIN m%1").arg(total - kept)), qPrintable(first));
    // The oldest kept line still carries its three runs.
    QCOMPARE(runsOf(document->firstBlock()).size(), 3);
    QVERIFY(lastLine(document).text().endsWith(QStringLiteral(" I MAIN m%1").arg(total - 1)));
    int multiLine = 0; // those numbered 7 in their thousand take two lines
    for (int i = total - kept; i < total; ++i)
        multiLine += i % 1000 == 7 ? 1 : 0;
    QCOMPARE(document->blockCount(), kept + multiLine + 1);

    // What is saved is what is kept.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.log"));
    QVERIFY(m_window->saveLogFile(path, false));
    const QString saved = QString::fromUtf8(readFile(path));
    QCOMPARE(saved, log()->toPlainText());
    QVERIFY(!saved.contains(QStringLiteral(" m%1\n").arg(total - kept - 1)));
}

void tst_EventLog::fullLogStaysFast()
{
    // Only a shown view lays its text out again when lines are removed from the top.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    button("clearLog")->click();
    const auto logMany = [](int from, int count) {
        QElapsedTimer timer;
        timer.start();
        for (int i = from; i < from + count; ++i)
            Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, QStringLiteral("chunk %1").arg(i));
        return timer.elapsed();
    };
    constexpr int sample = 2000;
    const qint64 intoEmpty = logMany(0, sample);
    logMany(sample, MainWindow::MAX_LOG_MESSAGES);
    const qint64 intoFull = logMany(sample + MainWindow::MAX_LOG_MESSAGES, sample);
    QVERIFY(m_window->logMessageCount() <= MainWindow::MAX_LOG_MESSAGES);
    // Trimmed one message at a time, the full log took tens of milliseconds per message.
    QVERIFY2(intoFull <= 4 * intoEmpty + 1000,
             qPrintable(QStringLiteral("%1 ms into an empty log, %2 ms into a full one").arg(intoEmpty).arg(intoFull)));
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
    constexpr int settled = 3 * MainWindow::MAX_LOG_MESSAGES;
    const auto logMany = [](int from, int to) {
        for (int i = from; i < to; ++i)
            Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo,
                         QStringLiteral("processReadFileRequest, chunk %1 of GAME.PRG").arg(i));
    };
    const long atStart = residentKiB();
    logMany(0, settled);
    const long whenSettled = residentKiB();
    logMany(settled, total);
    const long atEnd = residentKiB();
    qInfo("VmRSS: %ld kB at start, %ld kB after %d messages, %ld kB after %d messages", atStart, whenSettled, settled,
          atEnd, total);
    QVERIFY(m_window->logMessageCount() <= MainWindow::MAX_LOG_MESSAGES);
    QVERIFY2(atEnd - whenSettled < (whenSettled - atStart) / 4, "the process keeps growing past the log's limit");
}

QTEST_MAIN(tst_EventLog)
#include "tst_eventlog.moc"
