/*
 * Wraps one open directory descriptor and the path it was opened by, and does every file operation
 * relative to that descriptor through the *at calls, so a name swapped along the path after
 * opening does not redirect them. Moving hands the descriptor over and leaves -1 behind; the
 * destructor and move assignment close whatever is still held. Children are opened with
 * O_NOFOLLOW, so a symbolic link in a child's place fails instead of being followed. The path
 * serves only for messages and childPath. writeFile replaces a file through a synced temporary and
 * a rename, and readFile reads a regular file up to a limit.
 */
#include "platform/documents/DirectoryHandle.h"

#include "platform/documents/FileIO.h"

#include <QFile>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace korimado {

namespace {

// Always false, so a caller can return it directly.
bool fail(ErrorInfo* error, int code, const QString& path)
{
    if (error) *error = posixError(code, path);
    return false;
}

}  // namespace

std::optional<DirectoryHandle> DirectoryHandle::open(const QString& path, ErrorInfo* error)
{
    // Links along this path are followed; O_DIRECTORY fails with ENOTDIR when the end is not a
    // folder.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail(error, errno, path);
        return std::nullopt;
    }
    return DirectoryHandle(fd, path);
}

DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_))
{
}

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept
{
    if (this != &other) {
        // The descriptor held until now is closed before the other's is taken over.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

DirectoryHandle::~DirectoryHandle()
{
    if (fd_ >= 0) ::close(fd_);
}

QString DirectoryHandle::childPath(const QByteArray& name) const
{
    return path_ + QLatin1Char('/') + QFile::decodeName(name);
}

std::optional<std::vector<QByteArray>> DirectoryHandle::entryNames(ErrorInfo* error) const
{
    // A listing of its own, so that this handle's position is never shared.
    const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        fail(error, errno, path_);
        return std::nullopt;
    }
    // fdopendir takes over the listing descriptor and closedir closes it; on failure it is closed
    // here.
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        const int code = errno;
        ::close(listing);
        fail(error, code, path_);
        return std::nullopt;
    }
    std::vector<QByteArray> names;
    // readdir returns null both at the end and on an error, so errno, reset before each call,
    // tells the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
        errno = 0;
    }
    const int code = errno;
    ::closedir(dir);
    if (code != 0) {
        fail(error, code, path_);
        return std::nullopt;
    }
    return names;
}

DirectoryHandle::Kind DirectoryHandle::kind(const QByteArray& name, qint64* size) const
{
    struct stat info {};
    // Any failure of fstatat counts as missing; size is set only for a regular file.
    if (::fstatat(fd_, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Kind::missing;
    if (S_ISLNK(info.st_mode)) return Kind::symbolicLink;
    if (S_ISDIR(info.st_mode)) return Kind::directory;
    if (!S_ISREG(info.st_mode)) return Kind::other;
    if (size) *size = static_cast<qint64>(info.st_size);
    return Kind::regularFile;
}

std::optional<DirectoryHandle> DirectoryHandle::openDirectory(const QByteArray& name, ErrorInfo* error) const
{
    const int fd = ::openat(fd_, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        fail(error, errno, childPath(name));
        return std::nullopt;
    }
    return DirectoryHandle(fd, childPath(name));
}

std::optional<QByteArray> DirectoryHandle::readFile(const QByteArray& name, qint64 maximumSize, ErrorInfo* error,
                                                    struct stat* opened) const
{
    // O_NONBLOCK keeps the open from waiting on a FIFO in the file's place; fstat then turns
    // anything not regular into EINVAL.
    const int fd = ::openat(fd_, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        fail(error, errno, childPath(name));
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int code = S_ISREG(info.st_mode) ? errno : EINVAL;
        ::close(fd);
        fail(error, code, childPath(name));
        return std::nullopt;
    }
    if (opened) *opened = info;
    // At most maximumSize + 1 bytes, so a caller sees an oversized file by its length: with a 1
    // MiB limit, a 3 MiB file gives 1 MiB + 1 bytes.
    const qint64 expected = std::min<qint64>(static_cast<qint64>(info.st_size), maximumSize + 1);
    QByteArray bytes;
    bytes.resize(expected);
    qint64 done = 0;
    const auto fill = [&](qint64 until) {
        // Retries after EINTR; the end of the file returns true with done below until, and an
        // error returns false.
        while (done < until) {
            const ssize_t got = ::read(fd, bytes.data() + done, static_cast<size_t>(until - done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return got == 0;
            done += got;
        }
        return true;
    };
    bool ok = fill(expected);
    // A file that grew since it was looked at is read on, up to one byte past the limit.
    while (ok && done == bytes.size() && done <= maximumSize) {
        char probe = 0;
        const ssize_t got = ::read(fd, &probe, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        bytes.append(probe);
        ++done;
        // The buffer grows in 64 KiB steps, capped at maximumSize + 1.
        bytes.resize(std::min<qint64>(done + 65536, maximumSize + 1));
        ok = fill(bytes.size());
    }
    if (!ok) {
        const int code = errno;
        ::close(fd);
        fail(error, code, childPath(name));
        return std::nullopt;
    }
    ::close(fd);
    // Cut down to what was read, for a file that shrank since fstat.
    bytes.resize(done);
    return bytes;
}

QString DirectoryHandle::whyNotUsersOwn() const
{
    struct stat info {};
    // The reason is empty when the folder passes; fstat failing gives the system's own text.
    if (::fstat(fd_, &info) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    // The owner is compared with the effective user ID.
    if (info.st_uid != ::geteuid()) return QStringLiteral("ほかのユーザーのものである");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return QStringLiteral("ほかのユーザーも書き込める");
    return {};
}

std::optional<DirectoryHandle> DirectoryHandle::createDirectory(const QByteArray& name, unsigned mode, ErrorInfo* error) const
{
    // The mode is reduced by the process's umask; the new folder is then opened without following
    // a link.
    if (::mkdirat(fd_, name.constData(), static_cast<mode_t>(mode)) != 0) {
        fail(error, errno, childPath(name));
        return std::nullopt;
    }
    return openDirectory(name, error);
}

bool DirectoryHandle::writeFile(const QByteArray& name, const QByteArray& data, unsigned mode, ErrorInfo* error) const
{
    // The process's number too: a forked child draws the same random numbers as its parent.
    const QByteArray temporary = QByteArray(".korimado-") + QByteArray::number(::getpid()) + '-'
                                 + QByteArray::number(QRandomGenerator::global()->generate64(), 16)
                                 + QByteArray(".tmp");
    // O_EXCL with O_NOFOLLOW: an entry already under that name is neither reused nor followed.
    const int fd = ::openat(fd_, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(mode));
    if (fd < 0) return fail(error, errno, childPath(name));
    const auto discard = [&](int code) {
        ::close(fd);
        ::unlinkat(fd_, temporary.constData(), 0);
        return fail(error, code, childPath(name));
    };
    const char* bytes = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, bytes, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return discard(errno);
        bytes += written;
        left -= written;
    }
    // Synced before the rename, so the name never points at contents not yet on disk; the rename
    // replaces the old file in one step.
    if (::fsync(fd) != 0) return discard(errno);
    if (::renameat(fd_, temporary.constData(), fd_, name.constData()) != 0) return discard(errno);
    // After the rename the temporary name is gone, so a failing close is reported without an
    // unlink.
    if (::close(fd) != 0) return fail(error, errno, childPath(name));
    ::fsync(fd_);
    return true;
}

bool DirectoryHandle::removeEntry(const QByteArray& name, bool directory) const
{
    // With directory set, only an empty folder can be removed.
    return ::unlinkat(fd_, name.constData(), directory ? AT_REMOVEDIR : 0) == 0;
}

}  // namespace korimado
