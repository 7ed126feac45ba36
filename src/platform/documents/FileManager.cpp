/*
 * Gives paths a file-manager view: attributes of an item, a folder's listing, creating, moving and
 * trashing items. Paths go to the system as the raw bytes of the name. Every failure becomes an
 * ErrorInfo through fileError, which replaces posixError's description with a short user-facing
 * one for common codes. A move first tries a rename that cannot overwrite, then a hard link or a
 * checked rename, and across file systems a copy followed by removal of the source. Callers share
 * the single instance that defaultManager returns.
 */
#include "platform/documents/FileManager.h"

#include "platform/documents/FileDescriptor.h"
#include "platform/documents/FileIO.h"
#include "platform/documents/FreedesktopTrash.h"
#include "platform/foundation/FilePath.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifndef RENAME_NOREPLACE
// Linux's flag value, so that renameat2 is asked to refuse an existing destination even when the
// headers lack the name; where the file system does not support it, moveItem sees EINVAL, ENOSYS
// or ENOTSUP.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace korimado {

namespace {

// By the bytes of the name: a name that is not UTF-8 must reach its own file, not another whose
// name reads the same once decoded.
QByteArray native(const QString& path)
{
    return encodedFileName(path);
}

// The reason in the user's words; the system's own text stays as the recovery line.
ErrorInfo fileError(int code, const QString& path)
{
    ErrorInfo error = posixError(code, path);
    // Codes not listed here keep the description posixError gave; pairs such as ENOSPC and EDQUOT
    // share one text.
    switch (code) {
    case EACCES:
    case EPERM: error.description = QStringLiteral("アクセス権がありません。"); break;
    case EEXIST:
    case ENOTEMPTY: error.description = QStringLiteral("同じ名前の項目がすでにあります。"); break;
    case ENOENT: error.description = QStringLiteral("項目が見つかりません。"); break;
    case ENOSPC:
    case EDQUOT: error.description = QStringLiteral("ディスクの空き容量が足りません。"); break;
    case EROFS: error.description = QStringLiteral("読み出し専用のボリュームです。"); break;
    case ENAMETOOLONG: error.description = QStringLiteral("名前が長すぎます。"); break;
    case EBUSY: error.description = QStringLiteral("項目は使用中です。"); break;
    default: break;
    }
    return error;
}

// Always returns false, so that callers can write return fail(...); with a null error only false
// comes back.
bool fail(ErrorInfo* error, int code, const QString& path)
{
    if (error) *error = fileError(code, path);
    return false;
}

// Nanoseconds below a millisecond are dropped: tv_sec 2 with tv_nsec 999999999 gives 2000 + 999 =
// 2999 ms.
std::optional<QDateTime> dateOf(const struct stat& info)
{
    // In UTC: a local-time date looks up the time zone for every item of a large folder.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000,
                                          Qt::UTC);
}

// Looks at name relative to dirfd without following a link; a missing item gives default
// attributes with exists false. For a link, isSymbolicLink stays true while isDirectory and the
// date come from its target; a dangling link keeps its own date and is not a directory.
FileAttributes attributesAt(int dirfd, const char* name)
{
    FileAttributes result;
    struct stat own {};
    if (::fstatat(dirfd, name, &own, AT_SYMLINK_NOFOLLOW) != 0) return result;
    result.exists = true;
    result.isSymbolicLink = S_ISLNK(own.st_mode);
    result.isDirectory = S_ISDIR(own.st_mode);
    result.modificationDate = dateOf(own);
    if (result.isSymbolicLink) {
        struct stat target {};
        if (::fstatat(dirfd, name, &target, 0) == 0) {
            result.isDirectory = S_ISDIR(target.st_mode);
            result.modificationDate = dateOf(target);
        }
    }
    return result;
}


// Deletes an item and, for a real folder, everything under it, never following links; a path that
// is already gone counts as removed. The folder itself goes only when every entry went.
bool removeTree(const QByteArray& path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) return errno == ENOENT;
    if (!S_ISDIR(info.st_mode)) return ::unlink(path.constData()) == 0;
    if (DIR* dir = ::opendir(path.constData())) {
        bool ok = true;
        while (dirent* entry = ::readdir(dir)) {
            if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
            // The call comes before && ok, so one failure does not stop the removal of the
            // remaining entries.
            ok = removeTree(path + '/' + entry->d_name) && ok;
        }
        ::closedir(dir);
        if (!ok) return false;
    }
    return ::rmdir(path.constData()) == 0;
}

// Copies an item to a place where nothing stands, links as links; errno tells why it stopped.
bool copyTree(const QByteArray& source, const QByteArray& destination)
{
    struct stat info {};
    if (::lstat(source.constData(), &info) != 0) return false;
    if (S_ISLNK(info.st_mode)) {
        // readlink writes no terminator, so the zero-filled buffer is cut to the length it
        // returns.
        QByteArray target(static_cast<qsizetype>(info.st_size) + 1, '\0');
        const ssize_t length = ::readlink(source.constData(), target.data(), static_cast<size_t>(target.size()));
        if (length < 0) return false;
        target.truncate(length);
        return ::symlink(target.constData(), destination.constData()) == 0;
    }
    if (S_ISDIR(info.st_mode)) {
        // Owner rwx is added so that entries can be created inside even when the source folder
        // forbids it; the source's own mode is set after a whole copy.
        if (::mkdir(destination.constData(), (info.st_mode & 07777) | S_IRWXU) != 0) return false;
        DIR* dir = ::opendir(source.constData());
        if (!dir) return false;
        bool ok = true;
        while (dirent* entry = ::readdir(dir)) {
            if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
            if (!copyTree(source + '/' + entry->d_name, destination + '/' + entry->d_name)) {
                ok = false;
                break;
            }
        }
        // closedir may change errno, and callers read errno to learn why the copy stopped.
        const int saved = errno;
        ::closedir(dir);
        errno = saved;
        if (ok) ::chmod(destination.constData(), info.st_mode & 07777);
        return ok;
    }
    if (!S_ISREG(info.st_mode)) {
        errno = ENOTSUP;
        return false;
    }
    FileDescriptor in(::open(source.constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return false;
    // An existing item at the destination, a link included, is never written through: open fails
    // with EEXIST.
    FileDescriptor out(::open(destination.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 07777));
    if (out.get() < 0) return false;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out.get(), buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return false;
            done += put;
        }
    }
    // The data reaches the disk before success is reported, since moveItem removes the source
    // right after.
    if (::fsync(out.get()) != 0) return false;
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(out.get(), times);
    return true;
}

}  // namespace

// A function-local static, built once on the first call.
FileManager& FileManager::defaultManager()
{
    static FileManager manager;
    return manager;
}

FileAttributes FileManager::attributes(const QString& path) const
{
    // An empty path gives attributes with exists false without asking the system.
    if (path.isEmpty()) return {};
    return attributesAt(AT_FDCWD, native(path).constData());
}

std::optional<std::vector<DirectoryEntry>> FileManager::contentsOfDirectory(const QString& path, bool includeHidden,
                                                                           ErrorInfo* error) const
{
    // Entries are looked at through this descriptor, so they are found in the folder listed even
    // if its path changes meanwhile.
    FileDescriptor folder(::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        fail(error, errno, path);
        return std::nullopt;
    }
    // fdopendir takes over the duplicate, which closedir closes; folder keeps and closes the
    // original.
    DIR* dir = ::fdopendir(::dup(folder.get()));
    if (!dir) {
        fail(error, errno, path);
        return std::nullopt;
    }
    std::vector<DirectoryEntry> entries;
    // errno is zeroed before each readdir, so a nonzero value after the loop means the listing
    // failed rather than ended.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // "." and ".." are always skipped; other names starting with a dot, such as ".git" or
        // "..x", only when includeHidden is false.
        if (name[0] == '.' && (!includeHidden || !name[1] || (name[1] == '.' && !name[2]))) continue;
        DirectoryEntry item;
        item.name = decodedFileName(name);
        item.attributes = attributesAt(folder.get(), name);
        // An entry removed between the listing and the look is gone: leave it out.
        if (item.attributes.exists) entries.push_back(std::move(item));
        errno = 0;
    }
    const int code = errno;
    ::closedir(dir);
    if (code != 0) {
        fail(error, code, path);
        return std::nullopt;
    }
    return entries;
}

// Never replaces an existing destination: each path refuses with EEXIST when something stands
// there.
bool FileManager::moveItem(const QString& source, const QString& destination, ErrorInfo* error)
{
    const QByteArray from = native(source);
    const QByteArray to = native(destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    int code = errno;
    if (code == EINVAL || code == ENOSYS || code == ENOTSUP) {
        // The file system cannot refuse on its own: a hard link refuses atomically for files; a
        // folder is checked just before the plain rename.
        struct stat info {};
        if (::lstat(from.constData(), &info) != 0) return fail(error, errno, source);
        if (!S_ISDIR(info.st_mode)) {
            if (::link(from.constData(), to.constData()) == 0) {
                // If the source name cannot be removed, the new link is removed so the file does
                // not stay under both names.
                if (::unlink(from.constData()) == 0) return true;
                const int saved = errno;
                ::unlink(to.constData());
                return fail(error, saved, source);
            }
            code = errno;
            // EPERM and ENOTSUP mean the file system refuses hard links, and EXDEV a different
            // device; these go on to the plain rename, any other code fails here.
            if (code != EPERM && code != ENOTSUP && code != EXDEV) return fail(error, code, destination);
        }
        struct stat existing {};
        // Anything at the destination, even a dangling link, refuses the move.
        if (::lstat(to.constData(), &existing) == 0) return fail(error, EEXIST, destination);
        if (::rename(from.constData(), to.constData()) == 0) return true;
        code = errno;
    }
    // Only a move across file systems falls back to copying.
    if (code != EXDEV) return fail(error, code, source);
    if (!copyTree(from, to)) {
        const int saved = errno;
        // EEXIST means the destination already stood and is not this move's to remove; after any
        // other failure the partial copy is deleted.
        if (saved != EEXIST) removeTree(to);
        // A zero errno becomes EIO, so the error never carries a success code.
        return fail(error, saved ? saved : EIO, destination);
    }
    // The source is removed only after a whole copy; when that removal fails, both copies remain.
    if (!removeTree(from)) return fail(error, errno ? errno : EIO, source);
    return true;
}

bool FileManager::createFile(const QString& path, ErrorInfo* error)
{
    // O_EXCL with O_NOFOLLOW: a dangling link at the path is refused, never followed.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return fail(error, errno, path);
    ::close(fd);
    return true;
}

bool FileManager::createDirectory(const QString& path, ErrorInfo* error)
{
    // The mode is 0777 less the umask; an existing item gives EEXIST.
    if (::mkdir(native(path).constData(), 0777) != 0) return fail(error, errno, path);
    return true;
}

bool FileManager::trashItem(const QString& path, ErrorInfo* error)
{
    // A path that itemExists rejects fails with ENOENT before the trash is asked; a nonzero code
    // from moveToTrash goes through fileError like an errno.
    if (!itemExists(path)) return fail(error, ENOENT, path);
    const int code = FreedesktopTrash::moveToTrash(native(path));
    return code == 0 || fail(error, code, path);
}

}  // namespace korimado
