/*
 * Gives a script the selection of a document's primary editor: its text, its range in characters,
 * its range in lines, and text commands and transforms run on it. Everything is reached through
 * the document object it holds, so with no editor each getter answers an empty or default value
 * and each setter does nothing. Positions a script sees are counts of characters from
 * StorageCharacterCounts, turned back into storage offsets before anything is selected. Each edit
 * goes through TextEditing or the text command runner as one undo step.
 */
#include "scripting/objects/ScriptableSelection.h"

#include "commands/EditingTransforms.h"
#include "commands/TextCommandRunner.h"
#include "commands/TextConversions.h"
#include "document/KoriDocument.h"
#include "editor/DocumentEditor.h"
#include "platform/text/StorageCharacterCounts.h"
#include "platform/text/TextEditing.h"
#include "platform/text/TextStorage.h"
#include "scripting/text/ScriptCharacters.h"
#include "scripting/text/ScriptNormalization.h"
#include "scripting/text/ScriptTypography.h"
#include "syntax/SyntaxModel.h"

#include <algorithm>
#include <limits>

namespace korimado {

namespace {

// Script command names mapped to the editor actions the runner carries out; a name missing here is
// refused as unsupported.
const std::map<QString, QString>& textCommandActions()
{
    static const std::map<QString, QString> actions{
        {QStringLiteral("shift left"), QStringLiteral("shiftLeft:")},
        {QStringLiteral("shift right"), QStringLiteral("shiftRight:")},
        {QStringLiteral("move line up"), QStringLiteral("moveLineUp:")},
        {QStringLiteral("move line down"), QStringLiteral("moveLineDown:")},
        {QStringLiteral("sort lines"), QStringLiteral("sortLinesAscending:")},
        {QStringLiteral("reverse lines"), QStringLiteral("reverseLines:")},
        {QStringLiteral("delete duplicate line"), QStringLiteral("deleteDuplicateLines:")},
        {QStringLiteral("comment out"), QStringLiteral("toggleComment:")},
        {QStringLiteral("uncomment"), QStringLiteral("uncomment:")},
    };
    return actions;
}

// Wraps numbers as a script list, the form range and lineRange reply in.
EventDescriptor integerList(const std::vector<qint64>& values)
{
    std::vector<EventDescriptor> items;
    for (const qint64 value : values)
        items.push_back(EventDescriptor::integer(value));
    return EventDescriptor::list(std::move(items));
}

}  // namespace

std::optional<EventDescriptor> ScriptableSelection::value(const QString& key) const
{
    if (key == QLatin1String("contents"))
        return EventDescriptor::text(contents());
    if (key == QLatin1String("range"))
        return integerList(range());
    if (key == QLatin1String("lineRange"))
        return integerList(lineRange());
    return std::nullopt;
}

bool ScriptableSelection::setValue(const QString& key, const EventDescriptor& value)
{
    // Each known key answers true even when the value is not of the kind it needs; only other keys
    // answer false.
    if (key == QLatin1String("contents")) {
        if (const std::optional<QString> text = value.toText())
            setContents(*text);
        return true;
    }
    if (key == QLatin1String("range") || key == QLatin1String("lineRange")) {
        if (const std::optional<std::vector<qint64>> values = ScriptCommand::integers(value))
            key == QLatin1String("range") ? setRange(*values) : setLineRange(*values);
        return true;
    }
    return false;
}

QString ScriptableSelection::contents() const
{
    const DocumentEditor* view = document_.editor();
    if (!view)
        return QString();
    // An empty string when there is no editor.
    return document_.document()->storage().substring(view->selectedRange());
}

void ScriptableSelection::setContents(const QString& text)
{
    DocumentEditor* view = document_.editor();
    if (!view || !view->isEditable())
        return;
    const TextRange selected = view->selectedRange();
    // The same text again is no edit: no undo step, and a clean document stays clean.
    if (document_.document()->storage().substring(selected) == text)
        return;
    // The inserted text ends up selected: same location, length of the new text.
    const QVector<TextRange> after{TextRange{selected.location, text.size()}};
    TextEditing::replace(document_.document()->storage(), {selected}, {text}, QStringLiteral("スクリプト"), after,
                         view->editInitiator());
}

std::vector<qint64> ScriptableSelection::range() const
{
    const DocumentEditor* view = document_.editor();
    // {0, 0} when there is no editor.
    if (!view)
        return {0, 0};
    const StorageCharacterCounts& counts = StorageCharacterCounts::of(document_.document()->storage());
    const TextRange selected = view->selectedRange();
    // Both ends become counts of characters before them, so the length is in characters too, not
    // UTF-16 units.
    const qsizetype start = counts.charactersBefore(selected.location);
    return {start, counts.charactersBefore(selected.end()) - start};
}

void ScriptableSelection::setRange(const std::vector<qint64>& values)
{
    DocumentEditor* view = document_.editor();
    if (!view || values.empty())
        return;
    const StorageCharacterCounts& counts = StorageCharacterCounts::of(document_.document()->storage());
    const qint64 characters = counts.count();
    const qint64 start = std::clamp<qint64>(values[0], 0, characters);
    // Length defaults to 0, unlike the document's string command, so a one-number range places the
    // caret: with 10 characters, {3} is a caret at 3 and {8,5} selects characters 8 and 9.
    const qint64 length = std::min(values.size() >= 2 ? std::max<qint64>(values[1], 0) : 0, characters - start);
    const qsizetype from = counts.offset(qsizetype(start));
    view->select({TextRange{from, counts.offset(qsizetype(start + length)) - from}});
}

std::vector<qint64> ScriptableSelection::lineRange() const
{
    const DocumentEditor* view = document_.editor();
    // {1, 0} when there is no editor.
    if (!view)
        return {1, 0};
    const LineIndex& lines = *document_.document()->lines();
    const TextRange selected = view->selectedRange();
    const qint64 first = lines.line(selected.location);
    // An empty selection reports its own line with a count of 1.
    if (selected.length == 0)
        return {first + 1, 1};
    const qsizetype end = selected.location + selected.length;
    const qint64 last = lines.line(end);
    // A selection ending right at the start of a line does not count that line: with "a\nb\n" and
    // both lines selected with their breaks, the end is the start of line index 2, giving 2 - 0 +
    // 0 = 2.
    qint64 count = last - first + (lines.start(qsizetype(last)) == end ? 0 : 1);
    return {first + 1, std::max<qint64>(count, 1)};
}

void ScriptableSelection::setLineRange(const std::vector<qint64>& values)
{
    DocumentEditor* view = document_.editor();
    // The minimum value is turned away before values[0] - 1, which would overflow on it.
    if (!view || values.empty() || values[0] == std::numeric_limits<qint64>::min())
        return;
    const LineIndex& lines = *document_.document()->lines();
    const qint64 lineCount = std::max<qint64>(1, lines.lineCount());
    const qint64 count = values.size() >= 2 ? std::max<qint64>(values[1], 1) : 1;
    const qint64 first = std::clamp<qint64>(values[0] - 1, 0, lineCount - 1);
    const qint64 n = std::min(count, lineCount - first);
    const qsizetype from = lines.start(qsizetype(first));
    // A selection reaching past the last line start runs to the storage's end.
    const qsizetype to = first + n >= lineCount ? document_.document()->storage().length() : lines.start(qsizetype(first + n));
    view->select({TextRange{from, to - from}});
}

void ScriptableSelection::perform(const QString& method, ScriptCommand& command)
{
    if (method == QLatin1String("handleTextCommand:"))
        textCommand(command);
    else if (method == QLatin1String("handleSelectionTransform:"))
        transform(command);
    else
        command.setScriptError(ScriptErrors::notSupported, ScriptErrors::notSupportedMessage);
}

void ScriptableSelection::textCommand(ScriptCommand& command)
{
    DocumentEditor* view = document_.editor();
    if (!view)
        return;
    const auto found = textCommandActions().find(command.name());
    // Also refused when the runner does not handle the mapped action.
    if (found == textCommandActions().end() || !TextCommandRunner::handles(found->second)) {
        command.setScriptError(ScriptErrors::notSupported, ScriptErrors::notSupportedMessage);
        return;
    }
    // The runner acts on the current selection, with the editor's indentation and the document's
    // language.
    TextCommandRunner runner(*document_.document(), {view->selectedRange()}, view->editInitiator());
    runner.setIndentation({view->options().tabWidth, view->options().usesSpacesForIndentation});
    runner.setLanguage(SyntaxModel::of(*document_.document()).language());
    // A language without comments has nothing to comment or uncomment: done, nothing changed.
    const bool comments = found->second == QLatin1String("toggleComment:") || found->second == QLatin1String("uncomment:");
    if (runner.run(found->second) == TextCommandRunner::Outcome::unavailable && !comments)
        command.setScriptError(ScriptErrors::notSupported, ScriptErrors::notSupportedMessage);
}

void ScriptableSelection::transform(ScriptCommand& command)
{
    DocumentEditor* view = document_.editor();
    // Transforms read and write the selected text, so a read-only editor or none makes them do
    // nothing.
    if (!view || !view->isEditable())
        return;
    const QString text = contents();
    const QString& name = command.name();
    QString result;
    if (name == QLatin1String("change case")) {
        const QString kind = command.text(QStringLiteral("caseType")).value_or(QString());
        // Any caseType other than "upper" or "capitalized", including none, lowercases.
        result = kind == QLatin1String("upper")         ? TextConversions::uppercase(text)
                 : kind == QLatin1String("capitalized") ? TextConversions::capitalize(text)
                                                        : TextConversions::lowercase(text);
    } else if (name == QLatin1String("change roman width")) {
        // The flag is true only for "full"; any other or missing widthType passes false.
        result = EditingTransforms::convertWidth(text, command.text(QStringLiteral("widthType")) == QStringLiteral("full"));
    } else if (name == QLatin1String("normalize unicode")) {
        const std::optional<QString> normalized =
            ScriptNormalization::apply(text, command.text(QStringLiteral("unfType")).value_or(QStringLiteral("NFC")));
        if (!normalized) {
            command.setScriptError(ScriptErrors::unknownNormalizationForm, QStringLiteral("正規化形式が不明です。"));
            return;
        }
        result = *normalized;
    } else if (name == QLatin1String("smarten quotes") || name == QLatin1String("straighten quotes")
               || name == QLatin1String("smarten dashes")) {
        result = ScriptTypography::apply(text, name);
    } else {
        // Other names change nothing and set no error.
        return;
    }
    // A result equal to the selected text is no edit, since setContents skips it.
    setContents(result);
}

}  // namespace korimado
