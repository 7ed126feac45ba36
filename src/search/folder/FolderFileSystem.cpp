/*
 * Gives the folder engine its file-system calls on POSIX. The base FolderFileSystem methods work
 * by path: stat or lstat, readdir, a whole-file read, and platform helpers for writes.
 * LocalFolderFileSystem is the instance standard() returns, and it overrides listing and reading
 * to work through one open descriptor. Reads take one of two forms: readOpened grows the buffer up
 * to maximumSize + 1 bytes, and scanOpened hands a FolderBlockScan one block at a time, carrying
 * over only the tail the scan asks to keep. FolderFileRanges is served either from memory or by
 * pread on a descriptor it owns.
 */
#include "search/folder/FolderFileSystem.h"

#include "platform/documents/FileIO.h"
#include "platform/foundation/FilePath.h"
#include "search/folder/FolderApplyTemporaries.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace korimado {

namespace {

QDateTime modificationTime(const struct stat& info)
{
    // Whole milliseconds from seconds and nanoseconds; the part below a millisecond is dropped.
    // For example, tv_sec 10 and tv_nsec 2'500'000 give 10002 ms.
    const qint64 ms = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Asked for every entry a search lists: once is enough.
bool isSuperUser()
{
    // A function-local static is set up once, on the first call, even when several threads make
    // that call at once.
    static const bool root = ::geteuid() == 0;
    return root;
}

// As the safe write judges it: a file its owner may not write is never replaced, even by root.
bool mayReplace(const QByteArray& path, const struct stat& info)
{
    // Needs a regular file with the owner's write bit set. Root then passes without a check.
    // Anyone else must also pass access(W_OK) on the path.
    return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) != 0
        && (isSuperUser() || ::access(path.constData(), W_OK) == 0);
}

// Fills everything a stat says. isHidden and isPackage stay false, and the caller supplies
// isWritable.
FolderEntryAttributes attributesOf(const struct stat& info, bool writable)
{
    FolderEntryAttributes attributes;
    attributes.isDirectory = S_ISDIR(info.st_mode);
    attributes.isRegularFile = S_ISREG(info.st_mode);
    attributes.isSymbolicLink = S_ISLNK(info.st_mode);
    attributes.fileSize = qint64(info.st_size);
    attributes.modificationDate = modificationTime(info);
    attributes.isWritable = writable;
    // Only the permission, setuid, setgid and sticky bits. For example, a regular file with
    // st_mode 0100644 gives 0644.
    attributes.posixPermissions = quint32(info.st_mode & 07777);
    attributes.identity = FileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
    attributes.linkCount = quint64(info.st_nlink);
    attributes.ownerID = quint32(info.st_uid);
    return attributes;
}

// Bytes read whole, served in parts.
class BytesInMemory final : public FolderFileRanges {
public:
    explicit BytesInMemory(QByteArray bytes) : bytes_(std::move(bytes)) {}
    qint64 size() const override { return bytes_.size(); }
    qsizetype readAt(qint64 offset, char* into, qsizetype count) const override
    {
        // A negative offset or count is an error. An offset past the end is not an error; it reads
        // 0 bytes.
        if (offset < 0 || count < 0) return -1;
        // Bytes left after offset, clamped to [0, count]. For example, 10 bytes at offset 8 with
        // count 5 give 2, and at offset 12 they give 0.
        const qsizetype n = qsizetype(std::clamp<qint64>(bytes_.size() - offset, 0, count));
        if (n > 0) std::memcpy(into, bytes_.constData() + offset, size_t(n));
        return n;
    }
    // Bytes in memory cannot change after they were read.
    bool unchanged() const override { return true; }

private:
    QByteArray bytes_;
};

// A descriptor read with pread, which keeps no offset of its own to share between threads.
class OpenFileRanges final : public FolderFileRanges {
public:
    // Takes over fd, which the destructor closes. info is the snapshot that size() reports and
    // unchanged() compares against.
    OpenFileRanges(int fd, const struct stat& info) : fd_(fd), info_(info) {}
    ~OpenFileRanges() override { ::close(fd_); }
    qint64 size() const override { return info_.st_size; }
    qsizetype readAt(qint64 offset, char* into, qsizetype count) const override
    {
        qsizetype done = 0;
        // Loops until count bytes are read or the file ends, so a short result means the end. An
        // interrupted pread is retried from the same point.
        while (done < count) {
            const ssize_t n = ::pread(fd_, into + done, size_t(count - done), off_t(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (n == 0) break;
            done += n;
        }
        return done;
    }
    bool unchanged() const override
    {
        struct stat now {};
        // The size and the modification time in seconds and nanoseconds must all match the
        // snapshot. A failed fstat counts as changed.
        return ::fstat(fd_, &now) == 0 && now.st_size == info_.st_size && now.st_mtim.tv_sec == info_.st_mtim.tv_sec
            && now.st_mtim.tv_nsec == info_.st_mtim.tv_nsec;
    }

private:
    const int fd_;
    const struct stat info_;
};

}  // namespace

// The process's own file system: listings say what each entry is, so that a search need not
// look at every file before a worker opens it.
class LocalFolderFileSystem : public FolderFileSystem {
public:
    std::optional<std::vector<FolderListingEntry>> listDirectory(const QString& path, ErrorInfo* error) const override
    {
        // Each entry's kind comes from d_type, so no entry is stat'ed while listing.
        DIR* dir = ::opendir(encodedFileName(path).constData());
        if (!dir) {
            if (error) *error = posixError(errno, path);
            return std::nullopt;
        }
        std::vector<FolderListingEntry> entries;
        // readdir returns null both at the end and on an error. errno is cleared first so the two
        // can be told apart afterwards.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            // Skips "." and "..". Any other name, hidden ones included, is kept.
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            FolderListingEntry out;
            out.name = decodedFileName(name);
            // DT_UNKNOWN comes from file systems that do not fill d_type. Pipes, sockets and
            // devices become other.
            switch (entry->d_type) {
            case DT_DIR: out.kind = FolderListingEntry::Kind::directory; break;
            case DT_REG: out.kind = FolderListingEntry::Kind::regularFile; break;
            case DT_LNK: out.kind = FolderListingEntry::Kind::symbolicLink; break;
            case DT_UNKNOWN: out.kind = FolderListingEntry::Kind::unknown; break;
            default: out.kind = FolderListingEntry::Kind::other; break;
            }
            entries.push_back(std::move(out));
        }
        // Taken before closedir, which may set errno itself.
        const int code = errno;
        ::closedir(dir);
        if (code != 0) {
            if (error) *error = posixError(code, path);
            return std::nullopt;
        }
        return entries;
    }

    // Opened first and looked at through the descriptor: one look at the file instead of two.
    std::optional<QByteArray> readFile(const QString& path, qint64 maximumSize, ErrorInfo* error) const override
    {
        QByteArray data;
        // No first-block judging here. Only a read outcome yields data: refused cannot happen
        // without refusesStart, and every other outcome becomes none.
        if (readFileInto(path, maximumSize, data, 0, nullptr, error) != FolderReadOutcome::read) return std::nullopt;
        return data;
    }

    FolderReadOutcome readFileInto(const QString& path, qint64 maximumSize, QByteArray& buffer, qsizetype firstBlock,
                                   bool (*refusesStart)(QByteArrayView), ErrorInfo* error) const override
    {
        // No O_NOFOLLOW: a link is followed to what it leads to.
        const int fd = openForReading(encodedFileName(path));
        if (fd < 0) {
            if (error) *error = posixError(errno, path);
            return FolderReadOutcome::failed;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            // An entry that is no regular file, such as a folder or a pipe, is reported as EINVAL.
            const int code = S_ISREG(info.st_mode) ? errno : EINVAL;
            ::close(fd);
            if (error) *error = posixError(code, path);
            return FolderReadOutcome::failed;
        }
        return readOpened(fd, info, path, maximumSize, buffer, firstBlock, refusesStart, error);
    }

    FolderReadOutcome readListedFileInto(const QString& path, qint64 maximumSize, qint64 readsUpTo, QByteArray& buffer,
                                         qsizetype firstBlock, bool (*refusesStart)(QByteArrayView),
                                         FolderEntryAttributes& attributes, FolderBlockScan* scan) const override
    {
        const QByteArray encoded = encodedFileName(path);
        // O_NOFOLLOW: a link put in the file's place is no regular file, as a look at the entry
        // would have found.
        const int fd = openForReading(encoded, O_NOFOLLOW);
        if (fd < 0) {
            // What a look at the entry first would have said: gone, or no file, or unreadable.
            const std::optional<FolderEntryAttributes> looked = this->attributes(path, false);
            if (!looked || !looked->isRegularFile) return FolderReadOutcome::notRegularFile;
            attributes = *looked;
            return FolderReadOutcome::failed;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return FolderReadOutcome::notRegularFile;
        }
        // The mode alone decides writability; there is no access() call, unlike mayReplace.
        attributes = attributesOf(info, S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) != 0);
        // Scanned only when the file is over readsUpTo, within maximumSize, and a scan was given.
        // Blocks are readsUpTo bytes, at least 1. For example, with readsUpTo 1 MiB and
        // maximumSize 10 MiB, a 5 MiB file is scanned in 1 MiB blocks.
        if (info.st_size > readsUpTo && info.st_size <= maximumSize && scan)
            return scanOpened(fd, info, maximumSize, buffer, qsizetype(std::max<qint64>(readsUpTo, 1)), firstBlock,
                              refusesStart, *scan);
        // Over maximumSize is tooLarge, whether or not there is a scan. Otherwise, over readsUpTo
        // with no scan is deferred.
        if (info.st_size > maximumSize || info.st_size > readsUpTo) {
            ::close(fd);
            return info.st_size > maximumSize ? FolderReadOutcome::tooLarge : FolderReadOutcome::deferred;
        }
        // With a null error, a failed read here leaves the caller only the failed outcome.
        return readOpened(fd, info, path, maximumSize, buffer, firstBlock, refusesStart, nullptr);
    }

    std::unique_ptr<FolderFileRanges> openRanges(const QString& path, qint64 maximumSize) const override
    {
        const int fd = openForReading(encodedFileName(path));
        // On success, OpenFileRanges owns fd from here on.
        if (fd < 0) return nullptr;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumSize) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<OpenFileRanges>(fd, info);
    }

private:
    // Without O_NONBLOCK a pipe put in the file's place meanwhile would block until a writer came.
    static int openForReading(const QByteArray& encoded, int flags = 0)
    {
        // O_CLOEXEC keeps the descriptor out of child processes. O_NOCTTY keeps a terminal device
        // from becoming the controlling terminal. O_NONBLOCK does not change reads of a regular
        // file.
        return ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags);
    }

    // Reads the open regular file fd (described by info) through buffer, at most block bytes at a
    // time with what the scan keeps, and closes it.
    static FolderReadOutcome scanOpened(int fd, const struct stat& info, qint64 maximumSize, QByteArray& buffer,
                                        qsizetype block, qsizetype firstBlock, bool (*refusesStart)(QByteArrayView),
                                        FolderBlockScan& scan)
    {
        // Closes fd on every return, including the early ones.
        struct Closing {
            int fd;
            ~Closing() { ::close(fd); }
        } closing{fd};
        // Exactly a block: resize alone would round the room up, past what a worker keeps.
        buffer.reserve(block);
        buffer.resize(block);
        // With nothing to judge, the very first stage is already a whole block.
        bool judged = !refusesStart;
        bool atEnd = false;
        qsizetype used = 0;  // in buffer: what the scan kept, then new bytes
        qsizetype kept = 0;
        qint64 total = 0;  // read from the file
        while (true) {
            // Only the first block at first, when its bytes may settle the matter.
            const qsizetype stage = judged ? block : std::min(block, std::max<qsizetype>(firstBlock, 1));
            // Tops the buffer up to the stage. After a keep, reading resumes just after the kept
            // bytes.
            while (used < stage && !atEnd) {
                const qsizetype asked = stage - used;
                const ssize_t count = ::read(fd, buffer.data() + used, size_t(asked));
                if (count < 0) {
                    if (errno == EINTR) continue;
                    return FolderReadOutcome::failed;
                }
                used += count;
                total += count;
                // As readOpened ends: at nothing more, or at a short read where the size said.
                atEnd = count == 0 || (count < asked && total == info.st_size);
            }
            // Grown past the limit since its size was read.
            if (total > maximumSize) return FolderReadOutcome::tooLarge;
            // Once the first bytes pass, the loop goes back and tops them up to a full block. They
            // are not scanned on their own unless the file already ended.
            if (!judged) {
                judged = true;
                if (refusesStart(QByteArrayView(buffer.constData(), used))) {
                    buffer.truncate(used);
                    return FolderReadOutcome::refused;
                }
                if (!atEnd) continue;
            }
            // At the end, with no new bytes since the last keep, the scan is not shown the same
            // bytes again.
            if (used > kept) {
                const std::optional<qsizetype> keep = scan.look(QByteArrayView(buffer.constData(), used));
                // The keep must lie in [0, block) and fit in what is held. Keeping a whole block
                // would leave no room to read, so any other answer sends the file to a whole read.
                if (!keep || *keep < 0 || *keep >= block || *keep > used) return FolderReadOutcome::deferred;
                // Moves the last keep bytes to the front. For example, with used 1 MiB and keep
                // 16, the next read lands at offset 16.
                std::memmove(buffer.data(), buffer.constData() + used - *keep, size_t(*keep));
                used = kept = *keep;
            }
            // At the end, finish() alone decides between scanned and deferred.
            if (atEnd) return scan.finish() ? FolderReadOutcome::scanned : FolderReadOutcome::deferred;
        }
    }

    // Reads the open regular file fd (described by info) and closes it.
    static FolderReadOutcome readOpened(int fd, const struct stat& info, const QString& path, qint64 maximumSize,
                                        QByteArray& buffer, qsizetype firstBlock, bool (*refusesStart)(QByteArrayView),
                                        ErrorInfo* error)
    {
        // One byte over the limit is enough to show the caller that the file is too large.
        const qint64 limit = maximumSize + 1;
        // The stated size plus one, so that a file that grew by even a byte fills the read and is
        // read on. A size of 0 starts at 4096. For example, a 1000-byte file with maximumSize
        // 10000 starts at 1001.
        qint64 capacity = std::min<qint64>(info.st_size > 0 ? info.st_size + 1 : 4096, limit);
        // Only the first block at first, when its bytes may settle the matter.
        qint64 stage = refusesStart ? std::min<qint64>(capacity, std::max<qsizetype>(firstBlock, 1)) : capacity;
        buffer.resize(qsizetype(stage));
        qint64 used = 0;
        bool looked = !refusesStart;
        while (used < limit) {
            // When the stage is full, the first block is judged once. Then the buffer doubles, but
            // only when it is full to capacity, and never past limit: for example 4096, 8192, then
            // 10001.
            if (used == stage) {
                if (!looked) {
                    looked = true;
                    if (refusesStart(QByteArrayView(buffer.constData(), qsizetype(used)))) {
                        ::close(fd);
                        buffer.truncate(qsizetype(used));
                        return FolderReadOutcome::refused;
                    }
                }
                if (used == capacity) capacity = std::min(capacity * 2, limit);
                stage = capacity;
                buffer.resize(qsizetype(capacity));
            }
            const qint64 asked = stage - used;
            const ssize_t count = ::read(fd, buffer.data() + used, size_t(asked));
            if (count < 0) {
                if (errno == EINTR) continue;
                const int code = errno;
                ::close(fd);
                if (error) *error = posixError(code, path);
                return FolderReadOutcome::failed;
            }
            // Zero bytes means the end, whatever the size said.
            if (count == 0) break;
            used += count;
            // A short read that ends where the size said the file ends is its end: one more read
            // would only say so. A file grown since fills the read and is read on.
            if (count < asked && used == info.st_size) break;
        }
        ::close(fd);
        // Only the bytes read remain. The allocation is kept for the next file.
        buffer.truncate(qsizetype(used));
        // A file that ended before its first block filled never reached the check in the loop, so
        // it is judged here whole. For example, a 100-byte file with firstBlock 4096.
        if (!looked && refusesStart(QByteArrayView(buffer))) return FolderReadOutcome::refused;
        return FolderReadOutcome::read;
    }
};

FolderFileSystem& FolderFileSystem::standard()
{
    // A single instance, shared by every caller.
    static LocalFolderFileSystem instance;
    return instance;
}

// The base version lists names only, so every kind is unknown.
std::optional<std::vector<FolderListingEntry>> FolderFileSystem::listDirectory(const QString& path, ErrorInfo* error) const
{
    std::optional<QStringList> names = contentsOfDirectory(path, error);
    if (!names) return std::nullopt;
    std::vector<FolderListingEntry> entries;
    entries.reserve(size_t(names->size()));
    for (QString& name : *names) entries.push_back({std::move(name), FolderListingEntry::Kind::unknown});
    return entries;
}

std::optional<QStringList> FolderFileSystem::contentsOfDirectory(const QString& path, ErrorInfo* error) const
{
    DIR* dir = ::opendir(encodedFileName(path).constData());
    if (!dir) {
        if (error) *error = posixError(errno, path);
        return std::nullopt;
    }
    QStringList names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // The same skipping of "." and ".." as the descriptor-based listing.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        names.push_back(decodedFileName(name));
    }
    const int code = errno;
    ::closedir(dir);
    if (code != 0) {
        if (error) *error = posixError(code, path);
        return std::nullopt;
    }
    return names;
}

std::optional<FolderEntryAttributes> FolderFileSystem::attributes(const QString& path, bool followLinks) const
{
    const QByteArray encoded = encodedFileName(path);
    struct stat info {};
    // Any failure, a missing entry included, gives none. errno is not reported.
    if ((followLinks ? ::stat(encoded.constData(), &info) : ::lstat(encoded.constData(), &info)) != 0) {
        return std::nullopt;
    }
    // Base attributes judge isWritable with mayReplace, unlike the descriptor-based read.
    return attributesOf(info, mayReplace(encoded, info));
}

std::optional<QString> FolderFileSystem::resolvedPath(const QString& path) const
{
    // A dangling link still says where it leads: its target, resolved as far as it exists, so
    // that a link to a missing file outside the folder is told apart from one inside it.
    QString current = standardizedPath(path);
    // At most 40 hops through links; more counts as a loop and gives none.
    for (int depth = 0; depth < 40; ++depth) {
        char buffer[PATH_MAX];
        // realpath succeeds only when every part exists. Then the whole answer is known.
        if (::realpath(encodedFileName(current).constData(), buffer)) return standardizedPath(decodedFileName(buffer));
        // Only a missing part is walked further by hand. Any other error gives none.
        if (errno != ENOENT) return std::nullopt;
        const QFileInfo info(current);
        if (!info.isSymLink()) {
            // A missing entry that is no link: its folder is resolved, and the name is put back
            // on. When the path is its own folder, there is no folder above it and the path stands
            // as it is.
            const std::optional<QString> folder = info.path() == current ? std::nullopt : resolvedPath(info.path());
            return folder ? standardizedPath(*folder + u'/' + info.fileName()) : current;
        }
        // A dangling link is followed to its target. For example, /a/l leading to /b/gone, with /b
        // existing, ends as /b resolved plus /gone.
        current = standardizedPath(info.symLinkTarget());
    }
    return std::nullopt;
}

std::optional<QByteArray> FolderFileSystem::readFile(const QString& path, qint64 maximumSize, ErrorInfo* error) const
{
    // readWholeFile is given maximumSize as well.
    return readWholeFile(path, error, maximumSize);
}

std::unique_ptr<FolderFileRanges> FolderFileSystem::openRanges(const QString& path, qint64 maximumSize) const
{
    std::optional<QByteArray> data = readFile(path, maximumSize, nullptr);
    // The size check is needed because readFile may return maximumSize + 1 bytes, meaning a larger
    // file.
    if (!data || data->size() > maximumSize) return nullptr;
    return FolderFileRanges::ofBytes(std::move(*data));
}

std::unique_ptr<FolderFileRanges> FolderFileRanges::ofBytes(QByteArray bytes)
{
    return std::make_unique<BytesInMemory>(std::move(bytes));
}

FolderReadOutcome FolderFileSystem::readFileInto(const QString& path, qint64 maximumSize, QByteArray& buffer,
                                                 qsizetype firstBlock, bool (*refusesStart)(QByteArrayView),
                                                 ErrorInfo* error) const
{
    std::optional<QByteArray> data = readFile(path, maximumSize, error);
    if (!data) return FolderReadOutcome::failed;
    buffer = std::move(*data);
    // The whole file is read first, and then only its first min(size, max(firstBlock, 1)) bytes
    // are judged.
    if (refusesStart && refusesStart(QByteArrayView(buffer).first(std::min(buffer.size(), std::max<qsizetype>(firstBlock, 1)))))
        return FolderReadOutcome::refused;
    return FolderReadOutcome::read;
}

FolderReadOutcome FolderFileSystem::readListedFileInto(const QString& path, qint64 maximumSize, qint64 readsUpTo,
                                                       QByteArray& buffer, qsizetype firstBlock,
                                                       bool (*refusesStart)(QByteArrayView),
                                                       FolderEntryAttributes& attributes, FolderBlockScan* scan) const
{
    const std::optional<FolderEntryAttributes> looked = this->attributes(path, false);
    if (!looked || !looked->isRegularFile) return FolderReadOutcome::notRegularFile;
    attributes = *looked;
    // An unknown size counts as the largest value, so it is always tooLarge.
    const qint64 size = looked->fileSize.value_or(std::numeric_limits<qint64>::max());
    if (size > maximumSize) return FolderReadOutcome::tooLarge;
    if (size > readsUpTo && !scan) return FolderReadOutcome::deferred;
    const FolderReadOutcome read = readFileInto(path, maximumSize, buffer, firstBlock, refusesStart, nullptr);
    // Files within readsUpTo, and reads that did not succeed, keep readFileInto's outcome.
    if (size <= readsUpTo || read != FolderReadOutcome::read) return read;
    // The file may have grown past the limit since its size was looked at.
    if (buffer.size() > maximumSize) return FolderReadOutcome::tooLarge;
    // Read whole through readFile, so that a file system standing in for tests sees the read, and
    // handed to the scan in the blocks the process's own file system reads.
    const qsizetype block = qsizetype(std::max<qint64>(readsUpTo, 1));
    qsizetype kept = 0;
    // Each slice starts with the bytes kept from the one before and is at most block bytes in
    // total, as the buffer of scanOpened is. For example, block 100, 250 bytes and keep 10 give
    // [0,100), [90,190), [180,250).
    for (qsizetype end = 0; end < buffer.size();) {
        const qsizetype start = end - kept;
        const qsizetype stop = std::min(buffer.size(), start + block);
        const std::optional<qsizetype> keep = scan->look(QByteArrayView(buffer).sliced(start, stop - start));
        // The same bounds on the keep as scanOpened uses.
        if (!keep || *keep < 0 || *keep >= block || *keep > stop - start) return FolderReadOutcome::deferred;
        kept = *keep;
        end = stop;
    }
    return scan->finish() ? FolderReadOutcome::scanned : FolderReadOutcome::deferred;
}

bool FolderFileSystem::isWritable(const QString& path) const
{
    const QByteArray encoded = encodedFileName(path);
    struct stat info {};
    // stat follows a link, so a link is judged by the file it leads to.
    return ::stat(encoded.constData(), &info) == 0 && mayReplace(encoded, info);
}

bool FolderFileSystem::isFolderWritable(const QString& path) const
{
    // Making or removing entries needs both write and search permission on the folder.
    return ::access(encodedFileName(path).constData(), W_OK | X_OK) == 0;
}

std::optional<QString> FolderFileSystem::writeTemporary(const QString& folder, const QByteArray& data, ErrorInfo* error)
{
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    // Up to 16 fresh names. Only a clash (EEXIST) tries another name; any other error stops at
    // once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = base + FolderApplyTemporaries::newName();
        ErrorInfo failure;
        // 0600: readable and writable by the owner only.
        if (korimado::writeNewFile(path, data, 0600, &failure)) return path;
        if (failure.code != EEXIST) {
            if (error) *error = failure;
            return std::nullopt;
        }
    }
    // All 16 names clashed, and this is reported against the folder.
    if (error) *error = posixError(EEXIST, folder);
    return std::nullopt;
}

bool FolderFileSystem::writeNewFile(const QString& path, const QByteArray& data, quint32 mode, ErrorInfo* error)
{
    return korimado::writeNewFile(path, data, mode, error);
}

bool FolderFileSystem::overwrite(const QString& path, const FileIdentity& expected, const QByteArray& data,
                                 ErrorInfo* error)
{
    return writeInPlaceKeepingCopy(path, expected, data, error);
}

bool FolderFileSystem::renameFolder(const QString& source, const QString& destination, ErrorInfo* error)
{
    return renameNewFolder(source, destination, error);
}

bool FolderFileSystem::replace(const QString& source, const QString& destination,
                               const std::optional<FileIdentity>& expected, std::optional<quint32> mode,
                               FileIdentity* placed, ErrorInfo* error)
{
    return replaceByRename(source, destination, expected, mode, placed, error);
}

bool FolderFileSystem::removeFile(const QString& path, ErrorInfo* error)
{
    return korimado::removeFile(path, error);
}

bool FolderFileSystem::removeDirectory(const QString& path, ErrorInfo* error)
{
    // rmdir fails on a folder that is not empty.
    if (::rmdir(encodedFileName(path).constData()) == 0) return true;
    if (error) *error = posixError(errno, path);
    return false;
}

bool FolderFileSystem::flush(const QStringList& paths, ErrorInfo* error)
{
    return flushFileSystems(paths, error);
}

bool FolderFileSystem::createDirectory(const QString& path, quint32 mode, ErrorInfo* error)
{
    const QByteArray encoded = encodedFileName(path);
    // Only permission, setuid, setgid and sticky bits reach mkdir.
    if (::mkdir(encoded.constData(), mode_t(mode & 07777)) != 0) {
        if (error) *error = posixError(errno, path);
        return false;
    }
    // mkdir leaves out what the umask takes away; the mode asked for is the one meant.
    if (::chmod(encoded.constData(), mode_t(mode & 07777)) != 0) {
        if (error) *error = posixError(errno, path);
        return false;
    }
    return true;
}

}  // namespace korimado
