#pragma once

#include "platform/documents/FileReplacement.h"
#include "platform/foundation/ErrorInfo.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <limits>
#include <optional>

namespace korimado {

inline const QString posixErrorDomain = QStringLiteral("POSIX");

// The error of a save in place that wrote, with another program's bytes written into the file
// meanwhile: theirs stay, and the old text is kept beside the file.
inline constexpr int fileWrittenMeanwhileErrorCode = ETXTBSY;

// The error of a failed system call on path, saying in words what happened where the reason is a
// common one (a full disk, a long name, missing permission, …), else with the system's reason.
ErrorInfo posixError(int code, const QString& path);

// Reads a regular file whole. Anything else (a device, a pipe, a folder) is refused before a byte
// is read, and never more than maximumSize + 1 bytes are read: a result longer than maximumSize
// tells the caller that the file is too large.
std::optional<QByteArray> readWholeFile(const QString& path, ErrorInfo* error = nullptr,
                                        qint64 maximumSize = std::numeric_limits<qint64>::max() - 1);

// Writes data so that path holds either its old or its new contents, never a mixture: a temporary
// file in the same folder, flushed to disk, renamed over the old one. The old file's owner and
// permissions are kept; a symbolic link, even one whose target does not exist yet, is followed and
// its target written. A file its owner may not write, or that is not a regular file, is refused.
// Temporaries left by a save that was killed are removed before the next save of the same file.
// A new file gets newFileMode, when given, before it appears under its name; else 0666 less the umask.
// A save never changes a file's owner or group: one that a rename would give another is written
// in place, as a file with other names is, its old bytes kept beside it until the new ones are
// whole (KeptCopies.h). With unchanged, the file must still be in that state (its contents
// unwritten) right before the rename or the first byte written in place, else nothing is written
// and the error has fileReplacedErrorCode; so it has when another program writes the file during a
// save in place (its bytes, and the old ones, are kept). written: the state of the file as the save left it.
// The copy a cut-off save left goes with this save only when settledCopy names it (the writer was
// asked about it and kept the file as it was); else it stays beside the file, with no question.
bool writeFileSafely(const QString& path, const QByteArray& data, ErrorInfo* error = nullptr,
                     std::optional<unsigned> newFileMode = std::nullopt,
                     const std::optional<FileState>& unchanged = std::nullopt, FileState* written = nullptr,
                     const QString& settledCopy = {});

// Writes data into the file at path itself, which must still be the regular file expected (no
// link followed), on the road a save in place takes: its old bytes kept beside it and the write
// recorded until the new ones are whole, so that a write cut off is offered back at the next open.
bool writeInPlaceKeepingCopy(const QString& path, const FileIdentity& expected, const QByteArray& data,
                             ErrorInfo* error = nullptr);

// Creates a folder and the folders above it that are missing; true when it exists afterwards.
bool createDirectories(const QString& path, ErrorInfo* error = nullptr);

// The name of the temporary file a save of fileName writes first: short whatever the name's length.
QString temporaryFileNamePrefix(const QString& fileName);

}  // namespace korimado
