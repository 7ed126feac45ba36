#pragma once

#include "platform/documents/FileReplacement.h"
#include "platform/foundation/ErrorInfo.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct stat;

namespace korimado {

// A file written in place (it has other names, or belongs to someone else) first has its old bytes
// copied to a hidden file beside it, and the save is recorded beside it too, readable by whoever
// may read the file, so that any user's program opening it finds the record; the saver's data
// folder keeps a second pointer under the file's identity, for its other names. Both go once the
// new bytes are whole on disk; a save cut off before leaves them, and the next open offers the
// old bytes back. The record follows the save step by step, so that a file anyone changed after
// the save stopped is never taken for the save's own mixture.
struct KeptCopy {
    QString file;  // the name the save wrote through, or the one it was found through
    QString copy;  // the hidden copy of the old bytes
    FileIdentity identity;
    // Tells a file apart from a later one given the same inode; 0 where the file system keeps none.
    qint64 birthNs = 0;
    qint64 links = 1;
    // The copy is whole at this size: the file is not touched before.
    qint64 oldSize = 0;
    qint64 newSize = 0;
    QByteArray newDigest;
    // Of the new bytes' first half, which the write's first step puts down: a file changed within
    // a moment of a step began is the save's own only if it could be the step's mixture. Empty in
    // records from before it was kept.
    QByteArray firstHalfDigest;
    // The copy itself, as made: anything put in its place since is not read.
    FileIdentity copyIdentity;
    quint32 copyOwner = 0;
    // The file as the save's last finished step left it, and when the step after it began (0 when
    // none had): that step may have left the file at any time within a moment after.
    FileState last;
    qint64 stepBeganNs = 0;

    QByteArray toJson() const;
    // None for a record that is damaged, or whose copy is not a copy's name beside its file: what
    // a record names is removed in the end, and nothing else may be.
    static std::optional<KeptCopy> fromJson(const QByteArray& json);
};

// The name of a kept copy of fileName's old bytes, before its random part.
QString keptCopyPrefix(const QString& fileName);

// What a record keeps of the new bytes, to recognise them whole.
QByteArray keptCopyDigest(const QByteArray& data);

// Sets what kept says of the new bytes data: their size and digests. overCopysBytes: the file
// holds what the copy holds when the write begins (not so for a restore, nor a save over a cut-off
// mixture), which is what a step's mixture is then checked against.
void describeNewBytes(KeptCopy& kept, const QByteArray& data, bool overCopysBytes);

// The file's birth time in nanoseconds, 0 where the file system keeps none.
qint64 fileBirthNs(int fd);

// Lets the owner of the file with status file read a copy or record this user makes beside it
// (root gives it to the owner; others its group and read bits, or an entry of its access list).
// False when the owner still could not read it.
bool prepareKeptCopy(int fd, const struct ::stat& file);

// Whether a save in progress holds kept's copy.
bool keptCopyHeld(const KeptCopy& kept);

// The coarse clock the file system stamps files with, in nanoseconds: a step's record says when
// it began no later than the file's times do.
qint64 coarseNowNs();

// Records a save about to write copy's file in place (before the copy is made, and again before
// and after each step that writes the file), beside the file with the file's group and mode, the
// first time also in the data folder; flushed before it returns, so that a copy is never left
// unrecorded and a step never goes unannounced. fileInfo: the file's status when the save began.
bool recordKeptCopy(const KeptCopy& kept, ErrorInfo* error, const struct ::stat* fileInfo = nullptr,
                    bool pointer = true);

// The record of the file with identity, as it stands, found through path (beside it first).
std::optional<KeptCopy> keptCopyOf(const FileIdentity& identity, const QString& path = {});

// Removes the record of the file with identity and the copy it names: the file is whole.
void forgetKeptCopy(const FileIdentity& identity, const QString& path = {});
void forgetKeptCopy(const KeptCopy& kept);

// The file is whole again through a save that did not settle kept's record: the copy of the old
// text stays beside the file under a name no save removes, and the record goes, so that no one
// is asked about a whole file. False, both left as they were, when the copy could not be renamed.
bool retireKeptCopy(const KeptCopy& kept);

// Removes the copies of path's name in its folder that no save holds and no record names: what a
// save killed between making its copy's name and recording it left (an empty file); and the
// temporaries of records a kill left unfinished.
void removeUnrecordedCopies(const QString& path);

// The kept copy of the file at path when its last save in place was cut off, so that it holds
// neither its old nor its new bytes whole, and nobody wrote it since. A record that turned out
// whole, that was cut off before the copy was whole, whose file was written since by anyone, or
// whose file is gone, goes on the way with its copy. A save in progress is left alone.
std::optional<KeptCopy> interruptedSave(const QString& path);

// Puts the kept bytes back into the file in place and forgets the copy. The bytes the file holds
// before are kept first, beside it; currentKept: where (empty when they were whole old bytes).
bool restoreKeptCopy(const KeptCopy& kept, ErrorInfo* error, QString* currentKept = nullptr);

// Looks at every record, as interruptedSave does for its file: what turned out whole goes, and a
// record whose copy or file is gone. Run at start.
void sweepKeptCopies();

// The folder of the records.
QString keptCopyRecordFolder();

// The record beside the file a copy belongs to.
QString keptCopyRecordBeside(const QString& copy);

}  // namespace korimado
