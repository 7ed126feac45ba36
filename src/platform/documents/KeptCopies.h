#pragma once

#include "platform/documents/FileReplacement.h"
#include "platform/foundation/ErrorInfo.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace korimado {

// A file written in place (it has other names, or belongs to someone else) first has its old bytes
// copied to a hidden file beside it, and the save is recorded in the application's data folder
// under the file's identity, so that any of its names finds it. Both go once the new bytes are
// whole on disk; a save cut off before leaves them, and the next open offers the old bytes back.
struct KeptCopy {
    QString file;  // the name the save wrote through, or the one it was found through
    QString copy;  // the hidden copy of the old bytes
    FileIdentity identity;
    // The copy is whole at this size: the file is not touched before.
    qint64 oldSize = 0;
    qint64 newSize = 0;
    QByteArray newDigest;

    QByteArray toJson() const;
    // None for a record that is damaged, or whose copy is not a copy's name beside its file: what
    // a record names is removed in the end, and nothing else may be.
    static std::optional<KeptCopy> fromJson(const QByteArray& json);
};

// The name of a kept copy of fileName's old bytes, before its random part.
QString keptCopyPrefix(const QString& fileName);

// What a record keeps of the new bytes, to recognise them whole.
QByteArray keptCopyDigest(const QByteArray& data);

// Records a save about to write copy's file in place, before the copy is made; flushed before it
// returns, so that a copy is never left unrecorded.
bool recordKeptCopy(const KeptCopy& kept, ErrorInfo* error);

// The record of the file with identity, as it stands.
std::optional<KeptCopy> keptCopyOf(const FileIdentity& identity);

// Removes the record of the file with identity and the copy it names: the file is whole.
void forgetKeptCopy(const FileIdentity& identity);

// Removes the copies of path's name in its folder that no save holds and no record names: what a
// save killed between making its copy's name and recording it left (an empty file).
void removeUnrecordedCopies(const QString& path);

// The kept copy of the file at path when its last save in place was cut off, so that it holds
// neither its old nor its new bytes whole. The record of a save that turned out whole, or that
// was cut off before the copy was whole (the file untouched), goes on the way with its copy. A
// save in progress is left alone.
std::optional<KeptCopy> interruptedSave(const QString& path);

// Puts the kept bytes back into the file in place and forgets the copy.
bool restoreKeptCopy(const KeptCopy& kept, ErrorInfo* error);

// Looks at every record, as interruptedSave does for its file: what turned out whole goes, and a
// record whose copy is gone. Run at start.
void sweepKeptCopies();

// The folder of the records.
QString keptCopyRecordFolder();

}  // namespace korimado
