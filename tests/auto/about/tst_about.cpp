// Tests of the About window and the version check: the check opens nothing (a new version says so in the
// status row), About shows the program's own description, version, licence and authors, its history a click
// away, and the new version reaches the store when the window closes.
#include "aboutdialog.h"
#include "mainwindow.h"
#include "modalwatch.h"
#include "settingsstore.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>

namespace {

// What one About window showed; it is closed with its own button.
struct Shown
{
    QString title;
    // Empty when the dialog has no child named m_aboutText, so a missing browser shows up as
    // missing text.
    QString text;
};

// The watch is set up before action() runs. For each AboutDialog it hands over, the callback notes
// title and text, then clicks m_done. An action that opens no such window gives an empty list.
QList<Shown> runAndCollect(const std::function<void()>& action)
{
    // Declared before the watch, whose callback holds a reference to it: locals are destroyed in
    // reverse order, so the list outlives the callback.
    QList<Shown> shown;
    ModalWatch<AboutDialog> watch([&shown](AboutDialog* dialog) {
        auto* browser = dialog->findChild<QTextBrowser*>(QStringLiteral("m_aboutText"));
        shown.append({dialog->windowTitle(), browser ? browser->toPlainText() : QString()});
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("m_done")), Qt::LeftButton);
    });
    action();
    return shown;
}

} // namespace

class tst_About : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once before the first test; init() and cleanup() run around every test and
    // every data row.
    void initTestCase();
    void init();
    void cleanup();

    void versionCheckOpensNothing_data();
    void versionCheckOpensNothing();
    void menuShowsTheProgramAndItsHistory();
    void historyButtonGoesBackAndForth();

private:
    // Owned here: init() makes it and cleanup() deletes it, so each row works with its own object.
    SettingsStore* m_store = nullptr;
    QString m_startDir;
};

void tst_About::initTestCase()
{
    // Resources that come from a static library are not registered by themselves; this call does
    // it by hand before a window needs them.
    Q_INIT_RESOURCE(resources);
    m_startDir = QDir::currentPath();
}

void tst_About::init()
{
    m_store = new SettingsStore;
}

void tst_About::cleanup()
{
    delete m_store;
    // The current folder belongs to the whole process, so a change made in one test would carry
    // over into the next.
    QDir::setCurrent(m_startDir);
}

void tst_About::versionCheckOpensNothing_data()
{
    QTest::addColumn<QVariant>("stored"); // an invalid value stores nothing
    QTest::addColumn<bool>("tellsOfNewVersion");

    QTest::newRow("first start") << QVariant() << false;
    // The word "unset" counts as no earlier version, just like a first start, so there is no
    // message.
    QTest::newRow("unset") << QVariant(QStringLiteral("unset")) << false;
    QTest::newRow("upgrade from 0.4.0") << QVariant(QStringLiteral("0.4.0")) << true;
    QTest::newRow("same version") << QVariant(QStringLiteral(VELDRIN_VERSION)) << false;
    // The stored text is the program's version with "-RC" joined on. It must count as a different
    // version although it begins with the same characters.
    QTest::newRow("a pre-release of the version") << QVariant(QStringLiteral(VELDRIN_VERSION "-RC")) << true;
}

void tst_About::versionCheckOpensNothing()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, tellsOfNewVersion);
    if (stored.isValid())
        m_store->set(QStringLiteral("lastProgramVersion"), stored);

    {
        // The window lives in a block of its own, so it is closed and destroyed before the store
        // is read below.
        MainWindow window;
        window.show();
        // Kept for the rows without a message: there the check must leave the status row exactly
        // as it was.
        const QString statusBefore = window.screenPane().statusMessage();
        QCOMPARE(runAndCollect([&window] { window.checkVersion(); }).size(), 0);
        const QString status = window.screenPane().statusMessage();
        if (tellsOfNewVersion)
            QVERIFY2(status.contains(QStringLiteral(VELDRIN_VERSION)) && status.contains(QStringLiteral("About")),
                     qPrintable(status));
        else
            QCOMPARE(status, statusBefore);
        // Holds in every row, with or without a message: the check itself puts the running version
        // into the settings in memory.
        QCOMPARE(window.drive().settings().lastProgramVersion, QStringLiteral(VELDRIN_VERSION));
        window.close();
    }
    // Reads through the store and not the window, which is gone by now, so this shows that the
    // value was written out.
    QCOMPARE(m_store->value(QStringLiteral("lastProgramVersion")).toString(), QStringLiteral(VELDRIN_VERSION));
}

void tst_About::menuShowsTheProgramAndItsHistory()
{
    // The stored version is the last one started, not this program's.
    m_store->set(QStringLiteral("lastProgramVersion"), QStringLiteral("0.4.0"));
    MainWindow window;
    window.show();
    QAction* about = window.findChild<QAction*>(QStringLiteral("actionAbout"));
    QVERIFY(about);
    QString aboutShown;
    QString historyShown;
    // The callback only collects texts. The checks wait until trigger() has returned, because a
    // failing QVERIFY in a lambda would leave the lambda alone and not the test.
    ModalWatch<AboutDialog> watch([&](AboutDialog* dialog) {
        auto* browser = dialog->findChild<QTextBrowser*>(QStringLiteral("m_aboutText"));
        aboutShown = browser->toPlainText();
        auto* history = dialog->findChild<QPushButton*>(QStringLiteral("m_history"));
        QTest::mouseClick(history, Qt::LeftButton);
        // The same browser is read before and after the click, since the history replaces the text
        // in place and opens no second window.
        historyShown = browser->toPlainText();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("m_done")), Qt::LeftButton);
    });
    about->trigger();
    QCOMPARE(watch.count(), 1);

    for (const QString& part : {QStringLiteral("VELDRIN"), QStringLiteral("Commodore 64"),
                                QStringLiteral("Version " VELDRIN_VERSION), QStringLiteral("MIT License"),
                                QStringLiteral("Authors: The VELDRIN developers")})
        QVERIFY2(aboutShown.contains(part), qPrintable(part + QStringLiteral(" not in: ") + aboutShown));
    QVERIFY2(!aboutShown.contains(QStringLiteral("0.3.0")), "the history shows before it is asked for");
    QVERIFY2(!aboutShown.contains(QStringLiteral("Arduino")), qPrintable(aboutShown));

    // The notes of this version first, then the earlier versions, newest first.
    const int current = historyShown.indexOf(QStringLiteral("Version " VELDRIN_VERSION " (this one)"));
    const int v040 = historyShown.indexOf(QStringLiteral("Application Version 0.4.0:"));
    const int v030 = historyShown.indexOf(QStringLiteral("Application Version 0.3.0:"));
    const int v021 = historyShown.indexOf(QStringLiteral("Application Version 0.2.1:"));
    // indexOf() gives -1 for a missing heading, and the chain catches that too: if 0.4.0 were
    // missing, current < v040 would fail, as current is at least 0.
    QVERIFY2(current >= 0 && current < v040 && v040 < v030 && v030 < v021, qPrintable(historyShown));
    // Opening it from the menu is no version check.
    QCOMPARE(window.drive().settings().lastProgramVersion, QStringLiteral("0.4.0"));
}

// Builds the dialog directly from two short texts and uses show(), so neither a main window nor a
// ModalWatch is involved.
void tst_About::historyButtonGoesBackAndForth()
{
    AboutDialog dialog(QStringLiteral("<b>hello</b> <a href=\"https://example.org\">link</a>"),
                       QStringLiteral("<p>history</p>"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About VELDRIN"));
    auto* icon = dialog.findChild<QLabel*>(QStringLiteral("m_appIcon"));
    QVERIFY(icon);
    // A pixmap that failed to load is null and has width 0.
    QVERIFY2(icon->pixmap(Qt::ReturnByValue).toImage().width() > 0, "the program icon did not load");
    auto* browser = dialog.findChild<QTextBrowser*>(QStringLiteral("m_aboutText"));
    QVERIFY(browser);
    // The plain text has lost its markup: the bold word and the link leave "hello link".
    QCOMPARE(browser->toPlainText(), QStringLiteral("hello link"));
    QVERIFY(browser->openExternalLinks());
    auto* history = dialog.findChild<QPushButton*>(QStringLiteral("m_history"));
    QVERIFY(history);
    dialog.show();
    QTest::mouseClick(history, Qt::LeftButton);
    QCOMPARE(browser->toPlainText(), QStringLiteral("history"));
    QTest::mouseClick(history, Qt::LeftButton);
    QCOMPARE(browser->toPlainText(), QStringLiteral("hello link"));

    auto* done = dialog.findChild<QPushButton*>(QStringLiteral("m_done"));
    QVERIFY(done);
    // The ampersand is part of text(); it marks the letter that serves as the keyboard shortcut.
    QCOMPARE(done->text(), QStringLiteral("&Close"));
    QTest::mouseClick(done, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());

    // Without a history there is nothing to click.
    AboutDialog plain(QStringLiteral("hello"), QString());
    plain.show();
    // isVisible() is false for any child of a hidden window, so the dialog has to be shown first
    // for this to mean anything.
    QVERIFY(!plain.findChild<QPushButton*>(QStringLiteral("m_history"))->isVisible());
}

// Widgets need a QApplication, which this main function creates.
QTEST_MAIN(tst_About)
#include "tst_about.moc"
