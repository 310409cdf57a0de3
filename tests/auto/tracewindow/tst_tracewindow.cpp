// The window's "Record board traffic…" entry: a chosen file records until the entry is chosen again, a
// cancelled choice records nothing, a file that cannot be written is reported and nothing records.
#include "boardplayer.h"
#include "folderfixture.h"
#include "iec/trace.h"
#include "iec/tracereplayer.h"
#include "mainwindow.h"
#include "modalwatch.h"
#include "ptypair.h"
#include "settingsstore.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Drives the window's recording action the way a user does, with the file dialog and the warning
// box answered by watchers. init() gives every test a store that holds its settings before the
// window is built from them, and cleanup() takes both down again. The first test checks the
// action's state for each kind of choice. The second replaces the window with one on a
// pseudo-terminal, records real board traffic through it and replays the result.
class tst_TraceWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void recordsToTheChosenFile_data();
    void recordsToTheChosenFile();
    void recordedMidConnectionReplays();

private:
    // Looks the action up anew on each call, so it follows m_window when a test replaces the
    // window. Returns null when the window has no action of that name.
    QAction* recordAction() const
    {
        return m_window->findChild<QAction*>(QStringLiteral("actionRecord_board_traffic"));
    }

    // Declared before the window, so that the window is destroyed first even without cleanup().
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<MainWindow> m_window;
    QString m_startDir;
};

void tst_TraceWindow::initTestCase()
{
    // Qt needs this explicit call when the resources are linked in from a static library.
    Q_INIT_RESOURCE(resources);
    m_startDir = QDir::currentPath();
}

void tst_TraceWindow::init()
{
    m_store = std::make_unique<SettingsStore>();
    // No such port exists, so the window cannot reach a board in tests that do not set another
    // one.
    m_store->set(QStringLiteral("portName"), QStringLiteral("/nonexistent/tty"));
    m_store->set(QStringLiteral("imageDirectory"), m_store->path());
    m_window = std::make_unique<MainWindow>();
}

void tst_TraceWindow::cleanup()
{
    m_window.reset();
    m_store.reset();
    QDir::setCurrent(m_startDir);
}

void tst_TraceWindow::recordsToTheChosenFile_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("records");
    QTest::newRow("file chosen") << "board.trace" << true;
    QTest::newRow("choice cancelled") << "" << false;
    // The folder "missing" is never created inside the temporary directory, so opening the file
    // for writing has to fail.
    QTest::newRow("folder missing") << "missing/board.trace" << false;
}

void tst_TraceWindow::recordsToTheChosenFile()
{
    QFETCH(QString, chosen);
    QFETCH(bool, records);
    QAction* action = recordAction();
    QVERIFY(action);
    QCOMPARE(action->text(), QStringLiteral("Record board traffic…"));
    QVERIFY(action->isCheckable());

    QTemporaryDir dir;
    // An empty name must stay empty here, because filePath() would turn it into the path of the
    // directory itself.
    const QString target = chosen.isEmpty() ? QString() : dir.filePath(chosen);
    // Both watches have to exist before the action is triggered, since the dialogs are answered
    // while trigger() is still running.
    ModalWatch<QFileDialog> files([&](QFileDialog* dialog) {
        if (target.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
        // QFileDialog makes accept() protected; it is public in QDialog, hence the cast.
        static_cast<QDialog*>(dialog)->accept();
    });
    QString warning;
    ModalWatch<QMessageBox> boxes([&](QMessageBox* box) {
        warning = box->text();
        box->accept();
    });
    action->trigger();

    QCOMPARE(files.count(), 1);
    QCOMPARE(m_window->drive().isRecording(), records);
    QCOMPARE(action->isChecked(), records);
    // Only a file that cannot be written is worth a word.
    QCOMPARE(boxes.count(), chosen.startsWith(QLatin1String("missing")) ? 1 : 0);
    if (boxes.count() > 0)
        QVERIFY2(warning.contains(target), qPrintable(warning));
    if (!records)
        return;

    // Chosen again: the recording ends and the file holds a whole trace.
    action->trigger();
    // Still one dialog: ending a recording asks for no file.
    QCOMPARE(files.count(), 1);
    QVERIFY(!m_window->drive().isRecording());
    QVERIFY(!action->isChecked());
    const Trace::ReadResult trace = Trace::readTrace(target);
    QVERIFY2(trace.ok, qPrintable(trace.error));
    // The header names only the last part of the served folder's path, which init() set to the
    // store's.
    QCOMPARE(trace.header.folderName, QFileInfo(m_store->path()).fileName());
    QVERIFY(!trace.header.fileDataKept);
}

// The usual case: the board is connected when the recording is started from the window. The trace leaves the
// LOAD's and the SAVE's data out, as its header says, and replays against a copy of the folder as it was.
void tst_TraceWindow::recordedMidConnectionReplays()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), "no pseudo-terminal");
    FolderFixture folder;
    const QByteArray game = FolderFixture::pattern(3000, 5);
    folder.write(QStringLiteral("GAME.PRG"), game);
    QTemporaryDir dir;
    // Copied before the board saves anything: the SAVE adds NOTES.PRG to the served folder, and a
    // replay has to start without it.
    const QString pristine = dir.filePath(QStringLiteral("pristine"));
    QVERIFY(QDir().mkpath(pristine));
    QVERIFY(QFile::copy(folder.filePath(QStringLiteral("GAME.PRG")), pristine + QStringLiteral("/GAME.PRG")));
    // The window from init() uses the missing port, so a new one is built once the settings name
    // the pseudo-terminal.
    m_window.reset();
    m_store->set(QStringLiteral("portName"), pty.slavePath());
    m_store->set(QStringLiteral("imageDirectory"), folder.path());
    m_window = std::make_unique<MainWindow>();

    // Board and window share this thread, so the board has to let the window's events run while it
    // waits for an answer.
    const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); };
    BoardPlayer board(pty, pump);
    QVERIFY(board.connect(5000) >= 0);
    // A LOAD before the recording starts, so that the trace begins in the middle of a connection.
    QCOMPARE(board.load("GAME.PRG"), game);

    const QString target = dir.filePath(QStringLiteral("board.trace"));
    ModalWatch<QFileDialog> files([&](QFileDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
        static_cast<QDialog*>(dialog)->accept();
    });
    recordAction()->trigger();
    QVERIFY(m_window->drive().isRecording());
    QCOMPARE(board.load("GAME.PRG"), game);
    const QByteArray saved = FolderFixture::pattern(600, 8);
    QVERIFY2(board.save("NOTES.PRG", saved), qPrintable(board.fault));
    QCOMPARE(board.load("NOTES.PRG"), saved);
    recordAction()->trigger();
    QVERIFY(!m_window->drive().isRecording());

    const Trace::ReadResult trace = Trace::readTrace(target);
    QVERIFY2(trace.ok, qPrintable(trace.error));
    QVERIFY(!trace.header.fileDataKept);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Eight bytes from the middle of each file, 1000 to 1007 of the game and 300 to 307 of the
    // saved one, looked for as hex pairs with blanks between.
    for (const QByteArray& data : {game.mid(1000, 8), saved.mid(300, 8)})
        QVERIFY2(!text.contains(data.toHex(' ')), "file data in the trace");
    const TraceReplay::Result result = TraceReplay::replay(trace, pristine);
    QVERIFY2(result.ok, qPrintable(result.report()));
    QVERIFY(trace.header.connected);
}

QTEST_MAIN(tst_TraceWindow)
#include "tst_tracewindow.moc"
