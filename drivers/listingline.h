// The lines of a listing laid out as a 1541 lays them out: header, one line per file, BLOCKS FREE.
#pragma once

#include <QString>

// A 1541 sends LOAD"$" as a BASIC program whose lines have fixed shapes, and programs that read a listing
// as bytes (menus, directory tools) count on them: every file line is 32 bytes (link, block count, 27
// bytes of text, the end byte), the header and the BLOCKS FREE. line 30. The texts here are what follows
// the line number; every medium builds its lines here, and the listing filters read them back here.
namespace ListingLine {

// The text of a file line, without its number.
constexpr int fileTextLength = 27;
// Between the quotes of a file line: the name and its padding.
constexpr int nameField = 16;
constexpr int blocksFreeTextLength = 25;

// The kind of entry a line shows, and the marks a 1541 puts beside it.
struct Entry {
    unsigned short blocks = 0;
    // Up to 16 characters; on a disk the first shifted space (0xA0) ends the name (the closing quote goes
    // there), and what follows it shows after the quote, its shifted spaces as blanks, as on a 1541.
    QString name;
    // Off for media whose names are no disk names (a tape's): every character shows as it is.
    bool shiftedSpaceEnds = true;
    // Three letters: "PRG", "SEQ", "USR", "REL", "DEL", "DIR", "???".
    QString type;
    // An unclosed file shows '*' before its type, a locked one '<' after it.
    bool unclosed = false;
    bool locked = false;
};

// The header: reverse on, the disk name in quotes (16 characters, shifted spaces shown as blanks), a
// blank, then idAndDos (5 characters: the id, a separator, the DOS type, e.g. "AB 2A").
QString header(const QString& diskName, const QString& idAndDos);
// One file line: 1 to 3 blanks by the size (so that the names stand in one column on the screen up to
// 999 blocks), the quoted name padded to 16, the marks and the type, blanks up to 27 characters.
QString file(const Entry& entry);
// "BLOCKS FREE." and the 13 blanks of a 1541; the count is the line number.
QString blocksFree();

// The 254-byte blocks a file of that many bytes takes on a disk, as a 1541 counts them, at most 65,535.
unsigned short blocksOf(qint64 bytes);
// The whole 254-byte blocks that many free bytes hold, at most 65,535.
unsigned short freeBlocksOf(qint64 bytes);
// The type column of a directory entry's type bits (DiskLayout::typeMask): DEL, SEQ, PRG, USR, REL, ???.
QString typeName(unsigned char type);
// The type column of a folder, and of an image the board enters like one.
QString folderType();

// Read back from a line text built by file(): the name between the quotes (empty when the line has no
// quoted name: a header, the end line) and the type ("" when there is none).
QString nameOf(const QString& text);
QString typeOf(const QString& text);

} // namespace ListingLine
