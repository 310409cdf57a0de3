// A temporary host folder made the process's current directory for the life of the fixture.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

class FolderFixture
{
public:
    FolderFixture()
        : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(m_dir.path());
    }
    ~FolderFixture() { QDir::setCurrent(m_previous); }

    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Writes a file relative to the fixture's folder and returns its path.
    QString write(const QString& name, const QByteArray& content) const
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        return path;
    }
    QByteArray read(const QString& name) const
    {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void mkdir(const QString& name) const { QDir(m_dir.path()).mkpath(name); }

    // Deterministic bytes of every value, so that shifted or truncated data shows.
    static QByteArray pattern(int size, int seed = 0)
    {
        QByteArray bytes(size, 0);
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7 + seed + i / 251) & 0xFF);
        return bytes;
    }

    // Every entry of a folder with its contents, hidden ones and leftovers included: compared before and after,
    // it shows anything created, changed or removed.
    static QMap<QString, QByteArray> contentsOf(const QString& path)
    {
        QMap<QString, QByteArray> contents;
        const QDir dir(path);
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            QFile file(dir.filePath(name));
            contents.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
        return contents;
    }

    FolderFixture(const FolderFixture&) = delete;
    FolderFixture& operator=(const FolderFixture&) = delete;

private:
    QString m_previous;
    QTemporaryDir m_dir;
};
