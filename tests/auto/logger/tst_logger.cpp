// Tests of the logger core: filters, formatting, transports and the persistence of the filters.
#include "logcapture.h"
#include "logging/logger.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using Logging::Logger;

class tst_Logger : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void newFacilityIsEnabledUntilSwitchedOff();
    void levelsAboveSuccessAreInformation();
    void allLevelsOffDeliversNothing();
    void transportRegisteredOnceReceivesOnce();
    void timeAndLevelFormat();
    void heldMessagesComeOnReleaseInOrder();
    void holdsNest();
    void messageLoggedWhileHeldOnesAreDeliveredComesLast();
    void filtersRoundTripThroughSettings();
    void loadingEmptyStoreChangesNothing();
    void storedFalseOverridesFacilitySeenEarlier();
    void sourceNamesTheBoardAndFiltersApart();

private:
    Logger& logger() { return *Logging::loggerInstance(); }
};

void tst_Logger::init()
{
    // The accessors return references to the filters in use, so clearing and assigning here
    // changes the logger directly. An empty facility map means that no facility has been seen yet.
    logger().facilityFilters().clear();
    // One flag for each level from 0 to 3, indexed by the level's number.
    logger().levelFilters() = QVector<bool>(4, true);
}

void tst_Logger::newFacilityIsEnabledUntilSwitchedOff()
{
    LogCapture capture;
    Logging::Log(QStringLiteral("FRESH"), Logging::LevelInfo, QStringLiteral("first"));
    QCOMPARE(capture.lines, QStringList{QStringLiteral("I FRESH|first")});
    // value() gives false for an absent key, so true proves that logging the first message entered
    // FRESH into the map as enabled.
    QCOMPARE(logger().facilityFilters().value(QStringLiteral("FRESH")), true);

    logger().facilityFilters()[QStringLiteral("FRESH")] = false;
    // An error is dropped just like an information message: no level gets past a facility that is
    // switched off.
    Logging::Log(QStringLiteral("FRESH"), Logging::LevelError, QStringLiteral("second"));
    QCOMPARE(capture.lines.size(), 1);
}

void tst_Logger::levelsAboveSuccessAreInformation()
{
    LogCapture capture;
    // The four levels are numbered 0 to 3, so 7 names none of them; the message must still arrive,
    // with the letter I.
    Logging::Log(QStringLiteral("X"), static_cast<Logging::LogLevelE>(7), QStringLiteral("odd level"));
    QCOMPARE(capture.lines, QStringList{QStringLiteral("I X|odd level")});

    // The odd level shares the filter flag of LevelInfo as well as its letter, so switching that
    // flag off silences level 7 too.
    logger().levelFilters()[Logging::LevelInfo] = false;
    Logging::Log(QStringLiteral("X"), static_cast<Logging::LogLevelE>(7), QStringLiteral("suppressed"));
    QCOMPARE(capture.lines.size(), 1);
}

void tst_Logger::allLevelsOffDeliversNothing()
{
    LogCapture capture;
    logger().levelFilters() = QVector<bool>(4, false);
    // ANY is a new facility and therefore enabled, which leaves the level flags as the sole reason
    // for the silence.
    for (int level = 0; level < 4; ++level)
        Logging::Log(QStringLiteral("ANY"), static_cast<Logging::LogLevelE>(level), QStringLiteral("m"));
    QVERIFY(capture.lines.isEmpty());
}

void tst_Logger::transportRegisteredOnceReceivesOnce()
{
    LogCapture capture;
    // The capture is already registered, so a second registration is refused with false; otherwise
    // the next message would be recorded twice.
    QVERIFY(!logger().addTransport(&capture));
    Logging::Log(QStringLiteral("T"), Logging::LevelSuccess, QStringLiteral("once"));
    QCOMPARE(capture.lines, QStringList{QStringLiteral("S T|once")});
    QVERIFY(logger().removeTransport(&capture));
    // Removing a transport that is not registered reports false and does no harm.
    QVERIFY(!logger().removeTransport(&capture));
    QVERIFY(logger().addTransport(&capture)); // the capture's destructor removes it again
}

void tst_Logger::timeAndLevelFormat()
{
    LogCapture capture;
    Logging::Log(QStringLiteral("W1"), Logging::LevelWarning, QStringLiteral("w"));
    Logging::Log(QStringLiteral("E1"), Logging::LevelError, QStringLiteral("e"));
    QCOMPARE(capture.lines, (QStringList{QStringLiteral("W W1|w"), QStringLiteral("E E1|e")}));
    // The milliseconds follow a colon, not a point, as in 09:07:03:042.
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}:\\d{3}$"));
    QVERIFY2(stamp.match(capture.times.first()).hasMatch(), qPrintable(capture.times.first()));

    // The stamp is local time, in a zone away from UTC too; the zone is looked up anew within a second, and
    // a stamp's date and time made a second before are not shown again (a stale second is 1 s off or more).
    const QByteArray zone = qgetenv("TZ");
    // This zone is 5 hours 30 minutes ahead of UTC all year, so a stamp in UTC, or one with only
    // whole hours added, falls far outside the accepted range.
    qputenv("TZ", "Asia/Kolkata");
    QTest::qWait(1100);
    // Drops the stamps of W1 and E1, so that first() below is the stamp of the next message.
    capture.times.clear();
    // The clock read on both sides of the message: however long the machine holds the test up in between,
    // the stamp lies within (whole milliseconds, so up to one before).
    const QDateTime before = QDateTime::currentDateTime();
    Logging::Log(QStringLiteral("I1"), Logging::LevelInfo, QStringLiteral("i"));
    const QDateTime after = QDateTime::currentDateTime();
    const QDateTime stamped = QDateTime::fromString(capture.times.first(), QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz"));
    // A stamp of .499 with a clock read at .500 before it gives 1 and passes; .498 gives 2 and
    // fails. A stamp later than the second clock reading gives a negative distance and fails too.
    const bool within = stamped.msecsTo(before) <= 1 && stamped.msecsTo(after) >= 0;
    const QString shown = QStringLiteral("%1 not within %2 .. %3")
                              .arg(capture.times.first(), before.toString(QStringLiteral("hh:mm:ss:zzz")),
                                   after.toString(QStringLiteral("hh:mm:ss:zzz")));
    // qgetenv() returns a null array for an unset variable, which keeps "unset" apart from "set
    // but empty". The zone is put back before the check below, because a failing QVERIFY2 returns
    // at once and would leave the later tests in the changed zone.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    QVERIFY2(within, qPrintable(shown));
}

void tst_Logger::heldMessagesComeOnReleaseInOrder()
{
    LogCapture capture;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    {
        Logging::MessageHold hold;
        QVERIFY(hold.hold());
        // One object holds at most once; a repeated call returns false and adds no second hold.
        QVERIFY(!hold.hold());
        Logging::Log(QStringLiteral("H"), Logging::LevelInfo, QStringLiteral("one"));
        Logging::Log(QStringLiteral("H"), Logging::LevelError, QStringLiteral("two"));
        // Filtered when logged: not kept.
        logger().levelFilters()[Logging::LevelWarning] = false;
        Logging::Log(QStringLiteral("H"), Logging::LevelWarning, QStringLiteral("filtered"));
        // The level is on again before the release, so the absence of "filtered" below shows that
        // the filter is applied at logging time and not at delivery.
        logger().levelFilters()[Logging::LevelWarning] = true;
        Logging::Log(QStringLiteral("G"), Logging::LevelSuccess, QStringLiteral("three"));
        QVERIFY(capture.lines.isEmpty());
        // Puts at least 40 ms between logging and release, so that the two times can be told apart
        // by the bound further down.
        QTest::qWait(40);
        // Let go at its end.
    }
    QCOMPARE(capture.lines, (QStringList{QStringLiteral("I H|one"), QStringLiteral("E H|two"), QStringLiteral("S G|three")}));
    // Each stamp is the time the message was logged, not the time it was let go. Compared within the minute:
    // every zone is a whole number of minutes away from UTC, and the logger may still use the offset it
    // looked up in a zone set by another test.
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    for (const QString& time : qAsConst(capture.times)) {
        // Takes the part after the first space, which is the time without the date.
        const QTime stamped = QTime::fromString(time.section(QLatin1Char(' '), 1), QStringLiteral("hh:mm:ss:zzz"));
        QVERIFY2(stamped.isValid(), qPrintable(time));
        // Milliseconds from the start of the test to the stamp, with 60000 added so that a change
        // of minute does not turn negative. With the start at 59990 and a stamp at 5 in the next
        // minute, 5 - 59990 + 60000 gives 15.
        const qint64 inMinute = (stamped.second() * 1000 + stamped.msec() - before % 60000 + 60000) % 60000;
        // If the whole block took 43 ms, a stamp may lie at most 3 ms after the start; one taken
        // at release would show 40 or more.
        QVERIFY2(inMinute <= after - 40 - before, qPrintable(time));
    }

    // Not held any more: at once.
    Logging::Log(QStringLiteral("H"), Logging::LevelInfo, QStringLiteral("four"));
    QCOMPARE(capture.lines.last(), QStringLiteral("I H|four"));
}

void tst_Logger::holdsNest()
{
    LogCapture capture;
    Logging::MessageHold outer;
    Logging::MessageHold inner;
    outer.hold();
    inner.hold();
    Logging::Log(QStringLiteral("N"), Logging::LevelInfo, QStringLiteral("a"));
    inner.release();
    // The second release of the same object must do nothing. If it counted, it would end the hold
    // of outer and deliver the message too early.
    inner.release();
    QVERIFY(capture.lines.isEmpty());
    QVERIFY(logger().isHeld());
    outer.release();
    QVERIFY(!logger().isHeld());
    QCOMPARE(capture.lines, QStringList{QStringLiteral("I N|a")});
}

void tst_Logger::messageLoggedWhileHeldOnesAreDeliveredComesLast()
{
    // A transport that logs a message of its own for the first message it gets.
    class Echo : public LogCapture
    {
    public:
        void appendMessage(const QString& message) override
        {
            // Recorded before the echo is logged, so the order of the lines shows the order of
            // delivery.
            LogCapture::appendMessage(message);
            // Transports get the bare text here, without facility or level. The echo's own text
            // differs from "first", so it does not set off another echo.
            if (message == QLatin1String("first"))
                Logging::Log(QStringLiteral("ECHO"), Logging::LevelInfo, QStringLiteral("echo of first"));
        }
    };
    Echo echo;
    Logging::MessageHold hold;
    hold.hold();
    Logging::Log(QStringLiteral("M"), Logging::LevelInfo, QStringLiteral("first"));
    Logging::Log(QStringLiteral("M"), Logging::LevelInfo, QStringLiteral("second"));
    hold.release();
    // The echo is logged while "second" is still waiting. It queues up behind the held messages
    // instead of overtaking them.
    QCOMPARE(echo.lines, (QStringList{QStringLiteral("I M|first"), QStringLiteral("I M|second"),
                                      QStringLiteral("I ECHO|echo of first")}));
}

void tst_Logger::filtersRoundTripThroughSettings()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("filters.ini"));
    logger().facilityFilters()[QStringLiteral("DOSCMD")] = false;
    logger().facilityFilters()[QStringLiteral("IFACE")] = true;
    logger().levelFilters()[Logging::LevelWarning] = false;
    {
        // The block ends the life of the QSettings object, whose destructor writes pending changes
        // to the file.
        QSettings settings(path, QSettings::IniFormat);
        logger().saveFilters(settings);
    }
    {
        QSettings settings(path, QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("logFilters/DOSCMD")).toBool(), false);
        QCOMPARE(settings.value(QStringLiteral("logFilters/IFACE")).toBool(), true);
        // QSettings keeps the length of an array under the key "size"; the levels are stored as
        // such an array.
        QCOMPARE(settings.value(QStringLiteral("logLevels/size")).toInt(), 4);
    }

    // Forgets the filters in memory, so the values checked after loading can come only from the
    // file.
    init();
    {
        QSettings settings(path, QSettings::IniFormat);
        logger().loadFilters(settings);
    }
    // Each default is the opposite of the expected value, so an entry that was not loaded fails
    // the check.
    QCOMPARE(logger().facilityFilters().value(QStringLiteral("DOSCMD"), true), false);
    QCOMPARE(logger().facilityFilters().value(QStringLiteral("IFACE"), false), true);
    QCOMPARE(logger().levelFilters(), (QVector<bool>{true, false, true, true}));
}

void tst_Logger::loadingEmptyStoreChangesNothing()
{
    QTemporaryDir dir;
    logger().facilityFilters()[QStringLiteral("MAIN")] = false;
    QSettings settings(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
    logger().loadFilters(settings);
    // Without a stored array the four flags stay as they are; they are not replaced by an empty
    // vector.
    QCOMPARE(logger().levelFilters(), QVector<bool>(4, true));
    // The size proves that MAIN is still in the map; the next check alone would also pass for an
    // absent entry, whose value is false.
    QCOMPARE(logger().facilityFilters().size(), 1);
    QCOMPARE(logger().facilityFilters().value(QStringLiteral("MAIN")), false);
}

void tst_Logger::storedFalseOverridesFacilitySeenEarlier()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.ini"));
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("logFilters/EARLY"), false);
    }
    LogCapture capture;
    // Logging enters EARLY as enabled before the settings are read, so loading has to overwrite an
    // existing entry and not just add new ones.
    Logging::Log(QStringLiteral("EARLY"), Logging::LevelInfo, QStringLiteral("before load"));
    QSettings settings(path, QSettings::IniFormat);
    logger().loadFilters(settings);
    Logging::Log(QStringLiteral("EARLY"), Logging::LevelInfo, QStringLiteral("after load"));
    QCOMPARE(capture.lines, QStringList{QStringLiteral("I EARLY|before load")});
}

// A board's name goes after the facility of what is logged in its scope, filtered as a facility of its own;
// a message held across the scope's end keeps the name it was logged under.
void tst_Logger::sourceNamesTheBoardAndFiltersApart()
{
    LogCapture capture;
    logger().facilityFilters()[QStringLiteral("IFACE@2")] = false;
    Logging::MessageHold hold;
    {
        const Logging::SourceScope first(QStringLiteral("1"));
        Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, QStringLiteral("one"));
        {
            const Logging::SourceScope second(QStringLiteral("2"));
            Logging::Log(QStringLiteral("IFACE"), Logging::LevelInfo, QStringLiteral("filtered"));
            Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("two"));
            hold.hold();
            Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("held"));
        }
        Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("one again"));
    }
    hold.release();
    Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("none"));
    QCOMPARE(capture.lines, (QStringList{QStringLiteral("I IFACE@1|one"), QStringLiteral("I MAIN@2|two"),
                                         QStringLiteral("I MAIN@2|held"), QStringLiteral("I MAIN@1|one again"),
                                         QStringLiteral("I MAIN|none")}));
}

// Supplies a main() with a QCoreApplication and no GUI. The moc file is included after it because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_Logger)
#include "tst_logger.moc"
