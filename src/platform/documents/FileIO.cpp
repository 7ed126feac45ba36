#include "platform/documents/FileIO.h"

#include "platform/documents/ExtendedAttributes.h"
#include "platform/documents/FileDescriptor.h"
#include "platform/documents/FileReplacement.h"
#include "platform/documents/KeptCopies.h"
#include "platform/documents/SavePoints.h"
#include "platform/documents/StaleTemporaries.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/MemoryAdvice.h"
#include "platform/foundation/ParallelParts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstring>
#include <vector>

namespace korimado {

namespace {

bool fail(ErrorInfo* error, int code, const QString& path)
{
    if (error) *error = posixError(code, path);
    return false;
}

QString quotedName(const QString& path)
{
    return QStringLiteral("“%1”").arg(QFileInfo(path).fileName());
}

bool failNotRegular(ErrorInfo* error, const QString& path)
{
    if (error) {
        *error = ErrorInfo{posixErrorDomain, EINVAL,
                           quotedName(path) + QStringLiteral("は通常のファイルではないため、読み書きできません。"),
                           QStringLiteral("装置やパイプは開けません。通常のファイルを選んでください。")};
    }
    return false;
}

// Making the temporary, or renaming it, is the folder's business: a writable file in a folder the
// user may not write must not be blamed.
bool failFolder(ErrorInfo* error, int code, const QString& folder, const QString& path)
{
    if (code != EACCES && code != EPERM) return fail(error, code, path);
    // In a sticky folder (/tmp) only a file's owner may replace it, however writable the folder.
    struct stat folderInfo {};
    struct stat fileInfo {};
    const QByteArray encodedFolder = encodedFileName(folder);
    if (::stat(encodedFolder.constData(), &folderInfo) == 0 && (folderInfo.st_mode & S_ISVTX)
        && ::access(encodedFolder.constData(), W_OK) == 0 && ::lstat(encodedFileName(path).constData(), &fileInfo) == 0
        && fileInfo.st_uid != ::geteuid()) {
        if (error) {
            const passwd* owner = ::getpwuid(fileInfo.st_uid);
            const QString name = owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(fileInfo.st_uid);
            *error = ErrorInfo{posixErrorDomain, code,
                               QStringLiteral("%1はほかのユーザ（%2）のファイルのため、置き換えられませんでした。")
                                   .arg(quotedName(path), name),
                               QStringLiteral("別名で保存すると、変更を別のファイルに残せます。")};
        }
        return false;
    }
    if (error) {
        *error = ErrorInfo{posixErrorDomain, code,
                           QStringLiteral("フォルダ%1に書き込む権限がないため、%2を保存できませんでした。")
                               .arg(folder == QStringLiteral("/") ? QStringLiteral("“/”") : quotedName(folder),
                                    quotedName(path)),
                           QStringLiteral("フォルダのアクセス権を確認するか、別の場所に保存してください。")};
    }
    return false;
}

bool failReadOnly(ErrorInfo* error, const QString& path)
{
    if (error) {
        *error = ErrorInfo{posixErrorDomain, EACCES,
                           quotedName(path) + QStringLiteral("は書き込みが許可されていないため、上書きしませんでした。"),
                           QStringLiteral("別名で保存すると、変更を別のファイルに残せます。")};
    }
    return false;
}

// Where a path that may be a symbolic link (or a chain of them) finally leads, even when nothing
// exists there yet. False with ELOOP for a cycle.
bool resolveLinks(QString& path, int* code)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (::lstat(encodedFileName(path).constData(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        const QString target = QFileInfo(path).symLinkTarget();
        if (target.isEmpty()) return true;
        path = standardizedPath(target);
    }
    *code = ELOOP;
    return false;
}

void flushFolder(const QString& folder)
{
    FileDescriptor dir(::open(encodedFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

bool failChanged(ErrorInfo* error, const QString& path)
{
    if (error) {
        *error = ErrorInfo{posixErrorDomain, fileReplacedErrorCode,
                           quotedName(path) + QStringLiteral("は確認した後でほかのプログラムに変更されたため、上書きしませんでした。"),
                           QStringLiteral("内容を確かめてから、もう一度保存してください。")};
    }
    return false;
}

bool failOwnerCannotRead(ErrorInfo* error, const QString& path)
{
    if (error) {
        *error = ErrorInfo{posixErrorDomain, EACCES,
                           quotedName(path)
                               + QStringLiteral("の保存前の内容を、持ち主が読める形で残せないため、"
                                                "上書きしませんでした。"),
                           QStringLiteral("別名で保存すると、変更を別のファイルに残せます。")};
    }
    return false;
}

bool failWrittenMeanwhile(ErrorInfo* error, const QString& path)
{
    if (error) {
        *error =
            ErrorInfo{posixErrorDomain, fileWrittenMeanwhileErrorCode,
                      quotedName(path) + QStringLiteral("は保存の途中でほかのプログラムにも書き込まれました。"),
                      QStringLiteral("保存前の内容は残してあります。内容を確かめてから、もう一度保存してください。")};
    }
    return false;
}

// The copy a save cut off earlier left, still holding the file's last whole bytes, open and held;
// none when there is none to serve (one replaced since is left for a fresh one). EBUSY in code
// when another save holds it now.
std::optional<KeptCopy> earlierCopy(const QString& target, const FileIdentity& identity, FileDescriptor* held,
                                    int* code)
{
    std::optional<KeptCopy> earlier = keptCopyOf(identity, target);
    if (!earlier) return std::nullopt;
    if (keptCopyHeld(*earlier)) {
        *code = EBUSY;
        return std::nullopt;
    }
    // A record the file has outgrown (written since, whole again) goes here.
    const QString madeFor = earlier->file;
    earlier = interruptedSave(target);
    if (!earlier) return std::nullopt;
    // The record names the copy beside the name it was made for.
    earlier->file = madeFor;
    FileDescriptor fd(
        ::open(encodedFileName(earlier->copy).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd.isOpen() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != earlier->oldSize
        || (earlier->copyIdentity.inode != 0
            && (quint64(info.st_ino) != earlier->copyIdentity.inode
                || quint64(info.st_dev) != earlier->copyIdentity.device))) {
        return std::nullopt;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        *code = EBUSY;
        return std::nullopt;
    }
    *held = std::move(fd);
    return earlier;
}

// A file with other names stays one file: a rename would leave them with the old text; a file of
// another owner stays theirs. Its old bytes go to a flushed copy beside it first, readable by the
// file's owner, and the save is recorded beside it step by step, so that a crash midway loses
// nothing and the next open by anyone offers them back; both go once the file holds the new
// bytes, and stay when the old ones could not be put back or another program wrote meanwhile.
bool writeInPlace(const QString& target, const QString& folder, const struct stat& existing, const QByteArray& data,
                  const std::optional<FileState>& unchanged, FileState* written, ErrorInfo* error,
                  const QString& settledCopy = {})
{
    reachSavePoint("in-place-begun");
    const FileIdentity identity{quint64(existing.st_dev), quint64(existing.st_ino)};
    removeUnrecordedCopies(target);
    FileDescriptor fd;
    int busy = 0;
    const std::optional<KeptCopy> earlier = earlierCopy(target, identity, &fd, &busy);
    if (busy) return fail(error, busy, target);
    const bool reuse = earlier.has_value();
    const std::optional<QByteArray> old = readWholeFile(target, error);
    if (!old) return false;

    QByteArray keep = encodedFileName(
        reuse ? earlier->copy : folder + QLatin1Char('/') + keptCopyPrefix(QFileInfo(target).fileName()) + "XXXXXX");
    if (!reuse) {
        fd = FileDescriptor(::mkostemp(keep.data(), O_CLOEXEC));
        if (!fd.isOpen()) return failFolder(error, errno, folder, target);
        // Held until the end: tells others that this save is alive.
        ::flock(fd.get(), LOCK_EX | LOCK_NB);
        if (!prepareKeptCopy(fd.get(), existing)) {
            ::unlink(keep.constData());
            return failOwnerCannotRead(error, target);
        }
    }
    struct stat copyInfo {};
    if (::fstat(fd.get(), &copyInfo) != 0) {
        if (!reuse) ::unlink(keep.constData());
        return fail(error, errno, target);
    }
    KeptCopy kept = reuse ? *earlier : KeptCopy{};
    if (!reuse) {
        kept.copy = decodedFileName(keep);
        kept.oldSize = old->size();
        kept.copyIdentity = FileIdentity{quint64(copyInfo.st_dev), quint64(copyInfo.st_ino)};
        kept.copyOwner = quint32(copyInfo.st_uid);
    }
    if (!reuse) kept.file = target;
    kept.identity = identity;
    {
        const FileDescriptor file(::open(encodedFileName(target).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        kept.birthNs = file.isOpen() ? fileBirthNs(file.get()) : 0;
    }
    kept.links = qint64(existing.st_nlink);
    describeNewBytes(kept, data, !reuse);
    kept.last = FileState::of(existing);
    kept.stepBeganNs = 0;
    // Recorded before the copy is made: no copy is ever left that nothing names.
    if (!recordKeptCopy(kept, error, &existing)) {
        if (reuse)
            recordKeptCopy(*earlier, nullptr, &existing);
        else ::unlink(keep.constData());
        return false;
    }
    auto settle = [&] {
        // The earlier record, when there was one, stands again: its copy is still the last whole text.
        if (reuse)
            recordKeptCopy(*earlier, nullptr, &existing);
        else
            forgetKeptCopy(identity, target);
    };
    reachSavePoint("in-place-copying");
    if (!reuse) {
        int code = 0;
        if (!writeAll(fd.get(), old->constData(), std::size_t(old->size())) || ::fsync(fd.get()) != 0) code = errno;
        if (code != 0) {
            settle();
            return fail(error, code, target);
        }
        flushFolder(folder);
    }
    reachSavePoint("in-place-copy-kept");
    ErrorInfo recordError;
    const InPlaceStepNotice notice = [&](const FileState& left, bool underWay) {
        kept.last = left;
        kept.stepBeganNs = underWay ? coarseNowNs() : 0;
        return recordKeptCopy(kept, &recordError, &existing, false);
    };
    bool touched = false;
    if (!overwriteInPlace(target, identity, data, error, unchanged, written, notice, &touched)) {
        if (!recordError.description.isEmpty() && error) *error = recordError;
        // Refused before the first byte: another program's bytes are not ours to overwrite.
        if (!touched) {
            settle();
            return unchanged && error && error->code == fileReplacedErrorCode ? failChanged(error, target) : false;
        }
        // Another program wrote meanwhile: its bytes stay, and so do the copy and the record, which
        // now tells of the file as it stands, for the next open to offer the old text.
        if (error && error->code == fileReplacedErrorCode) {
            if (const std::optional<FileState> now = FileState::of(target)) {
                kept.last = *now;
                kept.stepBeganNs = 0;
                recordKeptCopy(kept, nullptr, &existing, false);
            }
            return failWrittenMeanwhile(error, target);
        }
        ErrorInfo ignored;
        if (overwriteInPlace(target, identity, *old, &ignored)) {
            settle();
        } else if (error) {
            error->recoverySuggestion +=
                QStringLiteral("元の内容は%1と同じフォルダに隠しファイルとして残してあります。")
                    .arg(quotedName(target));
        }
        return false;
    }
    reachSavePoint("in-place-before-copy-removal");
    // A cut-off save's copy goes only with a save from whoever chose to keep the mixture; anyone
    // else's save leaves the old text kept.
    if (!reuse || earlier->copy == settledCopy)
        forgetKeptCopy(identity, target);
    else
        retireKeptCopy(*earlier);
    return true;
}

}  // namespace

bool writeInPlaceKeepingCopy(const QString& path, const FileIdentity& expected, const QByteArray& data, ErrorInfo* error)
{
    const QString target = standardizedPath(path);
    struct stat existing {};
    if (::lstat(encodedFileName(target).constData(), &existing) != 0) return fail(error, errno, target);
    if (!S_ISREG(existing.st_mode) || FileIdentity{quint64(existing.st_dev), quint64(existing.st_ino)} != expected)
        return fail(error, fileReplacedErrorCode, target);
    return writeInPlace(target, QFileInfo(target).path(), existing, data, std::nullopt, nullptr, error);
}

ErrorInfo posixError(int code, const QString& path)
{
    const QString name = quotedName(path);
    QString description;
    QString suggestion;
    switch (code) {
    case ENOSPC:
        description = QStringLiteral("ディスクに空きがないため、%1を書き込めませんでした。").arg(name);
        suggestion = QStringLiteral("不要なファイルを削除して空きを作ってから、もう一度試してください。");
        break;
    case EDQUOT:
        description = QStringLiteral("ディスクの使用量が割り当ての上限に達したため、%1を書き込めませんでした。").arg(name);
        suggestion = QStringLiteral("不要なファイルを削除してから、もう一度試してください。");
        break;
    case ENAMETOOLONG:
        description = QStringLiteral("名前が長すぎるため、%1にアクセスできませんでした。").arg(name);
        suggestion = QStringLiteral("短い名前か、浅いフォルダで試してください。");
        break;
    case EACCES:
    case EPERM:
        description = QStringLiteral("%1にアクセスする権限がありません。").arg(name);
        suggestion = QStringLiteral("ファイルとフォルダのアクセス権を確認してください。");
        break;
    case EROFS:
        description = QStringLiteral("%1は読み出し専用のボリュームにあるため、書き込めません。").arg(name);
        suggestion = QStringLiteral("別の場所に保存してください。");
        break;
    case EISDIR:
        description = QStringLiteral("%1はフォルダです。").arg(name);
        suggestion = QStringLiteral("ファイルを選んでください。");
        break;
    case ENOENT:
        description = QStringLiteral("%1が見つかりません。").arg(name);
        suggestion = QStringLiteral("ファイルやフォルダが移動または削除されていないか確認してください。");
        break;
    case EBUSY:
        description = QStringLiteral("%1はほかの保存の途中のため、書き込みませんでした。").arg(name);
        suggestion = QStringLiteral("その保存が終わってから、もう一度試してください。");
        break;
    case EIO:
        description = QStringLiteral("%1の読み書き中に入出力エラーが起きました。").arg(name);
        suggestion = QStringLiteral("ディスクや接続の状態を確認してください。");
        break;
    case ELOOP:
        description = QStringLiteral("%1へのシンボリックリンクが循環しているため、たどれませんでした。").arg(name);
        suggestion = QStringLiteral("リンクの参照先を確認してください。");
        break;
    case ENOTDIR:
        description = QStringLiteral("%1へのパスの途中に、フォルダではない項目があります。").arg(name);
        suggestion = QStringLiteral("ファイルやフォルダが移動または置き換えられていないか確認してください。");
        break;
    default:
        description = QStringLiteral("%1にアクセスできませんでした。").arg(name);
        suggestion = QString::fromLocal8Bit(std::strerror(code));
        break;
    }
    return ErrorInfo{posixErrorDomain, code, description, suggestion};
}

std::optional<QByteArray> readWholeFile(const QString& path, ErrorInfo* error, qint64 maximumSize)
{
    const QByteArray encoded = encodedFileName(path);
    // Decided before opening: opening some devices has effects of its own.
    struct stat info {};
    if (::stat(encoded.constData(), &info) != 0) {
        fail(error, errno, path);
        return std::nullopt;
    }
    if (S_ISDIR(info.st_mode)) {
        fail(error, EISDIR, path);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        failNotRegular(error, path);
        return std::nullopt;
    }
    // Without O_NONBLOCK a pipe put in the file's place meanwhile would block until a writer came.
    FileDescriptor fd(::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        fail(error, errno, path);
        return std::nullopt;
    }
    if (::fstat(fd.get(), &info) != 0) {
        fail(error, errno, path);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        failNotRegular(error, path);
        return std::nullopt;
    }
    const qint64 limit = maximumSize + 1;
    QByteArray data;
    qint64 capacity = std::min<qint64>(info.st_size > 0 ? info.st_size + 1 : 4096, limit);
    data.resize(static_cast<qsizetype>(capacity));
    qint64 used = 0;
    // A large file is read in parts at once, into memory advised for large pages: copying tens of
    // megabytes out of the page cache is most of the time of opening it.
    const qint64 known = std::min<qint64>(info.st_size, capacity);
    if (known >= (qint64(4) << 20)) {
        adviseLargeBuffer(data.data(), static_cast<std::size_t>(capacity));
        const std::size_t parts = parallelPartCount(static_cast<std::size_t>(known), std::size_t(4) << 20, 8);
        std::vector<int> failures(parts, 0);
        runInParts(parts, [&](std::size_t k) {
            qint64 at = known * qint64(k) / qint64(parts);
            const qint64 end = known * qint64(k + 1) / qint64(parts);
            while (at < end) {
                const ssize_t count = ::pread(fd.get(), data.data() + at, static_cast<size_t>(end - at), at);
                if (count < 0 && errno == EINTR) continue;
                if (count <= 0) {
                    // Shorter than it was a moment ago, or unreadable: the plain loop below decides.
                    failures[k] = count < 0 ? errno : -1;
                    return;
                }
                at += count;
            }
        });
        if (std::all_of(failures.begin(), failures.end(), [](int f) { return f == 0; })) used = known;
        if (::lseek(fd.get(), static_cast<off_t>(used), SEEK_SET) < 0) {
            fail(error, errno, path);
            return std::nullopt;
        }
    }
    while (used < limit) {
        if (used == capacity) {
            capacity = std::min(capacity * 2, limit);
            data.resize(static_cast<qsizetype>(capacity));
        }
        const ssize_t count = ::read(fd.get(), data.data() + used, static_cast<size_t>(capacity - used));
        if (count < 0) {
            if (errno == EINTR) continue;
            fail(error, errno, path);
            return std::nullopt;
        }
        if (count == 0) break;
        used += count;
    }
    data.resize(static_cast<qsizetype>(used));
    return data;
}

bool createDirectories(const QString& path, ErrorInfo* error)
{
    std::error_code code;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), code);
    if (!code) return true;
    if (error) *error = posixError(code.value(), path);
    return false;
}

QString temporaryFileNamePrefix(const QString& fileName)
{
    // A digest keeps the name short for a name of any length, and still tells whose it is.
    const QByteArray digest = QCryptographicHash::hash(fileName.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral(".korimado-") + QString::fromLatin1(digest) + QLatin1Char('-');
}

bool writeFileSafely(const QString& path, const QByteArray& data, ErrorInfo* error, std::optional<unsigned> newFileMode,
                     const std::optional<FileState>& unchanged, FileState* written, const QString& settledCopy)
{
    QString target = standardizedPath(path);
    // Replacing a link would turn it into a plain file: write where it points instead.
    int loopCode = 0;
    if (!resolveLinks(target, &loopCode)) return fail(error, loopCode, target);
    const QString folder = QFileInfo(target).path();
    const QString fileName = QFileInfo(target).fileName();

    mode_t mode = 0666;
    struct stat existing {};
    const bool exists = ::stat(encodedFileName(target).constData(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode)) return fail(error, EISDIR, target);
        if (!S_ISREG(existing.st_mode)) return failNotRegular(error, target);
        // The rename would replace a read-only file without a word, as root even any file.
        const bool ownerMayWrite = (existing.st_mode & S_IWUSR) != 0;
        const bool weMayWrite = ::geteuid() == 0 || ::access(encodedFileName(target).constData(), W_OK) == 0;
        if (!ownerMayWrite || !weMayWrite) return failReadOnly(error, target);
        mode = existing.st_mode & 07777;
    } else if (newFileMode) {
        mode = static_cast<mode_t>(*newFileMode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }

    if (unchanged && (!exists || !FileState::of(existing).sameContents(*unchanged))) return failChanged(error, target);
    if (exists && (existing.st_nlink > 1 || !renameKeepsOwner(existing))) {
        return writeInPlace(target, folder, existing, data, unchanged, written, error, settledCopy);
    }

    removeStaleTemporaries(folder, fileName);
    QByteArray temporary = encodedFileName(folder + QLatin1Char('/') + temporaryFileNamePrefix(fileName))
        + QByteArray("XXXXXX");
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) return failFolder(error, errno, folder, target);
    // Held until the rename: tells a later save that this temporary is not stale.
    ::flock(fd.get(), LOCK_EX | LOCK_NB);
    auto discard = [&](int code, bool inFolder = false) {
        fd.reset();
        ::unlink(temporary.constData());
        return inFolder ? failFolder(error, code, folder, target) : fail(error, code, target);
    };

    if (!writeAll(fd.get(), data.constData(), std::size_t(data.size()))) return discard(errno);
    // Owner first: changing it afterwards would clear the set-user-ID and set-group-ID bits. Not
    // root, the owner is this user already (else the file is written in place), and the group one
    // of theirs.
    if (exists) {
        const uid_t owner = ::geteuid() == 0 ? existing.st_uid : uid_t(-1);
        if (::fchown(fd.get(), owner, existing.st_gid) != 0) return discard(errno);
    }
    if (::fchmod(fd.get(), mode) != 0) return discard(errno);
    // After the mode: an ACL sets the group bits from its mask, as the old file has them.
    if (exists) {
        FileDescriptor old(::open(encodedFileName(target).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // A file this user may write but not read: its attributes are still reached through a
        // descriptor for writing, which changes nothing by being opened.
        if (!old.isOpen() && errno == EACCES) {
            old = FileDescriptor(::open(encodedFileName(target).constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        }
        struct stat oldInfo {};
        if (!old.isOpen() || ::fstat(old.get(), &oldInfo) != 0) return discard(errno);
        if (oldInfo.st_dev == existing.st_dev && oldInfo.st_ino == existing.st_ino) {
            if (const int code = copyExtendedAttributes(old.get(), fd.get())) return discard(code);
        }
    }
    if (::fsync(fd.get()) != 0) return discard(errno);
    struct stat placed {};
    if (::fstat(fd.get(), &placed) != 0) return discard(errno);
    reachSavePoint("before-rename");
    // Looked at last: another program's write since the comparison must not be overwritten.
    if (unchanged) {
        const std::optional<FileState> now = FileState::of(target);
        if (!now || !now->sameContents(*unchanged)) {
            discard(0);
            return failChanged(error, target);
        }
    }
    // Looked for before the name leads to the new file.
    const std::optional<KeptCopy> cutOff =
        exists ? keptCopyOf(FileIdentity{quint64(existing.st_dev), quint64(existing.st_ino)}, target) : std::nullopt;
    if (::rename(temporary.constData(), encodedFileName(target).constData()) != 0) return discard(errno, true);
    if (::close(fd.release()) != 0) return fail(error, errno, target);
    // The rename itself must reach the disk too.
    flushFolder(folder);
    reachSavePoint("after-rename");
    if (written) *written = FileState::of(placed);
    // A copy kept by a save in place that was cut off is not needed once the file is whole again,
    // by whoever chose to keep the mixture; for anyone else the old text stays.
    if (cutOff && cutOff->copy == settledCopy)
        forgetKeptCopy(*cutOff);
    else if (cutOff)
        retireKeptCopy(*cutOff);
    return true;
}

}  // namespace korimado
