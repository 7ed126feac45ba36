#pragma once

#include "search/folder/FolderSearchEngine.h"

#include <QByteArray>
#include <QString>

namespace korimado::bench {

// A search as grep -rn and rg -n --no-ignore make it: case-sensitive, every hit kept, over the
// window's own folder options.
SearchRequest folderRequest(const QString& pattern, SearchMode mode, const QString& replacement = QString());
FolderSearchOptions folderOptions();

// The two searches the folder benchmark makes over a tree of the caller's (FOLDER_BENCH_TREE).
QString folderTreePattern(bool literal);
SearchRequest folderTreeRequest(bool literal);

// "files N hits N skipped N digest X": a digest of everything found and passed over, to tell two
// builds' results apart.
QByteArray folderResultSummary(const FolderSearchResult& result);

}  // namespace korimado::bench
