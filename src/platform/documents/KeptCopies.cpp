#include "platform/documents/KeptCopies.h"

#include "platform/documents/DirectoryHandle.h"
#include "platform/documents/FileDescriptor.h"
#include "platform/documents/FileIO.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/ParallelParts.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace korimado {

namespace {

// How long after a step began the file may still carry its times: the record of the step is
// flushed before the step starts, and a busy disk takes its time.
constexpr qint64 stepMomentNs = qint64(10) * 1000 * 1000 * 1000;
constexpr qint64 largestRecord = 1 << 16;
const QString besideRecordSuffix = QStringLiteral("record.json");

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QString& path)
{
    return encodedFileName(path.section(u'/', -1));
}

QString pointerName(const FileIdentity& identity)
{
    return QStringLiteral("%1-%2.json").arg(identity.device).arg(identity.inode);
}

QString besideRecordFor(const QString& path)
{
    return folderOf(path) + u'/' + keptCopyPrefix(path.section(u'/', -1)) + besideRecordSuffix;
}

// Names of any bytes travel as base64 of those bytes: JSON holds text only.
QString encodedPath(const QString& path)
{
    return QString::fromLatin1(encodedFileName(path).toBase64());
}

QString decodedPath(const QJsonValue& value)
{
    return decodedFileName(QByteArray::fromBase64(value.toString().toLatin1()));
}

qint64 numberOf(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString().toLongLong();
}

// The saver's data folder, made and checked as the autosave folder is: what another user put
// there must not decide what is written into a file.
std::optional<DirectoryHandle> dataFolder(bool create)
{
    const QString folder = keptCopyRecordFolder();
    if (create) {
        const QByteArray name = encodedFileName(folder);
        if (!createDirectories(folderOf(folder))) return std::nullopt;
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    }
    std::optional<DirectoryHandle> handle = DirectoryHandle::open(folder);
    if (!handle || !handle->whyNotUsersOwn().isEmpty()) return std::nullopt;
    return handle;
}

bool groupsOf(uid_t user, std::vector<gid_t>* groups)
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    int count = 64;
    groups->resize(std::size_t(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups->data(), &count) < 0) {
        groups->resize(std::size_t(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups->data(), &count) < 0) return false;
    }
    groups->resize(std::size_t(count));
    return true;
}

bool isInGroup(uid_t user, gid_t group)
{
    std::vector<gid_t> groups;
    return groupsOf(user, &groups) && std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The permissions a named user has through the file's access control list (0 without one).
int aclPermissions(const QString& path, uid_t user)
{
    char buffer[4096];
    const ssize_t size =
        ::getxattr(encodedFileName(path).constData(), "system.posix_acl_access", buffer, sizeof buffer);
    if (size < 4) return 0;
    int granted = 0;
    int mask = 7;
    for (ssize_t at = 4; at + 8 <= size; at += 8) {
        quint16 tag = 0;
        quint16 permissions = 0;
        quint32 id = 0;
        std::memcpy(&tag, buffer + at, 2);
        std::memcpy(&permissions, buffer + at + 2, 2);
        std::memcpy(&id, buffer + at + 4, 4);
        if (tag == 0x02 && id == user) granted = permissions;
        if (tag == 0x10) mask = permissions;
    }
    return granted & mask;
}

// Whether user may write the file: only a record made by someone who could have written the file
// is believed, since what it names is written into the file.
bool mayWrite(uid_t user, const struct stat& info, const QString& path)
{
    if (user == 0 || user == ::geteuid() || (user == info.st_uid && (info.st_mode & S_IWUSR))) return true;
    if (info.st_mode & S_IWOTH) return true;
    if ((info.st_mode & S_IWGRP) && isInGroup(user, info.st_gid)) return true;
    return (aclPermissions(path, user) & 2) != 0;
}

// Lets the file's owner read a file this user makes beside it (a copy, a record): root gives it
// to them, others give it the file's group and read bits, or a line of its access control list.
// False when the owner still could not read it.
bool makeReadableByOwner(int fd, const struct stat& file)
{
    const mode_t mode = (file.st_mode & 0644) | S_IRUSR | S_IWUSR;
    if (::geteuid() == 0) return ::fchown(fd, file.st_uid, file.st_gid) == 0 && ::fchmod(fd, mode) == 0;
    const bool grouped = ::fchown(fd, uid_t(-1), file.st_gid) == 0;
    if (::fchmod(fd, mode) != 0) return false;
    if (file.st_uid == ::geteuid() || (mode & S_IROTH)) return true;
    if (grouped && (mode & S_IRGRP) && isInGroup(file.st_uid, file.st_gid)) return true;
    // user::rw-, user:owner:r--, group:: as the mode, mask::r plus the group's, other:: as the mode
    auto entry = [](quint16 tag, quint16 permissions, quint32 id) {
        QByteArray bytes(8, '\0');
        std::memcpy(bytes.data(), &tag, 2);
        std::memcpy(bytes.data() + 2, &permissions, 2);
        std::memcpy(bytes.data() + 4, &id, 4);
        return bytes;
    };
    const quint32 version = 2;
    const quint16 group = quint16((mode >> 3) & 7);
    const QByteArray acl = QByteArray(reinterpret_cast<const char*>(&version), 4) + entry(0x01, 6, 0xffffffff)
                           + entry(0x02, 4, quint32(file.st_uid)) + entry(0x04, group, 0xffffffff)
                           + entry(0x10, group | 4, 0xffffffff) + entry(0x20, quint16(mode & 7), 0xffffffff);
    return ::fsetxattr(fd, "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) == 0;
}

enum class CopyState { missing, held, free, foreign };

// A save holds its copy locked while it runs. Anything but a regular file under the copy's name
// (a link planted there) is nobody's copy.
CopyState copyState(const QString& copy)
{
    FileDescriptor fd(::open(encodedFileName(copy).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isOpen()) {
        if (errno == ENOENT) return CopyState::missing;
        return errno == EACCES ? CopyState::held : CopyState::foreign;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return CopyState::foreign;
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 ? CopyState::free : CopyState::held;
}

void removeRecord(const KeptCopy& kept)
{
    ::unlink(encodedFileName(keptCopyRecordBeside(kept.copy)).constData());
    if (const std::optional<DirectoryHandle> data = dataFolder(false)) {
        data->removeEntry(encodedFileName(pointerName(kept.identity)));
    }
}

// The copy first: a kill midway leaves a record whose copy is gone, which goes at the next look,
// never a copy that nothing names.
void removeRecordAndCopy(const KeptCopy& kept)
{
    // Only the copy as it was made: another's file put under its name stays.
    struct stat info {};
    const QByteArray copy = encodedFileName(kept.copy);
    if (::lstat(copy.constData(), &info) == 0
        && (S_ISLNK(info.st_mode)
            || (S_ISREG(info.st_mode)
                && (kept.copyIdentity.inode == 0
                    || (info.st_ino == kept.copyIdentity.inode && info.st_dev == kept.copyIdentity.device))))) {
        ::unlink(copy.constData());
    }
    removeRecord(kept);
}

// The record beside the file at path, when it is believed: made by someone who may write the file.
std::optional<KeptCopy> besideRecord(const QString& path, const struct stat& file)
{
    const QString name = besideRecordFor(path);
    const std::optional<DirectoryHandle> folder = DirectoryHandle::open(folderOf(name));
    if (!folder) return std::nullopt;
    struct stat info {};
    const std::optional<QByteArray> json = folder->readFile(nameOf(name), largestRecord, nullptr, &info);
    if (!json) return std::nullopt;
    std::optional<KeptCopy> kept = KeptCopy::fromJson(*json);
    if (!kept || folderOf(kept->copy) != folderOf(name)) return std::nullopt;
    if (info.st_uid != ::geteuid() && (info.st_uid != kept->copyOwner || !mayWrite(info.st_uid, file, path))) {
        return std::nullopt;
    }
    return kept;
}

std::optional<KeptCopy> pointerRecord(const FileIdentity& identity)
{
    const std::optional<DirectoryHandle> data = dataFolder(false);
    if (!data) return std::nullopt;
    const std::optional<QByteArray> json = data->readFile(encodedFileName(pointerName(identity)), largestRecord);
    std::optional<KeptCopy> kept = json ? KeptCopy::fromJson(*json) : std::nullopt;
    return kept && kept->identity == identity ? kept : std::nullopt;
}

// The record of the file with identity found through path: the one beside it, else the saver's
// pointer, which leads to the one beside the name the save went through.
std::optional<KeptCopy> findRecord(const QString& path, const FileIdentity& identity, const struct stat& file)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    std::optional<KeptCopy> kept = besideRecord(real.isEmpty() ? path : real, file);
    if (kept && kept->identity == identity) return kept;
    const std::optional<KeptCopy> pointer = pointerRecord(identity);
    if (!pointer) return std::nullopt;
    kept = besideRecord(pointer->file, file);
    if (kept && kept->identity == identity) return kept;
    // A record from before records were kept beside the file stands alone.
    if (pointer->last.changedNs == 0) return pointer;
    // Without its record beside the file, the pointer tells of a save some other hand settled.
    if (!QFileInfo::exists(keptCopyRecordBeside(pointer->copy))) {
        removeRecord(*pointer);
        return std::nullopt;
    }
    return pointer;
}

enum class Left { notOurs, asRecorded, withinAStep };

Left leftBy(const KeptCopy& kept, const FileState& now, qint64 birthNs)
{
    // A record from before the steps were kept: what it says of the contents is all there is.
    if (kept.last.changedNs == 0) return Left::asRecorded;
    const bool exact = now.size == kept.last.size && now.modifiedNs == kept.last.modifiedNs
                       && (birthNs != 0 || now.changedNs == kept.last.changedNs);
    if (exact) return Left::asRecorded;
    if (kept.stepBeganNs == 0) return Left::notOurs;
    const qint64 time = birthNs != 0 ? now.modifiedNs : now.changedNs;
    return time >= kept.stepBeganNs && time <= kept.stepBeganNs + stepMomentNs ? Left::withinAStep : Left::notOurs;
}

// Whether bytes could be what a step of the write left: the old bytes (cut to the new length, for
// a shorter text) with the first step's part begun, or the first half whole with the rest begun.
// What anyone else wrote within the moment is seldom either.
bool couldBeAStepsMixture(const KeptCopy& kept, const QByteArray& bytes, const QByteArray& old)
{
    if (kept.firstHalfDigest.isEmpty()) return true;
    if (bytes.size() < std::min(kept.oldSize, kept.newSize) || bytes.size() > std::max(kept.oldSize, kept.newSize))
        return false;
    const qsizetype half = inPlaceFirstStepEnd(kept.newSize);
    if (bytes.size() <= half) return true;
    if (keptCopyDigest(bytes.left(half)) == kept.firstHalfDigest) return true;
    // Before the first half is whole, the file is no longer than the old bytes beyond it.
    return bytes.size() <= old.size()
           && QByteArrayView(bytes).sliced(half) == QByteArrayView(old).sliced(half, bytes.size() - half);
}

// Whether the file at path, which has kept's identity, holds its new or its old bytes whole;
// the record and copy go then, and when anyone wrote the file after the save stopped. The
// record when it holds neither.
std::optional<KeptCopy> judge(const KeptCopy& kept, const QString& path)
{
    const FileDescriptor fd(::open(encodedFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd.isOpen() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (quint64(info.st_dev) != kept.identity.device || quint64(info.st_ino) != kept.identity.inode)
        return std::nullopt;
    const qint64 birth = fileBirthNs(fd.get());
    // Another file given the same inode since.
    if (kept.birthNs != 0 && birth != 0 && birth != kept.birthNs) {
        removeRecordAndCopy(kept);
        return std::nullopt;
    }
    switch (copyState(kept.copy)) {
    case CopyState::missing:
    case CopyState::foreign: removeRecordAndCopy(kept); return std::nullopt;
    case CopyState::held: return std::nullopt;
    case CopyState::free: break;
    }
    struct stat copyInfo {};
    if (::lstat(encodedFileName(kept.copy).constData(), &copyInfo) != 0) return std::nullopt;
    // Cut off while the copy was made: the file itself was not touched yet.
    if (copyInfo.st_size != kept.oldSize) {
        removeRecordAndCopy(kept);
        return std::nullopt;
    }
    const Left left = leftBy(kept, FileState::of(info), birth);
    if (left == Left::notOurs) {
        removeRecordAndCopy(kept);
        return std::nullopt;
    }
    const qint64 limit = std::max(kept.newSize, kept.oldSize);
    const std::optional<QByteArray> bytes = readWholeFile(path, nullptr, limit);
    // Unreadable now: nothing is decided, nothing removed.
    if (!bytes) return std::nullopt;
    if (bytes->size() == kept.newSize && keptCopyDigest(*bytes) == kept.newDigest) {
        removeRecordAndCopy(kept);
        return std::nullopt;
    }
    if (bytes->size() == kept.oldSize || left == Left::withinAStep) {
        const std::optional<DirectoryHandle> folder = DirectoryHandle::open(folderOf(kept.copy));
        const std::optional<QByteArray> old = folder ? folder->readFile(nameOf(kept.copy), limit) : std::nullopt;
        if (old && (*old == *bytes || (left == Left::withinAStep && !couldBeAStepsMixture(kept, *bytes, *old)))) {
            removeRecordAndCopy(kept);
            return std::nullopt;
        }
    }
    KeptCopy found = kept;
    found.file = path;
    return found;
}

std::vector<QByteArray> pointerNames()
{
    std::vector<QByteArray> names;
    const std::optional<DirectoryHandle> data = dataFolder(false);
    if (!data) return names;
    for (QByteArray& name : data->entryNames().value_or(std::vector<QByteArray>())) {
        if (name.endsWith(".json")) names.push_back(std::move(name));
    }
    return names;
}

std::optional<FileIdentity> identityOf(const QString& path, struct stat* info)
{
    if (::stat(encodedFileName(path).constData(), info) != 0 || !S_ISREG(info->st_mode)) return std::nullopt;
    return FileIdentity{quint64(info->st_dev), quint64(info->st_ino)};
}

// Writes the record beside the file: a temporary renamed over the last one, so that a kill
// leaves one whole record; whatever stands under its name (a link too) is replaced, not followed.
bool writeBesideRecord(const KeptCopy& kept, const struct stat* file, ErrorInfo* error)
{
    const QString target = keptCopyRecordBeside(kept.copy);
    QByteArray temporary = encodedFileName(target.left(target.size() - besideRecordSuffix.size())) + "record-XXXXXX";
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    const QString folder = folderOf(target);
    if (!fd.isOpen()) {
        if (error) *error = posixError(errno, kept.file);
        return false;
    }
    // Held while written: a temporary nobody holds was left by a kill, and goes with the next save.
    ::flock(fd.get(), LOCK_EX | LOCK_NB);
    const QByteArray json = kept.toJson();
    int code = 0;
    if (file && !makeReadableByOwner(fd.get(), *file)) code = EACCES;
    if (code == 0 && (!writeAll(fd.get(), json.constData(), std::size_t(json.size())) || ::fsync(fd.get()) != 0))
        code = errno;
    if (code == 0 && ::rename(temporary.constData(), encodedFileName(target).constData()) != 0) code = errno;
    if (code != 0) {
        ::unlink(temporary.constData());
        if (error) *error = posixError(code, kept.file);
        return false;
    }
    const FileDescriptor dir(::open(encodedFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.isOpen()) ::fsync(dir.get());
    return true;
}

}  // namespace

QString keptCopyRecordFolder()
{
    return Bundle::applicationSupportPath(QStringLiteral("Interrupted Saves"));
}

QString keptCopyRecordBeside(const QString& copy)
{
    return copy.left(copy.size() - 6) + besideRecordSuffix;
}

qint64 fileBirthNs(int fd)
{
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME)) return 0;
    return qint64(info.stx_btime.tv_sec) * 1000000000 + qint64(info.stx_btime.tv_nsec);
}

QByteArray KeptCopy::toJson() const
{
    const QJsonObject object{{QStringLiteral("file"), encodedPath(file)},
                             {QStringLiteral("copy"), encodedPath(copy)},
                             {QStringLiteral("device"), QString::number(identity.device)},
                             {QStringLiteral("inode"), QString::number(identity.inode)},
                             {QStringLiteral("birth"), QString::number(birthNs)},
                             {QStringLiteral("links"), QString::number(links)},
                             {QStringLiteral("oldSize"), QString::number(oldSize)},
                             {QStringLiteral("size"), QString::number(newSize)},
                             {QStringLiteral("digest"), QString::fromLatin1(newDigest.toHex())},
                             {QStringLiteral("firstHalfDigest"), QString::fromLatin1(firstHalfDigest.toHex())},
                             {QStringLiteral("copyDevice"), QString::number(copyIdentity.device)},
                             {QStringLiteral("copyInode"), QString::number(copyIdentity.inode)},
                             {QStringLiteral("copyOwner"), QString::number(copyOwner)},
                             {QStringLiteral("lastSize"), QString::number(last.size)},
                             {QStringLiteral("lastModified"), QString::number(last.modifiedNs)},
                             {QStringLiteral("lastChanged"), QString::number(last.changedNs)},
                             {QStringLiteral("stepBegan"), QString::number(stepBeganNs)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<KeptCopy> KeptCopy::fromJson(const QByteArray& json)
{
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    KeptCopy kept;
    kept.file = decodedPath(object.value(QStringLiteral("file")));
    kept.copy = decodedPath(object.value(QStringLiteral("copy")));
    kept.identity.device = object.value(QStringLiteral("device")).toString().toULongLong();
    kept.identity.inode = object.value(QStringLiteral("inode")).toString().toULongLong();
    kept.birthNs = numberOf(object, "birth");
    kept.links = object.contains(QStringLiteral("links")) ? numberOf(object, "links") : 2;
    kept.oldSize = numberOf(object, "oldSize");
    kept.newSize = numberOf(object, "size");
    kept.newDigest = QByteArray::fromHex(object.value(QStringLiteral("digest")).toString().toLatin1());
    kept.firstHalfDigest = QByteArray::fromHex(object.value(QStringLiteral("firstHalfDigest")).toString().toLatin1());
    kept.copyIdentity.device = object.value(QStringLiteral("copyDevice")).toString().toULongLong();
    kept.copyIdentity.inode = object.value(QStringLiteral("copyInode")).toString().toULongLong();
    kept.copyOwner = quint32(object.value(QStringLiteral("copyOwner")).toString().toULong());
    kept.last = FileState{kept.identity, numberOf(object, "lastSize"), numberOf(object, "lastModified"),
                          numberOf(object, "lastChanged")};
    kept.stepBeganNs = numberOf(object, "stepBegan");
    if (!kept.file.startsWith(u'/') || kept.file.endsWith(u'/') || kept.oldSize < 0 || kept.newSize < 0
        || kept.newDigest.size() != 16 || (!kept.firstHalfDigest.isEmpty() && kept.firstHalfDigest.size() != 16)
        || kept.last.size < 0) {
        return std::nullopt;
    }
    // The copy stands beside the file under a copy's name: a prefix of the file's name, then
    // mkostemp's six characters, in no other folder.
    const QString fileName = kept.file.section(u'/', -1);
    const QString expected = folderOf(kept.file) + u'/' + keptCopyPrefix(fileName);
    const QString random = kept.copy.mid(expected.size());
    if (!kept.copy.startsWith(expected) || random.size() != 6 || random.contains(u'/')) return std::nullopt;
    return kept;
}

QByteArray keptCopyDigest(const QByteArray& data)
{
    // To recognise the bytes a save meant to write, not to protect them. Pieces of a fixed size,
    // so that any machine cuts the bytes alike, are digested at once: a digest of 64 MiB on one
    // thread would be most of the cost the record adds to a save.
    constexpr qsizetype piece = qsizetype(8) << 20;
    const std::size_t pieces = std::size_t((data.size() + piece - 1) / piece);
    std::vector<QByteArray> digests(pieces);
    const std::size_t parts = parallelPartCount(std::size_t(data.size()), std::size_t(piece), pieces);
    runInParts(std::max<std::size_t>(parts, 1), [&](std::size_t part) {
        for (std::size_t i = part; i < pieces; i += std::max<std::size_t>(parts, 1)) {
            const qsizetype from = qsizetype(i) * piece;
            digests[i] = QCryptographicHash::hash(QByteArrayView(data).sliced(from, std::min(piece, data.size() - from)),
                                                  QCryptographicHash::Md5);
        }
    });
    QCryptographicHash whole(QCryptographicHash::Md5);
    for (const QByteArray& digest : digests) whole.addData(digest);
    whole.addData(QByteArray::number(data.size()));
    return whole.result();
}

void describeNewBytes(KeptCopy& kept, const QByteArray& data, bool overCopysBytes)
{
    kept.newSize = data.size();
    kept.newDigest = keptCopyDigest(data);
    kept.firstHalfDigest =
        overCopysBytes ? keptCopyDigest(data.left(inPlaceFirstStepEnd(data.size()))) : QByteArray();
}

QString keptCopyPrefix(const QString& fileName)
{
    return temporaryFileNamePrefix(fileName) + QStringLiteral("keep-");
}

bool prepareKeptCopy(int fd, const struct ::stat& file)
{
    return makeReadableByOwner(fd, file);
}

bool keptCopyHeld(const KeptCopy& kept)
{
    return copyState(kept.copy) == CopyState::held;
}

bool recordKeptCopy(const KeptCopy& kept, ErrorInfo* error, const struct ::stat* fileInfo, bool pointer)
{
    if (!writeBesideRecord(kept, fileInfo, error)) return false;
    if (!pointer) return true;
    // A second way to the record, for the file's other names; without a folder of the user's own
    // to keep it in, the record beside the file stands alone.
    const std::optional<DirectoryHandle> data = dataFolder(true);
    if (data) data->writeFile(encodedFileName(pointerName(kept.identity)), kept.toJson(), 0600);
    return true;
}

std::optional<KeptCopy> keptCopyOf(const FileIdentity& identity, const QString& path)
{
    struct stat info {};
    if (!path.isEmpty() && identityOf(path, &info) == identity) return findRecord(path, identity, info);
    return pointerRecord(identity);
}

void forgetKeptCopy(const FileIdentity& identity, const QString& path)
{
    if (const std::optional<KeptCopy> kept = keptCopyOf(identity, path)) removeRecordAndCopy(*kept);
}

void forgetKeptCopy(const KeptCopy& kept)
{
    removeRecordAndCopy(kept);
}

bool retireKeptCopy(const KeptCopy& kept)
{
    const QByteArray copy = encodedFileName(kept.copy);
    struct stat info {};
    if (::lstat(copy.constData(), &info) != 0) {
        if (errno != ENOENT) return false;
        removeRecord(kept);
        return true;
    }
    // Not the copy as made: nothing of the old text to keep.
    if (!S_ISREG(info.st_mode)
        || (kept.copyIdentity.inode != 0
            && (info.st_ino != kept.copyIdentity.inode || info.st_dev != kept.copyIdentity.device))) {
        removeRecordAndCopy(kept);
        return true;
    }
    // Outside the names a save removes as unrecorded (the prefix and six characters).
    const QByteArray retired = encodedFileName(kept.copy.left(kept.copy.size() - 6) + QStringLiteral("old-")
                                               + kept.copy.right(6));
    if (::renameat2(AT_FDCWD, copy.constData(), AT_FDCWD, retired.constData(), RENAME_NOREPLACE) != 0) return false;
    const FileDescriptor dir(::open(encodedFileName(folderOf(kept.copy)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.isOpen()) ::fsync(dir.get());
    removeRecord(kept);
    return true;
}

void removeUnrecordedCopies(const QString& path)
{
    const QString folder = folderOf(path);
    const QByteArray prefix = encodedFileName(keptCopyPrefix(path.section(u'/', -1)));

    FileDescriptor dirFd(::open(encodedFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.isOpen()) return;
    DIR* dir = ::fdopendir(::dup(dirFd.get()));
    if (!dir) return;
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // mkostemp's six random characters follow the prefix, for a copy and a record's temporary.
        if (name.startsWith(prefix)
            && (name.size() == prefix.size() + 6
                || (name.size() == prefix.size() + 13 && name.mid(prefix.size(), 7) == "record-"))) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    if (names.empty()) return;
    // The copies some record names, whichever file it is of: a file replaced since may still have
    // another name that needs its copy.
    QSet<QByteArray> recorded;
    const QByteArray base = encodedFileName(folder == QStringLiteral("/") ? QString() : folder) + '/';
    if (const std::optional<DirectoryHandle> here = DirectoryHandle::open(folder)) {
        const std::optional<QByteArray> json =
            here->readFile(prefix + encodedFileName(besideRecordSuffix), largestRecord);
        if (const std::optional<KeptCopy> kept = json ? KeptCopy::fromJson(*json) : std::nullopt) {
            recorded.insert(encodedFileName(kept->copy));
        }
    }
    if (const std::optional<DirectoryHandle> data = dataFolder(false)) {
        for (const QByteArray& name : pointerNames()) {
            const std::optional<QByteArray> json = data->readFile(name, largestRecord);
            if (const std::optional<KeptCopy> kept = json ? KeptCopy::fromJson(*json) : std::nullopt) {
                recorded.insert(encodedFileName(kept->copy));
            }
        }
    }
    for (const QByteArray& name : names) {
        if (recorded.contains(base + name)) continue;
        struct stat info {};
        if (::fstatat(dirFd.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        // Root gives what it makes to the file's owner, so its own leftovers are not its by owner:
        // a record's temporary, or a copy still empty (its bytes come only once it is recorded),
        // is nobody's kept text.
        const bool leftByAKill = name.size() != prefix.size() + 6 || info.st_size == 0;
        if (info.st_uid != ::geteuid() && !(::geteuid() == 0 && leftByAKill)) continue;
        if (copyState(decodedFileName(base + name)) == CopyState::free) ::unlinkat(dirFd.get(), name.constData(), 0);
    }
}

std::optional<KeptCopy> interruptedSave(const QString& path)
{
    struct stat info {};
    const std::optional<FileIdentity> identity = identityOf(path, &info);
    if (!identity) return std::nullopt;
    const std::optional<KeptCopy> kept = findRecord(path, *identity, info);
    if (!kept) {
        // A record beside this name for a file that is no longer here, and had no other name.
        const QString real = QFileInfo(path).canonicalFilePath();
        const std::optional<KeptCopy> stale = besideRecord(real.isEmpty() ? path : real, info);
        if (stale && stale->identity != *identity && stale->links <= 1) removeRecordAndCopy(*stale);
        return std::nullopt;
    }
    return judge(*kept, path);
}

bool restoreKeptCopy(const KeptCopy& kept, ErrorInfo* error, QString* currentKept)
{
    if (currentKept) currentKept->clear();
    const auto refuse = [&] {
        if (error) {
            *error = ErrorInfo{posixErrorDomain, fileReplacedErrorCode,
                               QStringLiteral("“%1”の保存前の内容の控えが、残したときのものではなくなっていたため、"
                                              "戻しませんでした。")
                                   .arg(kept.file.section(u'/', -1)),
                               QStringLiteral("ファイルは今の内容のままです。")};
        }
        return false;
    };
    // Opened once, never through a link, and read through what was checked.
    const std::optional<DirectoryHandle> folder = DirectoryHandle::open(folderOf(kept.copy), error);
    if (!folder) return false;
    struct stat copyInfo {};
    const std::optional<QByteArray> old = folder->readFile(nameOf(kept.copy), kept.oldSize, nullptr, &copyInfo);
    if (!old || !S_ISREG(copyInfo.st_mode) || copyInfo.st_size != kept.oldSize || old->size() != kept.oldSize) {
        return refuse();
    }
    if (kept.copyIdentity.inode != 0
        && (quint64(copyInfo.st_ino) != kept.copyIdentity.inode || quint64(copyInfo.st_dev) != kept.copyIdentity.device
            || copyInfo.st_uid != kept.copyOwner)) {
        return refuse();
    }
    if (kept.copyIdentity.inode == 0 && copyInfo.st_uid != ::geteuid()) return refuse();

    // Written through where the name leads: a link on the way is no loop.
    const QString real = QFileInfo(kept.file).canonicalFilePath();
    const QString target = real.isEmpty() ? kept.file : real;
    struct stat fileInfo {};
    if (identityOf(target, &fileInfo) != kept.identity) return refuse();
    const std::optional<QByteArray> current = readWholeFile(target, error);
    if (!current) return false;
    // What the file holds now is kept too: the user may have wanted it after all.
    if (*current != *old) {
        QByteArray name =
            encodedFileName(folderOf(kept.copy) + u'/' + keptCopyPrefix(target.section(u'/', -1))) + "now-XXXXXX";
        FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
        int code = fd.isOpen() ? 0 : errno;
        if (code == 0 && !makeReadableByOwner(fd.get(), fileInfo)) code = EACCES;
        if (code == 0
            && (!writeAll(fd.get(), current->constData(), std::size_t(current->size())) || ::fsync(fd.get()) != 0))
            code = errno;
        if (code != 0) {
            if (fd.isOpen()) ::unlink(name.constData());
            if (error) *error = posixError(code, target);
            return false;
        }
        if (currentKept) *currentKept = decodedFileName(name);
    }
    // The restore is a save in place of the old bytes: recorded step by step as any.
    KeptCopy restoring = kept;
    restoring.file = target;
    describeNewBytes(restoring, *old, false);
    const InPlaceStepNotice notice = [&](const FileState& left, bool underWay) {
        restoring.last = left;
        restoring.stepBeganNs = underWay ? coarseNowNs() : 0;
        return recordKeptCopy(restoring, nullptr, &fileInfo, false);
    };
    if (!overwriteInPlace(target, kept.identity, *old, error, std::nullopt, nullptr, notice)) return false;
    removeRecordAndCopy(kept);
    return true;
}

void sweepKeptCopies()
{
    const std::optional<DirectoryHandle> data = dataFolder(false);
    if (!data) return;
    // A pointer's temporary a kill left: its record beside the file stands without it.
    for (const QByteArray& name : data->entryNames().value_or(std::vector<QByteArray>())) {
        if (name.startsWith(".korimado-") && name.endsWith(".tmp")) data->removeEntry(name);
    }
    for (const QByteArray& name : pointerNames()) {
        const std::optional<QByteArray> json = data->readFile(name, largestRecord);
        const std::optional<KeptCopy> pointer = json ? KeptCopy::fromJson(*json) : std::nullopt;
        if (!pointer) continue;
        struct stat info {};
        if (identityOf(pointer->file, &info) == pointer->identity) {
            if (const std::optional<KeptCopy> kept = findRecord(pointer->file, pointer->identity, info)) {
                judge(*kept, pointer->file);
            }
        } else if (copyState(pointer->copy) == CopyState::missing || pointer->links <= 1) {
            // The copy is gone, or the file is: its only name leads elsewhere or nowhere.
            removeRecordAndCopy(*pointer);
        }
        // A file with other names moved away since keeps its copy: another name may be opened.
    }
}

qint64 coarseNowNs()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1000000000 + qint64(now.tv_nsec);
}

}  // namespace korimado
