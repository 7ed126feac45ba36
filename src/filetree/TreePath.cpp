/*
 * Turns typed text into an absolute path and resolves paths against the file system. resolve trims
 * the text, strips one pair of matching quotes, takes the path from a local file URL or expands a
 * leading tilde, requires a leading slash, standardizes the path and stats it, throwing an
 * ErrorInfo when any step fails. resolved walks a standardized path part by part and splices each
 * symbolic link's target in place of the link. isAtOrUnder and rebased work on the text alone, by
 * whole path components.
 */
#include "filetree/TreePath.h"

#include "platform/foundation/FilePath.h"
#include "platform/text/StringChecks.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <vector>

namespace korimado::TreePath {

namespace {

constexpr int maximumLinkHops = 40;  // as the kernel's own limit

// Code 1 (text not absolute) gets the first message and every other code gets the second; the last
// field stays empty.
ErrorInfo pathError(int code)
{
    return ErrorInfo{errorDomain, code,
                     code == 1 ? QStringLiteral("ファイルまたはフォルダのフルパスを入力してください。")
                               : QStringLiteral("指定されたパスが見つかりません。"),
                     QString()};
}

QString homeOf(const QString& user)
{
    if (user.isEmpty()) return QDir::homePath();
    // sysconf returns -1 when there is no fixed limit, so a 16384-byte buffer is used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A failed lookup and an unknown name both give an empty string, which expandTilde takes as
    // "leave the text alone".
    if (::getpwnam_r(user.toLocal8Bit().constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return QString();
    }
    return decodedFileName(found->pw_dir);
}

// "~" and "~user" at the start; an unknown user leaves the text as it is.
QString expandTilde(const QString& text)
{
    if (!text.startsWith(u'~')) return text;
    const qsizetype slash = text.indexOf(u'/');
    // "~bob/docs": slash is 4, so the user is mid(1, 3) = "bob" and the result is bob's home +
    // "/docs"; a bare "~" gives an empty user and the current home.
    const QString user = text.mid(1, slash < 0 ? -1 : slash - 1);
    const QString home = homeOf(user);
    if (home.isEmpty()) return text;
    return slash < 0 ? home : home + text.mid(slash);
}

// The path of a file URL of this machine; empty when the text is not one. The host is compared
// as written, so "LOCALHOST" is another machine.
QString localFileURLPath(const QString& text)
{
    const QString rest = text.mid(7);
    const qsizetype slash = rest.indexOf(u'/');
    const QString host = slash < 0 ? rest : rest.left(slash);
    if (!host.isEmpty() && host != QStringLiteral("localhost")) return QString();
    const QUrl url(text);
    if (!url.isValid() || !url.isLocalFile()) return QString();
    // Fully decoded, so "%20" becomes a space in the path.
    return url.path(QUrl::FullyDecoded);
}

}  // namespace

QString standardized(const QString& path)
{
    return standardizedPath(path);
}

QString resolved(const QString& path)
{
    const QString clean = standardized(path);
    if (clean.isEmpty()) return clean;
    std::deque<QString> pending;
    // Parts are consumed from the front; a link's target is pushed onto the front so it is walked
    // before the rest of the path.
    for (const QString& part : clean.split(u'/', Qt::SkipEmptyParts)) pending.push_back(part);
    QString current = QStringLiteral("/");
    int hops = 0;
    while (!pending.empty()) {
        const QString part = pending.front();
        pending.pop_front();
        if (part == u'.') continue;
        if (part == QStringLiteral("..")) {
            // Parent by text; the parent of "/" stays "/".
            current = QFileInfo(current).path();
            continue;
        }
        // Avoids "//" when the current path is the root.
        const QString next = current == u'/' ? current + part : current + u'/' + part;
        const QByteArray native = encodedFileName(next);
        struct stat info {};
        // After 40 links every further link is kept as a plain name, so a loop of links ends. A
        // part that lstat cannot find is appended as written.
        if (hops < maximumLinkHops && ::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
            QByteArray target(static_cast<qsizetype>(info.st_size) + 256, '\0');
            // readlink adds no terminating zero, hence the truncate to the length returned.
            const ssize_t length = ::readlink(native.constData(), target.data(), static_cast<size_t>(target.size()));
            if (length > 0) {
                hops += 1;
                target.truncate(length);
                const QString into = decodedFileName(target);
                const QStringList parts = into.split(u'/', Qt::SkipEmptyParts);
                // "/a/l/b" with l → "../c": current stays "/a" and pending becomes "..", "c", "b",
                // giving "/", "/c" and then "/c/b". A relative target is thus taken from the
                // link's own folder.
                for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_front(*it);
                if (into.startsWith(u'/')) current = QStringLiteral("/");
                continue;
            }
        }
        current = next;
    }
    return current;
}

bool isAtOrUnder(const QString& candidate, const QString& base)
{
    if (candidate == base) return true;
    // "/a/bc" is not under "/a/b", because it is compared with "/a/b/"; a base of "/" covers every
    // absolute path.
    return candidate.startsWith(base.endsWith(u'/') ? base : base + u'/');
}

QString rebased(const QString& candidate, const QString& oldBase, const QString& newBase)
{
    if (candidate == oldBase) return newBase;
    // The candidate must be at or under oldBase. oldBase "/a", newBase "/x", candidate "/a/b/c":
    // cut is 3, leaving "b/c", so the result is "/x/b/c".
    const qsizetype cut = oldBase.size() + (oldBase.endsWith(u'/') ? 0 : 1);
    return standardized(newBase + u'/' + candidate.mid(cut));
}

Resolved resolve(const QString& typed)
{
    QString text = trimmedOfWhiteSpaceAndNewlines(typed);
    // One pair of matching single or double quotes around the whole text is removed; a lone quote
    // stays.
    if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') && text.back() == text.front()) {
        text = text.mid(1, text.size() - 2);
    }
    QString path;
    if (text.startsWith(QStringLiteral("file://"))) path = localFileURLPath(text);
    // A file URL that is not local leaves path empty, so the text goes on as a tilde path and then
    // fails the slash check.
    if (path.isEmpty()) path = expandTilde(text);
    if (!path.startsWith(u'/')) throw pathError(1);
    const QString url = standardized(path);
    struct stat info {};
    // Followed: a link to a folder is a folder, and a dangling link is nothing.
    if (::stat(encodedFileName(url).constData(), &info) != 0) throw pathError(2);
    return Resolved{url, S_ISDIR(info.st_mode)};
}

}  // namespace korimado::TreePath
