// The disks of a game on several disks, in order: read from a .lst file, from AUTOSWAP.LST, or gathered
// from images whose names differ only in a disk number or side; stepped forwards and back, wrapping round.
#pragma once

#include <QString>
#include <QStringList>

class SwapList
{
public:
    // A list file is text of a few lines: anything larger is no list, and lines past the last image kept
    // are left out (and reported), so that a list cannot make the drive read or hold without end.
    static constexpr qint64 maxListBytes = 64 * 1024;
    static constexpr int maxImages = 255;
    // The entries of a folder looked through for disk-numbered names of one game.
    static constexpr int maxFolderEntries = 4096;

    // The folder list that names the disks of the images beside it.
    static const QString autoswapName;

    // What reading a list file came to: the images found, in the order of the file, and what it named that
    // is not there (reported, not fatal). error says why nothing could be read; the list is empty then.
    struct Reading {
        QStringList images;
        QStringList missing;
        int leftOut = 0;
        QString error;
    };
    static Reading readFile(const QString& listPath);

    // True when a name ends in ".lst", in any letter case.
    static bool isListName(const QString& name);

    SwapList() = default;
    // The images (absolute paths) of the list file listFile, the first one in.
    SwapList(const QStringList& images, const QString& listFile);

    // The list a mounted image belongs to without a list file of its own: the folder's AUTOSWAP.LST when it
    // names the image, else the images beside it whose names differ from its name only in a disk number or
    // side. Empty when neither gives a second disk. The image is the one in.
    static SwapList forImage(const QString& imagePath);
    // The images beside imagePath whose names differ from its name only in their disk numbers or sides, in
    // the order of those numbers; imagePath among them. Fewer than two: no list (empty).
    static QStringList diskSiblings(const QString& imagePath);

    bool isEmpty() const { return m_images.isEmpty(); }
    int size() const { return m_images.size(); }
    const QStringList& images() const { return m_images; }
    // The list file the images came from; empty for disk-numbered names.
    const QString& listFile() const { return m_listFile; }

    // The index of the image in, -1 for none.
    int position() const { return m_position; }
    QString current() const { return m_position >= 0 ? m_images.at(m_position) : QString(); }
    int indexOf(const QString& imagePath) const;
    // Makes the image at path the one in; false (and nothing changed) when it is not in the list.
    bool select(const QString& imagePath);
    void setPosition(int index);
    // The index step places away from the image in (or from the first, with none in), wrapping round.
    int steppedFrom(int step) const;

private:
    QStringList m_images;
    QString m_listFile;
    int m_position = -1;
};
