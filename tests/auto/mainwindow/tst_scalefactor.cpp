// The main window at a scale factor of 2: its minimum size fits a 1280 x 720 screen, and the CBM screen still
// draws its glyph pixels as whole blocks of device pixels, at the size it asks for twice its resolution.
#include "cbmscreen.h"
#include "mainwindow.h"
#include "settingsstore.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

class tst_ScaleFactor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void minimumSizeFitsASmallScreen_data();
    void minimumSizeFitsASmallScreen();
    void screenAtItsSizeHintIsTwiceItsResolution();
};

void tst_ScaleFactor::initTestCase()
{
    Q_INIT_RESOURCE(resources);
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
}

void tst_ScaleFactor::minimumSizeFitsASmallScreen_data()
{
    QTest::addColumn<QString>("machine");
    QTest::newRow("C 64") << "C 64";
    QTest::newRow("VIC 20") << "VIC 20";
    QTest::newRow("C 128 (80 Col)") << "C 128 (80 Col)";
}

void tst_ScaleFactor::minimumSizeFitsASmallScreen()
{
    QFETCH(QString, machine);
    SettingsStore store;
    QTemporaryDir images;
    store.set(QStringLiteral("portName"), QStringLiteral("/nonexistent/tty"));
    store.set(QStringLiteral("imageDirectory"), images.path());
    store.set(QStringLiteral("cbmMachine"), machine);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // In device pixels, with room for the window's frame and a panel.
    const QSize minimum = window.minimumSizeHint().expandedTo(window.minimumSize()) * 2;
    QVERIFY2(minimum.width() <= 1280 - 20 && minimum.height() <= 720 - 60,
             qPrintable(QStringLiteral("%1 x %2").arg(minimum.width()).arg(minimum.height())));

    // Shrunk to that minimum, the whole screen still shows: a 40-column one at scale 1, the others at least
    // at their own resolution.
    window.resize(window.minimumSizeHint());
    QCoreApplication::processEvents();
    auto* screen = window.findChild<CbmScreen*>(QStringLiteral("imageDirList"));
    QVERIFY(screen->viewport()->rect().contains(screen->screenRect()));
    QVERIFY(screen->scale() >= (screen->format() == CbmScreen::format40 ? 1 : 0));
}

void tst_ScaleFactor::screenAtItsSizeHintIsTwiceItsResolution()
{
    // Twice the resolution in the window's pixels is four device pixels per Commodore pixel here, not the
    // one a hint in device pixels would give.
    CbmScreen screen;
    screen.setBorderWidth(20);
    screen.resize(screen.sizeHint());
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QCOMPARE(screen.scale(), 4);
}

int main(int argc, char* argv[])
{
    // Before the application exists, as a user's environment sets it.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    tst_ScaleFactor test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scalefactor.moc"
