// Tests of writing into D64, D71 and D81 images and of reading 1571 and 1581 images, checked with cbmconvert and cc1541.
#include "cbmtools.h"
#include "content.h"
#include "folderfixture.h"
#include "loadsession.h"
#include "logcapture.h"
#include "savemedia.h"

#include "drivers/d64doctor.h"
#include "drivers/diskimagedriver.h"
#include "drivers/nativefs.h"
#include "drivers/diskformat.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

using Block = QPair<int, int>;
using Blocks = QList<Block>;

// One row ties a file ending to the format object under test, the cbmconvert switch for it, the
// free blocks a blank disk lists and the exact length of the image file.
struct Format {
    const char* ending;
    const DiskFormat* format;
    const char* cbmconvertFlag;
    // Blocks are 256 bytes in the image, so the blocks missing here are the reserved ones: 174848
    // / 256 = 683 for a D64, 19 more than the 664 free.
    int blankFree;
    qint64 size;
};

// The order matters: the first row is what formatNamed falls back to, and replaceAndExisting takes
// formats[0] as its D64.
const Format formats[] = {
    {"D64", &DiskFormat::d64(), "-D4", 664, 174848},
    {"D71", &DiskFormat::d71(), "-D7", 1328, 349696},
    {"D81", &DiskFormat::d81(), "-D8", 3160, 819200},
};

const Format& formatNamed(const QString& ending)
{
    // The comparison is case-sensitive, so callers pass the ending in capitals and lower it
    // themselves where a file name needs that.
    for (const Format& format : formats) {
        if (ending == QLatin1String(format.ending))
            return format;
    }
    // An ending that is not in the table, the empty one included, gets the D64 row instead of an
    // error.
    return formats[0];
}

int blocksOf(int bytes)
{
    // A block carries 254 data bytes behind its two link bytes, and an empty file still takes one
    // block. So 0 and 254 bytes give 1, 255 gives 2, and 3000 gives 3253 / 254 = 12.
    return qMax(1, (bytes + 253) / 254);
}

// What a read delivers: the file's bytes; a file of none still answers its one 'E' chunk with a filler byte.
QByteArray delivered(const QByteArray& data)
{
    return data.isEmpty() ? QByteArray(1, '\0') : data;
}

// An image written by cbmconvert from generated files (names in lower case become the capitals of the disk).
QByteArray cbmconvertImage(const Format& format, const QList<QPair<QByteArray, QByteArray>>& files)
{
    // The folder goes away with this object, so the finished image has to be read into memory
    // before the return.
    QTemporaryDir dir;
    QStringList args = {QStringLiteral("-n"), QString::fromLatin1(format.cbmconvertFlag), QStringLiteral("made.img")};
    for (const auto& file : files) {
        // The tests later look for the name without ".prg": BASE is written to base.prg and found
        // on the disk as BASE.
        const QString name = QString::fromLatin1(file.first.toLower()) + QStringLiteral(".prg");
        QFile out(dir.filePath(name));
        out.open(QIODevice::WriteOnly);
        out.write(file.second);
        // Closing flushes the bytes to the host file before cbmconvert, a separate process, opens
        // it.
        out.close();
        args << name;
    }
    // A null answer from run means the tool failed. The caller then gets an empty array, which a
    // comparison with the format's size shows.
    if (run("cbmconvert", args, dir.path()).isNull())
        return QByteArray();
    QFile image(dir.filePath(QStringLiteral("made.img")));
    return image.open(QIODevice::ReadOnly) ? image.readAll() : QByteArray();
}

// A file that cannot be opened reads as an empty array, the same as a file without content.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The offset of a name's directory entry (its 32 bytes) in an image, or -1.
int entryOffset(const QByteArray& image, const DiskFormat& format, const QByteArray& name)
{
    // Names on the disk are padded with 0xA0 to 16 characters, and the comparison covers the whole
    // field, so "F1" does not match an entry F10. The name may be at most 16 bytes long.
    const QByteArray field = name + QByteArray(16 - name.size(), char(0xA0));
    int track = format.dirTrack();
    int sector = format.firstDirSector();
    // Track 0 in the link ends the directory. The limit of 40 blocks ends the walk through a
    // directory that links back to itself.
    for (int blocks = 0; blocks < 40 && track != 0; ++blocks) {
        const int base = format.blockIndex(track, sector) * 256;
        for (int e = 0; e < 8; ++e) {
            // A type byte of 0 marks an unused slot, whose old name may still be there. Counted
            // from the slot's start, the type is at 2, the first block's track and sector at 3 and
            // 4, and the name at 5.
            if (image.at(base + 32 * e + 2) != 0 && image.mid(base + 32 * e + 5, 16) == field)
                return base + 32 * e;
        }
        // Where char is signed, a byte above 127 would turn into a negative number. The cast keeps
        // track and sector in 0 to 255.
        track = static_cast<unsigned char>(image.at(base));
        sector = static_cast<unsigned char>(image.at(base + 1));
    }
    return -1;
}

// The blocks of a file's chain as (track, sector), read straight from the image.
QList<QPair<int, int>> chainOf(const QByteArray& image, const DiskFormat& format, const QByteArray& name)
{
    QList<QPair<int, int>> chain;
    const int entry = entryOffset(image, format, name);
    // A name that is not in the directory gives an empty chain.
    if (entry < 0)
        return chain;
    int track = static_cast<unsigned char>(image.at(entry + 3));
    int sector = static_cast<unsigned char>(image.at(entry + 4));
    // The limit lies above the 3200 blocks of a D81, the largest format here, so no sound chain is
    // cut short while one that loops still ends.
    while (track != 0 && chain.size() < 4000) {
        // The block is recorded before its link is read, so the last one, whose link track is 0,
        // is part of the chain.
        chain.append({track, sector});
        const int at = format.blockIndex(track, sector) * 256;
        track = static_cast<unsigned char>(image.at(at));
        sector = static_cast<unsigned char>(image.at(at + 1));
    }
    return chain;
}

// A 1571 keeps all of track 53 for its second BAM; cbmconvert leaves its blocks free, and cc1541 counts them.
int track53Free(const QByteArray& image, const Format& format)
{
    // The other two formats have no second BAM track and need no correction, so the callers can
    // add this result for all formats alike.
    if (format.format != &DiskFormat::d71())
        return 0;
    // The place names the block and the byte in it that hold the free count of track 53. Tests add
    // that count to the free blocks they expect of cc1541.
    const DiskFormat::BamPlace place = format.format->bamPlace(53);
    return static_cast<unsigned char>(image.at(place.countBlock * 256 + place.countOffset));
}

// An empty list means the check found nothing wrong. Comparing texts instead of a count makes a
// failing test print the findings.
QStringList doctor(const QByteArray& image, const DiskFormat& format)
{
    QStringList texts;
    for (const auto& finding : D64Doctor::examine(image, format))
        texts << finding.text;
    return texts;
}

// A session on a folder with an image mounted and writing into images allowed.
struct ImageSession {
    explicit ImageSession(const QString& imageName, bool writable = true)
        : name(imageName.toLatin1())
    {
        // The permission is set before the open, so the image is mounted under the setting the
        // test asks for.
        session.channels.setImagesWritable(writable);
        // Mounting an image answers with its directory. Other results leave mounted false, and the
        // session is then not on the image.
        mounted = session.open(name) == Channels::DirectoryListing;
    }

    QList<LoadSession::Line> listing()
    {
        bool complete = false;
        const auto lines = session.listing("$", &complete);
        // A listing that broke off is turned into an empty one, so callers do not take half a
        // directory for a whole one.
        return complete ? lines : QList<LoadSession::Line>();
    }
    int blocksFree()
    {
        const auto lines = listing();
        // The closing line of a listing carries the free blocks as its line number. -1 stands for
        // no listing, since 0 is a real answer on a full disk.
        return lines.isEmpty() ? -1 : lines.last().lineNo;
    }
    // The block count of a listed name, -1 when it is not listed.
    int listedBlocks(const QByteArray& file)
    {
        for (const auto& line : listing()) {
            // The quotes on both sides make the match exact: F1 does not hit F10. The header pads
            // the disk's name to 16 characters before its closing quote, so a shorter file name
            // does not hit it either.
            if (line.text.contains('"' + file + '"'))
                return line.lineNo;
        }
        return -1;
    }
    // A whole save as the board makes it; the status after the close.
    CBM::IOErrorMessage save(const QByteArray& file, const QByteArray& data)
    {
        // A refused open ends the save here with the status of the open, and no data is sent. A
        // result other than OK can therefore come from the open or from the close.
        const int opened = SaveMedia::openSave(session, file);
        if (opened != CBM::StatusOk)
            return CBM::IOErrorMessage(opened);
        SaveMedia::sendData(session, data);
        // The close is what completes the save, so running out of room during the data shows up in
        // the status read after it.
        session.channels.processCloseCommand();
        session.listener.take();
        // Reading the pending status leaves it in place: scratchFreesBlocks reads the same answer
        // from the status channel afterwards.
        return session.channels.pendingStatus();
    }
    CBM::IOErrorMessage command(const QByteArray& text)
    {
        // Channel 15 is the command channel of a CBM drive, so the text is carried out as a disk
        // command and not opened as a file.
        session.channels.processOpenCommand(15, text, false);
        session.listener.take();
        return session.channels.pendingStatus();
    }
    // The cast is unchecked: it holds only while an image is mounted. With the host folder current
    // it would treat another kind of driver as an image driver.
    DiskImageDriver& driver() { return *static_cast<DiskImageDriver*>(session.channels.currentDriver()); }

    QByteArray name;
    LoadSession session;
    bool mounted = false;
};


// Runs body in a child process and answers what it reported: empty when it passed, "skip: why" when the
// machine cannot make the situation, anything else a failure. A child that does not end in time fails.
QString inChild(const std::function<QString()>& body)
{
    // The pipe is the one way back from the child. What body changes in memory, the current
    // folder, the user or the mounts ends with that process.
    int channel[2];
    if (pipe(channel) != 0)
        return QStringLiteral("no pipe");
    const pid_t child = fork();
    if (child == 0) {
        ::close(channel[0]);
        QByteArray report = body().toUtf8();
        // Success is sent as a word of its own, so that a child which crashes and sends nothing is
        // not taken for one that passed.
        if (report.isEmpty())
            report = "passed";
        const bool sent = ::write(channel[1], report.constData(), static_cast<size_t>(report.size())) == report.size();
        ::close(channel[1]);
        // _exit leaves without unwinding the stack or running exit handlers. Otherwise the child's
        // copies of the fixtures could delete folders the parent still uses.
        _exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    if (child < 0) {
        ::close(channel[0]);
        return QStringLiteral("fork failed");
    }
    QByteArray report;
    QElapsedTimer clock;
    clock.start();
    bool ended = false;
    // The parent has closed its own write end, so the read meets the end of the pipe as soon as
    // the child is gone. Without that the loop would run until the time limit.
    while (!ended && clock.elapsed() < 60000) {
        // The wait is cut into steps of 100 ms so that the clock is looked at even when the child
        // sends nothing.
        pollfd readable {channel[0], POLLIN, 0};
        if (poll(&readable, 1, 100) > 0) {
            char buffer[512];
            const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
            // A read of 0 is the end of the pipe and a negative one an error; both end the loop.
            ended = got <= 0;
            if (got > 0)
                report.append(buffer, static_cast<int>(got));
        }
    }
    ::close(channel[0]);
    // A child that hangs has to be killed before the wait below, which would otherwise block for
    // as long as it hangs.
    if (!ended)
        kill(child, SIGKILL);
    int status = 0;
    // Waiting collects the ended child so that it does not stay behind as a zombie. Its exit code
    // is not used; the report decides.
    waitpid(child, &status, 0);
    if (!ended)
        return QStringLiteral("the child did not end within 60 s");
    // "passed" becomes the empty string callers test for, silence becomes a failure text, and
    // other text is handed on as it came.
    return report == "passed" ? QString() : report.isEmpty() ? QStringLiteral("the child reported nothing") : QString::fromUtf8(report);
}

// In the child: a host disk of the given size mounted over the empty folder at, made current. Private to
// the child's mount namespace, so nothing outside sees it. False when the system does not allow that.
bool smallHostDisk(const QString& at, qint64 bytes)
{
    // The ids are read before unshare: inside a new user namespace without a mapping, the process
    // would see the overflow id instead of its own.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    // Root may mount in a new mount namespace right away. Another user first needs a user
    // namespace, in which it holds the right to mount.
    if (unshare(geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    if (uid != 0) {
        auto writeTo = [](const char* path, const QByteArray& text) {
            QFile file(QString::fromLatin1(path));
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        // For an unprivileged process the kernel accepts a gid_map only after setgroups has been
        // denied, so this write comes first.
        writeTo("/proc/self/setgroups", "deny");
        // Each line maps id 0 inside to the caller's own id outside for a range of one: user 1000
        // writes "0 1000 1".
        if (!writeTo("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
            || !writeTo("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
            return false;
    }
    // Mounts may be shared with the parent namespace. Making the whole tree private first keeps
    // the tmpfs below from spreading to the rest of the system.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const QByteArray options = "size=" + QByteArray::number(bytes);
    // The folder is entered after the mount, because a process already standing in it would stay
    // on the folder underneath.
    return ::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", 0, options.constData()) == 0 && QDir::setCurrent(at);
}

// In the child: this process as the user nobody when it runs as root, so that a folder without write
// permission refuses it. False when that cannot be done.
bool withoutPrivileges()
{
    // An ordinary user is already bound by folder permissions, so nothing has to be given up.
    if (geteuid() != 0)
        return true;
    const passwd* nobody = getpwnam("nobody");
    // The order is fixed: groups first, then the group id, the user id last, since after setuid
    // the process may no longer change its groups. The final check confirms that root is really
    // gone.
    return nobody && setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0 && geteuid() != 0;
}
} // namespace

// Qt Test runs a test once for each row its _data function adds. Most saves are checked from
// several sides: through a session as the board sees it, by the image check, and by cbmconvert and
// cc1541, which share no code with the driver.
class tst_DiskWrite : public QObject
{
    Q_OBJECT

private slots:
    void savesReadBack_data();
    void savesReadBack();
    void cc1541ImagesTakeWrites_data();
    void cc1541ImagesTakeWrites();
    void fillsToTheLastBlock_data();
    void fillsToTheLastBlock();
    void fullDirectory();
    void allocationOrder_data();
    void allocationOrder();
    void replaceAndExisting();
    void scratchFreesBlocks_data();
    void scratchFreesBlocks();
    void renameKeepsTheSlot_data();
    void renameKeepsTheSlot();
    void formatTheMountedDisk_data();
    void formatTheMountedDisk();
    void newBlankImages_data();
    void newBlankImages();
    void refusals_data();
    void refusals();
    void unplugMidSave();
    void writeFailuresSayWhy_data();
    void writeFailuresSayWhy();
    void otherProgramsChangeTheImage_data();
    void otherProgramsChangeTheImage();

    void readsToolImages_data();
    void readsToolImages();
    void wrongSizes_data();
    void wrongSizes();
    void brokenImagesAreChecked_data();
    void brokenImagesAreChecked();
};

void tst_DiskWrite::savesReadBack_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("size");
    for (const Format& format : formats) {
        // The sizes sit on the block limits: nothing, one byte, one full block, one byte over, two
        // full blocks, and 40 KiB for a chain of 162 blocks.
        for (int size : {0, 1, 254, 255, 508, 40 * 1024}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2 bytes").arg(QLatin1String(format.ending)).arg(size)))
                << QString::fromLatin1(format.ending) << size;
        }
    }
}

void tst_DiskWrite::savesReadBack()
{
    REQUIRE_TOOLS();
    QFETCH(QString, ending);
    QFETCH(int, size);
    const Format& format = formatNamed(ending);
    // The base file takes 12 blocks and is there to show that a later save leaves its neighbour
    // alone.
    const QByteArray base = Content::distinct(3000, 1);
    const QByteArray image = cbmconvertImage(format, {{"BASE", base}});
    QCOMPARE(image.size(), int(format.size));
    FolderFixture folder;
    const QString path = folder.write(QStringLiteral("DISK.") + ending, image);
    ImageSession disk(QStringLiteral("DISK.") + ending);
    QVERIFY(disk.mounted);
    const int freeBefore = disk.blocksFree();
    // On a D64 this is 664 - 12 = 652. It proves that the session reads the tool's BAM correctly
    // before anything is written.
    QCOMPARE(freeBefore, format.blankFree - blocksOf(base.size()));

    const QByteArray data = Content::distinct(size, 2);
    QCOMPARE(disk.save("NEW", data), CBM::StatusOk);

    // Our reader, the listing and the image check.
    QCOMPARE(disk.session.load("NEW").data, delivered(data));
    QCOMPARE(disk.session.load("BASE").data, base);
    QCOMPARE(disk.listedBlocks("NEW"), blocksOf(size));
    QCOMPARE(disk.blocksFree(), freeBefore - blocksOf(size));
    const QByteArray written = readFile(path);
    // Saving takes blocks inside the image, so the file must keep its exact length.
    QCOMPARE(written.size(), int(format.size));
    QCOMPARE(doctor(written, *format.format), QStringList());

    // The independent tools.
    const QMap<QByteArray, QByteArray> extracted = cbmconvertFiles(path);
    QCOMPARE(extracted.value("BASE"), base);
    const QByteArrayList extractedNames = extracted.keys();
    // This is checked apart from the content, because value() of a missing name is also empty and
    // would pass for the row of 0 bytes.
    QVERIFY2(extracted.contains("NEW"), extractedNames.join(',').constData());
    // The comparison is with data itself and not with delivered(data): cbmconvert extracts a file
    // of no bytes as empty, while our reader answers with one filler byte.
    QCOMPARE(extracted.value("NEW"), data);
    const Cc1541Listing listed = cc1541List(path);
    QCOMPARE(listed.blocks.value("NEW", -1), blocksOf(size));
    // On a D71 made by cbmconvert the blocks of track 53 are still marked free, and cc1541
    // includes them where our listing does not.
    QCOMPARE(listed.free, freeBefore - blocksOf(size) + track53Free(written, format));
}

void tst_DiskWrite::cc1541ImagesTakeWrites_data()
{
    QTest::addColumn<QString>("ending");
    for (const Format& format : formats)
        QTest::newRow(format.ending) << QString::fromLatin1(format.ending);
}

void tst_DiskWrite::cc1541ImagesTakeWrites()
{
    REQUIRE_TOOLS();
    QFETCH(QString, ending);
    const Format& format = formatNamed(ending);
    FolderFixture folder;
    const QString made = folder.filePath(QStringLiteral("made.") + ending.toLower());
    folder.write(QStringLiteral("base.prg"), Content::distinct(5000, 1));
    // Run in the fixture's folder, the tool finds base.prg by its plain name, while the image is
    // given with its full path.
    QVERIFY(!run("cc1541", {QStringLiteral("-n"), QStringLiteral("tool disk"), QStringLiteral("-f"), QStringLiteral("base"),
                            QStringLiteral("-w"), QStringLiteral("base.prg"), made},
                 folder.path())
                 .isNull());
    QCOMPARE(QFileInfo(made).size(), format.size);
    ImageSession disk(QStringLiteral("made.") + ending.toLower());
    QVERIFY(disk.mounted);
    QCOMPARE(disk.session.load("BASE").data, Content::distinct(5000, 1));
    if (format.format == &DiskFormat::d71()) {
        // cc1541 keeps the second side's free counts in 53/0 rather than in 18/0 where a 1571 has them: the
        // counts disagree with the bitmaps, and such an image is served read-only.
        QVERIFY(!doctor(readFile(made), *format.format).isEmpty());
        QCOMPARE(SaveMedia::openSave(disk.session, "ADDED"), int(CBM::StatusDirectoryError));
        return;
    }
    const int freeBefore = disk.blocksFree();
    // No correction for track 53 is needed, since the D71 row has returned above.
    QCOMPARE(cc1541List(made).free, freeBefore);

    QCOMPARE(disk.save("ADDED", Content::distinct(3000, 2)), CBM::StatusOk);
    // BASE is scratched after ADDED is saved, so the new file cannot simply have taken the blocks
    // of the old one.
    QCOMPARE(disk.command("S0:BASE"), CBM::StatusFilesScratched);
    const QByteArray written = readFile(made);
    QCOMPARE(doctor(written, *format.format), QStringList());
    const QMap<QByteArray, QByteArray> extracted = cbmconvertFiles(made);
    // The whole list of names is compared, so a scratched file that is still visible to cbmconvert
    // would fail here.
    QCOMPARE(extracted.keys(), QList<QByteArray> {"ADDED"});
    QCOMPARE(extracted.value("ADDED"), Content::distinct(3000, 2));
    const Cc1541Listing listed = cc1541List(made);
    QCOMPARE(listed.blocks.value("ADDED", -1), blocksOf(3000));
    QVERIFY(!listed.blocks.contains("BASE"));
    // BASE gives back 20 blocks and ADDED takes 12, so 8 more are free than at the start.
    QCOMPARE(listed.free, freeBefore + blocksOf(5000) - blocksOf(3000));
}

void tst_DiskWrite::fillsToTheLastBlock_data()
{
    QTest::addColumn<QString>("ending");
    for (const Format& format : formats)
        QTest::newRow(format.ending) << QString::fromLatin1(format.ending);
}

void tst_DiskWrite::fillsToTheLastBlock()
{
    REQUIRE_TOOLS();
    QFETCH(QString, ending);
    const Format& format = formatNamed(ending);
    FolderFixture folder;
    const QString path = folder.filePath(QStringLiteral("FULL.") + ending);
    // The image is made by our own code, so the disk is blank and its whole capacity is open to
    // one file.
    QCOMPARE(DiskImageDriver::createImage(path, *format.format, "FULL", "FF").status, CBM::StatusOk);
    ImageSession disk(QStringLiteral("FULL.") + ending);
    QVERIFY(disk.mounted);
    QCOMPARE(disk.blocksFree(), format.blankFree);

    // One byte more than the disk holds: 72 at the close, and the image file is exactly as it was.
    const QByteArray blank = readFile(path);
    // For a D64 that is 664 * 254 + 1 = 168657 bytes, which need a 665th block.
    const QByteArray tooMuch = Content::distinct(format.blankFree * 254 + 1, 3);
    QCOMPARE(disk.save("TOO BIG", tooMuch), CBM::StatusDiskFull);
    QCOMPARE(readFile(path), blank);
    QCOMPARE(disk.listedBlocks("TOO BIG"), -1);
    // The image is the one file in the folder: a failed save leaves no temporary file beside it.
    QCOMPARE(SaveMedia::entries(folder.path()), QStringList {QFileInfo(path).fileName()});

    // Exactly what it holds: the last block is taken, nothing is left.
    const QByteArray all = tooMuch.left(format.blankFree * 254);
    QCOMPARE(disk.save("ALL", all), CBM::StatusOk);
    QCOMPARE(disk.blocksFree(), 0);
    QCOMPARE(disk.session.load("ALL").data, all);
    QCOMPARE(doctor(readFile(path), *format.format), QStringList());
    QCOMPARE(cbmconvertFiles(path).value("ALL"), all);

    // Nothing more fits: the open answers 72 and the image stays.
    const QByteArray full = readFile(path);
    // With no block free even a single byte is refused, before any data is sent.
    QCOMPARE(disk.save("ONE MORE", "x"), CBM::StatusDiskFull);
    QCOMPARE(readFile(path), full);
}

void tst_DiskWrite::fullDirectory()
{
    // A 1541 directory holds 144 entries (18 blocks of track 18); the 145th save answers 72.
    FolderFixture folder;
    const QString path = folder.filePath(QStringLiteral("MANY.D64"));
    QCOMPARE(DiskImageDriver::createImage(path, DiskFormat::d64(), "MANY", "01").status, CBM::StatusOk);
    ImageSession disk(QStringLiteral("MANY.D64"));
    // Each file takes one block, so the directory fills up long before the disk does.
    for (int i = 0; i < 144; ++i)
        QCOMPARE(disk.save("F" + QByteArray::number(i), Content::distinct(10, i)), CBM::StatusOk);
    const QByteArray full = readFile(path);
    QCOMPARE(disk.save("F144", "x"), CBM::StatusDiskFull);
    QCOMPARE(readFile(path), full);
    // The directory's own blocks lie on track 18, which the free count leaves out, so its growth
    // to 18 blocks costs nothing here: 520 remain.
    QCOMPARE(disk.blocksFree(), 664 - 144);
    // F143 has the last slot of the last directory block, which shows that the reader follows the
    // directory to its end.
    QCOMPARE(disk.session.load("F143").data, Content::distinct(10, 143));
    QCOMPARE(doctor(full, DiskFormat::d64()), QStringList());
}

void tst_DiskWrite::allocationOrder_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<Blocks>("firstBlocks"); // of a file a track and 4 blocks long, on a blank disk
    QTest::addColumn<Block>("secondDirBlock"); // where the ninth entry goes
    using B = Block;
    // From track 17 outwards at the interleave of 10 (one less after a wrap); on with track 16 when 17 is full.
    QTest::newRow("D64") << QStringLiteral("D64")
                         << QList<B> {{17, 0}, {17, 10}, {17, 20}, {17, 8}, {17, 18}, {17, 6}, {17, 16}, {17, 4}, {17, 14}, {17, 2}, {17, 12}}
                         << B {18, 4};
    // The interleave is 6 here. Track 17 has 21 sectors, so after 18 comes 24 - 21 = 3, less one
    // for the wrap is 2, and then 8.
    QTest::newRow("D71") << QStringLiteral("D71") << QList<B> {{17, 0}, {17, 6}, {17, 12}, {17, 18}, {17, 2}, {17, 8}} << B {18, 4};
    // Here the interleave is 1, and the directory is on track 40, so files start on track 39 and
    // go downwards.
    QTest::newRow("D81") << QStringLiteral("D81") << QList<B> {{39, 0}, {39, 1}, {39, 2}, {39, 3}} << B {40, 4};
}

void tst_DiskWrite::allocationOrder()
{
    QFETCH(QString, ending);
    QFETCH(Blocks, firstBlocks);
    QFETCH(Block, secondDirBlock);
    const Format& format = formatNamed(ending);
    FolderFixture folder;
    const QString path = folder.filePath(QStringLiteral("ORDER.") + ending);
    QCOMPARE(DiskImageDriver::createImage(path, *format.format, "ORDER", "01").status, CBM::StatusOk);
    ImageSession disk(QStringLiteral("ORDER.") + ending);
    // The first track has 21 sectors on a D64 or D71 and 40 on a D81. Four blocks more force the
    // file onto a second track.
    const int sectors = format.format->sectorsOn(firstBlocks.first().first);
    QCOMPARE(disk.save("LONG", Content::distinct((sectors + 4) * 254, 4)), CBM::StatusOk);

    // The order is taken from the links in the image, since loading the file would succeed with
    // the blocks in any order.
    const QList<QPair<int, int>> chain = chainOf(readFile(path), *format.format, "LONG");
    QCOMPARE(chain.size(), sectors + 4);
    // The table gives just the start of the chain; the loop and the check after it cover which
    // tracks the rest lies on.
    QCOMPARE(chain.mid(0, firstBlocks.size()), firstBlocks);
    // The whole first track, then the next one away from the directory.
    for (int i = 0; i < sectors; ++i)
        QCOMPARE(chain.at(i).first, firstBlocks.first().first);
    // Data goes away from the directory track, so the track number falls: from 17 to 16, or from
    // 39 to 38 on a D81.
    QCOMPARE(chain.at(sectors).first, firstBlocks.first().first - 1);

    // Eight entries fill the first directory block; the ninth opens the next, on the directory track.
    for (int i = 1; i < 9; ++i)
        QCOMPARE(disk.save("F" + QByteArray::number(i), Content::distinct(10, i)), CBM::StatusOk);
    const QByteArray image = readFile(path);
    const int first = format.format->blockIndex(format.format->dirTrack(), format.format->firstDirSector()) * 256;
    // The first two bytes of a directory block are the track and sector of the next one.
    QCOMPARE(qMakePair(int(static_cast<unsigned char>(image.at(first))), int(static_cast<unsigned char>(image.at(first + 1)))),
             secondDirBlock);
    // Dividing the entry's byte offset by 256 drops its place within the block and leaves the
    // block number to compare.
    QCOMPARE(entryOffset(image, *format.format, "F8") / 256, format.format->blockIndex(secondDirBlock.first, secondDirBlock.second));
    QCOMPARE(doctor(image, *format.format), QStringList());
}

void tst_DiskWrite::replaceAndExisting()
{
    REQUIRE_TOOLS();
    FolderFixture folder;
    // HISCORE stands between two other files, so a replacement that moved to the front or the end
    // of the directory would be noticed.
    const QString path = folder.write(QStringLiteral("SCORES.D64"),
                                      cbmconvertImage(formats[0], {{"GAME", Content::distinct(5000, 5)}, {"HISCORE", Content::distinct(600, 6)}, {"LAST", Content::distinct(10, 7)}}));
    ImageSession disk(QStringLiteral("SCORES.D64"));
    QVERIFY(disk.mounted);
    const int freeBefore = disk.blocksFree();
    const QByteArray before = readFile(path);

    // Without "@" an existing name answers 63 at the open and nothing changes.
    QCOMPARE(SaveMedia::openSave(disk.session, "HISCORE"), int(CBM::StatusFileExists));
    QCOMPARE(readFile(path), before);

    // With "@" the file is replaced in its directory slot and its old blocks come back.
    const QByteArray newer = Content::distinct(300, 8);
    // "@0:" in front of the name asks for replacement on drive 0 and is not part of the name.
    QCOMPARE(disk.save("@0:HISCORE", newer), CBM::StatusOk);
    QCOMPARE(disk.session.load("HISCORE").data, newer);
    // The old file had 3 blocks and the new one has 2, so one more is free than before.
    QCOMPARE(disk.blocksFree(), freeBefore + blocksOf(600) - blocksOf(300));
    const auto lines = disk.listing();
    // Five lines are the header, three files and the free blocks: the replacement neither added an
    // entry nor lost one.
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines.at(2).text.contains("\"HISCORE\""));
    QCOMPARE(cbmconvertFiles(path).value("HISCORE"), newer);
    QCOMPARE(doctor(readFile(path), DiskFormat::d64()), QStringList());

    // A name with a type suffix saves a file of that type.
    QCOMPARE(disk.save("NOTES,S,W", "text"), CBM::StatusOk);
    bool seq = false;
    for (const auto& line : disk.listing())
        seq = seq || (line.text.contains("\"NOTES\"") && line.text.contains("SEQ"));
    QVERIFY(seq);
    // Wildcards are no name to save under.
    QCOMPARE(SaveMedia::openSave(disk.session, "GA*"), int(CBM::StatusSyntaxInvalidName));
}

void tst_DiskWrite::scratchFreesBlocks_data()
{
    QTest::addColumn<QString>("ending");
    for (const Format& format : formats)
        QTest::newRow(format.ending) << QString::fromLatin1(format.ending);
}

void tst_DiskWrite::scratchFreesBlocks()
{
    REQUIRE_TOOLS();
    QFETCH(QString, ending);
    const Format& format = formatNamed(ending);
    QByteArray image = cbmconvertImage(format, {{"ALPHA", Content::distinct(600, 1)}, {"BETA1", Content::distinct(2000, 2)},
                                                {"BETA2", Content::distinct(300, 3)}, {"GAMMA", Content::distinct(100, 4)}, {"BETA3", Content::distinct(10, 5)}});
    // BETA3 is locked: a 1541 keeps locked files.
    image[entryOffset(image, *format.format, "BETA3") + 2] = char(0xC2);
    FolderFixture folder;
    const QString path = folder.write(QStringLiteral("S.") + ending, image);
    ImageSession disk(QStringLiteral("S.") + ending);
    const int freeBefore = disk.blocksFree();

    QCOMPARE(disk.command("S0:BETA*"), CBM::StatusFilesScratched);
    // The third field carries how many files were scratched. The pattern fits three names, and the
    // locked one is not counted.
    QVERIFY(SaveMedia::readStatus(disk.session).startsWith(":01,FILES SCRATCHED,02,00"));
    QCOMPARE(disk.listedBlocks("BETA1"), -1);
    QCOMPARE(disk.listedBlocks("BETA2"), -1);
    QCOMPARE(disk.listedBlocks("BETA3"), 1);
    // BETA1 gives back 8 blocks and BETA2 2, so ten more are free.
    QCOMPARE(disk.blocksFree(), freeBefore + blocksOf(2000) + blocksOf(300));
    QCOMPARE(disk.session.load("GAMMA").data, Content::distinct(100, 4));

    const QByteArray after = readFile(path);
    QCOMPARE(doctor(after, *format.format), QStringList());
    const QMap<QByteArray, QByteArray> extracted = cbmconvertFiles(path);
    // Sets are compared, so just the names left matter and not their order.
    QCOMPARE(QSet<QByteArray>(extracted.keyBegin(), extracted.keyEnd()), (QSet<QByteArray> {"ALPHA", "GAMMA", "BETA3"}));
    QCOMPARE(cc1541List(path).free, freeBefore + blocksOf(2000) + blocksOf(300) + track53Free(after, format));

    // The freed blocks are taken by the next save.
    QCOMPARE(disk.save("DELTA", Content::distinct(2300, 6)), CBM::StatusOk);
    QCOMPARE(disk.blocksFree(), freeBefore + blocksOf(2000) + blocksOf(300) - blocksOf(2300));
    QCOMPARE(cbmconvertFiles(path).value("DELTA"), Content::distinct(2300, 6));
    QCOMPARE(disk.command("S0:NOTHING"), CBM::StatusFileNotFound);
}

void tst_DiskWrite::renameKeepsTheSlot_data()
{
    QTest::addColumn<QString>("ending");
    for (const Format& format : formats)
        QTest::newRow(format.ending) << QString::fromLatin1(format.ending);
}

void tst_DiskWrite::renameKeepsTheSlot()
{
    REQUIRE_TOOLS();
    QFETCH(QString, ending);
    const Format& format = formatNamed(ending);
    FolderFixture folder;
    const QString path = folder.write(QStringLiteral("R.") + ending, cbmconvertImage(format, {{"OLD", Content::distinct(700, 1)}, {"OTHER", Content::distinct(50, 2)}}));
    ImageSession disk(QStringLiteral("R.") + ending);
    const int freeBefore = disk.blocksFree();

    // The driver takes the old name first, while the R command further down puts the new name in
    // front of the equals sign.
    QCOMPARE(disk.driver().renameFile(QStringLiteral("OLD"), QStringLiteral("NEW NAME")).status, CBM::StatusOk);
    // Renaming onto a name in use is refused, since it would leave two entries with one name.
    QCOMPARE(disk.driver().renameFile(QStringLiteral("NEW NAME"), QStringLiteral("OTHER")).status, CBM::StatusFileExists);
    QCOMPARE(disk.driver().renameFile(QStringLiteral("MISSING"), QStringLiteral("X")).status, CBM::StatusFileNotFound);
    const auto lines = disk.listing();
    // Index 1 is the first slot, right behind the header: the renamed entry stayed where OLD was.
    QVERIFY(lines.at(1).text.contains("\"NEW NAME\""));
    QCOMPARE(disk.blocksFree(), freeBefore);
    QCOMPARE(disk.session.load("NEW NAME").data, Content::distinct(700, 1));
    // The old name must be gone, which rules out a rename that adds a second entry.
    QCOMPARE(disk.session.load("OLD").openState, int(Channels::NothingOpen));
    QCOMPARE(cbmconvertFiles(path).value("NEW NAME"), Content::distinct(700, 1));
    QCOMPARE(doctor(readFile(path), *format.format), QStringList());

    // The command in the drive's own order, new name first.
    QCOMPARE(disk.command("R0:THIRD=NEW NAME"), CBM::StatusOk);
    // After this refusal THIRD still has to load, which the next line checks.
    QCOMPARE(disk.command("R0:OTHER=THIRD"), CBM::StatusFileExists);
    QCOMPARE(disk.session.load("THIRD").data, Content::distinct(700, 1));
    QCOMPARE(cbmconvertFiles(path).value("THIRD"), Content::distinct(700, 1));
}

void tst_DiskWrite::formatTheMountedDisk_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QByteArray>("dosType");
    QTest::newRow("D64") << QStringLiteral("D64") << QByteArray("2A");
    QTest::newRow("D71") << QStringLiteral("D71") << QByteArray("2A");
    QTest::newRow("D81") << QStringLiteral("D81") << QByteArray("3D");
}

void tst_DiskWrite::formatTheMountedDisk()
{
    REQUIRE_TOOLS();
    QFETCH(QString, ending);
    QFETCH(QByteArray, dosType);
    const Format& format = formatNamed(ending);
    FolderFixture folder;
    // A file is put on the disk first, so that the empty directory after the format is a result of
    // the command.
    const QString path = folder.write(QStringLiteral("F.") + ending, cbmconvertImage(format, {{"GONE", Content::distinct(9000, 1)}}));
    ImageSession disk(QStringLiteral("F.") + ending);

    QCOMPARE(disk.command("N:FRESH,AB"), CBM::StatusOk);
    auto lines = disk.listing();
    QCOMPARE(lines.size(), 2);
    // The byte 0x12 switches reverse printing on. The name is padded to 16 characters inside the
    // quotes, with the id and the DOS type behind it.
    QCOMPARE(lines.first().text, "\x12\"FRESH           \" AB " + dosType);
    QCOMPARE(lines.last().lineNo, format.blankFree);
    QCOMPARE(readFile(path).size(), int(format.size));
    QCOMPARE(doctor(readFile(path), *format.format), QStringList());
    QVERIFY(cbmconvertFiles(path).isEmpty());
    // No share of track 53 is added: on a D71 formatted by our code cc1541 counts the same blocks
    // as our listing.
    QCOMPARE(cc1541List(path).free, format.blankFree);

    // Without an id the disk keeps its own; the directory is emptied all the same.
    QCOMPARE(disk.save("KEPT?", "x"), CBM::StatusSyntaxInvalidName);
    // This file gives the short format below something to remove.
    QCOMPARE(disk.save("SHORT", "x"), CBM::StatusOk);
    QCOMPARE(disk.command("N:OTHER"), CBM::StatusOk);
    lines = disk.listing();
    QCOMPARE(lines.size(), 2);
    // The name is new, while the id AB comes from the first format.
    QCOMPARE(lines.first().text, "\x12\"OTHER           \" AB " + dosType);
    QCOMPARE(lines.last().lineNo, format.blankFree);
}

void tst_DiskWrite::newBlankImages_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QByteArray>("header");
    // The disk takes its name from the command without the file ending: N:GAMES.D64,XY gives the
    // name GAMES and the id XY.
    QTest::newRow("D64") << QStringLiteral("D64") << QByteArray("\x12\"GAMES           \" XY 2A");
    QTest::newRow("D71") << QStringLiteral("D71") << QByteArray("\x12\"GAMES           \" XY 2A");
    QTest::newRow("D81") << QStringLiteral("D81") << QByteArray("\x12\"GAMES           \" XY 3D");
}

void tst_DiskWrite::newBlankImages()
{
    REQUIRE_TOOLS();
    QFETCH(QString, ending);
    QFETCH(QByteArray, header);
    const Format& format = formatNamed(ending);
    FolderFixture folder;
    LoadSession session;
    // No image is mounted in this session, so the N command makes a new image file in the host
    // folder where a mounted disk would have been formatted.
    session.channels.processOpenCommand(15, "N:GAMES." + ending.toLatin1() + ",XY", false);
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusOk);
    // The host folder stays current; the new image is one of its files.
    QCOMPARE(session.channels.currentDriver(), &session.channels.nativeFS());
    const QString path = folder.filePath(QStringLiteral("GAMES.") + ending);
    QCOMPARE(QFileInfo(path).size(), format.size);

    bool complete = false;
    // Asking for a listing of the image by its name mounts it, so from here on the session is on
    // the new disk.
    const auto lines = session.listing("GAMES." + ending.toLatin1(), &complete);
    QVERIFY(complete);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first().text, header);
    QCOMPARE(lines.last().lineNo, format.blankFree);
    QCOMPARE(doctor(readFile(path), *format.format), QStringList());
    QCOMPARE(cc1541List(path).free, format.blankFree);

    // Another tool writes into the new image, and we read what it wrote.
    QTemporaryDir other;
    QFile file(other.filePath(QStringLiteral("added.prg")));
    file.open(QIODevice::WriteOnly);
    file.write(Content::distinct(4000, 9));
    file.close();
    QVERIFY(!run("cbmconvert", {QStringLiteral("-n"), QString::fromLatin1(format.cbmconvertFlag), path, QStringLiteral("added.prg")}, other.path()).isNull());
    // "_" leaves the image for the host folder. Opening the image again after it shows the disk
    // with the file cbmconvert added.
    QCOMPARE(session.open("_"), int(Channels::DirectoryListing));
    QCOMPARE(session.open("GAMES." + ending.toLatin1()), int(Channels::DirectoryListing));
    QCOMPARE(session.load("ADDED").data, Content::distinct(4000, 9));

    // A name that is taken is not formatted over.
    QCOMPARE(session.open("_"), int(Channels::DirectoryListing));
    const QByteArray before = readFile(path);
    session.channels.processOpenCommand(15, "N:GAMES." + ending.toLatin1() + ",XY", false);
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusFileExists);
    QCOMPARE(readFile(path), before);
}

void tst_DiskWrite::refusals_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("status");
    QTest::newRow("setting off") << QStringLiteral("setting off") << int(CBM::StatusWriteProtectOn);
    QTest::newRow("image file read-only") << QStringLiteral("read-only") << int(CBM::StatusWriteProtectOn);
    QTest::newRow("write protection on") << QStringLiteral("protected") << int(CBM::StatusWriteProtectOn);
    QTest::newRow("BAM disagrees with a chain") << QStringLiteral("bam") << int(CBM::StatusDirectoryError);
    QTest::newRow("directory ends at a mark inside a block") << QStringLiteral("mark") << int(CBM::StatusDirectoryError);
}

void tst_DiskWrite::refusals()
{
    QFETCH(QString, situation);
    QFETCH(int, status);
    FolderFixture folder;
    const QString path = folder.filePath(QStringLiteral("KEEP.D64"));
    QCOMPARE(DiskImageDriver::createImage(path, DiskFormat::d64(), "KEEP", "01").status, CBM::StatusOk);
    {
        // The inner block ends this session before the image is changed by hand and opened by the
        // session under test.
        ImageSession setup(QStringLiteral("KEEP.D64"));
        QCOMPARE(setup.save("OLD", Content::distinct(1000, 1)), CBM::StatusOk);
    }
    if (situation == QLatin1String("bam")) {
        // The BAM offers the file's first block: the next save would overwrite it.
        QByteArray image = readFile(path);
        const QPair<int, int> first = chainOf(image, DiskFormat::d64(), "OLD").first();
        // The BAM has four bytes for each track: the free count, then three bytes of bitmap. Track
        // 17 is therefore at offset 68 of block 18/0.
        const int bam = DiskFormat::d64().blockIndex(18, 0) * 256 + 4 * first.first;
        image[bam] = static_cast<char>(image.at(bam) + 1);
        // A set bit means free, with sector s in bit s % 8 of byte s / 8. The count was raised
        // along with it, so count and bitmap still agree and only the file's chain contradicts
        // them.
        image[bam + 1 + first.second / 8] = static_cast<char>(image.at(bam + 1 + first.second / 8) | (1 << (first.second % 8)));
        folder.write(QStringLiteral("KEEP.D64"), image);
    }
    if (situation == QLatin1String("mark")) {
        // The listing stops at 0x00 0xFF in front of the third slot; a drive would read on behind it.
        QByteArray image = readFile(path);
        // OLD is in the first slot of this block, in front of the mark, so it is still listed and
        // loads.
        const int dir = DiskFormat::d64().blockIndex(18, 1) * 256;
        image[dir + 64] = 0;
        image[dir + 65] = char(0xFF);
        folder.write(QStringLiteral("KEEP.D64"), image);
    }
    if (situation == QLatin1String("read-only"))
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // The copy is taken after the damage is done, so the comparison at the end shows what the
    // refused requests did and nothing else.
    const QByteArray before = readFile(path);

    LogCapture log;
    ImageSession disk(QStringLiteral("KEEP.D64"), situation != QLatin1String("setting off"));
    QVERIFY(disk.mounted);
    // The switch is set after mounting: it belongs to the session's listener and has no part in
    // opening the image.
    disk.session.listener.writeProtected = situation == QLatin1String("protected");

    QCOMPARE(SaveMedia::openSave(disk.session, "NEW"), status);
    QCOMPARE(disk.command("S0:OLD"), CBM::IOErrorMessage(status));
    QCOMPARE(disk.command("N:WIPED,00"), CBM::IOErrorMessage(status));
    // This call goes straight to the driver, past the listener that carries the protection switch,
    // so the protected row leaves it out.
    if (situation != QLatin1String("protected"))
        QCOMPARE(disk.driver().renameFile(QStringLiteral("OLD"), QStringLiteral("NEW")).status, CBM::IOErrorMessage(status));
    QCOMPARE(readFile(path), before);
    // Served read-only: the file still loads.
    QCOMPARE(disk.session.load("OLD").data, Content::distinct(1000, 1));
    // The refused save left no temporary file in the folder either.
    QCOMPARE(SaveMedia::entries(folder.path()), QStringList {QStringLiteral("KEEP.D64")});
    // Write permission is given back before the fixture clears its folder.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void tst_DiskWrite::unplugMidSave()
{
    FolderFixture folder;
    const QString path = folder.filePath(QStringLiteral("U.D64"));
    QCOMPARE(DiskImageDriver::createImage(path, DiskFormat::d64(), "UNPLUG", "01").status, CBM::StatusOk);
    ImageSession disk(QStringLiteral("U.D64"));
    QCOMPARE(disk.save("FIRST", Content::distinct(500, 1)), CBM::StatusOk);
    const QByteArray before = readFile(path);

    // The save is opened and fed by hand here, because ImageSession::save would also close it.
    QCOMPARE(SaveMedia::openSave(disk.session, "HALF"), int(CBM::StatusOk));
    SaveMedia::sendData(disk.session, Content::distinct(3000, 2));
    // The board goes away before it closes the file.
    QVERIFY(disk.session.channels.abortSave());
    // The image is unchanged although 3000 bytes were sent: data reaches the image file with the
    // close and not before.
    QCOMPARE(readFile(path), before);
    QCOMPARE(SaveMedia::entries(folder.path()), QStringList {QStringLiteral("U.D64")});
    // The image stays mounted and keeps serving; a save after that works.
    QCOMPARE(disk.session.channels.currentDriver(), &disk.driver());
    QCOMPARE(disk.listedBlocks("HALF"), -1);
    QCOMPARE(disk.session.load("FIRST").data, Content::distinct(500, 1));
    // The same data under another name now goes through, so the dropped save left nothing behind
    // that blocks the next one.
    QCOMPARE(disk.save("WHOLE", Content::distinct(3000, 2)), CBM::StatusOk);
    QCOMPARE(disk.session.load("WHOLE").data, Content::distinct(3000, 2));

    // A new open in the middle of a save drops it as well.
    const QByteArray saved = readFile(path);
    QCOMPARE(SaveMedia::openSave(disk.session, "DROPPED"), int(CBM::StatusOk));
    SaveMedia::sendData(disk.session, "abc");
    QCOMPARE(disk.session.open("$"), int(Channels::DirectoryListing));
    // This close belongs to the listing. It must not complete the save that the new open dropped.
    disk.session.channels.processCloseCommand();
    QCOMPARE(readFile(path), saved);
}

void tst_DiskWrite::writeFailuresSayWhy_data()
{
    QTest::addColumn<QString>("ending"); // an image, or empty for the host folder itself
    QTest::addColumn<QString>("fault");  // "full": the host disk has no room; "read-only": the folder takes no writes
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    // Each format gets three requests on a full host disk and one in a read-only folder. With the
    // row for the plain host folder that makes 13.
    for (const Format& format : formats) {
        const QString ending = QString::fromLatin1(format.ending);
        QTest::addRow("%s, save, host disk full", format.ending) << ending << "full" << QByteArray("NEW") << int(CBM::StatusDiskFull);
        QTest::addRow("%s, scratch, host disk full", format.ending) << ending << "full" << QByteArray("S:OLD") << int(CBM::StatusDiskFull);
        QTest::addRow("%s, rename, host disk full", format.ending) << ending << "full" << QByteArray("R:NEW=OLD") << int(CBM::StatusDiskFull);
        QTest::addRow("%s, scratch, read-only folder", format.ending)
            << ending << "read-only" << QByteArray("S:OLD") << int(CBM::StatusWriteProtectOn);
    }
    QTest::newRow("host folder, scratch, read-only folder")
        << QString() << "read-only" << QByteArray("S:OLD") << int(CBM::StatusWriteProtectOn);
}

// A change the host cannot take answers what stopped it (72 no room, 26 no permission), never "not
// found"; the log names the change and the host's reason; the image or file is as it was.
void tst_DiskWrite::writeFailuresSayWhy()
{
    QFETCH(QString, ending);
    QFETCH(QString, fault);
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    const bool full = fault == QLatin1String("full");
    const QString imageName = QStringLiteral("DISK.") + ending;
    const QByteArray oldFile = Content::distinct(1000, 1);

    // An image with one file, OLD (or the file OLD itself in the folder), in folder.
    auto prepare = [&](const QString& folder) -> QString {
        const QDir dir(folder);
        if (ending.isEmpty()) {
            QFile file(dir.filePath(QStringLiteral("OLD")));
            return file.open(QIODevice::WriteOnly) && file.write(oldFile) == oldFile.size() ? QString() : QStringLiteral("no file");
        }
        if (DiskImageDriver::createImage(dir.filePath(imageName), *formatNamed(ending).format, "DISK", "01").status != CBM::StatusOk)
            return QStringLiteral("no image");
        ImageSession setup(imageName);
        return setup.save("OLD", oldFile) == CBM::StatusOk ? QString() : QStringLiteral("OLD not saved");
    };
    auto check = [&]() -> QString {
        // The current folder tells where to look: the small disk in the full case, the fixture's
        // folder in the other.
        const QString folder = QDir::currentPath();
        const QString path = QDir(folder).filePath(ending.isEmpty() ? QStringLiteral("OLD") : imageName);
        const QByteArray before = readFile(path);
        const QStringList entriesBefore = SaveMedia::entries(folder);
        // The capture starts before the session, so it also holds what is logged while the image
        // is mounted.
        LogCapture log;
        // "$" lists the host folder and mounts nothing, which is the session the row without an
        // ending needs.
        ImageSession disk(ending.isEmpty() ? QStringLiteral("$") : imageName);
        if (!ending.isEmpty() && !disk.mounted)
            return QStringLiteral("the image did not mount");
        auto listingText = [&disk] {
            QByteArrayList lines;
            for (const auto& line : disk.listing())
                lines << QByteArray::number(line.lineNo) + ' ' + line.text;
            return lines;
        };
        const QByteArrayList listed = listingText();
        const CBM::IOErrorMessage answered =
            request.contains(':') ? disk.command(request) : disk.save(request, Content::distinct(600, 2));
        if (answered != status)
            return QStringLiteral("answered %1, not %2; log: %3").arg(answered).arg(status).arg(log.lines.join(QLatin1Char('\n')));
        const QByteArray text = SaveMedia::readStatus(disk.session);
        // The expected line is a colon, the number and text of the status, two zero fields and a
        // carriage return.
        if (text != ":" + CBM::statusText(status).toLatin1() + ",00,00\r")
            return QStringLiteral("the status channel reads ") + QString::fromLatin1(text);
        // The reason comes from the host: never an empty one.
        const QRegularExpression reason(QStringLiteral("^E [A-Z0-9]+\\|.* failed: [^;]*[A-Za-z][^;]*"));
        bool said = false;
        for (const QString& line : log.lines)
            said = said || reason.match(line).hasMatch();
        if (!said)
            return QStringLiteral("no log line says why: ") + log.lines.join(QLatin1Char('\n'));
        if (readFile(path) != before)
            return QStringLiteral("the image or file changed");
        if (SaveMedia::entries(folder) != entriesBefore)
            return QStringLiteral("the folder changed: ") + SaveMedia::entries(folder).join(QLatin1Char(' '));
        // The served disk is the one on the host, not the change that did not reach it.
        if (listingText() != listed)
            return QStringLiteral("the listing changed");
        if (disk.session.load("OLD").data != oldFile)
            return QStringLiteral("OLD no longer loads");
        return QString();
    };

    FolderFixture folder;
    const QString made = prepare(folder.path());
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QString outcome;
    if (full) {
        // Room for the image and not for the new one beside it.
        const qint64 imageBytes = formatNamed(ending).size;
        // The folder is made by the parent, while the disk on it is mounted in the child alone.
        // The parent keeps an empty folder that it can remove.
        const QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        outcome = inChild([&]() -> QString {
            if (!smallHostDisk(mountPoint.path(), imageBytes + 16 * 4096))
                return QStringLiteral("skip: this system gives the test no small disk of its own");
            // Copying follows the mount, since files put there earlier would be hidden under the
            // new disk.
            for (const QString& name : SaveMedia::entries(folder.path())) {
                if (!QFile::copy(folder.filePath(name), QDir::current().filePath(name)))
                    return QStringLiteral("could not copy %1 onto the small disk").arg(name);
            }
            return check();
        });
    } else {
        // Root ignores folder permissions, so the child will run as nobody. The files change hands
        // here, while the process may still do that.
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (!nobody)
                QSKIP("running as root and no user nobody to check a read-only folder with");
            // The files stay writable to that user; only the folder is not.
            for (const QString& name : SaveMedia::entries(folder.path()))
                QVERIFY(chown(QFile::encodeName(folder.filePath(name)).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        }
        // Taking the write permission from the folder stops files from being created, renamed or
        // deleted in it, whatever the permissions of the files are.
        QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                         | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
        outcome = inChild([&]() -> QString {
            if (!withoutPrivileges())
                return QStringLiteral("skip: running as root and the user nobody cannot be taken");
            return check();
        });
        // The permissions are restored before the outcome is looked at, because the checks below
        // may leave the function and the fixture could then not clear the folder.
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The prefix is six characters long; what follows it is the reason shown for the skip.
    if (outcome.startsWith(QLatin1String("skip: ")))
        QSKIP(qPrintable(outcome.mid(6)));
    QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
}

void tst_DiskWrite::otherProgramsChangeTheImage_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("change");     // what another program does while the board writes NEW
    QTest::addColumn<bool>("boardSaves");    // false: the board only lists afterwards
    QTest::addColumn<int>("status");         // of the board's save
    QTest::addColumn<QStringList>("files");  // on the disk afterwards
    // The names in each row are in alphabetical order, since they are compared with a sorted
    // listing.
    for (const Format& format : formats) {
        const QString ending = QString::fromLatin1(format.ending);
        QTest::addRow("%s, cc1541 adds a file", format.ending)
            << ending << "add" << true << int(CBM::StatusOk) << QStringList{"BASE", "NEW", "OUTSIDE"};
        QTest::addRow("%s, another drive scratches a file", format.ending)
            << ending << "remove" << true << int(CBM::StatusOk) << QStringList{"NEW"};
        QTest::addRow("%s, another disk put in its place", format.ending)
            << ending << "replace" << true << int(CBM::StatusOk) << QStringList{"NEW", "OTHER"};
        QTest::addRow("%s, another disk put in its place, then listed", format.ending)
            << ending << "replace" << false << int(CBM::StatusOk) << QStringList{"OTHER"};
        QTest::addRow("%s, cc1541 adds the name being saved", format.ending)
            << ending << "same name" << true << int(CBM::StatusFileExists) << QStringList{"BASE", "NEW"};
        QTest::addRow("%s, another program leaves no disk image", format.ending)
            << ending << "cut" << true << int(CBM::StatusDriveNotReady) << QStringList();
    }
}

// Another program changes the mounted image while the board saves into it: what it did and what the
// board was told was saved are both on the disk afterwards, or the board's save is refused with its
// status and the other program's file kept. The board's listing shows the disk that is there.
void tst_DiskWrite::otherProgramsChangeTheImage()
{
    REQUIRE_TOOLS();
    QFETCH(QString, ending);
    QFETCH(QString, change);
    QFETCH(bool, boardSaves);
    QFETCH(int, status);
    QFETCH(QStringList, files);
    const Format& format = formatNamed(ending);
    FolderFixture folder;
    // cc1541 tells the format by an ending in lower case.
    const QString imageName = QStringLiteral("disk.") + ending.toLower();
    const QString path = folder.filePath(imageName);
    QCOMPARE(DiskImageDriver::createImage(path, *format.format, "DISK", "01").status, CBM::StatusOk);
    // Each name has content of its own length and pattern, so a mix-up between two files shows.
    // The entry NEW is what the board sends.
    const QMap<QByteArray, QByteArray> contents{{"BASE", Content::distinct(1500, 1)}, {"NEW", Content::distinct(3000, 2)},
                                                {"OUTSIDE", Content::distinct(2000, 3)}, {"OTHER", Content::distinct(700, 4)}};
    ImageSession disk(imageName);
    QVERIFY(disk.mounted);
    // The session writes once before the change, so it has already worked with the old state of
    // the disk when the other program steps in.
    QCOMPARE(disk.save("BASE", contents["BASE"]), CBM::StatusOk);

    // The save is opened and its data sent, but the close waits until after the change. The other
    // program thus acts in the middle of it.
    if (boardSaves) {
        QCOMPARE(SaveMedia::openSave(disk.session, "NEW"), int(CBM::StatusOk));
        SaveMedia::sendData(disk.session, contents["NEW"]);
    }
    const QByteArray outsideName = change == QLatin1String("same name") ? "NEW" : "OUTSIDE";
    if (change == QLatin1String("add") || change == QLatin1String("same name")) {
        folder.write(QStringLiteral("outside.prg"), contents["OUTSIDE"]);
        // cc1541 takes ASCII capitals for shifted letters: the name in lower case is the name in capitals on the disk.
        QVERIFY(!run("cc1541", {QStringLiteral("-f"), QString::fromLatin1(outsideName.toLower()), QStringLiteral("-w"),
                                QStringLiteral("outside.prg"), imageName},
                     folder.path())
                     .isNull());
        // The source file is no longer needed once it is on the disk, and the image is the one
        // file left in the folder.
        QFile::remove(folder.filePath(QStringLiteral("outside.prg")));
    } else if (change == QLatin1String("remove")) {
        // A second driver on the same file plays the other drive. It has its own view of the disk
        // and shares nothing with the session but the file.
        DiskImageDriver other(*format.format, path);
        other.setWritable(true);
        QCOMPARE(other.deleteFiles(QStringLiteral("BASE")).files, 1);
    } else if (change == QLatin1String("cut")) {
        // The text replaces the whole image, so the file no longer has the length of any format.
        folder.write(imageName, "no longer a disk");
    } else {
        QTemporaryDir elsewhere;
        const QString otherPath = elsewhere.filePath(imageName);
        QCOMPARE(DiskImageDriver::createImage(otherPath, *format.format, "OTHER DISK", "02").status, CBM::StatusOk);
        DiskImageDriver other(*format.format, otherPath);
        other.setWritable(true);
        QCOMPARE(other.fopenWrite(QStringLiteral("OTHER"), false), CBM::StatusOk);
        for (const char c : contents["OTHER"])
            other.putc(c);
        QCOMPARE(other.commitWrite(), CBM::StatusOk);
        // std::rename puts the new file over an existing one in a single step, where QFile::rename
        // would refuse. Both paths have to be on the same file system.
        QCOMPARE(std::rename(QFile::encodeName(otherPath).constData(), QFile::encodeName(path).constData()), 0);
    }
    if (boardSaves) {
        disk.session.channels.processCloseCommand();
        disk.session.listener.take();
        // The status is read at the close, because that is when the board's data meets the changed
        // disk.
        QCOMPARE(int(disk.session.channels.pendingStatus()), status);
    }

    if (change == QLatin1String("cut")) {
        // Nothing to make the change on: the other program's file stays as it left it.
        QCOMPARE(readFile(path), QByteArray("no longer a disk"));
        return;
    }
    // What an independent reader finds in the image file.
    QMap<QByteArray, QByteArray> expected;
    for (const QString& file : files)
        expected.insert(file.toLatin1(), contents[file == QLatin1String("NEW") && outsideName == "NEW" ? "OUTSIDE" : file.toLatin1()]);
    // Comparing the whole maps covers missing files, extra files and wrong content in one step.
    QCOMPARE(cbmconvertFiles(path), expected);
    QCOMPARE(doctor(readFile(path), *format.format), QStringList());
    // What the board lists and loads.
    QStringList listed;
    for (const auto& line : disk.listing()) {
        const int open = line.text.indexOf('"');
        const int close = line.text.indexOf('"', open + 1);
        // The header is the line in reverse; the last line has no name.
        if (open >= 0 && close > open && !line.text.startsWith('\x12'))
            listed << QString::fromLatin1(line.text.mid(open + 1, close - open - 1));
    }
    // The keys of a QMap are already in order, so only the board's list has to be sorted before
    // the two are compared.
    listed.sort();
    QStringList expectedNames;
    for (const QByteArray& name : expected.keys())
        expectedNames << QString::fromLatin1(name);
    QCOMPARE(listed, expectedNames);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(disk.session.load(it.key()).data, delivered(it.value()));
}

void tst_DiskWrite::readsToolImages_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("D71") << QStringLiteral("D71");
    QTest::newRow("D81") << QStringLiteral("D81");
}

void tst_DiskWrite::readsToolImages()
{
    REQUIRE_TOOLS();
    QFETCH(QString, ending);
    const Format& format = formatNamed(ending);
    // The sizes take 1, 1, 2, 41, 276 and 12 blocks, 333 in all. The last name uses all 16
    // characters of a directory entry.
    const QList<QPair<QByteArray, QByteArray>> files = {
        {"ONE", Content::distinct(1, 1)},         {"BLOCK", Content::distinct(254, 2)},  {"BLOCK AND ONE", Content::distinct(255, 3)},
        {"TEN KIB", Content::distinct(10240, 4)}, {"BIG", Content::distinct(70000, 5)}, {"SIXTEEN CHARS 16", Content::distinct(3000, 6)},
    };
    const QByteArray image = cbmconvertImage(format, files);
    QCOMPARE(image.size(), int(format.size));
    FolderFixture folder;
    folder.write(QStringLiteral("TOOL.") + ending, image);
    // The capture has to exist before the image is mounted, when a warning about it would be
    // logged.
    LogCapture log;
    ImageSession disk(QStringLiteral("TOOL.") + ending, false);
    QVERIFY(disk.mounted);
    QVERIFY2(!log.containsPrefix(QStringLiteral("W ") + ending), qPrintable(log.lines.join(QLatin1Char('\n'))));

    const auto lines = disk.listing();
    // The two extra lines are the header and the free blocks.
    QCOMPARE(lines.size(), files.size() + 2);
    int used = 0;
    for (int i = 0; i < files.size(); ++i) {
        QVERIFY(lines.at(i + 1).text.contains('"' + files.at(i).first + '"'));
        QCOMPARE(lines.at(i + 1).lineNo, blocksOf(files.at(i).second.size()));
        used += blocksOf(files.at(i).second.size());
    }
    // With 333 blocks used a D71 has 995 left and a D81 2827.
    QCOMPARE(lines.last().lineNo, format.blankFree - used);
    for (const auto& file : files) {
        const LoadSession::Load load = disk.session.load(file.first);
        QCOMPARE(load.data, file.second);
        // The reported size has 16 bits, so it wraps: the file of 70000 bytes reports 70000 -
        // 65536 = 4464, though all its data arrives.
        QCOMPARE(load.size, file.second.size() & 0xFFFF);
        QCOMPARE(disk.session.channels.pendingStatus(), CBM::StatusOk);
    }
    bool complete = false;
    const auto info = disk.session.listing("!!", &complete);
    QVERIFY(complete);
    QVERIFY(info.at(0).text.startsWith(ending.toLatin1() + " FS -> "));
}

void tst_DiskWrite::wrongSizes_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("size");
    QTest::newRow("D71 one byte short") << QStringLiteral("D71") << 349695;
    QTest::newRow("D71 one byte more") << QStringLiteral("D71") << 349697;
    // 174848 and, further down, 349696 are valid lengths of other formats. They show that the
    // length must fit the ending and not just some format.
    QTest::newRow("a 1541 image named D71") << QStringLiteral("D71") << 174848;
    QTest::newRow("D81 one byte short") << QStringLiteral("D81") << 819199;
    QTest::newRow("D81 one byte more") << QStringLiteral("D81") << 819201;
    QTest::newRow("a 1571 image named D81") << QStringLiteral("D81") << 349696;
    QTest::newRow("empty D81") << QStringLiteral("D81") << 0;
}

void tst_DiskWrite::wrongSizes()
{
    QFETCH(QString, ending);
    QFETCH(int, size);
    const Format& format = formatNamed(ending);
    QByteArray image = format.format->blankImage("SIZE", "01");
    // The image starts out valid, so its length is the one reason to refuse it. Shrinking cuts off
    // the end, and growing adds a byte whose value does not matter.
    image.resize(size);
    FolderFixture folder;
    folder.write(QStringLiteral("SIZE.") + ending, image);
    LoadSession session;
    QCOMPARE(session.open("SIZE." + ending.toLatin1()), int(Channels::OpenFailed));
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusDriveNotReady);
    // A failed mount leaves the session in the host folder, so the next request is still served.
    QCOMPARE(session.channels.currentDriver(), &session.channels.nativeFS());
}

void tst_DiskWrite::brokenImagesAreChecked_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("D71") << QStringLiteral("D71");
    QTest::newRow("D81") << QStringLiteral("D81");
}

void tst_DiskWrite::brokenImagesAreChecked()
{
    REQUIRE_TOOLS();
    QFETCH(QString, ending);
    const Format& format = formatNamed(ending);
    QByteArray image = cbmconvertImage(format, {{"LOOP", Content::distinct(2000, 1)}, {"FINE", Content::distinct(100, 2)}});
    // The second block of LOOP links back to its first.
    const QList<QPair<int, int>> chain = chainOf(image, *format.format, "LOOP");
    // At least three blocks are needed, so that redirecting the second one really cuts off the
    // rest of the file. 2000 bytes give 8.
    QVERIFY(chain.size() > 2);
    const int second = format.format->blockIndex(chain.at(1).first, chain.at(1).second) * 256;
    // The link is the first two bytes of the block, track and then sector, so the chain now runs
    // from the first block to the second and back.
    image[second] = static_cast<char>(chain.at(0).first);
    image[second + 1] = static_cast<char>(chain.at(0).second);
    FolderFixture folder;
    const QString path = folder.write(QStringLiteral("LOOP.") + ending, image);
    // The image is checked while it is mounted, so the log has to be captured from before that.
    LogCapture log;
    ImageSession disk(QStringLiteral("LOOP.") + ending);
    QVERIFY(disk.mounted);
    QVERIFY2(log.containsPrefix(QStringLiteral("W %1|Image check of LOOP.%1 found").arg(ending)), qPrintable(log.lines.join(QLatin1Char('\n'))));

    // Served as far as the chain goes, then 66; and never written into.
    const LoadSession::Load load = disk.session.load("LOOP");
    // The two blocks ahead of the loop arrive in full, 508 of the 2000 bytes, and none of them is
    // sent twice.
    QCOMPARE(load.data, Content::distinct(2000, 1).left(2 * 254));
    QCOMPARE(disk.session.channels.pendingStatus(), CBM::StatusIllegalTrackSector);
    // The damage is confined to one chain, so the other file loads completely.
    QCOMPARE(disk.session.load("FINE").data, Content::distinct(100, 2));
    QCOMPARE(SaveMedia::openSave(disk.session, "NEW"), int(CBM::StatusDirectoryError));
    QCOMPARE(readFile(path), image);
}

// The guiless main sets up a QCoreApplication, so the tests run on a machine without a display.
QTEST_GUILESS_MAIN(tst_DiskWrite)
#include "tst_diskwrite.moc"
