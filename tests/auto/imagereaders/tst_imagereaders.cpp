// Which of Qt's image-format plugins the window loads: the ICO reader for its icons, and no other.
#include "aboutdialog.h"
#include "mainwindow.h"
#include "mountspecificfile.h"
#include "settingsstore.h"
#include "startup.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class tst_ImageReaders : public QObject
{
    Q_OBJECT
private slots:
    void windowLoadsOnlyTheIcoReader();
};

namespace {

// The image-format plugins mapped into this process, by file name.
QStringList loadedImagePlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no /proc/self/maps)")};
    QStringList names;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int path = line.indexOf('/');
        if (path < 0 || !line.contains("/imageformats/"))
            continue;
        const QString name = QFileInfo(QString::fromLocal8Bit(line.mid(path))).fileName();
        if (!names.contains(name))
            names << name;
    }
    return names;
}

} // namespace

// Each plugin loaded stays loaded with the libraries it needs (a JPEG or SVG library among them), and Qt asks
// every one of them about any PNG it reads: the window's icons and the style's pictures must not bring them in.
// (The settings dialog does: the style draws its group boxes' frames from a PNG of its own.)
void tst_ImageReaders::windowLoadsOnlyTheIcoReader()
{
    Q_INIT_RESOURCE(resources);
    SettingsStore store;
    QTemporaryDir images;
    QVERIFY(images.isValid());
    store.set(QStringLiteral("portName"), QStringLiteral("/nonexistent/tty"));
    store.set(QStringLiteral("imageDirectory"), images.path());
    QVERIFY(!Startup::applyPreferredStyle().isEmpty());
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MountSpecificFile mount(images.path(), &window);
        AboutDialog about(QStringLiteral("VELDRIN"), QString(), &window);
        for (QWidget* dialog : {static_cast<QWidget*>(&mount), static_cast<QWidget*>(&about)}) {
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            dialog->hide();
        }
    }
    const QStringList plugins = loadedImagePlugins();
    for (const QString& plugin : plugins)
        QVERIFY2(plugin.startsWith(QLatin1String("libqico.")), qPrintable(plugins.join(QStringLiteral(", "))));
}

QTEST_MAIN(tst_ImageReaders)
#include "tst_imagereaders.moc"
