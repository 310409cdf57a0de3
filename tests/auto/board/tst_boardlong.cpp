// The long run of the board in simulation: a 60 KiB file, and a thousand loads of files of many sizes with a
// listing now and then, every byte compared and every bus bound checked. Label "board-long".
#include "boardrig.h"

#include <QRandomGenerator>
#include <QtTest>

// Loads files through a simulated computer and compares what arrives with what was written. One
// rig, started in initTestCase, serves both tests, so the second runs on it as the first left it.
// Each test writes its files before it loads them by name from device 8.
class tst_BoardLong : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sixtyKilobytes();
    void thousandLoads();

private:
    std::unique_ptr<BoardRig> m_rig;
};

void tst_BoardLong::initTestCase()
{
    m_rig = std::make_unique<BoardRig>();
    const QString error = m_rig->start(BoardSettings(), QStringLiteral(BOARD_FIRMWARE));
    // A failure here makes Qt Test skip both tests, so neither runs on a rig that did not start.
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_BoardLong::sixtyKilobytes()
{
    const QByteArray bytes = patterned(60 * 1024, 60);
    QVERIFY(m_rig->writeFile(QStringLiteral("HUGE"), bytes));
    const Commodore::Transfer t = m_rig->computer.load(QByteArrayLiteral("HUGE"), 8);
    QVERIFY2(m_rig->computer.violations().isEmpty(), qPrintable(m_rig->computer.violations().join('\n')));
    // Sizes come first, so a load cut short is reported as two numbers.
    QCOMPARE(t.data.size(), bytes.size());
    QCOMPARE(t.data, bytes);
    qInfo("60 KiB in %.1f s simulated, waiting for the board %.1f%%", (t.endUs - t.startUs) / 1e6,
          100 * t.waitedUs / (t.endUs - t.startUs));
}

void tst_BoardLong::thousandLoads()
{
    // The fixed seed repeats the same sizes and load order on every run.
    QRandomGenerator random(1541);
    constexpr int files = 20;
    QList<QByteArray> contents;
    for (int i = 0; i < files; ++i) {
        // The upper bound is exclusive: 1 to 1199 bytes, so no file is empty.
        contents << patterned(int(random.bounded(1, 1200)), i);
        QVERIFY(m_rig->writeFile(QStringLiteral("R%1").arg(i), contents.last()));
    }
    for (int n = 0; n < 1000; ++n) {
        // True for n = 99, 199 up to 999: ten listings among 990 file loads.
        if (n % 100 == 99) {
            QCOMPARE(m_rig->computer.load(QByteArrayLiteral("$"), 8).end, Commodore::End::Eoi);
            continue;
        }
        const int i = int(random.bounded(files));
        const Commodore::Transfer t = m_rig->computer.load(QByteArrayLiteral("R") + QByteArray::number(i), 8);
        QVERIFY2(m_rig->computer.violations().isEmpty(), qPrintable(m_rig->computer.violations().join('\n')));
        QVERIFY2(t.data == contents.at(i), qPrintable(QStringLiteral("load %1 of R%2").arg(n).arg(i)));
        if (n % 100 == 0)
            qInfo("%d loads, %.0f s simulated", n, m_rig->board.nowUs() / 1e6);
    }
}

QTEST_GUILESS_MAIN(tst_BoardLong)
#include "tst_boardlong.moc"
