/*
 * Runs the find and replace commands of scripts for one document. The search runs on a background
 * queue over a snapshot of the text, and the result comes back to the main queue. A shared Run
 * carries the request, the completion and one deadline through every attempt. finish applies a
 * result only to the revision that was searched. If the document changed meanwhile, the search
 * starts again, up to maximumAttempts times. It then selects the chosen match, or replaces matches
 * in a single edit, and answers true or false for find, or the number of matches for replace.
 */
#include "scripting/objects/ScriptSearch.h"

#include "document/KoriDocument.h"
#include "editor/DocumentEditor.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"
#include "scripting/objects/ScriptableDocument.h"
#include "scripting/text/ScriptErrors.h"
#include "search/engine/SearchDeadline.h"
#include "search/engine/SearchEngine.h"
#include "search/engine/SearchEngineError.h"

#include <QPointer>

#include <memory>
#include <new>
#include <vector>

namespace korimado {

namespace {

// Name of the edit committed for a replacement.
const QString replaceName = QStringLiteral("置換");

struct Match {
    TextRange range;
    QString replacement;
};

// The queue is never destroyed, so it stays usable until the program ends.
DispatchQueue& searchQueue()
{
    // Two at once: one script's endless expression does not hold up another's search.
    static DispatchQueue& queue = *new DispatchQueue(DispatchQueue::applicationLabel(QStringLiteral("scripting.search")), 2);
    return queue;
}

// Matches are taken to be in text order. Forwards, the first one starting at or after the
// selection's end is chosen; backwards, the last one starting before its start. With selection
// {10, 5} and matches at 3, 12 and 20, forwards gives 20 and backwards gives 3.
const Match* chooseMatch(const std::vector<Match>& matches, TextRange selection, const ScriptCommand& command)
{
    const bool backwards = command.boolean(QStringLiteral("backwardsSearch")).value_or(false);
    if (backwards) {
        for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
            if (it->range.location < selection.location)
                return &*it;
        }
    } else {
        for (const Match& match : matches) {
            if (match.range.location >= selection.location + selection.length)
                return &match;
        }
    }
    // With wrapSearch, a search that finds nothing past the selection starts again from the far
    // end of the text.
    if (matches.empty() || !command.boolean(QStringLiteral("wrapSearch")).value_or(false))
        return nullptr;
    return backwards ? &matches.back() : &matches.front();
}

}  // namespace

// Lives as long as any queued work holds it, so the document may be closed meanwhile; QPointer
// then reads null.
struct ScriptSearch::Run {
    QPointer<KoriDocument> document;
    ScriptCommand command;
    bool replacing = false;
    Completion done;
    SearchRequest request;
    // One time limit for every attempt: a script waits for its reply.
    std::shared_ptr<SearchDeadline> deadline;
    // How many times the document has changed under a finished search.
    int attempts = 0;

    void answer(std::optional<EventDescriptor> value) const { done(std::move(value), command); }
    // A failure still answers, with the value a search finding nothing would give, and the error
    // rides on the command.
    void fail(int number, const QString& message)
    {
        command.setScriptError(number, message);
        answer(replacing ? EventDescriptor::integer(0) : EventDescriptor::boolean(false));
    }
};

// Every match of one attempt with its replacement in the document's line ending, over the text
// of one revision; or why the search failed.
struct ScriptSearch::Found {
    // The revision of the snapshot searched; finish compares it with the document's current one.
    std::uint64_t revision = 0;
    // The searched text, kept so replacement can compare matches with it without copying the
    // document again.
    std::shared_ptr<const QString> text;
    std::vector<Match> matches;
    std::optional<QString> failure;
};

void ScriptSearch::find(KoriDocument* document, ScriptCommand command, Completion done)
{
    auto run = std::make_shared<Run>(Run{document, std::move(command), false, std::move(done), {}, {}, 0});
    start(run);
}

void ScriptSearch::replace(KoriDocument* document, ScriptCommand command, Completion done)
{
    auto run = std::make_shared<Run>(Run{document, std::move(command), true, std::move(done), {}, {}, 0});
    start(run);
}

// Used for the first attempt and for each retry. Each attempt reads the document's current
// snapshot, but the deadline made at the first attempt is kept.
void ScriptSearch::start(const std::shared_ptr<Run>& run)
{
    KoriDocument* document = run->document;
    if (!document)
        return run->fail(ScriptErrors::noSuchObject, ScriptErrors::noSuchObjectMessage);
    if (run->replacing && !ScriptableDocument(document).isEditable())
        return run->fail(ScriptErrors::notEditable, ScriptableDocument::notEditableMessage);
    const ScriptCommand& command = run->command;
    const QString target = command.text(QStringLiteral("targetString")).value_or(QString());
    // An empty target string answers nothing found, with no error.
    if (target.isEmpty())
        return run->answer(run->replacing ? EventDescriptor::integer(0) : EventDescriptor::boolean(false));

    SearchRequest& request = run->request;
    request.pattern = target;
    request.replacement = command.text(QStringLiteral("newString")).value_or(QString());
    request.options.mode = command.boolean(QStringLiteral("regularExpression")).value_or(false) ? SearchMode::regularExpression
                                                                                               : SearchMode::text;
    request.options.caseSensitive = !command.boolean(QStringLiteral("ignoreCase")).value_or(false);
    // Scripts always search with multiline matching and Unicode word boundaries; only the mode and
    // case come from the command.
    request.options.isMultiline = true;
    request.options.usesUnicodeBoundaries = true;
    // Replacements are converted to the document's line ending, so inserted text matches the rest
    // of the text.
    request.lineEnding = document->format().lineEnding;
    if (!run->deadline)
        run->deadline = std::make_shared<SearchDeadline>(SearchDeadline::limitMilliseconds);

    // The snapshot and revision are taken together on the main thread, so the matches refer to
    // exactly that revision.
    searchQueue().async([run, request = run->request, snapshot = document->storage().snapshot(), revision = document->revision()] {
        Found found;
        found.revision = revision;
        const SearchDeadline& deadline = *run->deadline;
        try {
            auto text = std::make_shared<const QString>(snapshot.string());
            found.text = text;
            const SearchResultSet set = SearchEngine::findAll(*text, request, revision, deadline.token());
            found.matches.reserve(size_t(set.matches.size()));
            for (const SearchMatch& match : set.matches) {
                const QString expanded = SearchEngine::expandedReplacement(request.replacement, match, *text, request.options);
                found.matches.push_back({match.range, request.lineEnding->replacing(expanded)});
            }
        } catch (const SearchEngineError& error) {
            // A cancellation is reported as a timeout only when the deadline really expired; other
            // engine errors, except size and complexity, are reported as an invalid expression.
            if (error.kind() == SearchEngineError::Kind::cancelled && deadline.expired())
                found.failure = deadline.expiredDescription();
            else if (error.kind() == SearchEngineError::Kind::expressionTooComplex || error.kind() == SearchEngineError::Kind::textTooLarge)
                found.failure = error.errorDescription();
            else
                found.failure = ScriptableDocument::invalidExpressionMessage;
        } catch (const std::bad_alloc&) {
            // Running out of memory while copying or searching is reported as a text too large.
            found.failure = SearchEngineError::textTooLarge().errorDescription();
        }
        // Results are applied only on the main queue, where the document and its editor are used.
        MainQueue::async([run, found = std::move(found)] { finish(run, found); });
    });
}

void ScriptSearch::finish(const std::shared_ptr<Run>& run, const Found& found)
{
    KoriDocument* document = run->document;
    if (!document)
        return run->fail(ScriptErrors::noSuchObject, ScriptErrors::noSuchObjectMessage);
    if (found.failure)
        return run->fail(ScriptErrors::failed, *found.failure);
    // What was found belongs to the text as it was searched: never applied to another one.
    if (document->revision() != found.revision) {
        // attempts is incremented before it is compared, so the maximumAttempts-th change under a
        // search fails rather than retrying.
        if (++run->attempts >= maximumAttempts)
            return run->fail(ScriptErrors::failed, keptChangingMessage);
        return start(run);
    }

    ScriptableDocument scriptable(document);
    DocumentEditor* view = scriptable.editor();
    // Without an editor the selection is the empty default range, so every match lies at or after
    // it.
    const TextRange selection = view ? view->selectedRange() : TextRange{};
    if (!run->replacing) {
        const Match* match = chooseMatch(found.matches, selection, run->command);
        if (match && view) {
            view->select({match->range});
            view->scrollRangeToVisible(match->range);
        }
        // A match is reported as found even when there is no editor to select it in.
        return run->answer(EventDescriptor::boolean(match != nullptr));
    }

    // The editor may have been made read-only while the search ran.
    if (!scriptable.isEditable())
        return run->fail(ScriptErrors::notEditable, ScriptableDocument::notEditableMessage);
    // With all, every match is taken; otherwise at most one, chosen as for find.
    std::vector<Match> chosen;
    if (run->command.boolean(QStringLiteral("all")).value_or(false)) {
        chosen = found.matches;
    } else if (const Match* match = chooseMatch(found.matches, selection, run->command)) {
        chosen.push_back(*match);
    }
    // Each match is replaced where it stands, all in one step: a rebuilt copy of a large text
    // would be compared, stored for undo and laid out again whole for a few changes. A match
    // that stays as it is changes nothing.
    const QString& current = *found.text;
    QVector<TextRange> ranges;
    QStringList strings;
    // The length of the text after all chosen replacements. For example, 100 units with two 3-unit
    // matches replaced by 5 units each gives 104.
    qsizetype length = current.size();
    for (const Match& match : chosen) {
        length += match.replacement.size() - match.range.length;
        // Ranges are valid in current because the revision was checked above.
        if (QStringView(current).sliced(match.range.location, match.range.length) == match.replacement)
            continue;
        ranges.append(match.range);
        strings.append(match.replacement);
    }
    if (!ranges.isEmpty())
        scriptable.commitScriptEdit(ranges, strings, length, replaceName);
    // The count includes matches whose replacement left them unchanged.
    run->answer(EventDescriptor::integer(qint64(chosen.size())));
}

}  // namespace korimado
