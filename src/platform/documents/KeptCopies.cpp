#include "platform/documents/KeptCopies.h"

#include "platform/documents/FileDescriptor.h"
#include "platform/documents/FileIO.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/ParallelParts.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace korimado {

namespace {

QString recordPath(const FileIdentity& identity)
{
    return keptCopyRecordFolder() + QStringLiteral("/%1-%2.json").arg(identity.device).arg(identity.inode);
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

std::optional<KeptCopy> readRecord(const QString& path)
{
    const std::optional<QByteArray> json = readWholeFile(path, nullptr, 1 << 16);
    return json ? KeptCopy::fromJson(*json) : std::nullopt;
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

enum class CopyState { missing, held, free };

// A save holds its copy locked while it runs.
CopyState copyState(const QString& copy)
{
    FileDescriptor fd(::open(encodedFileName(copy).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isOpen()) return errno == ENOENT ? CopyState::missing : CopyState::held;
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 ? CopyState::free : CopyState::held;
}

void removeRecordAndCopy(const KeptCopy& kept)
{
    ::unlink(encodedFileName(recordPath(kept.identity)).constData());
    ::unlink(encodedFileName(kept.copy).constData());
}

// Whether the file at path, which has kept's identity, holds its new or its old bytes whole;
// the record and copy go then. The record when it holds neither.
std::optional<KeptCopy> judge(const KeptCopy& kept, const QString& path)
{
    const CopyState state = copyState(kept.copy);
    if (state == CopyState::missing) {
        ::unlink(encodedFileName(recordPath(kept.identity)).constData());
        return std::nullopt;
    }
    if (state == CopyState::held) return std::nullopt;
    struct stat copyInfo {};
    if (::stat(encodedFileName(kept.copy).constData(), &copyInfo) != 0) return std::nullopt;
    // Cut off while the copy was made: the file itself was not touched yet.
    if (copyInfo.st_size != kept.oldSize) {
        removeRecordAndCopy(kept);
        return std::nullopt;
    }
    const qint64 limit = std::max<qint64>(kept.newSize, copyInfo.st_size);
    const std::optional<QByteArray> bytes = readWholeFile(path, nullptr, limit);
    // Unreadable now: nothing is decided, nothing removed.
    if (!bytes) return std::nullopt;
    if (bytes->size() == kept.newSize && keptCopyDigest(*bytes) == kept.newDigest) {
        removeRecordAndCopy(kept);
        return std::nullopt;
    }
    if (bytes->size() == copyInfo.st_size) {
        const std::optional<QByteArray> old = readWholeFile(kept.copy, nullptr, limit);
        if (old && *old == *bytes) {
            removeRecordAndCopy(kept);
            return std::nullopt;
        }
    }
    KeptCopy found = kept;
    found.file = path;
    return found;
}

std::vector<QByteArray> recordNames()
{
    std::vector<QByteArray> names;
    DIR* dir = ::opendir(encodedFileName(keptCopyRecordFolder()).constData());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (QByteArray(entry->d_name).endsWith(".json")) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

// The copies some record names, whichever file it is of: a file replaced since may still have
// another name that needs its copy.
QSet<QByteArray> recordedCopies()
{
    QSet<QByteArray> copies;
    const QString folder = keptCopyRecordFolder() + u'/';
    for (const QByteArray& name : recordNames()) {
        if (const std::optional<KeptCopy> kept = readRecord(folder + decodedFileName(name)))
            copies.insert(encodedFileName(kept->copy));
    }
    return copies;
}

std::optional<FileIdentity> identityOf(const QString& path)
{
    struct stat info {};
    if (::stat(encodedFileName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
}

}  // namespace

QString keptCopyRecordFolder()
{
    return Bundle::applicationSupportPath(QStringLiteral("Interrupted Saves"));
}

QByteArray KeptCopy::toJson() const
{
    const QJsonObject object{{QStringLiteral("file"), encodedPath(file)},
                             {QStringLiteral("copy"), encodedPath(copy)},
                             {QStringLiteral("device"), QString::number(identity.device)},
                             {QStringLiteral("inode"), QString::number(identity.inode)},
                             {QStringLiteral("oldSize"), QString::number(oldSize)},
                             {QStringLiteral("size"), QString::number(newSize)},
                             {QStringLiteral("digest"), QString::fromLatin1(newDigest.toHex())}};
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
    kept.oldSize = object.value(QStringLiteral("oldSize")).toString().toLongLong();
    kept.newSize = object.value(QStringLiteral("size")).toString().toLongLong();
    kept.newDigest = QByteArray::fromHex(object.value(QStringLiteral("digest")).toString().toLatin1());
    if (!kept.file.startsWith(u'/') || kept.file.endsWith(u'/') || kept.oldSize < 0 || kept.newSize < 0
        || kept.newDigest.size() != 16) {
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

QString keptCopyPrefix(const QString& fileName)
{
    return temporaryFileNamePrefix(fileName) + QStringLiteral("keep-");
}

bool recordKeptCopy(const KeptCopy& kept, ErrorInfo* error)
{
    if (!createDirectories(keptCopyRecordFolder(), error)) return false;
    return writeFileSafely(recordPath(kept.identity), kept.toJson(), error, 0600);
}

std::optional<KeptCopy> keptCopyOf(const FileIdentity& identity)
{
    return readRecord(recordPath(identity));
}

void forgetKeptCopy(const FileIdentity& identity)
{
    if (const std::optional<KeptCopy> kept = keptCopyOf(identity)) removeRecordAndCopy(*kept);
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
        // mkostemp's six random characters follow the prefix.
        if (name.startsWith(prefix) && name.size() == prefix.size() + 6) names.push_back(name);
    }
    ::closedir(dir);
    if (names.empty()) return;
    const QSet<QByteArray> recorded = recordedCopies();
    const QByteArray base = encodedFileName(folder == QStringLiteral("/") ? QString() : folder) + '/';
    for (const QByteArray& name : names) {
        if (recorded.contains(base + name)) continue;
        struct stat info {};
        if (::fstatat(dirFd.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)
            || info.st_uid != ::geteuid()) {
            continue;
        }
        if (copyState(decodedFileName(base + name)) == CopyState::free) ::unlinkat(dirFd.get(), name.constData(), 0);
    }
}

std::optional<KeptCopy> interruptedSave(const QString& path)
{
    // One look at the record of the file's identity: an open costs no listing of its folder.
    const std::optional<FileIdentity> identity = identityOf(path);
    if (!identity) return std::nullopt;
    const std::optional<KeptCopy> kept = keptCopyOf(*identity);
    if (!kept || kept->identity != *identity) return std::nullopt;
    return judge(*kept, path);
}

bool restoreKeptCopy(const KeptCopy& kept, ErrorInfo* error)
{
    const std::optional<QByteArray> old = readWholeFile(kept.copy, error);
    if (!old) return false;
    if (!overwriteInPlace(kept.file, kept.identity, *old, error)) return false;
    removeRecordAndCopy(kept);
    return true;
}

void sweepKeptCopies()
{
    const QByteArray folder = encodedFileName(keptCopyRecordFolder());
    for (const QByteArray& name : recordNames()) {
        const std::optional<KeptCopy> kept = readRecord(decodedFileName(folder + '/' + name));
        if (!kept) continue;
        if (identityOf(kept->file) == kept->identity) {
            judge(*kept, kept->file);
        } else if (copyState(kept->copy) == CopyState::missing) {
            // The copy is gone, whoever removed it: the record tells of nothing.
            ::unlink((folder + '/' + name).constData());
        }
        // A file moved away since keeps its copy: another name of it may still be opened.
    }
}

}  // namespace korimado
