// Tests of the command channel's dispatch against a stand-in drive: which keyword reaches which command,
// and which commands the write protection stops, with no Channels and no host folder behind them.
#include "drivers/filedriverbase.h"
#include "iec/doscommands.h"
#include "iec/doscontext.h"

#include <QtTest>

namespace {

// A medium that holds the files GAME and OLD and records every change asked of it.
class RecordingMedium final : public FileDriverBase
{
public:
    explicit RecordingMedium(QStringList& effects)
        : m_effects(effects)
    {
    }
    QStringList extension() const override { return {QStringLiteral(".FAK")}; }
    bool mountHostImage(const QString&) override { return true; }
    void unmountHostImage() override {}
    QString openedFileName() const override { return QString(); }
    unsigned short openedFileSize() const override { return 0; }
    char getc() override { return 0; }
    bool isEOF() const override { return true; }
    bool close() override { return true; }

    bool fileExists(const QString& name) override { return m_files.contains(name); }
    WriteResult deleteFiles(const QString& name) override
    {
        m_effects << QStringLiteral("delete:") + name;
        return {CBM::StatusOk, int(m_files.removeAll(name)), QString()};
    }
    WriteResult renameFile(const QString& oldName, const QString& newName) override
    {
        m_effects << QStringLiteral("rename:%1>%2").arg(oldName, newName);
        return {};
    }
    WriteResult copyFiles(const QStringList& sources, const QString& destination) override
    {
        m_effects << QStringLiteral("copy:%1>%2").arg(sources.join(QLatin1Char('|')), destination);
        return {};
    }
    WriteResult newDisk(const QString& name, const QString& id) override
    {
        m_effects << QStringLiteral("new:%1|%2").arg(name, id);
        return {};
    }

private:
    QStringList& m_effects;
    QStringList m_files{QStringLiteral("GAME"), QStringLiteral("OLD")};
};

// The drive as the commands see it; every change they ask of it lands in effects, in order.
class RecordingDrive final : public DosContext
{
public:
    FileDriverBase* currentDriver() const override { return &m_medium; }
    FileDriverBase* driverForFile(const QString& fileName) const override
    {
        return m_medium.supportsType(fileName) ? &m_medium : nullptr;
    }
    bool isWriteProtected() const override { return writeProtected; }
    bool saveOpen() const override { return false; }
    CBM::IOErrorMessage openFile(const QString& name) override
    {
        effects << QStringLiteral("openFile:") + name;
        return CBM::StatusOk;
    }
    CBM::IOErrorMessage initialize() override
    {
        effects << QStringLiteral("initialize");
        return CBM::StatusOk;
    }
    CBM::IOErrorMessage resetDrive() override
    {
        effects << QStringLiteral("reset");
        return CBM::StatusDosVersion;
    }
    void setStatus(CBM::IOErrorMessage code, int track, int) override
    {
        if (code == CBM::StatusFilesScratched)
            effects << QStringLiteral("scratched:%1").arg(track);
    }
    void writeDriveMemory(unsigned short address, const QByteArray& bytes) override
    {
        effects << QStringLiteral("memory:%1=%2").arg(address, 4, 16, QLatin1Char('0')).arg(QString::fromLatin1(bytes));
    }
    unsigned short deviceNumber() const override { return 8; }
    void setDeviceNumber(unsigned short number) override { effects << QStringLiteral("device:%1").arg(number); }
    CBM::IOErrorMessage swapDisk(int step) override
    {
        effects << QStringLiteral("swap:%1").arg(step);
        return CBM::StatusOk;
    }

    QStringList effects;
    bool writeProtected = false;

private:
    mutable RecordingMedium m_medium{effects};
};

// What each command does with the drive when it is given parameters it accepts.
struct CommandCase
{
    const char* keywords; // every keyword the command answers to, "|" between them
    QByteArray params;    // appended to each keyword
    CBM::IOErrorMessage code;
    QStringList effects;
    bool changesMedium;   // stopped by the write protection
};

const QString initialized = QStringLiteral("initialize");
const QString reset = QStringLiteral("reset");

// Every command in matching order, by all its keywords.
const QList<CommandCase>& everyCommand()
{
    const CBM::IOErrorMessage notImplemented = CBM::StatusNotImplemented;
    static const QList<CommandCase> cases{
        {"INITIALIZE|I|I0", "", CBM::StatusOk, {initialized}, false},
        {"UJ", "", CBM::StatusDosVersion, {reset}, false},
        {"VALIDATE|V|V0", "", notImplemented, {}, false},
        {"NEW|N|N0", ":DISK,ID", CBM::StatusOk, {QStringLiteral("new:DISK|ID")}, true},
        {"SCRATCH|S|S0", ":GAME", CBM::StatusFilesScratched,
         {QStringLiteral("delete:GAME"), QStringLiteral("scratched:1")}, true},
        {"RENAME|R|R0", ":NEW=OLD", CBM::StatusOk, {QStringLiteral("rename:OLD>NEW")}, true},
        {"COPY|C|C0", ":NEW=GAME", CBM::StatusOk, {QStringLiteral("copy:GAME>NEW")}, true},
        // The channel commands name channels the stand-in drive does not have open (70); the block map
        // belongs to a medium it does not hold (74).
        {"POSITION|P", "", CBM::StatusSyntaxError, {}, false},
        {"U1|UA", ":2 0 18 0", CBM::StatusNoChannel, {}, false},
        {"B-R", ":2 0 18 0", CBM::StatusNoChannel, {}, false},
        {"U2|UB", ":2 0 18 0", CBM::StatusNoChannel, {}, false},
        {"B-W", ":2 0 18 0", CBM::StatusNoChannel, {}, false},
        {"M-R", QByteArray("\x00\x05\x01", 3), CBM::StatusOk, {}, false},
        {"M-W", QByteArray("\x00\x05\x03" "ABC", 6), CBM::StatusOk, {QStringLiteral("memory:0500=ABC")}, false},
        {"BUFFER-POINTER|B-P", ":2 0", CBM::StatusNoChannel, {}, false},
        {"BLOCK-ALLOCATE|B-A", ":0 18 1", CBM::StatusDriveNotReady, {}, true},
        {"BLOCK-FREE|B-F", ":0 18 1", CBM::StatusDriveNotReady, {}, true},
        {"BLOCK-EXECUTE|B-E", ":2 0 18 0", notImplemented, {}, false},
        {"M-E|USER3|U3|USER4|U4|USER5|U5|USER6|U6|USER7|U7", "", notImplemented, {}, false},
        {"USERI|UI", "", CBM::StatusDosVersion, {reset}, false},
        {"USERI|UI", "+", CBM::StatusOk, {}, false},
        {"USERI|UI", "-", CBM::StatusOk, {}, false},
        {"U0>", "9", CBM::StatusOk, {QStringLiteral("device:9")}, false},
        {"CHDIR|CD", ":GAMES", CBM::StatusOk, {QStringLiteral("openFile::GAMES")}, false},
        {"MAKEDIR|MD", ":NEW", notImplemented, {}, false},
        {"RMDIR|RD", ":OLD", notImplemented, {}, false},
        {"X+", "", CBM::StatusOk, {QStringLiteral("swap:1")}, false},
        {"X-", "", CBM::StatusOk, {QStringLiteral("swap:-1")}, false},
    };
    return cases;
}

} // namespace

class tst_DosDispatch : public QObject
{
    Q_OBJECT

private slots:
    void everyKeyword_data();
    void everyKeyword();
    void letterCase_data();
    void letterCase();
    void writeProtection_data();
    void writeProtection();

private:
    // Runs the row's command against a fresh stand-in drive and compares the answer and the effects.
    void runRow(bool writeProtected);
};

void tst_DosDispatch::everyKeyword_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("effects");

    for (const CommandCase& c : everyCommand()) {
        for (const QByteArray& keyword : QByteArray(c.keywords).split('|')) {
            const QByteArray command = keyword + c.params;
            QTest::newRow(command.constData()) << command << int(c.code) << c.effects;
        }
    }
    // Nothing else is a command, and nothing of the drive is touched for it.
    const int unknown = CBM::StatusSyntaxUnknownCommand;
    QTest::newRow("unknown word") << QByteArray("XYZ") << unknown << QStringList();
    QTest::newRow("empty") << QByteArray() << unknown << QStringList();
    QTest::newRow("spaces and CRs") << QByteArray(" \r ") << unknown << QStringList();
    for (const char* command : {"U:", "U9", "SCRATCH0:GAME", "U1X", "B-PX", "X", "X*"})
        QTest::newRow(command) << QByteArray(command) << unknown << QStringList();
}

void tst_DosDispatch::everyKeyword()
{
    runRow(false);
}

// A keyword is compared in its letter case when it is the command's first; a later one of the same
// command ignores the case; a keyword before a colon always keeps it.
void tst_DosDispatch::letterCase_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("effects");

    const int unknown = CBM::StatusSyntaxUnknownCommand;
    const int notImplemented = CBM::StatusNotImplemented;
    QTest::newRow("i") << QByteArray("i") << int(CBM::StatusOk) << QStringList{initialized};
    QTest::newRow("initialize by i") << QByteArray("initialize") << int(CBM::StatusOk) << QStringList{initialized};
    QTest::newRow("v") << QByteArray("v") << notImplemented << QStringList();
    QTest::newRow("position by p") << QByteArray("position") << int(CBM::StatusNoChannel) << QStringList();
    QTest::newRow("u3") << QByteArray("u3") << notImplemented << QStringList();
    QTest::newRow("ui") << QByteArray("ui") << int(CBM::StatusDosVersion) << QStringList{reset};
    QTest::newRow("md:new") << QByteArray("md:new") << notImplemented << QStringList();
    QTest::newRow("cd:games") << QByteArray("cd:games") << int(CBM::StatusOk)
                              << QStringList{QStringLiteral("openFile::games")};
    // The only keyword, or the first, in the wrong case.
    QTest::newRow("m-w") << QByteArray("m-w") + QByteArray("\x00\x05\x01Z", 4) << unknown << QStringList();
    QTest::newRow("m-e") << QByteArray("m-e") << unknown << QStringList();
    QTest::newRow("u0>9") << QByteArray("u0>9") << unknown << QStringList();
    QTest::newRow("uj") << QByteArray("uj") << unknown << QStringList();
    QTest::newRow("chdir:games") << QByteArray("chdir:games") << unknown << QStringList();
    // Before a colon.
    for (const char* command : {"s:GAME", "r:NEW=OLD", "c:NEW=GAME", "n:DISK,ID", "u1:2 0 18 0", "b-p:2 0"})
        QTest::newRow(command) << QByteArray(command) << unknown << QStringList();
}

void tst_DosDispatch::letterCase()
{
    runRow(false);
}

// Only the commands that change the medium are stopped, by every keyword they answer to; the drive's
// memory, its number, a reset and navigation are no writes to the medium.
void tst_DosDispatch::writeProtection_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("effects");

    for (const CommandCase& c : everyCommand()) {
        for (const QByteArray& keyword : QByteArray(c.keywords).split('|')) {
            QTest::newRow((keyword + c.params).constData()) << keyword + c.params
                                               << int(c.changesMedium ? CBM::StatusWriteProtectOn : c.code)
                                               << (c.changesMedium ? QStringList() : c.effects);
        }
    }
}

void tst_DosDispatch::writeProtection()
{
    runRow(true);
}

void tst_DosDispatch::runRow(bool writeProtected)
{
    QFETCH(QByteArray, command);
    QFETCH(int, code);
    QFETCH(QStringList, effects);

    RecordingDrive drive;
    drive.writeProtected = writeProtected;
    QCOMPARE(int(CBMDos::Command::execute(command, drive)), code);
    QCOMPARE(drive.effects, effects);
}

QTEST_GUILESS_MAIN(tst_DosDispatch)
#include "tst_dosdispatch.moc"
