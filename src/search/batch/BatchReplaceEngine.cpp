/*
 * Runs lists of batch replacement rules over a text and reads and writes the files that hold them.
 * apply gives each enabled rule the text the rules before it left, and composes the pieces each
 * rule replaced so that the final edits are stated against the original text. The file side picks
 * one of three formats from the path's extension, the same way when loading and when saving, caps
 * the size of a file it loads, and refuses JSON documents of any version but the current one.
 */
#include "search/batch/BatchReplaceEngine.h"

#include "platform/documents/FileIO.h"
#include "platform/foundation/JsonReader.h"
#include "platform/foundation/JsonWriter.h"
#include "platform/foundation/PlatformError.h"
#include "document/CodecError.h"
#include "platform/text/TextChanges.h"
#include "document/UnicodeForms.h"
#include "search/batch/BatchReplaceError.h"
#include "search/engine/SearchDeadline.h"
#include "search/engine/SearchEngine.h"
#include "search/engine/SearchEngineError.h"

#include <QFileInfo>

namespace korimado {

BatchReplaceResult BatchReplaceEngine::apply(const BatchReplaceDocument& document, const QString& text,
                                             std::optional<LineEnding> lineEnding,
                                             const SearchCancellationTokenPtr& cancellation, const BatchRunControl& control)
{
    BatchReplaceResult result;
    result.text = text;
    qsizetype enabled = 0;
    if (control.progress) {
        // Enabled rules are counted only when progress is reported, as its total.
        for (const BatchReplaceRule& rule : document.rules) enabled += rule.enabled ? 1 : 0;
    }
    // A deadline cancels the token the search polls: the caller's, which the user's cancel also
    // sets, or one of the run's own.
    const SearchCancellationTokenPtr token =
        cancellation || control.expressionLimitMilliseconds <= 0 ? cancellation : SearchCancellationToken::make();
    // What every rule so far replaced, as pieces of the text before the first.
    std::vector<TextChange> changes;
    for (const BatchReplaceRule& rule : document.rules) {
        if (!rule.enabled) continue;
        // Cancellation is checked between rules as well as by the search inside each.
        if (token && token->isCancelled()) throw SearchEngineError::cancelled();
        SearchRequest request;
        request.pattern = rule.find;
        request.replacement = rule.replacement;
        request.options = rule.options;
        request.lineEnding = lineEnding;
        std::optional<SearchDeadline> deadline;
        // Only regular expressions get a deadline; other modes run with no time limit.
        if (control.expressionLimitMilliseconds > 0 && rule.options.mode == SearchMode::regularExpression) {
            deadline.emplace(control.expressionLimitMilliseconds, token);
        }
        SearchReplacementResult replaced;
        try {
            replaced = SearchEngine::replacingAll(result.text, request, token.get());
        } catch (const SearchEngineError& e) {
            // A cancellation counts as a timeout only when this rule's deadline had expired;
            // otherwise it came from the caller and is thrown on as it is.
            if (deadline && deadline->expired() && e.kind() == SearchEngineError::Kind::cancelled)
                throw BatchExpressionTimedOut(deadline->expiredDescription());
            throw;
        }
        if (replaced.matchCount > 0) {
            // A search over the whole text hands back the whole new text; a narrower one hands
            // back only its span's new text, which is spliced in.
            if (replaced.searchedRange == TextRange(0, result.text.size())) {
                result.text = std::move(replaced.replacement);
            } else {
                result.text.replace(replaced.searchedRange.location, replaced.searchedRange.length, replaced.replacement);
            }
            std::vector<TextChange> pieces;
            pieces.reserve(size_t(replaced.edits.size()));
            for (const SearchReplacement& edit : replaced.edits)
                pieces.push_back(TextChange{edit.originalRange.location, edit.originalRange.length, edit.replacement.size()});
            // Each rule's pieces are in the coordinates of the text before that rule, so they are
            // composed onto the earlier ones to stay in the original's.
            changes = changes.empty() ? std::move(pieces) : TextChanges::composed(changes, pieces);
        }
        // Every enabled rule gets a result, with a count of zero too.
        result.ruleResults.push_back(BatchRuleResult{rule.id, replaced.matchCount});
        if (control.progress) control.progress(result.ruleResults.size(), enabled);
    }
    // Rules that undo one another leave the text as it was: no edit, though each piece moved.
    if (result.text == text) return result;
    // The pieces with their new text; those that came back as they were are no edit.
    const TextChanges all(std::move(changes));
    for (qsizetype i = 0; i < all.size(); ++i) {
        const TextChange& change = all.changes()[size_t(i)];
        const QStringView now = QStringView(result.text).mid(all.newLocation(i), change.newLength);
        // A piece whose new text equals its old one is dropped: on "a-b" with rules "a" to "x",
        // "x" to "a" and "b" to "c", the piece at 0 comes back as "a" and only "b" to "c" is kept.
        if (now == QStringView(text).mid(change.location, change.oldLength)) continue;
        result.edits.push_back(SearchReplacement{TextRange(change.location, change.oldLength), now.toString()});
    }
    return result;
}

// The extension as the platform sees it: after the last dot, not counting a leading one.
static QString pathExtension(const QString& path)
{
    const QString file = path.section(u'/', -1);
    const qsizetype dot = file.lastIndexOf(u'.');
    // ".bashrc" has its dot first and "notes." ends on it, so neither has an extension; "a.tar.gz"
    // gives "gz".
    if (dot <= 0 || dot == file.size() - 1) return QString();
    return file.mid(dot + 1);
}

QString BatchReplaceEngine::nameForFile(const QString& path)
{
    const QString file = path.section(u'/', -1);
    const QString extension = pathExtension(path);
    // "rules.json" is named "rules"; a file without an extension keeps its whole name.
    return extension.isEmpty() ? file : file.left(file.size() - extension.size() - 1);
}

BatchReplaceFileFormat BatchReplaceEngine::fileFormat(const QString& path)
{
    // The extension is compared without regard to case.
    const QString extension = pathExtension(path).toLower();
    if (extension == u"cotrpl") return BatchReplaceFileFormat::cotReplacement;
    if (extension == u"tsv" || extension == u"tab" || extension == u"txt") return BatchReplaceFileFormat::tsv;
    // Any other extension, or none, is read and written as JSON.
    return BatchReplaceFileFormat::json;
}

BatchReplaceDocument BatchReplaceEngine::load(const QString& path)
{
    // The limit of the documents themselves: a larger rule list is no list anyone maintains, and
    // reading and decoding it would take gigabytes.
    if (QFileInfo(path).size() > maximumFileSize) throw CodecError::makeTooLarge();
    ErrorInfo error;
    // The read is capped too, and its size checked again, since the file can grow after its size
    // was first taken.
    const std::optional<QByteArray> data = readWholeFile(path, &error, maximumFileSize);
    if (!data) throw PlatformError(error);
    if (data->size() > maximumFileSize) throw CodecError::makeTooLarge();
    switch (fileFormat(path)) {
    case BatchReplaceFileFormat::cotReplacement: return decodeCotReplacement(*data, nameForFile(path));
    case BatchReplaceFileFormat::tsv: {
        const std::optional<QString> text = UnicodeForms::decode(UnicodeForms::Form::utf8, *data);
        // Bytes that are not valid UTF-8 are reported as a bad first line.
        if (!text) throw BatchReplaceError::invalidTSVLine(1);
        return importTSV(*text, nameForFile(path), false);
    }
    case BatchReplaceFileFormat::json: break;
    }
    return decodeJSON(*data);
}

void BatchReplaceEngine::save(const BatchReplaceDocument& document, const QString& path)
{
    QByteArray bytes;
    // The same extension choice as load, so a saved file reads back in its own format.
    switch (fileFormat(path)) {
    case BatchReplaceFileFormat::cotReplacement: bytes = encodeCotReplacement(document); break;
    case BatchReplaceFileFormat::tsv: bytes = exportTSV(document).toUtf8(); break;
    case BatchReplaceFileFormat::json: bytes = encodeJSON(document); break;
    }
    ErrorInfo error;
    if (!writeFileSafely(path, bytes, &error)) throw PlatformError(error);
}

QByteArray BatchReplaceEngine::encodeJSON(const BatchReplaceDocument& document)
{
    JsonWriter::Options options;
    options.prettyPrinted = true;
    // Sorted keys with pretty printing give the same bytes for the same document.
    options.sortedKeys = true;
    options.escapesSolidus = true;
    return JsonWriter::write(document.encode(), options);
}

BatchReplaceDocument BatchReplaceEngine::decodeJSON(const QByteArray& data)
{
    BatchReplaceDocument document = BatchReplaceDocument::decode(JsonReader::parse(data));
    // Any version but the current one, older or newer, is refused.
    if (document.version != BatchReplaceDocument::currentVersion) throw BatchReplaceError::unsupportedVersion(document.version);
    return document;
}

}  // namespace korimado
