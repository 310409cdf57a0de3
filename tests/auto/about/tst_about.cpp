// Tests of the About window and the version check: it opens once per program version, shows the version
// as stored and the release notes, and the new version reaches the store when the window closes.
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
    QString text;
};

QList<Shown> runAndCollect(const std::function<void()>& action)
{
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
    void initTestCase();
    void init();
    void cleanup();

    void opensOncePerVersion_data();
    void opensOncePerVersion();
    void menuShowsTheStoredVersion();
    void form();

private:
    SettingsStore* m_store = nullptr;
    QString m_startDir;
};

void tst_About::initTestCase()
{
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
    QDir::setCurrent(m_startDir);
}

void tst_About::opensOncePerVersion_data()
{
    QTest::addColumn<QVariant>("stored"); // an invalid value stores nothing
    QTest::addColumn<bool>("opens");

    QTest::newRow("first start") << QVariant() << true;
    QTest::newRow("unset") << QVariant(QStringLiteral("unset")) << true;
    QTest::newRow("upgrade from 0.4.0") << QVariant(QStringLiteral("0.4.0")) << true;
    QTest::newRow("same version") << QVariant(QStringLiteral(VELDRIN_VERSION)) << false;
    QTest::newRow("a pre-release of the version") << QVariant(QStringLiteral(VELDRIN_VERSION "-RC")) << true;
}

void tst_About::opensOncePerVersion()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, opens);
    if (stored.isValid())
        m_store->set(QStringLiteral("lastProgramVersion"), stored);

    {
        MainWindow window;
        window.show();
        const QList<Shown> shown = runAndCollect([&window] { window.checkVersion(); });
        QCOMPARE(shown.size(), opens ? 1 : 0);
        if (opens) {
            QCOMPARE(shown.first().title, QStringLiteral("About VELDRIN"));
            const QString text = shown.first().text;
            QVERIFY2(text.contains(QStringLiteral("Qt based host application for Arduino to CBM over IEC.")),
                     qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Application Version " VELDRIN_VERSION ": Current")),
                     qPrintable(text));
            // The release notes of the earlier versions follow, newest first.
            const int v040 = text.indexOf(QStringLiteral("Application Version 0.4.0:"));
            const int v030 = text.indexOf(QStringLiteral("Application Version 0.3.0:"));
            const int v021 = text.indexOf(QStringLiteral("Application Version 0.2.1:"));
            QVERIFY(text.indexOf(QStringLiteral(": Current")) < v040);
            QVERIFY(v040 > 0 && v040 < v030 && v030 < v021);
        }
        QCOMPARE(window.drive().settings().lastProgramVersion, QStringLiteral(VELDRIN_VERSION));
        window.close();
    }
    QCOMPARE(m_store->value(QStringLiteral("lastProgramVersion")).toString(), QStringLiteral(VELDRIN_VERSION));

    // The next start after a normal close shows nothing.
    MainWindow again;
    again.show();
    QCOMPARE(runAndCollect([&again] { again.checkVersion(); }).size(), 0);
}

void tst_About::menuShowsTheStoredVersion()
{
    m_store->set(QStringLiteral("lastProgramVersion"), QStringLiteral("0.4.0"));
    MainWindow window;
    window.show();
    QAction* about = window.findChild<QAction*>(QStringLiteral("actionAbout"));
    QVERIFY(about);
    const QList<Shown> shown = runAndCollect([about] { about->trigger(); });
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().text.contains(QStringLiteral("Application Version 0.4.0: Current")),
             qPrintable(shown.first().text));
    // Opening it from the menu is no version check.
    QCOMPARE(window.drive().settings().lastProgramVersion, QStringLiteral("0.4.0"));
}

void tst_About::form()
{
    AboutDialog dialog(QStringLiteral("<b>hello</b> <a href=\"https://example.org\">link</a>"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About VELDRIN"));
    QCOMPARE(dialog.size(), QSize(855, 594));
    QVERIFY(dialog.isSizeGripEnabled());
    auto* icon = dialog.findChild<QLabel*>(QStringLiteral("m_appIcon"));
    QVERIFY(icon);
    QVERIFY2(icon->pixmap(Qt::ReturnByValue).toImage().width() > 0, "the program icon did not load");
    QVERIFY(icon->hasScaledContents());
    auto* browser = dialog.findChild<QTextBrowser*>(QStringLiteral("m_aboutText"));
    QVERIFY(browser);
    QCOMPARE(browser->toPlainText(), QStringLiteral("hello link"));
    QVERIFY(browser->openExternalLinks());
    QCOMPARE(browser->font().family(), QStringLiteral("Courier New"));
    auto* done = dialog.findChild<QPushButton*>(QStringLiteral("m_done"));
    QVERIFY(done);
    QCOMPARE(done->text(), QStringLiteral("&Close"));
    dialog.show();
    QTest::mouseClick(done, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
}

QTEST_MAIN(tst_About)
#include "tst_about.moc"
