// The image check of a disk image mount: walks the directory and file chains once and names what is broken.
#pragma once

#include "diskformat.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace D64Doctor {

enum class Problem {
    DirectoryEnds, // the directory chain loops, leaves the image or runs into the BAM: listings stop there
    FileEnds,      // a file's chain loops or leaves the image, or its first block lies outside it
    NoSuchSector,  // a link names a sector its track does not have
    SharedBlock,   // a chain runs into a block of another file, of the directory or of the BAM
    BlockCount,    // a directory entry's block count differs from the length of its chain
    BamCount,      // a track's free count in the BAM differs from the free bits of its bitmap
    FreeInBam,     // a block of a chain, of the directory or of the BAM itself is free in the BAM
    SideSectors,   // a relative file's side sectors do not list its data blocks as a drive writes them (its
                   // records are not written then; other files are)
};

struct Finding {
    Problem problem;
    QString text;
};

// Checks an image's blocks (for a 1541: 683 for 35 tracks, 768 for 40; error bytes after them are not
// looked at). Every block is entered at most once over all walks, so the work is bounded by the image's size.
QVector<Finding> examine(const QByteArray& image, const DiskFormat& format = DiskFormat::d64());

// Whether writing into an image with these findings could overwrite a file or lose blocks.
bool refusesWriting(const QVector<Finding>& findings);

// The single log line of a mount that found problems; empty when there are none.
QString summary(const QString& imageName, const QVector<Finding>& findings);

} // namespace D64Doctor
