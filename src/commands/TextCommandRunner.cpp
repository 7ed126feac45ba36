/*
 * Runs the text commands by action name. Each command builds a CommandEdit of range and string
 * replacements from the document's text, read through a TextReader that lives only while the edit
 * is built. commit then drops pieces that change nothing and hands the rest to
 * TextEditing::replace as one undo step, named from the commands table. The case, width and sort
 * commands in preparedCommands share one builder, prepare: run calls it directly, and runPrepared
 * calls it on a queue over a snapshot and checks the document revision before committing.
 * selections_ is read by every command and replaced by commit only when text was replaced.
 */
#include "commands/TextCommandRunner.h"

#include "commands/CommandEdit.h"
#include "commands/EditingTransforms.h"
#include "commands/LineEdits.h"
#include "commands/SelectionEdits.h"
#include "commands/TextConversions.h"
#include "document/KoriDocument.h"
#include "editor/SelectionMath.h"
#include "editor/TextReader.h"
#include "platform/text/TextEditing.h"
#include "platform/text/TextStorage.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/EditorSettingsSnapshot.h"
#include "syntax/SyntaxLanguage.h"
#include "syntax/SyntaxModel.h"

#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <iterator>
#include <utility>

namespace korimado {

namespace {

// Pairs an action name the menus send with its undo step's name; actionNames and undoName both
// scan this table, and the two plain sort actions share one undo name.
struct Command {
    const char* action;
    const char16_t* undoName;
};

// In the order of the menus.
constexpr Command commands[] = {
    {"shiftRight:", u"インデントを増やす"},
    {"shiftLeft:", u"インデントを減らす"},
    {"convertIndentationToSpaces:", u"インデントを空白へ変換"},
    {"convertIndentationToTabs:", u"インデントをタブへ変換"},
    {"toggleComment:", u"コメントを切り替え"},
    {"inlineComment:", u"行コメント"},
    {"blockComment:", u"ブロックコメント"},
    {"uncomment:", u"コメントを解除"},
    {"surroundSelection:", u"選択範囲を囲む"},
    {"insertSnippet:", u"スニペットを挿入"},
    {"trimTrailingWhitespace:", u"行末の空白を削除"},
    {"moveLineUp:", u"行を上へ移動"},
    {"moveLineDown:", u"行を下へ移動"},
    {"duplicateLine:", u"行を複製"},
    {"deleteLine:", u"行を削除"},
    {"sortLinesAscending:", u"行を並べ替え"},
    {"sortLinesDescending:", u"行を並べ替え"},
    {"patternSort:", u"パターンで並べ替え"},
    {"reverseLines:", u"行を逆順にする"},
    {"shuffleLines:", u"行をシャッフル"},
    {"deleteDuplicateLines:", u"重複行を削除"},
    {"joinLines:", u"行を連結"},
    {"uppercase:", u"大文字に変換"},
    {"lowercase:", u"小文字に変換"},
    {"capitalize:", u"先頭を大文字に変換"},
    {"fullWidth:", u"全角に変換"},
    {"halfWidth:", u"半角に変換"},
    {"fullWidthRoman:", u"英数字を全角に変換"},
    {"halfWidthRoman:", u"英数字を半角に変換"},
    {"urlEncode:", u"URLエンコード"},
    {"urlDecode:", u"URLデコード"},
};

// Fixes convertWidth's direction so the conversion fits the one-argument function pointer in
// preparedCommands.
QString fullWidthRoman(const QString& text)
{
    return EditingTransforms::convertWidth(text, true);
}

QString halfWidthRoman(const QString& text)
{
    return EditingTransforms::convertWidth(text, false);
}

// The commands whose edit follows from the text and the selections alone: on a large text it is
// worked out off the main thread. A conversion acts on each selection, a line command on the
// lines the selections touch; neither: a sort.
struct PreparedCommand {
    // At most one of conversion and lines is set in each entry; when both are null, the entry is a
    // sort whose order and pattern come from the action name and its argument.
    const char* action;
    QString (*conversion)(const QString&);
    QString (*lines)(const QString&);
};
// canPrepare and prepare both scan this table. Every action in it also appears in commands, so a
// prepared edit still gets its undo name.
constexpr PreparedCommand preparedCommands[] = {
    {"sortLinesAscending:", nullptr, nullptr},
    {"sortLinesDescending:", nullptr, nullptr},
    {"patternSort:", nullptr, nullptr},
    {"reverseLines:", nullptr, &EditingTransforms::reverseLines},
    {"deleteDuplicateLines:", nullptr, &EditingTransforms::deduplicateLines},
    {"uppercase:", &TextConversions::uppercase, nullptr},
    {"lowercase:", &TextConversions::lowercase, nullptr},
    {"capitalize:", &TextConversions::capitalize, nullptr},
    {"fullWidth:", &TextConversions::fullWidth, nullptr},
    {"halfWidth:", &TextConversions::halfWidth, nullptr},
    {"fullWidthRoman:", &fullWidthRoman, nullptr},
    {"halfWidthRoman:", &halfWidthRoman, nullptr},
    {"urlEncode:", &TextConversions::urlEncode, nullptr},
    {"urlDecode:", &TextConversions::urlDecode, nullptr},
};

// Turns the selections into the line blocks selection::uniqueLineRanges gives, then lets
// LineEdits::transformBlocks replace each block with transform's result.
CommandEdit transformedBlocks(const TextReader& text, const std::vector<TextRange>& selections,
                              const std::function<QString(const QString&)>& transform)
{
    const std::vector<TextRange> blocks = selection::uniqueLineRanges(selections, text);
    return LineEdits::transformBlocks(text, blocks, transform);
}

// Allocated on first use and never deleted, so the queue is not destroyed during static teardown
// while a task may still be pending.
DispatchQueue& preparingQueue()
{
    static DispatchQueue& queue = *new DispatchQueue(DispatchQueue::applicationLabel(QStringLiteral(".text-commands")));
    return queue;
}

}  // namespace

// An empty selection list becomes one caret at 0, so every command has a front selection, which
// joinLines reads. The tab width is clamped to 1…16: a setting of 0 becomes 1, and 40 becomes 16.
TextCommandRunner::TextCommandRunner(KoriDocument& document, std::vector<TextRange> selections, EditInitiator* initiator)
    : document_(document), selections_(std::move(selections)), initiator_(initiator)
{
    if (selections_.empty()) selections_.push_back(TextRange(0, 0));
    const EditorSettingsSnapshot settings(UserDefaults::standard());
    indentation_ = {static_cast<int>(std::clamp<qint64>(settings.tabWidth, 1, 16)), settings.useSpaces};
}

TextCommandRunner::~TextCommandRunner() = default;

void TextCommandRunner::setLanguage(const SyntaxLanguage& language)
{
    language_ = std::make_unique<SyntaxLanguage>(language);
}

const QStringList& TextCommandRunner::actionNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const Command& command : commands) list.append(QString::fromLatin1(command.action));
        return list;
    }();
    return names;
}

QString TextCommandRunner::undoName(const QString& action)
{
    for (const Command& command : commands)
        if (action == QLatin1String(command.action)) return QString::fromUtf16(command.undoName);
    return {};
}

TextCommandRunner::Outcome TextCommandRunner::run(const QString& action, const QVariant& argument)
{
    // Reset first, so choseSelections reports only this run; commit sets it again only when it
    // replaces text.
    choseSelections_ = false;
    const Indentation in = indentation_;
    const QString a = action;
    auto is = [&a](const char* name) { return a == QLatin1String(name); };

    // Checked before the prepared path because prepare reads the pattern with argument.toString(),
    // and any other type is refused.
    if (is("patternSort:") && argument.typeId() != QMetaType::QString) return Outcome::refused;
    // prepare returns an edit for every action canPrepare accepts, so *edit is set. The reader's
    // block closes before commit writes to the same storage.
    if (canPrepare(a)) {
        std::optional<CommandEdit> edit;
        {
            const TextReader reader(document_.storage());
            edit = prepare(a, argument, reader, selections_);
        }
        return commit(*edit, a);
    }

    // The indentation is copied into the lambdas, so a later setIndentation does not affect a
    // block transform that is already running.
    if (is("shiftRight:"))
        return replaceBlocks(a, [in](const QString& block) {
            return LineEdits::shiftRight(block, in.tabWidth, in.usesSpacesForIndentation);
        });
    if (is("shiftLeft:"))
        return replaceBlocks(a, [in](const QString& block) {
            return EditingTransforms::indent(block, in.tabWidth, in.usesSpacesForIndentation, true);
        });
    if (is("convertIndentationToSpaces:") || is("convertIndentationToTabs:")) {
        const bool toSpaces = is("convertIndentationToSpaces:");
        return replaceBlocks(a, [in, toSpaces](const QString& block) {
            return EditingTransforms::convertIndentation(block, in.tabWidth, toSpaces);
        });
    }

    // A language given by setLanguage takes precedence; otherwise the document's syntax model
    // supplies one. It is looked up only for the commands from here on.
    const SyntaxLanguage language = language_ ? *language_ : SyntaxModel::of(document_).language();
    // A non-empty line-comment marker is preferred; only a language without one toggles with its
    // block markers, and a language with neither is unavailable.
    if (is("toggleComment:")) {
        if (language.lineComment && !language.lineComment->isEmpty()) {
            const QString marker = *language.lineComment;
            return replaceBlocks(a, [marker](const QString& block) { return EditingTransforms::toggleLineComment(block, marker); });
        }
        if (language.blockComment) return toggleBlockComment(language.blockComment->first, language.blockComment->second, a);
        return Outcome::unavailable;
    }
    if (is("inlineComment:")) {
        if (!language.lineComment || language.lineComment->isEmpty()) return Outcome::unavailable;
        const QString marker = *language.lineComment;
        return replaceBlocks(a, [marker](const QString& block) { return LineEdits::inlineComment(block, marker); });
    }
    if (is("blockComment:")) {
        if (!language.blockComment) return Outcome::unavailable;
        return surround(language.blockComment->first, language.blockComment->second, a);
    }
    if (is("uncomment:")) {
        // As the menu has it: a language with no comment markers has nothing to uncomment.
        if (!language.lineComment && !language.blockComment) return Outcome::unavailable;
        return replaceBlocks(a, [language](const QString& block) {
            return EditingTransforms::uncomment(block, language.lineComment, language.blockComment);
        });
    }

    // Both markers must be present: a list of any other length is refused instead of treating a
    // missing marker as empty.
    if (is("surroundSelection:")) {
        const QStringList pair = argument.toStringList();
        if (pair.size() != 2) return Outcome::refused;
        return surround(pair[0], pair[1], a);
    }
    // The snippet's own selections go to commit as chosen, so after a change choseSelections() is
    // true.
    if (is("insertSnippet:")) {
        if (argument.typeId() != QMetaType::QString) return Outcome::refused;
        SelectionEdits::Result result;
        {
            const TextReader reader(document_.storage());
            result = SelectionEdits::insertSnippet(reader, selections_, argument.toString());
        }
        return commit(result.edit, a, std::move(result.selections));
    }

    if (is("trimTrailingWhitespace:")) return replaceBlocks(a, &LineEdits::trimTrailingWhitespace);
    // Unlike replaceBlocks, the move commands take the reader and all blocks together instead of a
    // per-block transform.
    if (is("moveLineUp:") || is("moveLineDown:")) {
        CommandEdit edit;
        {
            const TextReader reader(document_.storage());
            const std::vector<TextRange> blocks = selection::uniqueLineRanges(selections_, reader);
            edit = is("moveLineUp:") ? LineEdits::moveUp(reader, blocks) : LineEdits::moveDown(reader, blocks);
        }
        return commit(edit, a);
    }
    // The document's own line break is used, so a duplicated line ends the way the document's
    // lines do.
    if (is("duplicateLine:")) {
        const QString ending = document_.format().lineEnding.breakString();
        return replaceBlocks(a, [ending](const QString& block) { return LineEdits::duplicate(block, ending); });
    }
    // Each block is replaced with an empty string, so every line a selection touches goes.
    if (is("deleteLine:")) return replaceBlocks(a, [](const QString&) { return QString(); });
    // The system generator is used, so the same lines can come out in a different order on each
    // run.
    if (is("shuffleLines:"))
        return replaceBlocks(a, [](const QString& block) { return LineEdits::shuffle(block, *QRandomGenerator::system()); });
    // blocksToJoin is told whether the first selection is a caret and may change the blocks before
    // each one is joined.
    if (is("joinLines:")) {
        CommandEdit edit;
        {
            const TextReader reader(document_.storage());
            std::vector<TextRange> blocks = selection::uniqueLineRanges(selections_, reader);
            blocks = LineEdits::blocksToJoin(reader, blocks, selections_.front().isEmpty());
            edit = LineEdits::transformBlocks(reader, blocks, &EditingTransforms::joinLines);
        }
        return commit(edit, a);
    }
    // A name with none of the branches above matches here, including one from commands that has no
    // branch.
    return Outcome::unknown;
}

// Shared path for commands that transform each line block independently.
TextCommandRunner::Outcome TextCommandRunner::replaceBlocks(const QString& action,
                                                            const std::function<QString(const QString&)>& transform)
{
    CommandEdit edit;
    {
        const TextReader reader(document_.storage());
        edit = transformedBlocks(reader, selections_, transform);
    }
    return commit(edit, action);
}

bool TextCommandRunner::canPrepare(const QString& action)
{
    return std::any_of(std::begin(preparedCommands), std::end(preparedCommands),
                       [&action](const PreparedCommand& command) { return action == QLatin1String(command.action); });
}

// A conversion is applied to each range SelectionEdits::conversionRanges gives. A line command
// runs on whole-line blocks. A sort is ascending unless the action is the descending one, and uses
// the pattern only for patternSort: "sortLinesDescending:" gives ascending false and by nullopt.
// nullopt is returned only for an action that is not in the table.
std::optional<CommandEdit> TextCommandRunner::prepare(const QString& action, const QVariant& argument,
                                                      const TextReader& text, const std::vector<TextRange>& selections)
{
    for (const PreparedCommand& command : preparedCommands) {
        if (action != QLatin1String(command.action)) continue;
        if (command.conversion) {
            CommandEdit edit;
            for (TextRange range : SelectionEdits::conversionRanges(text, selections))
                edit.add(range, command.conversion(text.substring(range)));
            return edit;
        }
        if (command.lines) return transformedBlocks(text, selections, command.lines);
        const QString pattern = argument.toString();
        const bool ascending = action != u"sortLinesDescending:";
        const std::optional<QString> by = action == u"patternSort:" ? std::optional<QString>(pattern) : std::nullopt;
        return transformedBlocks(text, selections, [ascending, by](const QString& block) {
            return EditingTransforms::sortLines(block, ascending, by);
        });
    }
    return std::nullopt;
}

TextCommandRunner::Outcome TextCommandRunner::runPrepared(const QString& action, const QVariant& argument,
                                                          CancellationTokenPtr token, std::function<void(Outcome)> done)
{
    // Below preparedLength (1 << 22 = 4,194,304 units), or for a patternSort with no string
    // argument, the command runs synchronously and its outcome is returned directly; done is not
    // called.
    if (!canPrepare(action) || document_.storage().length() < preparedLength
        || (action == u"patternSort:" && argument.typeId() != QMetaType::QString)) {
        return run(action, argument);
    }
    choseSelections_ = false;
    const TextSnapshot snapshot = document_.storage().snapshot();
    const std::uint64_t revision = document_.revision();
    const QPointer<KoriDocument> document(&document_);
    // The runner holds itself through shared_from_this until the main-thread closure ends. The
    // document is watched through a QPointer, so a deleted document reads as stale instead of
    // being touched.
    std::shared_ptr<TextCommandRunner> self = shared_from_this();
    preparingQueue().async([self, document, snapshot, revision, action, argument, token, done = std::move(done)] {
        std::optional<CommandEdit> edit;
        // The token is checked before the work and checked again on the main thread. A
        // cancellation at either point means done is never called.
        if (!token->isCancelled()) {
            const QString text = snapshot.string();
            const TextReader reader(text);
            edit = prepare(action, argument, reader, self->selections_);
        }
        MainQueue::async([self, document, revision, action, token, done, edit = std::move(edit)] {
            if (token->isCancelled()) return;
            // What was prepared stands for the text it was prepared on, and for no other.
            if (!edit || !document || document->revision() != revision) return done(Outcome::stale);
            done(self->commit(*edit, action));
        });
    });
    return Outcome::preparing;
}

TextCommandRunner::Outcome TextCommandRunner::surround(const QString& open, const QString& close, const QString& action)
{
    // Two empty markers would insert nothing, so the text is not read at all.
    if (open.isEmpty() && close.isEmpty()) return Outcome::unchanged;
    SelectionEdits::Result result;
    {
        const TextReader reader(document_.storage());
        result = SelectionEdits::surround(reader, selections_, open, close);
    }
    return commit(result.edit, action, std::move(result.selections));
}

TextCommandRunner::Outcome TextCommandRunner::toggleBlockComment(const QString& open, const QString& close,
                                                                  const QString& action)
{
    std::vector<TextRange> selected;
    std::copy_if(selections_.begin(), selections_.end(), std::back_inserter(selected),
                 [](const TextRange& range) { return range.length > 0; });
    // A caret has nothing to wrap or unwrap.
    if (selected.empty() || (open.isEmpty() && close.isEmpty())) return Outcome::unchanged;
    CommandEdit edit;
    std::vector<TextRange> after;
    qsizetype removed = 0;
    {
        const TextReader reader(document_.storage());
        const qsizetype length = document_.storage().length();
        const qsizetype markers = open.size() + close.size();
        for (const TextRange& range : selected) {
            const QString text = reader.substring(range);
            // White space at either end is skipped before the markers are looked for, and is left
            // outside the replaced range so it stays in the text.
            qsizetype first = 0;
            qsizetype last = text.size();
            while (first < last && text[first].isSpace()) ++first;
            while (last > first && text[last - 1].isSpace()) --last;
            const QStringView inner = QStringView(text).sliced(first, last - first);
            if (inner.size() >= markers && inner.startsWith(open) && inner.endsWith(close)) {
                const QString unwrapped = inner.sliced(open.size(), inner.size() - markers).toString();
                edit.add(TextRange(range.location + first, inner.size()), unwrapped);
                // The new selection keeps the original start and the trimmed white space, losing
                // only the markers' length.
                after.emplace_back(range.location - removed, range.length - markers);
                removed += markers;
                continue;
            }
            // What the command wrapped last is selected without its markers: they stand around it.
            const bool around = range.location >= open.size() && range.end() + close.size() <= length
                                && reader.substring(TextRange(range.location - open.size(), open.size())) == open
                                && reader.substring(TextRange(range.end(), close.size())) == close;
            // Edits gathered for earlier selections are dropped, and carets are left out of the
            // selections that get wrapped.
            if (!around) {
                // One selection that is not wrapped makes the command wrap them all.
                selections_ = selected;
                return surround(open, close, action);
            }
            // The markers and the selected text are replaced by the text alone. The selection then
            // starts where the opening marker was, shifted by the earlier removals.
            edit.add(TextRange(range.location - open.size(), range.length + markers), text);
            after.emplace_back(range.location - open.size() - removed, range.length);
            removed += markers;
        }
    }
    return commit(edit, action, std::move(after));
}

TextCommandRunner::Outcome TextCommandRunner::commit(const CommandEdit& edit, const QString& action,
                                                     std::optional<std::vector<TextRange>> chosen)
{
    TextStorage& storage = document_.storage();
    // When no replacement is left to apply, the command reports unchanged without touching the
    // storage.
    const std::vector<selection::Replacement> pairs =
        selection::applicableReplacements(edit.ranges, edit.strings, storage.length());
    if (pairs.empty()) return Outcome::unchanged;
    // A command that leaves every piece as it was (lower case on lower-case text, no duplicate
    // lines) records no step and leaves a clean document clean.
    // Compared piece by piece: a copy of a whole large text would cost more than the comparison.
    const bool same = std::all_of(pairs.begin(), pairs.end(), [&storage](const selection::Replacement& pair) {
        // A piece whose length differs cannot match, so the chunk walk is skipped.
        if (pair.string.size() != pair.range.length) return false;
        bool equal = true;
        storage.forEachChunk(pair.range, [&](QStringView piece, qsizetype at) {
            // at is the chunk's position in the document, so at - range.location is its offset
            // into the new string. For a range at 100, a chunk at 108 of 5 units is compared with
            // string units 8 to 12.
            equal = piece == QStringView(pair.string).sliced(at - pair.range.location, piece.size());
            return equal;
        });
        return equal;
    });
    if (same) return Outcome::unchanged;
    QVector<TextRange> ranges;
    QStringList strings;
    for (const selection::Replacement& pair : pairs) {
        ranges.append(pair.range);
        strings.append(pair.string);
    }
    // Without chosen selections, each replacement is followed by a caret from
    // selection::caretsAfter.
    const std::vector<TextRange> after = chosen ? *chosen : selection::caretsAfter(pairs, true);
    const auto outcome = TextEditing::replace(storage, ranges, strings, undoName(action),
                                              QVector<TextRange>(after.begin(), after.end()), initiator_);
    // Only a successful replacement updates the selections and choseSelections_. A refusal or a
    // non-editable document leaves them as they were.
    switch (outcome) {
    case TextEditing::Outcome::replaced:
        selections_ = after;
        choseSelections_ = chosen.has_value();
        return Outcome::changed;
    case TextEditing::Outcome::notEditable: return Outcome::notEditable;
    case TextEditing::Outcome::refused: return Outcome::refused;
    }
    return Outcome::refused;
}

}  // namespace korimado
