// The independent disk tools of the field (cc1541, cbmconvert) as the tests run them: to make images and to read them back.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

inline QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Skips a test on a machine without the tools.
#define REQUIRE_TOOLS()                                                                                                      \
    do {                                                                                                                     \
        if (tool("cbmconvert").isEmpty() || tool("cc1541").isEmpty())                                                       \
            QSKIP("cbmconvert and cc1541 are needed; install them with: sudo apt-get install cbmconvert cc1541");           \
    } while (false)

// Runs a tool in folder; its standard output, or a null array when it failed.
inline QByteArray run(const char* name, const QStringList& args, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(tool(name), args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    const QByteArray out = process.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

// Every file cbmconvert extracts from an image, by its name in capitals; empty when it cannot read the image.
inline QMap<QByteArray, QByteArray> cbmconvertFiles(const QString& imagePath)
{
    QMap<QByteArray, QByteArray> files;
    QTemporaryDir dir;
    if (run("cbmconvert", {QStringLiteral("-N"), QStringLiteral("-d"), imagePath}, dir.path()).isNull())
        return files;
    const QFileInfoList entries = QDir(dir.path()).entryInfoList(QDir::Files);
    for (const QFileInfo& entry : entries) {
        QFile file(entry.filePath());
        file.open(QIODevice::ReadOnly);
        files.insert(entry.completeBaseName().toUpper().toLatin1(), file.readAll());
    }
    return files;
}

// cc1541's listing of an image: block count and type ("prg", "seq", ...) per name, and the free blocks (-1
// when it cannot read the image).
struct Cc1541Listing {
    QMap<QByteArray, int> blocks;
    QMap<QByteArray, QByteArray> types;
    int free = -1;
};

inline Cc1541Listing cc1541List(const QString& imagePath)
{
    Cc1541Listing listing;
    // cc1541 tells the format by the ending in lower case (anything else is a D64), and may write the image
    // back: it reads a copy.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("image.") + QFileInfo(imagePath).suffix().toLower());
    if (!QFile::copy(imagePath, copy))
        return listing;
    const QByteArray out = run("cc1541", {copy}, dir.path());
    const QRegularExpression entry(QStringLiteral("^(\\d+)\\s+\"([^\"]*)\"\\s*(\\S*)"));
    const QRegularExpression free(QStringLiteral("^(\\d+) blocks free"));
    // The header line (the disk name in reverse) may read as an entry too; the tests look up file names only.
    for (const QString& line : QString::fromLatin1(out).split(QLatin1Char('\n'))) {
        const auto freeMatch = free.match(line);
        if (freeMatch.hasMatch())
            listing.free = freeMatch.captured(1).toInt();
        const auto match = entry.match(line);
        if (match.hasMatch()) {
            listing.blocks.insert(match.captured(2).toUpper().toLatin1(), match.captured(1).toInt());
            listing.types.insert(match.captured(2).toUpper().toLatin1(), match.captured(3).toLower().toLatin1());
        }
    }
    return listing;
}

