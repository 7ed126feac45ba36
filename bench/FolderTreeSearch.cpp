/*
 * Builds the search requests and folder options the folder benchmark uses, and condenses a result
 * into one comparable line. folderTreeRequest() takes its pattern from folderTreePattern() and
 * hands it to folderRequest() as text or as a regular expression. folderOptions() walks subfolders
 * without hidden files or links. folderResultSummary() hashes every file, hit and skipped file in
 * the result's order, so a change in any position, excerpt or order changes the digest.
 */
#include "FolderTreeSearch.h"

#include <QCryptographicHash>

namespace korimado::bench {

QString folderTreePattern(bool literal)
{
    return literal ? QStringLiteral("General Public License") : QStringLiteral("Copyright \\(C\\) [0-9]{4}");
}

SearchRequest folderRequest(const QString& pattern, SearchMode mode, const QString& replacement)
{
    SearchRequest r;
    r.pattern = pattern;
    r.replacement = replacement;
    r.options.mode = mode;
    r.options.caseSensitive = true;
    // grep -F compares code units as they stand; so does a literal search.
    r.options.isLiteralSearch = mode == SearchMode::text;
    return r;
}

SearchRequest folderTreeRequest(bool literal)
{
    return folderRequest(folderTreePattern(literal), literal ? SearchMode::text : SearchMode::regularExpression);
}

FolderSearchOptions folderOptions()
{
    FolderSearchOptions o;
    o.recursive = true;
    o.includesHiddenFiles = false;
    o.followsSymbolicLinks = false;
    o.maximumFileBytes = FolderSearchOptions::windowMaximumFileBytes;
    return o;
}

QByteArray folderResultSummary(const FolderSearchResult& result)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const FolderSearchFile& file : result.files) {
        digest.addData(file.relativePath.toUtf8());
        for (const FolderSearchHit& hit : file.hits)
            digest.addData(QByteArray::number(hit.range.location) + ':' + QByteArray::number(hit.range.length) + ':' +
                           QByteArray::number(hit.line) + ':' + QByteArray::number(hit.column) + hit.excerpt.toUtf8());
        // The stamp's hash is seeded anew in every process: its size only.
        digest.addData(QByteArray::number(file.stamp.size) +
                       QByteArray::number(int(file.format.lineEnding.value())) + QByteArray::number(int(file.format.encoding)));
    }
    for (const FolderSkippedFile& skipped : result.skippedFiles) digest.addData((skipped.path + skipped.reason).toUtf8());
    // Only the first 16 hex digits of the SHA-256 are kept, which is enough to tell results apart
    // in one printed line.
    return "files " + QByteArray::number(result.visitedFileCount) + " hits " + QByteArray::number(result.matchCount()) +
           " skipped " + QByteArray::number(result.skippedFiles.size()) + " digest " + digest.result().toHex().left(16);
}

}  // namespace korimado::bench
