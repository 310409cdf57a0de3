// Tests of the name grammar: every form a Commodore program or user sends, read into one value.
#include "iec/medianame.h"

#include <QtTest>

namespace {
// One row's expectation, written as the fields read back: kind, '@', drive, navigation, name, type, mode.
QString describe(const MediaName& n)
{
    static const char* kinds[] = {"file", "listing", "info", "reset"};
    static const char* modes[] = {"R", "W", "A", "M"};
    QString text = QString::fromLatin1(kinds[int(n.kind)]);
    if (n.replace)
        text += QLatin1String(" @");
    if (n.drive >= 0)
        text += QStringLiteral(" d%1").arg(n.drive);
    if (n.fromTop)
        text += QLatin1String(" //");
    if (n.upOne)
        text += QLatin1String(" _");
    text += QStringLiteral(" [%1]").arg(n.name);
    if (n.type != '\0')
        text += QStringLiteral(" t%1").arg(QLatin1Char(n.type));
    if (n.modeGiven)
        text += QStringLiteral(" m%1").arg(QLatin1String(modes[int(n.mode)]));
    if (!n.patterns.isEmpty())
        text += QStringLiteral(" {%1}").arg(n.patterns.join(QLatin1Char('|')));
    return text;
}
} // namespace

class tst_MediaName : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void typedKeepsTheFields_data();
    void typedKeepsTheFields();
    void parseWrite_data();
    void parseWrite();
};

void tst_MediaName::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char* text, const char* expected) {
        QTest::newRow(text) << QString::fromLatin1(text) << QString::fromLatin1(expected);
    };
    // Files, drives and replacement.
    row("GAME", "file [GAME]");
    row("0:GAME", "file d0 [GAME]");
    row(":GAME", "file [GAME]");
    row("@0:GAME", "file @ d0 [GAME]");
    row("@:GAME", "file @ [GAME]");
    row("@GAME", "file @ [GAME]");
    row("1:GAME", "file d1 [GAME]");
    // Type and mode, by their first letters, in either order, any letter case.
    row("DATA,S,W", "file [DATA] tS mW");
    row("DATA,SEQ,WRITE", "file [DATA] tS mW");
    row("DATA,seq,write", "file [DATA] tS mW");
    row("DATA,W,S", "file [DATA] tS mW");
    row("DATA,W", "file [DATA] mW");
    row("DATA,A", "file [DATA] mA");
    row("DATA,S,A", "file [DATA] tS mA");
    row("DATA,U,R", "file [DATA] tU mR");
    row("DATA,P,M", "file [DATA] tP mM");
    row("DATA,PRG", "file [DATA] tP");
    row("DATA,L", "file [DATA] tL");
    row("@0:OUT,S,W", "file @ d0 [OUT] tS mW");
    // Fields that are no words of those letters belong to the name.
    row("Last Ninja, The - Disk 1.d64", "file [Last Ninja, The - Disk 1.d64]");
    row("RAMBO, PART 2", "file [RAMBO, PART 2]");
    row("DATA,X", "file [DATA,X]");
    row("DATA,", "file [DATA,]");
    row("DATA,S,S", "file [DATA,S] tS");
    row("A,B,S,W", "file [A,B] tS mW");
    // Patterns.
    row("GA*", "file [GA*]");
    row("0:G?ME,S", "file d0 [G?ME] tS");
    // Navigation.
    row("_", "file _ []");
    row("_GAMES", "file _ [GAMES]");
    row("//", "file // []");
    row("//GAMES", "file // [GAMES]");
    row("/GAMES", "file [GAMES]");
    row("/", "file []");
    row("/:GAMES", "file [GAMES]");
    row("!!", "info []");
    row("__", "reset []");
    row("", "file []");
    // Listings.
    row("$", "listing []");
    row("$0", "listing d0 []");
    row("$:A*", "listing [A*] {A*}");
    row("$0:A*,B*", "listing d0 [A*,B*] {A*|B*}");
    row("$0:A*=P", "listing d0 [A*] tP {A*}");
    row("$:*=S", "listing [*] tS {*}");
    row("$=U", "listing [] tU");
}

void tst_MediaName::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(describe(MediaName::parse(text)), expected);
}

// The name with its fields as typed, for a host file that carries them in its name, and the entry type
// the type letter stands for.
void tst_MediaName::typedKeepsTheFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("entryType");
    QTest::newRow("type and mode") << QStringLiteral("0:Intro,S") << QStringLiteral("Intro,S") << 1;
    QTest::newRow("PRG") << QStringLiteral("@0:GAME,P,W") << QStringLiteral("GAME,P,W") << 2;
    QTest::newRow("USR") << QStringLiteral("LOG,USR") << QStringLiteral("LOG,USR") << 3;
    QTest::newRow("REL") << QStringLiteral("DB,L") << QStringLiteral("DB,L") << 4;
    QTest::newRow("no type") << QStringLiteral("GAME,W") << QStringLiteral("GAME,W") << -1;
    QTest::newRow("up first") << QStringLiteral("_NAME,S") << QStringLiteral("NAME,S") << 1;
}

void tst_MediaName::typedKeepsTheFields()
{
    QFETCH(QString, text);
    QFETCH(QString, typed);
    QFETCH(int, entryType);
    const MediaName name = MediaName::parse(text);
    QCOMPARE(name.typed, typed);
    QCOMPARE(name.entryType(), entryType);
}

// A name to save is a name: no listing, no navigation; the mode is a write unless a field says append.
void tst_MediaName::parseWrite_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* text, const char* expected) {
        QTest::newRow(text) << QString::fromLatin1(text) << QString::fromLatin1(expected);
    };
    row("NEW", "file [NEW] mW");
    row("@0:NEW", "file @ d0 [NEW] mW");
    row("@:NEW,S", "file @ [NEW] tS mW");
    row("0:NEW,SEQ,APPEND", "file d0 [NEW] tS mA");
    row("_NEW", "file [_NEW] mW");
    row("$NEW", "file [$NEW] mW");
    row("//NEW", "file [//NEW] mW");
    row("", "file [] mW");
}

void tst_MediaName::parseWrite()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    MediaName name = MediaName::parseWrite(text);
    // Written out with the mode shown, given or not.
    name.modeGiven = true;
    QCOMPARE(describe(name), expected);
}

QTEST_GUILESS_MAIN(tst_MediaName)
#include "tst_medianame.moc"
