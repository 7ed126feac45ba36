#pragma once

#include "search/folder/FolderSearchEngine.h"

#include <QByteArray>
#include <QString>

namespace korimado::bench {

// The two searches the folder benchmark makes over a tree of the caller's (FOLDER_BENCH_TREE), as
// grep -rn and rg -n --no-ignore make them: case-sensitive, every hit kept.
QString folderTreePattern(bool literal);
SearchRequest folderTreeRequest(bool literal);
FolderSearchOptions folderTreeOptions();

// "files N hits N skipped N digest X": a digest of everything found and passed over, to tell two
// builds' results apart.
QByteArray folderResultSummary(const FolderSearchResult& result);

}  // namespace korimado::bench
