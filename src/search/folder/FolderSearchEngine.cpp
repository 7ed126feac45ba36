/*
 * Thin static entry points over the folder search: search, apply and rollback each hand their work
 * to FolderSearchWalk, FolderReplaceApply or FolderRollback, using the given file system or the
 * standard one when none is passed. The replacement preview and the excerpts both read a file
 * found by a search again through reread. They use it only when its bytes still match the search's
 * stamp and it decodes to the same format. The preview then runs one replace-all over each file's
 * whole text and encodes the new text in the file's original format, ready for apply.
 */
#include "search/folder/FolderSearchEngine.h"

#include "document/TextCodec.h"
#include "platform/foundation/PlatformError.h"
#include "search/folder/FolderExcerpts.h"
#include "search/folder/FolderFileSystem.h"
#include "search/folder/FolderReplaceApply.h"
#include "search/folder/FolderRollback.h"
#include "search/engine/SearchEngine.h"
#include "search/folder/FolderSearchPaths.h"
#include "search/folder/FolderSearchWalk.h"

namespace korimado {

FolderSearchResult FolderSearchEngine::search(const QString& rootURL, const SearchRequest& request,
                                              const FolderSearchOptions& options,
                                              const SearchCancellationToken* cancellation, FolderFileSystem* fileSystem)
{
    // The walk lives only for this call; a null fileSystem falls back to the standard one here, as
    // in every entry point below.
    FolderSearchWalk walk(request, options, cancellation, fileSystem ? *fileSystem : FolderFileSystem::standard());
    return walk.run(rootURL);
}

namespace {

// The file as the search read it, decoded the same way; none when it changed since.
std::optional<DecodedText> reread(const FolderSearchFile& file, FolderFileSystem& fileSystem, QByteArray& data)
{
    // Asks for at most the size the search stamped; an unset stamp (size -1) becomes 0, and the
    // stamp comparison then rejects any change of size or content.
    std::optional<QByteArray> bytes = fileSystem.readFile(file.url, std::max<qint64>(file.stamp.size, 0), nullptr);
    if (!bytes || FolderContentStamp::of(*bytes) != file.stamp) return std::nullopt;
    try {
        DecodedText decoded = TextCodec::decode(*bytes);
        // A different format (encoding or line ending) would encode the replacement otherwise than
        // the search assumed, so it counts as changed.
        if (decoded.format != file.format) return std::nullopt;
        // The caller's buffer is filled only on success and left untouched on every failure.
        data = std::move(*bytes);
        return decoded;
    } catch (const CodecError&) {
        // Bytes that no longer decode count as changed, not as an error.
        return std::nullopt;
    }
}

}  // namespace

FolderReplacementPreview FolderSearchEngine::makeReplacementPreview(const FolderSearchResult& result,
                                                                    const SearchRequest& request,
                                                                    const SearchCancellationToken* cancellation,
                                                                    FolderFileSystem* fileSystem)
{
    FolderFileSystem& files = fileSystem ? *fileSystem : FolderFileSystem::standard();
    FolderReplacementPreview preview;
    preview.rootURL = result.rootURL;
    QStringList changed;
    qint64 held = 0;
    // Changed files are gathered rather than thrown one at a time, so the one error at the end
    // names every one of them.
    for (const FolderSearchFile& found : result.files) {
        if (cancellation && cancellation->isCancelled()) throw FolderSearchError::cancelled();
        // A copy: the search result stays as it was, and only the copy receives originalData and
        // text.
        FolderSearchFile file = found;
        std::optional<DecodedText> decoded = reread(found, files, file.originalData);
        if (!decoded) {
            changed.push_back(QStringLiteral("検索後に変更: ") + found.relativePath);
            continue;
        }
        file.text = std::move(decoded->text);
        SearchRequest fileRequest = request;
        // Cleared so the whole file is searched, never a selection the request may carry.
        fileRequest.scope = std::nullopt;
        // Breaks inside replacement strings come out in the file's own line ending.
        fileRequest.lineEnding = file.format.lineEnding;
        const SearchReplacementResult replaced = SearchEngine::replacingAll(file.text, fileRequest, cancellation);
        // A file with no match under this request is left out of the preview silently.
        if (replaced.matchCount == 0) continue;
        FolderReplacementFile out;
        out.replacementText = file.text;
        // replacingAll returns new text for searchedRange only; splicing it into a copy of the
        // full text gives the whole new file.
        out.replacementText.replace(replaced.searchedRange.location, replaced.searchedRange.length, replaced.replacement);
        try {
            out.replacementData = TextCodec::encode(out.replacementText, file.format);
        } catch (const CodecError& e) {
            throw PlatformError(ErrorInfo{QStringLiteral("FolderSearch"), unencodableReplacementCode,
                                          file.relativePath + QStringLiteral("を元の文字コードで保存できません。")
                                              + e.errorDescription(),
                                          QString()});
        }
        // Bytes count once and QString lengths twice, at two bytes per UTF-16 unit. A 1,000-byte
        // ASCII file growing to 1,100 bytes adds 1000 + 2000 + 1100 + 2200 = 6300. The check
        // follows the addition, so the file that crosses the limit raises the error.
        held += file.originalData.size() + 2 * file.text.size() + out.replacementData.size()
                + 2 * out.replacementText.size();
        if (held > previewHeldBytesLimit) {
            throw PlatformError(ErrorInfo{QStringLiteral("FolderSearch"), previewTooLargeCode,
                                          QStringLiteral("置換結果が大きすぎるため作成できません。変更前後のテキストが1 GiBを超えます。"
                                                         "対象のファイルを絞り込んでください。"),
                                          QString()});
        }
        out.replacementCount = replaced.matchCount;
        out.beforeExcerpt = FolderExcerpts::previewExcerpt(file.text);
        out.afterExcerpt = FolderExcerpts::previewExcerpt(out.replacementText);
        // Moved last, after its text has served the before-excerpt.
        out.source = std::move(file);
        preview.files.push_back(std::move(out));
    }
    // Thrown only once every file has been read; the partly built preview is dropped.
    if (!changed.isEmpty()) throw FolderSearchError::preconditionFailed(changed);
    return preview;
}

std::optional<QStringList> FolderSearchEngine::excerpts(const FolderSearchFile& file, FolderFileSystem* fileSystem)
{
    QByteArray data;
    const std::optional<DecodedText> decoded = reread(file, fileSystem ? *fileSystem : FolderFileSystem::standard(), data);
    if (!decoded) return std::nullopt;
    QList<SearchMatch> matches;
    matches.reserve(file.hits.size());
    for (const FolderSearchHit& hit : file.hits) {
        SearchMatch match;
        match.range = hit.range;
        // A hit reaching past the decoded text yields no list at all rather than a partial one.
        if (hit.range.end() > decoded->text.size()) return std::nullopt;
        matches.push_back(match);
    }
    // All line starts, not the bounded table the search uses, since hits may lie anywhere in the
    // file.
    const std::vector<qsizetype> starts = FolderSearchPaths::lineStarts(decoded->text);
    QStringList out;
    // Passing matches.size() places every hit with its excerpt, with no cancellation token.
    for (const FolderSearchHit& hit : FolderExcerpts::placedHits(decoded->text, starts, matches, matches.size(), nullptr))
        out.push_back(hit.excerpt);
    return out;
}

FolderReplaceReceipt FolderSearchEngine::apply(const FolderReplacementPreview& preview,
                                               const QSet<QString>& selectedURLs,
                                               const QSet<QString>& blockedOpenURLs,
                                               const std::optional<QString>& backupRoot,
                                               const SearchCancellationToken* cancellation,
                                               FolderFileSystem* fileSystem,
                                               const QSet<QString>& tooLargeAllowed)
{
    FolderReplaceApply run(preview, backupRoot, cancellation, fileSystem ? *fileSystem : FolderFileSystem::standard());
    return run.run(selectedURLs, blockedOpenURLs, tooLargeAllowed);
}

bool FolderSearchEngine::tooLargeToReopen(const FolderReplacementFile& file)
{
    // Strictly greater, so new bytes of exactly maximumFileSize still count as reopenable.
    return file.replacementData.size() > TextCodec::maximumFileSize;
}

FolderRollbackResult FolderSearchEngine::rollbackEntries(const QList<FolderRollbackEntry>& entries,
                                                         FolderFileSystem* fileSystem)
{
    return FolderRollback::run(entries, fileSystem ? *fileSystem : FolderFileSystem::standard());
}

}  // namespace korimado
