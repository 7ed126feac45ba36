/*
 * Moves an item into a freedesktop trash by its raw bytes. trashFor picks the home trash when it
 * lies on the item's file system, else a folder of this user at the top of the item's mount, with
 * files and info folders made beneath it. moveToTrash first claims a free name by creating its
 * .trashinfo exclusively, writes and flushes it, and only then renames the item into files under
 * that name. When the move fails it removes the info file again.
 */
#include "platform/documents/FreedesktopTrash.h"

#include "platform/documents/FileDescriptor.h"

#include <QDateTime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#ifndef RENAME_NOREPLACE
// Headers without the flag get the kernel's value, so renameat2 can still be asked for it; a
// kernel without renameat2 answers EINVAL or ENOSYS, which moveToTrash handles.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace korimado {

namespace {

QByteArray homeTrash()
{
    // XDG_DATA_HOME counts only when it is absolute; otherwise HOME is used, or "/" when HOME is
    // unset or empty, so HOME=/home/u gives /home/u/.local/share/Trash.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') return QByteArray(dataHome) + "/Trash";
    const char* home = std::getenv("HOME");
    return QByteArray(home && home[0] ? home : "/") + "/.local/share/Trash";
}

bool makeFolders(const QByteArray& path)
{
    // Makes each prefix in turn from the first component after the root: for /a/b it tries /a,
    // then /a/b, and folders that already exist are accepted.
    for (qsizetype slash = path.indexOf('/', 1); ; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) return false;
        if (slash < 0) break;
    }
    struct stat info {};
    // The last part must be a real folder, not a link to one.
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A trash folder of this user that nobody else can have put there for us.
bool isOwnFolder(const QByteArray& path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// The top of the file system that holds path's folder.
QByteArray mountTop(const QByteArray& path, dev_t device)
{
    // Climbs while the parent still reports the item's device and returns the highest folder on
    // it, or "/" when the root shares the device.
    QByteArray top = path;
    while (true) {
        const qsizetype slash = top.lastIndexOf('/');
        const QByteArray parent = slash <= 0 ? QByteArray("/") : top.left(slash);
        struct stat info {};
        if (::lstat(parent.constData(), &info) != 0 || info.st_dev != device) return top;
        if (parent == "/") return parent;
        top = parent;
    }
}

std::optional<QByteArray> trashFor(const QByteArray& path, const struct stat& item)
{
    const QByteArray home = homeTrash();
    // The home trash is used only when both its subfolders can be made and it lies on the item's
    // device, so the rename into it never crosses file systems.
    if (makeFolders(home + "/files") && makeFolders(home + "/info")) {
        struct stat info {};
        if (::stat(home.constData(), &info) == 0 && info.st_dev == item.st_dev) return home;
    }
    const QByteArray top = mountTop(path, item.st_dev);
    // An empty base for the root keeps the names at "/.Trash" rather than "//.Trash".
    const QByteArray base = top == "/" ? QByteArray() : top;
    const QByteArray uid = QByteArray::number(::geteuid());
    // A shared ".Trash" counts only as the sticky, real folder the freedesktop trash rules ask for.
    struct stat shared {};
    if (::lstat((base + "/.Trash").constData(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        const QByteArray own = base + "/.Trash/" + uid;
        ::mkdir(own.constData(), 0700);
        if (isOwnFolder(own) && makeFolders(own + "/files") && makeFolders(own + "/info")) return own;
    }
    const QByteArray own = base + "/.Trash-" + uid;
    ::mkdir(own.constData(), 0700);
    if (isOwnFolder(own) && makeFolders(own + "/files") && makeFolders(own + "/info")) return own;
    return std::nullopt;
}

}  // namespace

int FreedesktopTrash::moveToTrash(const QByteArray& path)
{
    // Relative paths are refused, since the path goes into the info file as given.
    if (!path.startsWith('/')) return EINVAL;
    struct stat item {};
    if (::lstat(path.constData(), &item) != 0) return errno;
    const std::optional<QByteArray> trash = trashFor(path, item);
    // EXDEV when no trash could be found or made on the item's file system.
    if (!trash) return EXDEV;
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    const QByteArray date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
    // The info file claims the name first; only then does the item move under it.
    for (int attempt = 1; attempt < 10000; ++attempt) {
        // Tries the bare name first, then name.2, name.3 and so on.
        const QByteArray trashed = attempt == 1 ? name : name + '.' + QByteArray::number(attempt);
        const QByteArray info = *trash + "/info/" + trashed + ".trashinfo";
        const FileDescriptor fd(::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        const QByteArray text = "[Trash Info]\nPath=" + path.toPercentEncoding("/") + "\nDeletionDate=" + date + "\n";
        bool written = ::write(fd.get(), text.constData(), size_t(text.size())) == ssize_t(text.size());
        if (written) written = ::fsync(fd.get()) == 0;
        const QByteArray destination = *trash + "/files/" + trashed;
        // Never over an item already in the trash, even one put there meanwhile.
        int moved = written ? ::renameat2(AT_FDCWD, path.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) : -1;
        // Without renameat2, errno is preset to EEXIST, and a plain rename runs only when nothing
        // stands at the destination; a taken name then falls through as EEXIST and the next name
        // is tried.
        if (moved != 0 && written && (errno == EINVAL || errno == ENOSYS)) {
            struct stat taken {};
            errno = EEXIST;
            if (::lstat(destination.constData(), &taken) != 0) moved = ::rename(path.constData(), destination.constData());
        }
        if (moved == 0) return 0;
        // A failed write that left errno at 0, such as a short write, is reported as EIO.
        const int code = written ? errno : (errno ? errno : EIO);
        ::unlink(info.constData());
        if (code == EEXIST) continue;
        return code;
    }
    // Every name up to name.9999 was taken.
    return EEXIST;
}

}  // namespace korimado
