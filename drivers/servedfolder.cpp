// The root the board may reach, its logical current folder, and the resolution of names by their text.
#include "servedfolder.h"

#include <QDir>
#include <QStringList>

namespace {
const QChar separator(QLatin1Char('/'));

QStringList components(const QString& path)
{
    return path.split(separator, Qt::SkipEmptyParts);
}

QString joined(const QStringList& parts)
{
    return separator + parts.join(separator);
}
} // namespace

ServedFolder::ServedFolder() = default;

void ServedFolder::setRoot(const QString& path)
{
    m_root = QDir::cleanPath(QDir(path).absolutePath());
    setCurrent(m_root);
}

void ServedFolder::setUnreachableRoot(const QString& path)
{
    m_root = path.isEmpty() ? QString() : QDir::cleanPath(QDir(path).absolutePath());
    m_current = m_root;
    m_reachable = false;
}

void ServedFolder::setCurrent(const QString& logicalPath)
{
    m_current = logicalPath;
    m_reachable = true;
}

void ServedFolder::setWholeFileSystem(bool open)
{
    m_wholeFileSystem = open;
}

QString ServedFolder::resolve(const QString& name) const
{
    if (m_wholeFileSystem)
        return resolveAnywhere(name);
    // Inside the root, ".." stops at it: the root's own parts cannot be taken away. A board left
    // outside the root (the user went there on the host) starts again at the root.
    const QString base = name.startsWith(separator) || !isInsideRoot(m_current) ? m_root : m_current;
    return resolveFrom(base, components(m_root).size(), name);
}

QString ServedFolder::resolveAnywhere(const QString& name) const
{
    return resolveFrom(name.startsWith(separator) ? QString(separator) : m_current, 0, name);
}

QString ServedFolder::resolveFrom(QString base, int floor, const QString& name) const
{
    QStringList parts = components(base);
    for (const QString& part : components(name)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (parts.size() > floor)
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return joined(parts);
}

QString ServedFolder::parent() const
{
    return resolve(QStringLiteral(".."));
}

QString ServedFolder::top() const
{
    return m_wholeFileSystem ? QString(separator) : m_root;
}

bool ServedFolder::isInsideRoot(const QString& logicalPath) const
{
    if (m_root.isEmpty())
        return false;
    if (m_root == separator)
        return logicalPath.startsWith(separator);
    return logicalPath == m_root || logicalPath.startsWith(m_root + separator);
}

QString ServedFolder::currentForBoard() const
{
    if (!isInsideRoot(m_current))
        return m_current;
    return joined(components(m_current.mid(m_root.size())));
}

bool ServedFolder::hasPathParts(const QString& name)
{
    return name.contains(separator) || name == QLatin1String(".") || name == QLatin1String("..");
}
