// Writes the seed corpora of the fuzz targets: usage "fuzz_make_seeds OUTDIR" makes OUTDIR/<target>/<seed>.
#include "fuzzfixtures.h"
#include "wireframes.h"
#include "x00maker.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdio>

namespace {

using WireFrames::openFrame;
using WireFrames::writeFrame;

using Seeds = QList<QPair<QString, QByteArray>>;

// Wraps the text in an open frame for channel 15, the command channel of a CBM drive, so disk
// commands travel in the same frames as file names do on other channels.
QByteArray command(const QByteArray& text)
{
    return openFrame(15, text);
}

// Builds count one-byte requests in a row. A seed cannot react to answers, so each caller picks a
// count by hand for the listing it has just opened.
QByteArray lines(int count)
{
    return QByteArray(count, 'L');
}

// A load as the board runs it: open, size, chunks until the end, close.
QByteArray load(const QByteArray& name, int chunks)
{
    QByteArray frames = openFrame(0, name) + "S";
    // The number of chunk requests is fixed by the caller, because nothing here sees when the file
    // ends. The length 2 is passed explicitly, as for the other frames made of raw bytes.
    for (int i = 0; i < chunks; ++i)
        frames += QByteArray("N\xFE", 2);
    return frames + "R" + "C";
}

// Each seed is one recorded session: a mode byte, then the frames joined in the order they arrive.
// Names such as PLAIN.PRG, FIXTURE.D64 and sub/deep come from FuzzFixtures::hostFolder() and
// hostLinks(), and HELLO or TAPE ONE from the images inside; renaming one there turns the matching
// load here into a failed open.
Seeds decoderSeeds()
{
    // The first byte chooses the piece size of the arrival: 0 is all at once.
    const QByteArray whole(1, '\0');
    const QByteArray bytewise(1, '\1');
    const QByteArray pieces(1, '\7');
    // Pieces that contain a zero byte need an explicit length, since a QByteArray made from a
    // plain literal stops at the first zero: the 13 in short_frames keeps everything after its
    // first zero, which is the fifth byte.
    return {
        {QStringLiteral("host_listing"), whole + openFrame(0, "$") + lines(16) + "C"},
        {QStringLiteral("media_info"), whole + openFrame(0, "!!") + lines(4) + "C"},
        {QStringLiteral("load_plain"), whole + load("PLAIN.PRG", 4)},
        {QStringLiteral("load_plain_bytewise"), bytewise + load("PLAIN.PRG", 3)},
        {QStringLiteral("d64_listing_and_load"),
         whole + openFrame(0, "FIXTURE.D64") + lines(8) + "C" + load("HELLO", 3) + load("TWO BLOCKS", 3) + load("*", 1)
             + openFrame(0, "_") + lines(2) + "C"},
        {QStringLiteral("t64_listing_and_load"),
         pieces + openFrame(0, "TAPE.T64") + lines(6) + "C" + load("TAPE ONE", 2) + load("NOTHING", 1) + openFrame(0, "!!")
             + lines(4)},
        {QStringLiteral("m2i_listing_load_save"),
         whole + openFrame(0, "INDEX.M2I") + lines(8) + "C" + load("BIGGER", 4) + openFrame(1, "NEWONE")
             + writeFrame("\x01\x08hello") + "C" + command("S:NEWONE") + openFrame(15, "") + openFrame(1, "@:HELLO")
             + writeFrame("\x01\x08") + "C" + command("R:BIGGER=RENAMED")},
        {QStringLiteral("p00_load"), whole + load("GAME.P00", 2)},
        {QStringLiteral("save_and_scratch"),
         whole + openFrame(1, "SAVED") + writeFrame("\x01\x08\x0D\x20") + writeFrame(FuzzFixtures::pattern(100, 1)) + "C"
             + command("C:COPY=SAVED,PLAIN.PRG") + command("R:COPY=MOVED") + command("S:MOVED") + openFrame(1, "@0:SAVED")
             + "C" + openFrame(15, "\r")},
        {QStringLiteral("folders"),
         whole + openFrame(0, "sub") + lines(4) + "C" + load("INNER.PRG", 1) + openFrame(0, "INNER.D64") + lines(3) + "C"
             + openFrame(0, "//") + openFrame(0, "_") + command("CD:sub") + command("CD_") + openFrame(0, "__")},
        {QStringLiteral("links_and_nesting"),
         whole + command("CD:LINKDIR") + openFrame(0, "!!") + lines(4) + load("DEEP.PRG", 1) + openFrame(1, "SAVED")
             + writeFrame("\x01\x08") + "C" + openFrame(0, "_") + lines(2) + command("CD:sub/BACK") + openFrame(0, "$")
             + lines(4) + openFrame(1, "@:LINK.PRG") + writeFrame("\x01\x08\x01") + "C" + command("S:LINK.PRG")
             + load("sub/deep/../INNER.PRG", 1)},
        {QStringLiteral("escapes"),
         whole + openFrame(0, "_") + openFrame(0, "_") + command("S:CANARY.PRG") + command("CD:..") + openFrame(1, "@:CANARY.PRG")
             + writeFrame("x") + "C" + load("../CANARY.PRG", 1) + load("//../CANARY.PRG", 1) + command("S:../CANARY.PRG")
             + command("R:../NEW=PLAIN.PRG") + command("C:../NEW=PLAIN.PRG") + command("N:../DISK.M2I")},
        {QStringLiteral("whole_file_system"),
         QByteArray(1, '\x80') + openFrame(0, "_") + lines(4) + openFrame(1, "PLANTED") + writeFrame("x") + "C"
             + command("S:CANARY.PRG") + command("C:COPY=CANARY.PRG") + command("N:DISK.M2I") + load("CANARY.PRG", 1)
             + openFrame(0, "//") + lines(3) + command("CD:work") + openFrame(1, "HOME") + "C"},
        {QStringLiteral("dos_commands"),
         whole + command("I") + command("UJ") + command("V") + command(QByteArray("M-W\x00\x18\x03\xA9\x0D\x20", 10))
             + command("U0>9") + command("U0>31") + command("N:WORK,01") + command("N:DISK.M2I,ID") + command("B-R:1,2")
             + command("M-E") + command("MD:X") + command("P") + openFrame(15, "")},
        {QStringLiteral("status_and_errors"),
         whole + QByteArray("E\x3E", 2) + QByteArray("E\x00", 2) + QByteArray("E\xFF", 2) + openFrame(3, "X") + "L" + "S" + "C"},
        {QStringLiteral("board_log"), whole + "!Xdisk\r" + "DIXhello\r" + "DEXbad\r" + "DWQ\r" + "!\r" + "D\r"},
        {QStringLiteral("handshake"),
         whole + "connect_arduino:2\r" + openFrame(0, "$") + lines(3) + "connect_arduino:1\r" + "garbage" + "C"},
        {QStringLiteral("short_frames"), whole + QByteArray("O\x01O\x02\x00W\x00W\x01N\x00N\x02", 13) + "R"},
    };
}

// All variants but twenty_files start from the same fixture image and differ from it in length or
// in two link bytes, so each leads to one particular check in the reader.
Seeds d64Seeds()
{
    const QByteArray fixture = FuzzFixtures::d64Image();

    QList<D64Maker::File> many;
    // Data sizes run from 0 to 19 * 97 = 1843 bytes, so FILE 0 holds just its load address and
    // later files chain over several blocks. Twenty entries at eight per directory block also make
    // the directory three blocks long.
    for (int i = 0; i < 20; ++i)
        many.append({QByteArray("FILE ") + QByteArray::number(i), FuzzFixtures::program(i * 97, i), D64Maker::closedPrg});
    const QByteArray full = D64Maker::makeD64(many);

    // 40 tracks, and 35 tracks followed by one error byte per block.
    const QByteArray fortyTracks = fixture + QByteArray(196608 - fixture.size(), '\0');
    // A 35-track disk has 683 blocks of 256 bytes, 174848 in all, and one error byte each gives
    // 175531. The forty-track size of 196608 is 768 blocks: those 683 plus five tracks of 17.
    const QByteArray withErrors = fixture + QByteArray(683, '\1');

    // HELLO's first block links to itself; the directory's first block links back to itself.
    QByteArray chainLoop = fixture;
    // The first two bytes of a block name the track and sector of the next one. Writing 1 and 0
    // into track 1, sector 0 therefore makes the chain return to where it is, and a reader that
    // simply follows links would never finish.
    const int firstBlock = D64Maker::blockOffset(1, 0);
    chainLoop[firstBlock] = 1;
    chainLoop[firstBlock + 1] = 0;
    QByteArray dirLoop = fixture;
    // The directory chain starts at track 18, sector 1, so the link 18, 1 closes it on its first
    // block; this exercises the listing, where chain_loop exercises a file read.
    const int dirBlock = D64Maker::blockOffset(18, 1);
    dirLoop[dirBlock] = 18;
    dirLoop[dirBlock + 1] = 1;

    return {
        {QStringLiteral("fixture"), fixture},
        {QStringLiteral("twenty_files"), full},
        {QStringLiteral("forty_tracks"), fortyTracks},
        {QStringLiteral("error_bytes"), withErrors},
        {QStringLiteral("chain_loop"), chainLoop},
        {QStringLiteral("dir_loop"), dirLoop},
        {QStringLiteral("one_byte_short"), fixture.left(fixture.size() - 1)},
    };
}

// The odd files are copies of one with a single field changed, so whatever a target does
// differently comes from that field. Copies keep the name ONLY, so two entries of an image can
// share a name.
Seeds t64Seeds()
{
    T64Maker::File one;
    one.name = QByteArrayLiteral("ONLY");
    one.data = FuzzFixtures::pattern(300, 3);

    T64Maker::File pastEnd = one;
    pastEnd.endAddress = 0xFFFF;
    T64Maker::Options moreSlots;
    moreSlots.slotCount = 40;
    T64Maker::File freeSlot = one;
    // Entry type 0 marks a slot as free. The image puts it in front of a used slot, so a directory
    // walk has to step over it to find the file.
    freeSlot.entryType = 0;
    T64Maker::File farOffset = one;
    // This offset lies 16 bytes below 2^31: adding the 300 data bytes gives 2147483932, more than
    // a signed 32-bit integer can hold, so range checks meet a sum that could wrap.
    farOffset.dataOffset = 0x7FFFFFF0;

    return {
        {QStringLiteral("fixture"), FuzzFixtures::t64Image()},
        {QStringLiteral("one_file"), T64Maker::makeT64({one})},
        {QStringLiteral("end_past_data"), T64Maker::makeT64({pastEnd, one})},
        {QStringLiteral("more_slots_than_image"), T64Maker::makeT64({one}, moreSlots)},
        {QStringLiteral("free_slot"), T64Maker::makeT64({freeSlot, one})},
        {QStringLiteral("far_offset"), T64Maker::makeT64({farOffset})},
        {QStringLiteral("no_slots"), T64Maker::makeT64({})},
    };
}

Seeds m2iSeeds()
{
    // HELLO.PRG, B.PRG and FOLDER exist beside the index in the M2I target, so these lines reach
    // real files and a real directory. Line ends vary between CR LF, LF and a lone CR, and the
    // latin1 bytes 0xE9 and 0xE4 are not valid UTF-8 where they stand.
    return {
        {QStringLiteral("fixture"), FuzzFixtures::m2iIndex()},
        {QStringLiteral("bom_lf"), QByteArray("\xEF\xBB\xBFTITLE\nP:HELLO.PRG:HELLO\np:b.prg:lower\n")},
        {QStringLiteral("lone_cr"), QByteArray("T\rD:X:DEL ENTRY\r-:HELLO.PRG:HIDDEN\rP:HELLO.PRG:HELLO")},
        {QStringLiteral("folder_and_outside"), QByteArray("T\r\nP:FOLDER:DIR\r\nP:../x:UP\r\nP:.:DOT\r\nP: :BLANK\r\n")},
        {QStringLiteral("latin1"), QByteArray("T\xE9\r\nP:HELLO.PRG:N\xE4ME\r\n")},
        {QStringLiteral("bad_column"), QByteArray("T\r\nP:A:B:C\r\n")},
        {QStringLiteral("bad_type"), QByteArray("T\r\nX:A:B\r\n")},
        {QStringLiteral("long_title"), QByteArray("THIS TITLE IS TOO LONG\r\n")},
        {QStringLiteral("long_line"), QByteArray("T\r\n") + QByteArray(300, ' ') + "P:A:B\r\n"},
    };
}

Seeds x00Seeds()
{
    const QByteArray program = FuzzFixtures::program(100, 4);
    QByteArray badSignature = X00Maker::makeX00("NAME", program);
    // The signature is seven letters and a closing zero at index 7. Replacing that zero leaves the
    // letters intact, so only a comparison of all eight bytes notices.
    badSignature[7] = 'X';
    // The header takes 26 bytes, so left(25) cuts off its last one, while header_only has a
    // complete header and no data. The name in full_name fills all 16 characters and leaves no
    // padding to mark its end.
    return {
        {QStringLiteral("fixture"), X00Maker::makeX00("GAME", program)},
        {QStringLiteral("header_only"), X00Maker::makeX00("EMPTY", QByteArray())},
        {QStringLiteral("full_name"), X00Maker::makeX00("SIXTEEN CHARS!!!", program)},
        {QStringLiteral("short_header"), X00Maker::makeX00("X", QByteArray()).left(25)},
        {QStringLiteral("bad_signature"), badSignature},
    };
}

// Channel-15 lines as a sector editor and a database program send them, after a first byte that picks the record
// length; a line starting with # is a record write.
Seeds blockrelSeeds()
{
    // Takes numbers rather than a literal so that zeros and values above 127 go in as single
    // bytes. The seeds are split into lines by newlines, so a value of 10 would cut a command in
    // two.
    auto raw = [](std::initializer_list<int> values) {
        QByteArray out;
        for (const int v : values)
            out.append(static_cast<char>(v));
        return out;
    };
    // The position command takes the channel number plus 96, here 98 for channel 2. As a char it
    // is appended as one byte, not as digits.
    const char relativeChannel = 96 + 2;
    // Two-byte numbers go low byte first: 0x2C, 1 is record 1 * 256 + 44 = 300, and the 3 after it
    // is the position in the record. In memory_read, 0, 5, 3 means three bytes at 0x0500, so the
    // first M-R asks for the ABC just written.
    return {
        {QStringLiteral("sector_editor"), QByteArray("@B-P:5,0\nU1:5,0,18,0\nB-P:5,144\nU2:5,0,3,7\nB-A:0,3,7\nB-A 0 3 7\nB-F:0,3,7\n")},
        {QStringLiteral("length_blocks"), QByteArray("@B-P:5,1\nB-W:5,0,1,0\nB-R:5,0,1,0\nU1:5,0,36,0\nU1:5,0,18,19\n")},
        {QStringLiteral("records"), QByteArray("@P") + relativeChannel + raw({5, 0, 1}) + "\n#HELLO\r\nP" + relativeChannel
                                        + raw({0x2C, 1, 3}) + "\n#FAR AWAY\r\n#NEXT\n"},
        {QStringLiteral("memory_read"), QByteArray("@M-W") + raw({0, 5, 3}) + "ABC\nM-R" + raw({0, 5, 3}) + "\nM-R" + raw({0, 0xC0, 0}) + "\n"},
    };
}

// Stops at the first failure and leaves the files already written in place. An existing seed of
// the same name is overwritten and other files in the folder stay, so names must be unique within
// a list or the later seed replaces the earlier.
bool writeSeeds(const QString& root, const QString& target, const Seeds& seeds)
{
    QDir folder(root);
    if (!folder.mkpath(target))
        return false;
    for (const auto& seed : seeds) {
        QFile file(folder.filePath(target + QLatin1Char('/') + seed.first));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(seed.second) != seed.second.size())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    // The && chain stops at the first target that fails, so later corpora are not written and the
    // exit code is 1; a wrong argument count gives 2.
    const bool written = writeSeeds(root, QStringLiteral("decoder"), decoderSeeds())
                         && writeSeeds(root, QStringLiteral("d64"), d64Seeds())
                         && writeSeeds(root, QStringLiteral("t64"), t64Seeds())
                         && writeSeeds(root, QStringLiteral("m2i"), m2iSeeds())
                         && writeSeeds(root, QStringLiteral("x00"), x00Seeds())
                         && writeSeeds(root, QStringLiteral("blockrel"), blockrelSeeds());
    if (!written) {
        std::fprintf(stderr, "seeds not written to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
