/*
 * Path tests and path building on plain strings relative to a root, with no file system access,
 * plus the UTF-16 line-start tables used to place hits and excerpts. Both line-start variants drop
 * a start that would sit at the very end of the text.
 */
#include "search/folder/FolderSearchPaths.h"

#include "platform/text/LineStarts.h"
#include "platform/text/TextBoundaries.h"
#include "search/folder/FolderSearchEngine.h"

#include <algorithm>

namespace korimado {

bool FolderSearchPaths::isInside(const QString& path, const QString& root)
{
    if (path == root) return true;
    // "/" as the root holds everything; its path already ends in the separator.
    if (root.endsWith(u'/')) return path.startsWith(root);
    // The separator check keeps "/a/bc" from counting as inside "/a/b".
    return path.size() > root.size() && path.startsWith(root) && path[root.size()] == u'/';
}

bool FolderSearchPaths::isInBackups(const QString& path, const QString& root)
{
    // The root itself is never in backups, only paths below it.
    if (!isInside(path, root) || path == root) return false;
    // Any component matches: under root "/r", "/r/x/.korimado-backups/y" splits into x,
    // .korimado-backups, y and is in backups.
    return relativePath(path, root).split(u'/').contains(FolderSearchEngine::backupFolderName);
}

QString FolderSearchPaths::relativePath(const QString& path, const QString& root)
{
    if (!root.isEmpty()) {
        // cut is where the relative part begins: root "/r" gives 3, root "/" gives 1.
        const qsizetype cut = root.endsWith(u'/') ? root.size() : root.size() + 1;
        // Requires a separator right after root and at least one character past it; otherwise it
        // falls back to the last component.
        if (path.size() > cut && path.startsWith(root) && path[cut - 1] == u'/') return path.sliced(cut);
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    // A path with no slash is returned whole.
    return slash < 0 ? path : path.sliced(slash + 1);
}

QString FolderSearchPaths::childPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty()) return name;
    const bool slash = !folder.endsWith(u'/');
    QString path;
    path.reserve(folder.size() + qsizetype(slash) + name.size());
    path += folder;
    if (slash) path += u'/';
    path += name;
    return path;
}

std::vector<qsizetype> FolderSearchPaths::lineStarts(const QString& text, qsizetype through)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    // The end of the line holding through, its break (CR LF whole) included.
    qsizetype end = TextBoundaries::firstPossibleBreak(p, std::clamp<qsizetype>(through, 0, n), n);
    while (end < n && !TextBoundaries::isLineBreak(p[end])) end = TextBoundaries::firstPossibleBreak(p, end + 1, n);
    // Steps past the break itself, two units for CR LF, so that line's start is scanned too.
    if (end < n) end += p[end] == u'\r' && end + 1 < n && p[end + 1] == u'\n' ? 2 : 1;
    std::vector<qsizetype> starts{0};
    LineStarts::scan(QStringView(text).first(end), 0, starts);
    // A break at the very end would add a start equal to n, which is dropped.
    if (starts.size() > 1 && starts.back() >= n) starts.pop_back();
    return starts;
}

std::vector<qsizetype> FolderSearchPaths::lineStarts(const QString& text)
{
    std::vector<qsizetype> starts{0};
    LineStarts::scan(text, 0, starts);
    // A final break makes no empty last line here.
    if (starts.size() > 1 && starts.back() >= text.size()) starts.pop_back();
    return starts;
}

}  // namespace korimado
