// A name the board sends to open a file, read once the way a 1541 reads it: what it asks for and of which file.
#pragma once

#include <QString>
#include <QStringList>

// "[@][drive:]name[,type][,mode]" for files, "$[drive][:pattern,...][=type]" for listings, and the host's own
// navigation names ("_", "//", "!!", "__"). Each field after a name counts by its first letter, as on a
// 1541: "DATA,SEQ,WRITE" is "DATA,S,W". A trailing field that is no word of known letters is part of the
// name, so a host name with commas ("Last Ninja, The - Disk 1.d64") is still one name.
struct MediaName
{
    // What the name asks for.
    enum class Kind {
        File,      // a file (or, in the host folder, a folder or image to enter)
        Listing,   // "$", "$0", "$:A*,B*=P"
        MediaInfo, // "!!"
        Reset,     // "__"
    };
    // The mode a file is opened in; Read unless a field says otherwise.
    enum class Mode { Read, Write, Append, Modify };

    Kind kind = Kind::File;
    // '@' in front: a write replaces a file of that name.
    bool replace = false;
    // The drive number in front of the colon ("0:NAME"); -1 when none was given.
    int drive = -1;
    // The navigation before the name: "//" starts at the top folder, "_" one folder up.
    bool fromTop = false;
    bool upOne = false;
    // The name or pattern without drive, navigation and fields.
    QString name;
    // The name with its trailing fields as typed: a host file may carry them in its name ("Intro,S").
    QString typed;
    // The type letter a field gave ('P', 'S', 'U', 'L', 'D'), or '\0' for none; for a listing the type
    // after '='.
    char type = '\0';
    Mode mode = Mode::Read;
    // True when the mode came from a field, not from the default.
    bool modeGiven = false;
    // A listing's patterns; empty for all entries.
    QStringList patterns;

    // A name opened for reading (LOAD, a data channel): listings and navigation included.
    static MediaName parse(const QString& text);
    // A name opened for writing (SAVE): '@', the drive, the name and its fields; no listing or navigation,
    // so "_NAME" and "$NAME" are saved under those names.
    static MediaName parseWrite(const QString& text);

    bool isPattern() const;
    bool writes() const { return mode == Mode::Write || mode == Mode::Append; }
    // The directory entry's type value (DiskLayout::type…) for the type letter; -1 for none or an unknown one.
    int entryType() const;

private:
    // The name and its trailing type and mode fields.
    static void readFields(MediaName& result, QString rest);
};
