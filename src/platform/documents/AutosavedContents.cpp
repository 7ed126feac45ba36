/*
 * Keeps autosaved document contents in a recovery root, one private folder per document, holding a
 * JSON record and one contents file. create and createIn make a randomly named folder and hold an
 * exclusive flock on it through the folder's descriptor for as long as the object lives.
 * claimAbandoned moves tagged loose files into folders of their own, locks every folder nobody
 * holds, reads its record or finds its contents file, removes folders with no contents and returns
 * the rest oldest first. write and remove then act on the claimed or created folder. Every object
 * shares the root's DirectoryHandle, and the root and each folder must belong to the effective
 * user and be closed to writes by group and others.
 */
#include "platform/documents/AutosavedContents.h"

#include "platform/documents/FileIO.h"
#include "platform/foundation/Bundle.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <utility>

namespace korimado {

namespace {

constexpr unsigned privateFileMode = 0600;
constexpr unsigned privateFolderMode = 0700;
// 1 MiB: the most read from a record file.
constexpr qint64 largestRecord = 1 << 20;

ErrorInfo unsafeFolder(const QString& folder, const QString& reason)
{
    // The fixed unsafeFolderErrorCode lets claimAbandoned tell ownership problems from other
    // failures, such as a missing root.
    return ErrorInfo{Bundle::configuration().errorDomain, AutosavedContents::unsafeFolderErrorCode,
                     QStringLiteral("自動保存のフォルダ“%1”は%2ため、使いません。").arg(folder, reason),
                     QStringLiteral("自動保存のフォルダは、自分が所有し、自分だけが書き込めるフォルダ（アクセス権700）"
                                    "にしてください。")};
}

// Whether the open folder is the user's and nobody else may put anything into it.
bool isUsersOwn(const DirectoryHandle& folder, ErrorInfo* error)
{
    // Empty when the folder is the effective user's and has no group or other write bit.
    const QString reason = folder.whyNotUsersOwn();
    if (!reason.isEmpty() && error) *error = unsafeFolder(folder.path(), reason);
    return reason.isEmpty();
}

// The recovery folder, open. The path may lead through links; what it opens is checked.
std::optional<DirectoryHandle> openRoot(const QString& root, bool create, ErrorInfo* error)
{
    // The folder is made only when stat finds nothing at the path: its parents first, then the
    // folder itself with mode 0700. EEXIST is accepted, since another process may make it in
    // between.
    if (create) {
        const QByteArray name = QFile::encodeName(root);
        struct stat info {};
        if (::stat(name.constData(), &info) != 0) {
            const qsizetype slash = root.lastIndexOf(u'/');
            if (slash > 0 && !createDirectories(root.left(slash), error)) return std::nullopt;
            if (::mkdir(name.constData(), privateFolderMode) != 0 && errno != EEXIST) {
                if (error) *error = posixError(errno, root);
                return std::nullopt;
            }
        }
    }
    std::optional<DirectoryHandle> handle = DirectoryHandle::open(root, error);
    // The check is made on the opened descriptor, so the folder checked is the folder used,
    // wherever the path led.
    if (!handle || !isUsersOwn(*handle, error)) return std::nullopt;
    return handle;
}

// Takes the folder's lock without waiting. False when another process holds it, or the folder was
// replaced or removed while the lock was taken (a claimer removing it).
bool lockFolder(const DirectoryHandle& root, const QByteArray& name, const DirectoryHandle& folder)
{
    struct stat held {};
    struct stat named {};
    // The lock belongs to the folder's descriptor and is held until that descriptor is closed.
    // Matching the device and inode of the descriptor with those of the name in root is what
    // catches a folder unlinked or swapped after it was opened.
    return ::flock(folder.descriptor(), LOCK_EX | LOCK_NB) == 0 && ::fstat(folder.descriptor(), &held) == 0
        && ::fstatat(root.descriptor(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool isPlainName(const QString& name)
{
    // Rejects names that would name the folder itself, its parent, or a path below it.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/');
}

// Contents without a record (written by hand, or a record lost): the one file that is neither the
// record nor a temporary of an interrupted write.
QString findContents(const DirectoryHandle& folder)
{
    std::optional<std::vector<QByteArray>> names = folder.entryNames();
    if (!names) return {};
    // Sorted, so that among several candidates the first in byte order is picked, the same one
    // each time.
    std::sort(names->begin(), names->end());
    for (const QByteArray& name : *names) {
        const QString decoded = QFile::decodeName(name);
        // Skips the record and the temporaries that DirectoryHandle::writeFile leaves when a write
        // is interrupted.
        if (decoded == AutosavedContents::recordFileName || decoded.startsWith(QLatin1String(".korimado-"))) continue;
        if (folder.kind(name) == DirectoryHandle::Kind::regularFile) return decoded;
    }
    return {};
}

std::optional<FileContentsDigest> parseDigest(const QJsonValue& size, const QJsonValue& digest)
{
    constexpr double largestExactSize = 9007199254740992.0;  // 2^53
    const double bytes = size.toDouble(-1);
    // JSON numbers arrive as doubles, which hold every whole number up to 2^53 exactly; !(bytes >=
    // 0) also rejects NaN.
    if (!size.isDouble() || !(bytes >= 0) || bytes > largestExactSize || bytes != std::floor(bytes)) return std::nullopt;
    const QString hex = digest.toString();
    // Exactly 64 lowercase hex digits, the 32 bytes of a SHA-256 digest.
    static const QRegularExpression sha256Hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!sha256Hex.match(hex).hasMatch()) return std::nullopt;
    return FileContentsDigest{static_cast<qint64>(bytes), QByteArray::fromHex(hex.toLatin1())};
}

}  // namespace

FileContentsDigest FileContentsDigest::of(QByteArrayView bytes)
{
    return {bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)};
}

QByteArray AutosaveRecord::toJson() const
{
    QJsonObject object{{QStringLiteral("contents"), contentsName},
                       {QStringLiteral("file"), fileURL},
                       {QStringLiteral("type"), fileType},
                       {QStringLiteral("name"), displayName},
                       {QStringLiteral("state"), state}};
    if (fileContents) {
        // The size is stored as a double because JSON has no integer type; parseDigest reads it
        // back with the 2^53 limit.
        object.insert(QStringLiteral("fileSize"), static_cast<double>(fileContents->size));
        object.insert(QStringLiteral("fileSHA256"), QString::fromLatin1(fileContents->sha256.toHex()));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<AutosaveRecord> AutosaveRecord::fromJson(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    AutosaveRecord record;
    record.contentsName = object.value(QStringLiteral("contents")).toString();
    record.fileURL = object.value(QStringLiteral("file")).toString();
    record.fileType = object.value(QStringLiteral("type")).toString();
    record.displayName = object.value(QStringLiteral("name")).toString();
    record.state = object.value(QStringLiteral("state")).toObject();
    const QJsonValue size = object.value(QStringLiteral("fileSize"));
    const QJsonValue digest = object.value(QStringLiteral("fileSHA256"));
    // A record that has neither key leaves fileContents unset; either key alone is enough for a
    // parse.
    if (!size.isUndefined() || !digest.isUndefined()) {
        record.fileContents = parseDigest(size, digest);
        // Damaged: matches no file, so that the restore takes the file as changed rather than unchanged.
        if (!record.fileContents) record.fileContents = FileContentsDigest::matchingNothing();
    }
    // A missing "contents" key reads as "" and is rejected too, so a record always names a file
    // inside its own folder and never itself.
    if (!isPlainName(record.contentsName) || record.contentsName == AutosavedContents::recordFileName) return std::nullopt;
    return record;
}

AutosavedContents::AutosavedContents(std::shared_ptr<const DirectoryHandle> root, QByteArray name,
                                     DirectoryHandle folder, QString contentsName)
    : root_(std::move(root)),
      name_(std::move(name)),
      folderPath_(folder.path()),
      folder_(std::move(folder)),
      contentsName_(std::move(contentsName))
{
}

AutosavedContents::~AutosavedContents() = default;

std::unique_ptr<AutosavedContents> AutosavedContents::create(const QString& root, const QString& fileName,
                                                             ErrorInfo* error)
{
    std::optional<DirectoryHandle> opened = openRoot(root, true, error);
    if (!opened) return nullptr;
    return createIn(std::make_shared<const DirectoryHandle>(std::move(*opened)), fileName, error);
}

std::unique_ptr<AutosavedContents> AutosavedContents::createIn(const std::shared_ptr<const DirectoryHandle>& root,
                                                               const QString& fileName, ErrorInfo* error)
{
    // "contents.txt" replaces a name that is not plain, and a name equal to the record's gets a
    // "_" in front, so that the two files never share a name.
    QString contentsName = isPlainName(fileName) ? fileName : QStringLiteral("contents.txt");
    if (contentsName == recordFileName) contentsName.prepend(u'_');
    // A fresh name each try: one taken, or one a claimer removes as empty, is simply passed over.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Eight hex characters from a random UUID; at most 16 tries before EEXIST is reported
        // against the root.
        const QByteArray name = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLatin1();
        ErrorInfo made;
        std::optional<DirectoryHandle> folder = root->createDirectory(name, privateFolderMode, &made);
        if (!folder) {
            // Only EEXIST means "try another name"; any other failure ends the call.
            if (made.domain == posixErrorDomain && made.code == EEXIST) continue;
            if (error) *error = made;
            return nullptr;
        }
        if (!lockFolder(*root, name, *folder)) continue;
        return std::unique_ptr<AutosavedContents>(new AutosavedContents(root, name, std::move(*folder), contentsName));
    }
    if (error) *error = posixError(EEXIST, root->path());
    return nullptr;
}

std::vector<std::unique_ptr<AutosavedContents>> AutosavedContents::claimAbandoned(const QString& rootPath,
                                                                                 std::vector<ErrorInfo>* refused)
{
    ErrorInfo rootError;
    std::optional<DirectoryHandle> opened = openRoot(rootPath, false, &rootError);
    if (!opened) {
        // A root that is missing or cannot be opened yields nothing, silently; only an unsafe root
        // is reported.
        if (refused && rootError.code == unsafeFolderErrorCode) refused->push_back(rootError);
        return {};
    }
    const auto root = std::make_shared<const DirectoryHandle>(std::move(*opened));
    const std::optional<std::vector<QByteArray>> names = root->entryNames();
    if (!names) return {};
    std::vector<QByteArray> folders;
    std::vector<QByteArray> looseFiles;
    for (const QByteArray& name : *names) {
        // kind uses lstat, so a link in the root is never followed, only reported; other entry
        // types are ignored.
        switch (root->kind(name)) {
        case DirectoryHandle::Kind::regularFile: looseFiles.push_back(name); break;
        case DirectoryHandle::Kind::directory: folders.push_back(name); break;
        case DirectoryHandle::Kind::symbolicLink:
            if (refused) {
                refused->push_back(unsafeFolder(root->path() + QLatin1Char('/') + QFile::decodeName(name),
                                                QStringLiteral("シンボリックリンクである")));
            }
            break;
        default: break;
        }
    }

    // Earlier versions left each autosave loose in root, tagged “（自動保存 1a2b3c4d）”, and never
    // offered it back: each moves into a folder of its own and is offered like the rest.
    static const QRegularExpression looseTag(QStringLiteral("（自動保存 [0-9a-f]{8}）"));
    for (const QByteArray& name : looseFiles) {
        QString shown = QFile::decodeName(name);
        // Only names carrying the tag are adopted; with the tag removed, the rest becomes the
        // contents name in the new folder.
        if (!shown.contains(looseTag)) continue;
        shown.remove(looseTag);
        std::unique_ptr<AutosavedContents> adopted = createIn(root, shown, nullptr);
        if (!adopted) continue;
        // Moves the file into the new folder through the two descriptors; when this fails the
        // still-empty folder is removed again.
        if (::renameat(root->descriptor(), name.constData(), adopted->folder_->descriptor(),
                       QFile::encodeName(adopted->contentsName_).constData())
            != 0) {
            adopted->remove();
            continue;
        }
        // adopted goes out of scope at the end of each pass, closing its folder and freeing its
        // lock, so the loop below can lock that folder again.
        folders.push_back(adopted->name_);
    }

    struct Found {
        std::unique_ptr<AutosavedContents> contents;
        qint64 modified;
    };
    std::vector<Found> found;
    for (const QByteArray& name : folders) {
        // A link put in the folder's place meanwhile is not followed.
        std::optional<DirectoryHandle> folder = root->openDirectory(name);
        if (!folder) continue;
        ErrorInfo unsafe;
        if (!isUsersOwn(*folder, &unsafe)) {
            if (refused && unsafe.code == unsafeFolderErrorCode) refused->push_back(unsafe);
            continue;
        }
        // A folder locked by another live process is in use and is skipped.
        if (!lockFolder(*root, name, *folder)) continue;
        const std::optional<QByteArray> json = folder->readFile(QFile::encodeName(recordFileName), largestRecord);
        // A record that is missing, unreadable or rejected by fromJson leaves the contents to
        // findContents.
        std::optional<AutosaveRecord> record = json ? AutosaveRecord::fromJson(*json) : std::nullopt;
        const QString contentsName = record ? record->contentsName : findContents(*folder);
        auto claimed = std::unique_ptr<AutosavedContents>(new AutosavedContents(root, name, std::move(*folder), contentsName));
        struct stat info {};
        // Folders whose contents file is missing or not a regular file are removed; when the check
        // passes, info holds the file's times for the sort.
        if (contentsName.isEmpty()
            || ::fstatat(claimed->folder_->descriptor(), QFile::encodeName(contentsName).constData(), &info,
                         AT_SYMLINK_NOFOLLOW)
                != 0
            || !S_ISREG(info.st_mode)) {
            // Killed before its first contents were written: nothing to give back.
            claimed->remove();
            continue;
        }
        if (!record) {
            // Without a record, the file's own name is shown to the user.
            record = AutosaveRecord{};
            record->contentsName = contentsName;
            record->displayName = contentsName;
        }
        claimed->record_ = std::move(*record);
        // Modification time in nanoseconds since the epoch, for sorting.
        found.push_back({std::move(claimed), static_cast<qint64>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec});
    }
    // Oldest first; stable, so equal times keep the order of the listing.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.modified < b.modified; });
    std::vector<std::unique_ptr<AutosavedContents>> result;
    for (Found& entry : found) result.push_back(std::move(entry.contents));
    return result;
}

std::optional<QByteArray> AutosavedContents::readContents(ErrorInfo* error) const
{
    // No folder after remove(); the answer is then ENOENT.
    if (!folder_) {
        if (error) *error = posixError(ENOENT, contentsPath());
        return std::nullopt;
    }
    // max() - 1 because readFile reads up to maximumSize + 1 bytes, which would overflow
    // otherwise.
    return folder_->readFile(QFile::encodeName(contentsName_), std::numeric_limits<qint64>::max() - 1, error);
}

bool AutosavedContents::write(AutosaveRecord record, const QByteArray& contents, ErrorInfo* error) const
{
    if (!folder_) {
        if (error) *error = posixError(ENOENT, contentsPath());
        return false;
    }
    // The record always names this object's own contents file, whatever the caller put in it.
    record.contentsName = contentsName_;
    // The record is written first, and the contents only when the record succeeded; each write
    // replaces its file whole by a rename.
    return folder_->writeFile(QFile::encodeName(recordFileName), record.toJson(), privateFileMode, error)
        && folder_->writeFile(QFile::encodeName(contentsName_), contents, privateFileMode, error);
}

void AutosavedContents::remove()
{
    if (!folder_) return;
    // The contents first: a record left alone by an interruption has nothing to give back.
    folder_->removeEntry(QFile::encodeName(contentsName_));
    folder_->removeEntry(QFile::encodeName(recordFileName));
    // Then whatever else is left, such as temporaries; a subfolder is removed only when it is
    // empty, since AT_REMOVEDIR refuses any other.
    if (const auto names = folder_->entryNames()) {
        for (const QByteArray& name : *names) folder_->removeEntry(name, folder_->kind(name) == DirectoryHandle::Kind::directory);
    }
    // Only the folder held, should another have taken its name meanwhile.
    struct stat held {};
    struct stat named {};
    if (::fstat(folder_->descriptor(), &held) == 0
        && ::fstatat(root_->descriptor(), name_.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        root_->removeEntry(name_, true);
    }
    // Closes the folder, and with it the lock; later calls see no folder.
    folder_.reset();
}

}  // namespace korimado
