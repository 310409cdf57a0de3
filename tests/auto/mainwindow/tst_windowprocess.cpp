// The window program as a user starts and ends it: `veldrin PATH` serves the folder or mounts the image it
// names, and SIGTERM (a session ending, a plain kill) stores the settings as closing the window does.
#include "d64maker.h"
#include "veldrinprocess.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class tst_WindowProcess : public QObject
{
    Q_OBJECT

private slots:
    void pathIsServedAndSigtermStoresTheSettings_data();
    void pathIsServedAndSigtermStoresTheSettings();
};

void tst_WindowProcess::pathIsServedAndSigtermStoresTheSettings_data()
{
    QTest::addColumn<QString>("named"); // "folder", "image" or "" for none
    QTest::newRow("no path") << "";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a disk image") << "image";
}

void tst_WindowProcess::pathIsServedAndSigtermStoresTheSettings()
{
    QFETCH(QString, named);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString stored = root.filePath(QStringLiteral("stored"));
    const QString other = root.filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(stored) && QDir().mkpath(other));
    const QString image = QDir(other).filePath(QStringLiteral("GAME.D64"));
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(D64Maker::makeD64({{"GAME", QByteArray(5, 'g')}}));
    }

    VeldrinProcess program(root.path());
    QVERIFY(program.writeSettings(QStringLiteral("/nonexistent/tty"), stored));
    QStringList arguments;
    if (named == QLatin1String("folder"))
        arguments << other;
    else if (named == QLatin1String("image"))
        arguments << image;
    QVERIFY(program.start(QStringLiteral(VELDRIN_BINARY), arguments));
    // Up and idle: the window is shown and its signal watch in place.
    QVERIFY(program.waitUntilQuiet(500, 30000));
    QVERIFY(program.terminate());
    QCOMPARE(program.process()->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process()->exitCode(), 0);

    QSettings store(root.filePath(QStringLiteral("config/Brackenfol_Software/VELDRIN.conf")), QSettings::IniFormat);
    QVERIFY2(!store.value(QStringLiteral("mainWindowGeometry")).toByteArray().isEmpty(),
             "the window's settings were not stored");
    QCOMPARE(store.value(QStringLiteral("imageDirectory")).toString(), named == QLatin1String("folder") ? other : stored);
    QCOMPARE(store.value(QStringLiteral("singleImageName")).toString(),
             named == QLatin1String("image") ? image : QString());
}

QTEST_GUILESS_MAIN(tst_WindowProcess)
#include "tst_windowprocess.moc"
