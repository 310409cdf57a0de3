// The main window at a scale factor of 2: it and its dialogs fit a 1280 x 720 screen, and the CBM screen still
// draws its glyph pixels as whole blocks of device pixels, at the size it asks for twice its resolution.
#include "aboutdialog.h"
#include "cbmscreen.h"
#include "mainwindow.h"
#include "mountspecificfile.h"
#include "newdiskdialog.h"
#include "settingsdialog.h"
#include "settingsstore.h"

#include <QApplication>
#include <QLayout>
#include <QScreen>
#include <QSerialPortInfo>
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
    void windowAndDialogsFitASmallScreen();
};

namespace {
// The room a window has on a 1280 x 720 screen at a scale factor of 2, in the window's pixels, with room for
// its frame and a panel.
const QSize smallScreenRoom(640 - 10, 360 - 30);

QString sizeText(const QSize& size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}
} // namespace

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

void tst_ScaleFactor::windowAndDialogsFitASmallScreen()
{
    // The test's screen may be smaller still: what shows must fit the small screen, and the screen it shows on
    // where its minimum lets it.
    SettingsStore store;
    QTemporaryDir images;
    store.set(QStringLiteral("portName"), QStringLiteral("/nonexistent/tty"));
    store.set(QStringLiteral("imageDirectory"), images.path());
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize room = window.screen()->availableGeometry().size();

    AppSettings record = window.drive().settings();
    WindowSettings look = window.windowSettings();
    QList<QSerialPortInfo> ports;
    SettingsDialog settings(ports, record, look, &window);
    AboutDialog about(MainWindow::aboutText(), MainWindow::versionHistory(), &window);
    MountSpecificFile mount(QStringLiteral("/some/where/a long name of an image.d64"), &window);
    NewDiskDialog newDisk(QStringLiteral("games"), QStringLiteral("01"), &window);
    const QList<QWidget*> shown{&window, &settings, &about, &mount, &newDisk};
    for (QWidget* widget : shown) {
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget));
        const QString name = QString::fromLatin1(widget->metaObject()->className());
        // The least the window system lets it shrink to: the hint, a size set, and what its layout needs.
        QSize minimum = widget->minimumSizeHint().expandedTo(widget->minimumSize());
        if (widget->layout())
            minimum = minimum.expandedTo(widget->layout()->totalMinimumSize());
        QVERIFY2(minimum.width() <= smallScreenRoom.width() && minimum.height() <= smallScreenRoom.height(),
                 qPrintable(name + QStringLiteral(" needs ") + sizeText(minimum)));
        // What opens fits the screen it opens on (the window and the settings size themselves to it, so on a
        // test screen taller than the small one they may take that room); where the test's screen is too small
        // for its minimum, the small screen's room is the bound.
        const bool fitsTheScreen = minimum.width() <= room.width() && minimum.height() <= room.height();
        const QSize fits = fitsTheScreen ? room : smallScreenRoom;
        QVERIFY2(widget->width() <= fits.width() && widget->height() <= fits.height(),
                 qPrintable(name + QStringLiteral(" opens at ") + sizeText(widget->size())));
    }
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
