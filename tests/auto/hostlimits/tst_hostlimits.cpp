// Tests that the host's limits reach the board as the status they are: a disk without room for a copy, a new
// disk or a save, and a name longer than the host takes. Nothing short or temporary may stay behind.
#include "folderfixture.h"
#include "loadsession.h"
#include "savemedia.h"

#include <QtTest>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace SaveMedia;

namespace {

constexpr int tmpfsKiB = 64;

// A file system of a few blocks, mounted for the life of the object (root only).
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const QString& folder)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        if (geteuid() != 0) {
            m_why = QStringLiteral("mounting a small tmpfs needs root");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(tmpfsKiB) + "k";
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0) {
            m_why = QStringLiteral("tmpfs not mounted: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }

    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

private:
    QString m_folder;
    QString m_why;
    bool m_mounted = false;
};

// Writes until the file system takes no more; the bytes written.
qint64 fill(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return -1;
    const QByteArray block(4096, 'F');
    qint64 total = 0;
    for (int i = 0; i < 1024; ++i) {
        const qint64 written = file.write(block);
        if (written <= 0)
            break;
        total += written;
    }
    return total;
}

int command(LoadSession& session, const QByteArray& text)
{
    session.channels.processOpenCommand(15, text, false);
    return session.channels.pendingStatus();
}

} // namespace

class tst_HostLimits : public QObject
{
    Q_OBJECT

private slots:
    void fullDisk_data();
    void fullDisk();
    void nameLongerThanTheHostTakes();
    void commandNameLongerThanTheHostTakes_data();
    void commandNameLongerThanTheHostTakes();
};

void tst_HostLimits::fullDisk_data()
{
    QTest::addColumn<QByteArray>("request"); // "C..." a command, "S..." a save of 30,000 bytes
    QTest::addColumn<bool>("fillFirst");     // the disk has no block left before the request
    QTest::addColumn<int>("code");
    // 40,000 bytes are there; a copy needs 40,000 more and finds about 24,000.
    QTest::newRow("copy without room") << QByteArray("CC:DEST=SOURCE") << false << int(CBM::StatusDiskFull);
    QTest::newRow("copy of two without room") << QByteArray("CC:DEST=SOURCE,SOURCE") << false << int(CBM::StatusDiskFull);
    QTest::newRow("copy onto a full disk") << QByteArray("CC:DEST=SOURCE") << true << int(CBM::StatusDiskFull);
    QTest::newRow("new index on a full disk") << QByteArray("CN:DISK.M2I,ID") << true << int(CBM::StatusDiskFull);
    QTest::newRow("save without room") << QByteArray("SNEWFILE") << false << int(CBM::StatusDiskFull);
    QTest::newRow("save on a full disk") << QByteArray("SNEWFILE") << true << int(CBM::StatusDiskFull);
}

// A failure anywhere answers 72 and leaves the folder as it was: no destination, no temporary file.
void tst_HostLimits::fullDisk()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, fillFirst);
    QFETCH(int, code);
    FolderFixture fixture;
    const QString folder = fixture.filePath(QStringLiteral("small"));
    SmallFileSystem small(folder);
    if (!small.mounted())
        QSKIP(qPrintable(small.why()));
    {
        QFile source(folder + QStringLiteral("/SOURCE"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        QCOMPARE(source.write(FolderFixture::pattern(40000)), qint64(40000));
    }
    if (fillFirst)
        QVERIFY(fill(folder + QStringLiteral("/FILLER")) > 0);

    LoadSession session;
    QVERIFY(session.channels.changeNativeFSDirectory(folder));
    const QStringList before = entries(folder);
    if (request.startsWith('C')) {
        QCOMPARE(command(session, request.mid(1)), code);
    } else {
        QCOMPARE(openSave(session, request.mid(1)), 0);
        sendData(session, FolderFixture::pattern(30000));
        session.channels.processCloseCommand();
        QCOMPARE(int(session.channels.pendingStatus()), code);
    }
    QCOMPARE(entries(folder), before);
    // And the disk serves on: the source loads whole.
    const LoadSession::Load load = session.load("SOURCE");
    QVERIFY(load.framingOk);
    QCOMPARE(load.data, FolderFixture::pattern(40000));
    QDir::setCurrent(fixture.path());
}

// 252 bytes of 0xFF are 252 characters, 504 bytes in the host's UTF-8: more than a folder takes (255). The
// save is refused at its open, before the board sends its data, and leaves nothing.
void tst_HostLimits::nameLongerThanTheHostTakes()
{
    FolderFixture fixture;
    LoadSession session;
    QVERIFY(session.channels.changeNativeFSDirectory(fixture.path()));
    const QStringList before = entries(fixture.path());
    QCOMPARE(openSave(session, QByteArray(252, '\xFF')), int(CBM::StatusSyntaxInvalidName));
    QCOMPARE(session.channels.openState(), Channels::OpenFailed);
    sendData(session, "data");
    session.channels.processCloseCommand();
    QCOMPARE(entries(fixture.path()), before);

    // A long name the host does take is saved.
    const QByteArray fits(200, 'A');
    QCOMPARE(openSave(session, fits), 0);
    sendData(session, "data");
    session.channels.processCloseCommand();
    QCOMPARE(int(session.channels.pendingStatus()), 0);
    QCOMPARE(fixture.read(QString::fromLatin1(fits)), QByteArray("data"));
}

void tst_HostLimits::commandNameLongerThanTheHostTakes_data()
{
    QTest::addColumn<QByteArray>("command");
    // 130 characters of 0xFF are 260 bytes in the host's UTF-8.
    const QByteArray tooLong(130, '\xFF');
    QTest::newRow("rename") << "R:" + tooLong + "=SOURCE";
    QTest::newRow("copy") << "C:" + tooLong + "=SOURCE";
    QTest::newRow("copy of two") << "C:" + tooLong + "=SOURCE,SOURCE";
}

// The new name of a rename or a copy that the host cannot take is answered as a save's is, with 33:
// the source is there, and the folder stays as it was.
void tst_HostLimits::commandNameLongerThanTheHostTakes()
{
    QFETCH(QByteArray, command);
    FolderFixture fixture;
    fixture.write(QStringLiteral("SOURCE"), "source");
    LoadSession session;
    QVERIFY(session.channels.changeNativeFSDirectory(fixture.path()));
    const QStringList before = entries(fixture.path());
    QCOMPARE(::command(session, command), int(CBM::StatusSyntaxInvalidName));
    QCOMPARE(entries(fixture.path()), before);
    QCOMPARE(fixture.read(QStringLiteral("SOURCE")), QByteArray("source"));
}

QTEST_GUILESS_MAIN(tst_HostLimits)
#include "tst_hostlimits.moc"
