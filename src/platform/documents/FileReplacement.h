#pragma once

#include "platform/foundation/ErrorInfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <functional>
#include <optional>

struct stat;

namespace korimado {

// Which file a name stood for when it was looked at: a file put in its place has another.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The error of a destination that is no longer the file it was when it was checked.
inline constexpr int fileReplacedErrorCode = ESTALE;

// What a file was when it was compared with what a document holds: anyone's write since changes
// its size or its times, to the nanosecond where the file system keeps them.
struct FileState {
    FileIdentity identity;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    // Of what path leads to (links followed); none when it cannot be examined.
    static std::optional<FileState> of(const QString& path);
    static FileState of(const struct ::stat& info);
    // Whether the file's bytes can have changed between the two looks (the change time also moves
    // when attributes are set, which is no write).
    bool sameContents(const FileState& other) const
    {
        return identity == other.identity && size == other.size && modifiedNs == other.modifiedNs;
    }

    friend bool operator==(const FileState&, const FileState&) = default;
};

// Whether a new file put in place of one with info's owner and group by a rename keeps them: root
// gives any, others only their own user and the groups they belong to.
bool renameKeepsOwner(const struct ::stat& info);
// The same for the file path leads to; true when nothing stands there.
bool renameKeepsOwner(const QString& path);

// Writes data into a new file in folder, named prefix followed by eight random hexadecimal
// digits, readable by its owner only. Nothing is flushed: callers write many, flush once
// (flushFileSystems) and only then rename them into place. Returns the new file's path.
std::optional<QString> writeTemporaryFile(const QString& folder, const QString& prefix, const QByteArray& data,
                                          ErrorInfo* error);

// Writes data into a new file at path (nothing may stand there, a link neither), with mode,
// not flushed.
bool writeNewFile(const QString& path, const QByteArray& data, quint32 mode, ErrorInfo* error);

// Renames the folder source to destination, where nothing may stand, checking both folders as
// replaceByRename does.
bool renameNewFolder(const QString& source, const QString& destination, ErrorInfo* error);

// Renames source over destination, so that destination names either its old file or source,
// never a mixture. Neither end's link is followed, and each end's folder must still be the one its
// path names (a folder swapped for a link since is refused). With expected, destination must
// still be that regular file (else fileReplacedErrorCode); without, nothing may stand there.
// Before the rename source takes mode (none: destination's own bits) and the owner and group of
// the file it replaces (EPERM when this user cannot give them: see renameKeepsOwner), and the replaced file's extended attributes and ACL. placed: the identity of the file now at destination. EXDEV when the
// two are on different file systems.
bool replaceByRename(const QString& source, const QString& destination, const std::optional<FileIdentity>& expected,
                     std::optional<quint32> mode, FileIdentity* placed, ErrorInfo* error);

// Told of each step that writes the file in place: before it (underWay) and after it, with the
// state the file was left in by the step before or by this one. False stops the write.
using InPlaceStepNotice = std::function<bool(const FileState& left, bool underWay)>;

// Where overwriteInPlace's first step ends, for data of size bytes.
inline qsizetype inPlaceFirstStepEnd(qsizetype size)
{
    return size / 2;
}

// Writes data into the file at path itself, which must still be the regular file expected: the
// way to keep a file with other names (hard links) one file. Room is taken before the first byte
// changes where the file system can; flushed before it returns. A failure midway leaves a mixture,
// so callers keep a durable copy of the old bytes first. With unchanged, the file must still be
// in that state when the first byte is written (else fileReplacedErrorCode, touched false).
// Another writer seen between the steps or after the last (the size or the times moved beyond
// what this write left) stops it with fileReplacedErrorCode and touched true; so does another
// program opening the file meanwhile where a lease could be held. written: the file's state as
// the write left it.
bool overwriteInPlace(const QString& path, const FileIdentity& expected, const QByteArray& data, ErrorInfo* error,
                      const std::optional<FileState>& unchanged = std::nullopt, FileState* written = nullptr,
                      const InPlaceStepNotice& notice = {}, bool* touched = nullptr);

// One flush (syncfs) for each file system that holds any of paths; paths that are gone are passed over.
bool flushFileSystems(const QStringList& paths, ErrorInfo* error);

// Removes a file (never a folder); a missing one counts as removed.
bool removeFile(const QString& path, ErrorInfo* error);

}  // namespace korimado
