// The disks of a game in order: list files read within bounds, disk-numbered names matched, the disk in stepped.
#include "swaplist.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

const QString SwapList::autoswapName = QStringLiteral("AUTOSWAP.LST");

namespace {

QString absoluteClean(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A disk number or side in a name: "Disk 2", "disk-1a", "Side B", "side_a", "_d2". The words stand on
// their own (not "Sidewinder", not "diskette"); a bare number ("Elite 2") is no disk number, since games
// are numbered too.
const QRegularExpression& diskMarker()
{
    static const QRegularExpression marker(
        QStringLiteral("(?<![a-z])(?:(?:disk|disc|side)[ _.-]*(\\d{1,3}[a-z]?|[a-z])|[ds](\\d{1,3}))(?![a-z0-9])"),
        QRegularExpression::CaseInsensitiveOption);
    return marker;
}

// A name cut at its disk markers: what stays the same for every disk of the game, and the markers' values
// in an order that sorts disk 2 before disk 10 and side A before side B.
struct MarkedName {
    QString rest;
    QList<QPair<int, QString>> values;
    bool isMarked() const { return !values.isEmpty(); }
};

MarkedName markName(const QString& fileName)
{
    MarkedName marked;
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    const QString ending = dot > 0 ? fileName.mid(dot) : QString();
    int from = 0;
    QRegularExpressionMatchIterator it = diskMarker().globalMatch(base);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const int group = match.capturedLength(1) > 0 ? 1 : 2;
        const QString value = match.captured(group).toLower();
        marked.rest += base.mid(from, match.capturedStart(group) - from) + QChar(0x1);
        from = match.capturedEnd(group);
        int digits = 0;
        while (digits < value.size() && value.at(digits).isDigit())
            ++digits;
        marked.values.append({digits > 0 ? value.left(digits).toInt() : -1, value.mid(digits)});
    }
    marked.rest = (marked.rest + base.mid(from) + ending).toLower();
    return marked;
}

} // namespace

SwapList::SwapList(const QStringList& images, const QString& listFile)
    : m_images(images.mid(0, maxImages))
    , m_listFile(listFile)
    , m_position(m_images.isEmpty() ? -1 : 0)
{
}

bool SwapList::isListName(const QString& name)
{
    return name.endsWith(QLatin1String(".lst"), Qt::CaseInsensitive);
}

SwapList::Reading SwapList::readFile(const QString& listPath)
{
    Reading reading;
    QFile file(listPath);
    if (!file.open(QIODevice::ReadOnly)) {
        reading.error = QStringLiteral("cannot be read: %1").arg(file.errorString());
        return reading;
    }
    // Read one byte past the bound: the size the host reports may change while it is read.
    const QByteArray bytes = file.read(maxListBytes + 1);
    if (bytes.size() > maxListBytes) {
        reading.error = QStringLiteral("is larger than %1 KiB, too large for a list of disks").arg(maxListBytes / 1024);
        return reading;
    }
    const QDir folder = QFileInfo(listPath).absoluteDir();
    // With its length: a NUL in the file ends a line's name, not the whole text.
    const QStringList lines = QString::fromUtf8(bytes.constData(), bytes.size()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString entry = line.trimmed();
        if (entry.isEmpty() || entry.startsWith(QLatin1Char('#')))
            continue;
        if (reading.images.size() >= maxImages) {
            ++reading.leftOut;
            continue;
        }
        const QString path = QDir::cleanPath(folder.absoluteFilePath(entry));
        if (!entry.contains(QChar(0)) && QFileInfo(path).isFile())
            reading.images.append(path);
        else
            reading.missing.append(entry);
    }
    if (reading.images.isEmpty())
        reading.error = reading.missing.isEmpty() ? QStringLiteral("names no image")
                                                  : QStringLiteral("names no image that is there");
    return reading;
}

QStringList SwapList::diskSiblings(const QString& imagePath)
{
    const QFileInfo image(imagePath);
    const MarkedName mine = markName(image.fileName());
    if (!mine.isMarked())
        return {};
    struct Sibling {
        MarkedName name;
        QString path;
    };
    QList<Sibling> siblings;
    QDirIterator entries(image.absolutePath(), QDir::Files | QDir::Hidden);
    for (int seen = 0; entries.hasNext() && seen < maxFolderEntries; ++seen) {
        const QString path = entries.next();
        MarkedName name = markName(entries.fileName());
        if (name.rest == mine.rest && name.values.size() == mine.values.size())
            siblings.append({std::move(name), QDir::cleanPath(path)});
    }
    if (siblings.size() < 2)
        return {};
    std::sort(siblings.begin(), siblings.end(), [](const Sibling& a, const Sibling& b) {
        return a.name.values != b.name.values ? a.name.values < b.name.values : a.path < b.path;
    });
    QStringList paths;
    for (const Sibling& sibling : qAsConst(siblings))
        paths.append(sibling.path);
    return paths.mid(0, maxImages);
}

SwapList SwapList::forImage(const QString& imagePath)
{
    const QString image = absoluteClean(imagePath);
    const QDir folder = QFileInfo(image).absoluteDir();
    // The folder's list is looked for whatever the letter case of its name on the host.
    QDirIterator entries(folder.path(), QDir::Files | QDir::Hidden);
    for (int seen = 0; entries.hasNext() && seen < maxFolderEntries; ++seen) {
        const QString path = entries.next();
        if (entries.fileName().compare(autoswapName, Qt::CaseInsensitive) != 0)
            continue;
        SwapList fromFolder(readFile(path).images, QDir::cleanPath(path));
        if (fromFolder.select(image))
            return fromFolder;
    }
    SwapList numbered(diskSiblings(image), QString());
    return numbered.select(image) ? numbered : SwapList();
}

int SwapList::indexOf(const QString& imagePath) const
{
    return m_images.indexOf(absoluteClean(imagePath));
}

bool SwapList::select(const QString& imagePath)
{
    const int index = indexOf(imagePath);
    if (index < 0)
        return false;
    m_position = index;
    return true;
}

void SwapList::setPosition(int index)
{
    if (index >= 0 && index < m_images.size())
        m_position = index;
}

int SwapList::steppedFrom(int step) const
{
    if (m_images.isEmpty())
        return -1;
    const int size = m_images.size();
    const int from = m_position < 0 ? 0 : m_position;
    return ((from + step) % size + size) % size;
}
