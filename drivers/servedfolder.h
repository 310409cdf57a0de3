// The host folder the board may reach: its root, the folder the board is in, and how names resolve there.
#pragma once

#include <QString>

// The configured image folder is the root of everything the board can reach. The current folder is
// kept as a logical path, the way it was reached: a folder linked into the root is entered by its link
// and left back to the folder that holds the link, not to the link target's physical parent. Names
// therefore never reach the host with ".." in them; they are resolved here, by their text, first.
//
// Inside the root a ".." at the root stays there and an absolute name starts at the root, as in the
// root of any file system; no name resolves outside. With the whole file system open to the board
// (a user setting) names resolve against the host's own root instead, but writes stay reserved to the
// folders inside the root: see isInsideRoot.
class ServedFolder
{
public:
    // No root yet: the board reaches nothing until one is set.
    ServedFolder();

    // Makes path (made absolute and clean) the root and the current folder. The root is a path held
    // here, never the process's current directory: a chdir elsewhere in the program moves nothing,
    // and a root renamed or removed on the host is a root that is not there.
    void setRoot(const QString& path);
    // The configured folder could not be entered (not there, not mounted yet): it is the root all the
    // same, and until it is entered (setCurrent) the board reaches nothing.
    void setUnreachableRoot(const QString& path);
    bool isReachable() const { return m_reachable; }
    QString root() const { return m_root; }

    void setWholeFileSystem(bool open);
    bool wholeFileSystem() const { return m_wholeFileSystem; }

    // The logical absolute path of the folder the board is in.
    QString current() const { return m_current; }
    // Makes logicalPath, a folder that could be entered, the current folder (which makes the root reachable).
    void setCurrent(const QString& logicalPath);

    // The logical absolute path of name seen from the current folder: "..", "." and repeated "/" are
    // resolved by their text; a name starting with "/" starts at the root (or, with the whole file
    // system open, at the host's root). Inside the root, the result never lies outside it.
    QString resolve(const QString& name) const;
    // The same as for the whole file system open: for names the user chose on the host.
    QString resolveAnywhere(const QString& name) const;
    // The folder above the current one; the root itself when the board is at the root.
    QString parent() const;
    // Where "//" leads: the root, or the host's root with the whole file system open.
    QString top() const;

    // True when the logical path is the root or lies below it.
    bool isInsideRoot(const QString& logicalPath) const;
    // The current folder as the board sees it: "/" at the root, "/GAMES" below it; outside the root
    // (only with the whole file system open) its absolute path.
    QString currentForBoard() const;

    // True when a name has parts that resolve() must see: a separator, or "." or ".." components.
    static bool hasPathParts(const QString& name);

private:
    QString resolveFrom(QString base, int floor, const QString& name) const;

    QString m_root;
    QString m_current;
    bool m_wholeFileSystem = false;
    bool m_reachable = false;
};
