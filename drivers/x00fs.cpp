// The x00 driver: checks and skips the 26-byte P00/S00/R00 header on load and writes one on save.
#include "x00fs.h"

#include "diskformat.h"
#include "logging/logger.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
const QString FAC_X00FS = QStringLiteral("X00FS");

// The header in front of the data: signature, CBM name, record size.
const QByteArray X00MAGIC_STR = QByteArrayLiteral("C64File");
constexpr int X00_SIGNATURE_OFFSET = 0;
constexpr int X00_SIGNATURE_SIZE = 8; // the seven characters and a zero byte
constexpr int X00_NAME_OFFSET = 8;
constexpr int X00_NAME_SIZE = 17;
constexpr int X00_NAME_MAX = 16; // the last byte of the field always stays zero
constexpr int X00_RECORD_SIZE_OFFSET = 25;
constexpr int X00_HEADER_SIZE = 26;
static_assert(X00_RECORD_SIZE_OFFSET + 1 == X00_HEADER_SIZE, "the data follows the record size");

bool hasSignature(const QByteArray& header)
{
    return header.size() == X00_HEADER_SIZE
           && header.mid(X00_SIGNATURE_OFFSET, X00_SIGNATURE_SIZE) == X00MAGIC_STR + '\0';
}

// The CBM name of the header: its bytes up to the first zero, each byte one character.
QString headerName(const QByteArray& header)
{
    QByteArray field = header.mid(X00_NAME_OFFSET, X00_NAME_SIZE);
    const int zero = field.indexOf('\0');
    if (zero >= 0)
        field.truncate(zero);
    return QString::fromLatin1(field);
}

const QStringList& x00Endings()
{
    static const QStringList endings = {QStringLiteral("P00"), QStringLiteral("R00"), QStringLiteral("S00")};
    return endings;
}
} // namespace

x00FS::x00FS()
    : m_header(X00_HEADER_SIZE, '\0')
{
}

x00FS::~x00FS() = default;

QStringList x00FS::extension() const
{
    return x00Endings();
}

int x00FS::typeOfEnding(const QString& name)
{
    // In the order of x00Endings().
    static const int types[] = {DiskLayout::typePrg, DiskLayout::typeRel, DiskLayout::typeSeq};
    for (int i = 0; i < x00Endings().size(); ++i) {
        if (name.endsWith(x00Endings().at(i), Qt::CaseInsensitive))
            return types[i];
    }
    return -1;
}

qint64 x00FS::dataSize(qint64 fileSize)
{
    return std::max<qint64>(0, fileSize - X00_HEADER_SIZE);
}

QString x00FS::cbmNameOf(const QString& path)
{
    bool x00Name = false;
    for (const QString& ending : x00Endings())
        x00Name = x00Name || path.endsWith(ending, Qt::CaseInsensitive);
    if (!x00Name || HostSave::waitsOnOpen(path))
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray header = file.read(X00_HEADER_SIZE);
    return hasSignature(header) ? headerName(header) : QString();
}

void x00FS::unmountHostImage()
{
    NativeFS::unmountHostImage();
    m_header.fill('\0', X00_HEADER_SIZE);
}

bool x00FS::supportsListing() const
{
    return false;
}

bool x00FS::supportsMediaInfo() const
{
    return false;
}

bool x00FS::fopen(const QString& name)
{
    if (!NativeFS::fopen(name))
        return false;
    // One read of the header's size: a shorter file cannot be an x00 file.
    const QByteArray header = m_hostFile.read(X00_HEADER_SIZE);
    if (hasSignature(header)) {
        m_header = header;
        Logging::Log(FAC_X00FS, Logging::LevelWarning,
                     QStringLiteral("Opened x00 file %1, original CBM name is: %2.").arg(QFileInfo(name).fileName(), headerName(header)));
        return true;
    }
    Logging::Log(FAC_X00FS, Logging::LevelWarning,
                 QStringLiteral("Couldn't open file %1, it is not of P00/R00/S00 format.").arg(QFileInfo(name).fileName()));
    unmountHostImage();
    return false;
}

CBM::IOErrorMessage x00FS::fopenWrite(const QString& name, bool replace, unsigned char)
{
    const CBM::IOErrorMessage created = NativeFS::fopenWrite(name, replace);
    if (created != CBM::StatusOk)
        return created;

    const QByteArray header = relativeHeader(QFileInfo(name).baseName(), 0);
    // The header goes into the same temporary file as the data: a save that is never closed
    // leaves no header-only file behind.
    if (!m_save.write(header)) {
        unmountHostImage();
        return CBM::StatusFileNotOpen;
    }
    m_header = header;
    return CBM::StatusOk;
}

unsigned short x00FS::openedFileSize() const
{
    if (m_save.isOpen() || !m_hostFile.isOpen())
        return NativeFS::openedFileSize();
    return static_cast<unsigned short>(qMax<qint64>(0, m_readSize - X00_HEADER_SIZE));
}

bool x00FS::close()
{
    NativeFS::close();
    return false;
}

CBM::IOErrorMessage x00FS::commitWrite()
{
    return commitSave(FAC_X00FS);
}

bool x00FS::cancelWrite()
{
    NativeFS::cancelWrite();
    return false;
}

QByteArray x00FS::relativeHeader(const QString& cbmName, int recordLength)
{
    // One byte per character, as the header is read back: a name does not change on the way.
    const QByteArray name = CBM::toWire(cbmName.left(X00_NAME_MAX)).left(X00_NAME_MAX);
    QByteArray header(X00_HEADER_SIZE, '\0');
    header.replace(X00_SIGNATURE_OFFSET, X00MAGIC_STR.size(), X00MAGIC_STR);
    header.replace(X00_NAME_OFFSET, name.size(), name);
    header[X00_RECORD_SIZE_OFFSET] = static_cast<char>(recordLength);
    return header;
}

CBM::IOErrorMessage x00FS::readRelative(const QString& path, QString& cbmName, int& recordLength, QByteArray& records)
{
    if (HostSave::waitsOnOpen(path))
        return CBM::StatusFileTypeMismatch;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return CBM::StatusFileNotFound;
    const QByteArray header = file.read(X00_HEADER_SIZE);
    const int length = header.size() == X00_HEADER_SIZE ? static_cast<unsigned char>(header.at(X00_RECORD_SIZE_OFFSET)) : 0;
    if (!hasSignature(header) || length == 0 || length > RelativeFile::maxRecordLength)
        return CBM::StatusFileTypeMismatch;
    // A 1541 relative file has at most 720 blocks of records; more is no file of a drive.
    constexpr qint64 mostBytes = 720 * 254;
    records = file.read(mostBytes);
    cbmName = headerName(header);
    recordLength = length;
    return CBM::StatusOk;
}
