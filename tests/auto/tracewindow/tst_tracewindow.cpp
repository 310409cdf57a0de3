// The window's "Record board traffic…" entry: a chosen file records until the entry is chosen again, a
// cancelled choice records nothing, a file that cannot be written is reported and nothing records.
#include "iec/trace.h"
#include "mainwindow.h"
#include "modalwatch.h"
#include "settingsstore.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Runs one scenario per data row against a real MainWindow. Each row gets a new settings store and
// window from init(), which cleanup() tears down again. The test triggers the menu action, answers
// the dialogs it opens through two ModalWatch handlers, and then compares the action's check mark
// with the drive's recording state.
class tst_TraceWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void recordsToTheChosenFile_data();
    void recordsToTheChosenFile();

private:
    QAction* recordAction() const
    {
        return m_window->findChild<QAction*>(QStringLiteral("actionRecord_board_traffic"));
    }

    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<MainWindow> m_window;
    QString m_startDir;
};

void tst_TraceWindow::initTestCase()
{
    Q_INIT_RESOURCE(resources);
    m_startDir = QDir::currentPath();
}

void tst_TraceWindow::init()
{
    // Both values are stored before MainWindow is constructed, so its constructor already finds
    // them. The port does not exist, so no real board is involved.
    m_store = std::make_unique<SettingsStore>();
    m_store->set(QStringLiteral("portName"), QStringLiteral("/nonexistent/tty"));
    m_store->set(QStringLiteral("imageDirectory"), m_store->path());
    m_window = std::make_unique<MainWindow>();
}

void tst_TraceWindow::cleanup()
{
    // The window goes before the store, the reverse of the order in init().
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
    // An empty choice leaves target empty, which the handler below takes as cancel.
    // "missing/board.trace" names a subfolder that is never created, so opening the file fails.
    const QString target = chosen.isEmpty() ? QString() : dir.filePath(chosen);
    ModalWatch<QFileDialog> files([&](QFileDialog* dialog) {
        if (target.isEmpty()) {
            dialog->reject();
            return;
        }
        // The path is typed into the name field of Qt's own dialog widget, found by its object
        // name.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
        // QFileDialog::accept() is protected; called through QDialog it is public and, being
        // virtual, still runs the file dialog's version.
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
    // Still 1: the second trigger ends the recording without asking for a file again.
    QCOMPARE(files.count(), 1);
    QVERIFY(!m_window->drive().isRecording());
    QVERIFY(!action->isChecked());
    const Trace::ReadResult trace = Trace::readTrace(target);
    QVERIFY2(trace.ok, qPrintable(trace.error));
    // init() set the image directory to the store's path, so the header must carry the last part
    // of that path.
    QCOMPARE(trace.header.folderName, QFileInfo(m_store->path()).fileName());
    QVERIFY(!trace.header.fileDataKept);
}

QTEST_MAIN(tst_TraceWindow)
#include "tst_tracewindow.moc"
