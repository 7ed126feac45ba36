/*
 * Carries a script's reads, writes and commands to one document and to the primary editor of its
 * window. Each method first checks the guarded document pointer, which becomes null once the
 * document is gone, and then the editor, which is absent when the document has no window:
 * properties then fall back to defaults and commands do nothing. Text changes go through
 * applyScriptText and commitScriptEdit, which replace only the changed span in one undo step. Find
 * and replace are handed to ScriptSearch and answered later through performLater, while every
 * other command replies at once through perform.
 */
#include "scripting/objects/ScriptableDocument.h"

#include "document/KoriDocument.h"
#include "document/TextEncodingNames.h"
#include "editor/DocumentEditor.h"
#include "editor/EditorHost.h"
#include "platform/foundation/UndoManager.h"
#include "platform/documents/InterruptedSaveOffer.h"
#include "platform/foundation/FilePath.h"
#include "platform/text/StorageCharacterCounts.h"
#include "platform/text/TextEditing.h"
#include "platform/ui/WindowSheet.h"
#include "scripting/text/ScriptCharacters.h"
#include "syntax/SyntaxModel.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace korimado {

namespace {

// The undo action name given to text a script sets as the whole contents.
const QString scriptEditName = QStringLiteral("スクリプト");

}  // namespace

EditorHost* ScriptableDocument::window() const
{
    // With no document there is no window, and every editor-dependent call below goes through this
    // one.
    return document_ ? EditorHost::of(*document_) : nullptr;
}

DocumentEditor* ScriptableDocument::editor() const
{
    EditorHost* host = window();
    return host ? host->primaryEditor() : nullptr;
}

QString ScriptableDocument::contents() const
{
    return document_ ? document_->string() : QString();
}

bool ScriptableDocument::isEditable() const
{
    const DocumentEditor* view = editor();
    // Without an editor the document counts as editable: only an editor's read-only flag refuses
    // script edits.
    return !view || view->isEditable();
}

void ScriptableDocument::applyScriptText(const QString& text, const QString& actionName)
{
    if (!document_ || !isEditable())
        return;
    const QString current = document_->string();
    if (text == current)
        return;
    // Only the span that differs is replaced, so text outside it is left untouched by the edit.
    const TextRange range = TextEditing::changedRange(current, text);
    // The new middle is the new text minus the parts both texts share: with current "abcXdef" (7)
    // and text "abcYYdef" (8), a range of {3,1} leaves 6 shared characters, so 8 - 6 = 2 and the
    // string is "YY". The caret goes to the end of the new text.
    commitScriptEdit({range}, {text.mid(range.location, text.size() - (current.size() - range.length))}, text.size(),
                     actionName);
}

void ScriptableDocument::commitScriptEdit(const QVector<TextRange>& ranges, const QStringList& strings,
                                          qsizetype caretAfter, const QString& actionName)
{
    DocumentEditor* view = editor();
    // The caret is passed only when there is an editor to hold it; without one, nullopt is passed
    // and no selection is set.
    const QVector<TextRange> caret{TextRange{caretAfter, 0}};
    TextEditing::replace(document_->storage(), ranges, strings, actionName,
                         view ? std::optional<QVector<TextRange>>(caret) : std::nullopt,
                         view ? view->editInitiator() : nullptr);
    // Ends the step, so a following keystroke is not merged into the script's undo step.
    if (view)
        view->breakUndoCoalescing();
}

void ScriptableDocument::setContents(const QString& text)
{
    // A script's text is first given the document's own line ending, so the breaks it writes match
    // the ones the document keeps.
    if (document_)
        applyScriptText(document_->format().lineEnding.replacing(text), scriptEditName);
}

QString ScriptableDocument::lineEndingName() const
{
    // LF when there is no document.
    return document_ ? document_->format().lineEnding.rawValue() : QStringLiteral("LF");
}

void ScriptableDocument::setLineEnding(const QString& name)
{
    const std::optional<LineEnding> ending = LineEnding::fromRawValue(name);
    // A read-only editor keeps its breaks, so its format must say what they are.
    if (!document_ || !ending || !isEditable())
        return;
    try {
        document_->changeLineEnding(*ending);
    } catch (const CodecError& error) {
        // The error is kept for the caller to read through refusal(), since a property write has
        // no command to carry it.
        refusal_ = Refusal{ScriptErrors::failed, KoriDocument::errorInfo(error).description};
    }
}

int ScriptableDocument::tabWidth() const
{
    const DocumentEditor* view = editor();
    // 4 when there is no editor.
    return view ? view->options().tabWidth : 4;
}

void ScriptableDocument::setTabWidth(qint64 width)
{
    if (DocumentEditor* view = editor()) {
        EditorOptions options = view->options();
        // Out-of-range widths are pulled in, not refused: 40 becomes 16, and 0 or a negative
        // becomes 1.
        options.tabWidth = int(std::clamp<qint64>(width, 1, 16));
        view->apply(options);
    }
}

std::optional<EventDescriptor> ScriptableDocument::value(const QString& key) const
{
    using D = EventDescriptor;
    // Each key is matched in turn; a missing document or an unknown key answers none.
    if (!document_)
        return std::nullopt;
    const DocumentEditor* view = editor();
    if (key == QLatin1String("scriptContents"))
        return D::text(document_->string());
    if (key == QLatin1String("scriptEncoding"))
        return D::text(TextEncodingNames::localizedName(document_->format().encoding));
    if (key == QLatin1String("scriptIANAEncoding"))
        return D::text(TextEncodingNames::ianaName(document_->format().encoding));
    if (key == QLatin1String("scriptBOM"))
        return D::boolean(document_->format().bom);
    // The length comes from StorageCharacterCounts, the same counts range positions use, not from
    // the string's UTF-16 size.
    if (key == QLatin1String("scriptLength"))
        return D::integer(StorageCharacterCounts::of(document_->storage()).count());
    if (key == QLatin1String("scriptSyntaxStyle")) {
        // Without a window the syntax model is not asked, and plain text is reported.
        if (!window())
            return D::text(QStringLiteral("Plain Text"));
        const SyntaxLanguage& language = SyntaxModel::of(*document_).language();
        // The internal id "plain" is shown as "Plain Text"; setValue maps that name back.
        return D::text(language.id == QLatin1String("plain") ? QStringLiteral("Plain Text") : language.displayName);
    }
    if (key == QLatin1String("scriptTabWidth"))
        return D::integer(tabWidth());
    // No editor reads as false, as it does for scriptWraps.
    if (key == QLatin1String("scriptExpandsTab"))
        return D::boolean(view && view->options().usesSpacesForIndentation);
    if (key == QLatin1String("scriptLineEnding"))
        return D::text(lineEndingName());
    if (key == QLatin1String("scriptEditable"))
        return D::boolean(isEditable());
    if (key == QLatin1String("scriptWraps"))
        return D::boolean(view && view->wrapsLines());
    if (key == QLatin1String("displayName"))
        return D::text(document_->displayName());
    if (key == QLatin1String("isDocumentEdited"))
        return D::boolean(document_->isDocumentEdited());
    if (key == QLatin1String("path"))
        return D::text(document_->fileURL());
    return std::nullopt;
}

bool ScriptableDocument::setValue(const QString& key, const EventDescriptor& value)
{
    // True also for a missing document, and for each known key even when the value is of the wrong
    // kind or there is no editor to take it: the write is then dropped without a reply. Only an
    // unknown key answers false.
    if (!document_)
        return true;
    DocumentEditor* view = editor();
    if (key == QLatin1String("scriptContents")) {
        if (const std::optional<QString> text = value.toText())
            setContents(*text);
    } else if (key == QLatin1String("scriptSyntaxStyle")) {
        const std::optional<QString> name = value.toText();
        if (EditorHost* controller = window(); controller && name)
            controller->changeDocumentSyntax(*name == QLatin1String("Plain Text") ? QStringLiteral("plain") : *name);
    } else if (key == QLatin1String("scriptTabWidth")) {
        if (const std::optional<qint64> width = value.toInteger())
            setTabWidth(*width);
    } else if (key == QLatin1String("scriptExpandsTab")) {
        if (const std::optional<bool> flag = value.toBoolean(); flag && view) {
            EditorOptions options = view->options();
            options.usesSpacesForIndentation = *flag;
            view->apply(options);
        }
    } else if (key == QLatin1String("scriptLineEnding")) {
        if (const std::optional<QString> name = value.toText())
            setLineEnding(*name);
    } else if (key == QLatin1String("scriptEditable")) {
        if (const std::optional<bool> flag = value.toBoolean(); flag && view)
            view->setEditable(*flag);
    } else if (key == QLatin1String("scriptWraps")) {
        if (const std::optional<bool> flag = value.toBoolean(); flag && window())
            window()->toggleWrap(*flag);
    } else {
        return false;
    }
    return true;
}

std::optional<EventDescriptor> ScriptableDocument::perform(const QString& method, ScriptCommand& command)
{
    using D = EventDescriptor;
    // Find and replace are not matched here, so sent through perform they get the not-supported
    // error; they belong to performLater.
    if (method == QLatin1String("handleScriptConvert:"))
        return D::boolean(convert(command));
    if (method == QLatin1String("handleScriptReinterpret:"))
        return D::boolean(reinterpret(command));
    if (method == QLatin1String("handleScriptJump:")) {
        jump(command);
        return std::nullopt;
    }
    if (method == QLatin1String("handleScriptScroll:")) {
        scroll();
        return std::nullopt;
    }
    if (method == QLatin1String("handleScriptString:"))
        return D::text(string(command));
    if (method == QLatin1String("handleSaveScriptCommand:")) {
        save(command);
        return std::nullopt;
    }
    if (method == QLatin1String("handleCloseScriptCommand:")) {
        close(command);
        return std::nullopt;
    }
    // Any handler not listed gets the not-supported error and no value.
    command.setScriptError(ScriptErrors::notSupported, ScriptErrors::notSupportedMessage);
    return std::nullopt;
}

bool ScriptableDocument::answersLater(const QString& method)
{
    return method == QLatin1String("handleScriptFind:") || method == QLatin1String("handleScriptReplace:");
}

void ScriptableDocument::performLater(const QString& method, ScriptCommand command, ScriptSearch::Completion done)
{
    // Any method other than find goes to replace, so callers check answersLater before calling.
    if (method == QLatin1String("handleScriptFind:"))
        ScriptSearch::find(document_, std::move(command), std::move(done));
    else
        ScriptSearch::replace(document_, std::move(command), std::move(done));
}

bool ScriptableDocument::convert(ScriptCommand& command)
{
    // The text stays as it is; only the encoding it is saved in changes.
    const std::optional<QString> name = command.text(QStringLiteral("newEncoding"));
    const std::optional<TextEncoding> encoding = name ? TextEncoding::named(*name) : std::nullopt;
    if (!document_ || !encoding)
        return false;
    TextFormat format = document_->format();
    format.encoding = *encoding;
    // An encoding without a BOM always drops it; otherwise the command's BOM argument wins, and
    // without one a BOM is written for every encoding but UTF-8.
    if (!encoding->supportsBOM())
        format.bom = false;
    else
        format.bom = command.boolean(QStringLiteral("BOM"))
                         .value_or(*encoding != TextEncoding::utf8);
    try {
        document_->changeFormat(format);
    } catch (const CodecError& error) {
        // A text the new encoding cannot hold leaves the format unchanged and the command failed.
        command.setScriptError(ScriptErrors::failed, KoriDocument::errorInfo(error).description);
        return false;
    }
    return true;
}

bool ScriptableDocument::reinterpret(ScriptCommand& command)
{
    const std::optional<QString> name = command.text(QStringLiteral("newEncoding"));
    const std::optional<TextEncoding> encoding = name ? TextEncoding::named(*name) : std::nullopt;
    // Reading the file again replaces the text, so it is refused for a document without a file and
    // for one with unsaved edits.
    if (!document_ || !encoding || document_->fileURL().isEmpty() || document_->isDocumentEdited())
        return false;
    ErrorInfo error;
    // A script cannot be asked about a cut-off save: it fails rather than read a mixed file.
    if (!settleInterruptedSave(standardizedPath(document_->fileURL()), nullptr, &error)) {
        command.setScriptError(ScriptErrors::failed, error.description + error.recoverySuggestion);
        return false;
    }
    // The forced encoding is cleared straight after the read, whether it worked or not, so later
    // reads detect the encoding again.
    document_->setForcedEncoding(*encoding);
    const bool read = document_->readFromURL(document_->fileURL(), KoriDocument::plainTextType, &error);
    document_->setForcedEncoding(std::nullopt);
    if (!read) {
        command.setScriptError(ScriptErrors::failed, error.description);
        return false;
    }
    // The old steps point into the old text.
    if (UndoManager* undo = document_->undoManager())
        undo->removeAllActions();
    return true;
}

void ScriptableDocument::jump(ScriptCommand& command)
{
    if (!document_)
        return;
    const LineIndex& lines = *document_->lines();
    // An empty text still counts as one line.
    const qint64 count = std::max<qint64>(1, lines.lineCount());
    const qint64 line = command.integer(QStringLiteral("line")).value_or(1);
    // Lines are 1-based and negative ones count from the end: with 10 lines, 3 is index 2, -1 is
    // index 9, -20 clamps to 0, and 0 and 15 clamp to 0 and 9.
    const qint64 index = line < 0 ? std::max<qint64>(0, count + line) : std::min(std::max<qint64>(line - 1, 0), count - 1);
    qsizetype position = lines.start(qsizetype(index));
    if (const std::optional<qint64> column = command.integer(QStringLiteral("column"))) {
        const QString text = document_->string();
        // The last line runs to the end of the text.
        const qsizetype end = index + 1 < count ? lines.start(qsizetype(index + 1)) : text.size();
        const QStringView lineText = QStringView(text).mid(position, end - position);
        // Columns count script characters, and offset turns n of them back into a string position.
        // With a line of 5 characters, column 2 skips 1, column -2 skips 3, column 0 skips none
        // and column 9 skips all 5.
        const qint64 length = ScriptCharacters::count(lineText);
        qint64 n = 0;
        if (*column < 0)
            n = std::min(length, std::max<qint64>(0, *column + length));
        else if (*column > 0)
            n = std::min(*column - 1, length);
        position += ScriptCharacters::offset(lineText, qsizetype(n));
    }
    // Without an editor the position is worked out but nothing is selected or scrolled.
    if (DocumentEditor* view = editor()) {
        view->select({TextRange{position, 0}});
        view->scrollRangeToVisible({position, 0});
    }
}

void ScriptableDocument::scroll()
{
    if (DocumentEditor* view = editor())
        view->scrollRangeToVisible(view->selectedRange());
}

QString ScriptableDocument::string(ScriptCommand& command) const
{
    const EventDescriptor* range = command.argument(QStringLiteral("range"));
    const std::optional<std::vector<qint64>> values = range ? ScriptCommand::integers(*range) : std::nullopt;
    // Without a range argument of integers, the reply is the whole text.
    if (!values || !document_)
        return contents();
    // Positions from the storage's counts: a large text is neither copied nor counted whole.
    const TextStorage& storage = document_->storage();
    const StorageCharacterCounts& counts = StorageCharacterCounts::of(document_->storage());
    const qint64 characters = counts.count();
    // Start clamps into the text and length, 1 by default and never negative, is cut at the end:
    // with 10 characters, {8,5} gives characters 8 and 9, and {12} gives an empty string at 10.
    const qint64 start = values->empty() ? 0 : std::clamp<qint64>((*values)[0], 0, characters);
    const qint64 length = std::min(values->size() >= 2 ? std::max<qint64>(0, (*values)[1]) : 1, characters - start);
    const qsizetype from = counts.offset(qsizetype(start));
    const qsizetype to = counts.offset(qsizetype(start + length));
    return storage.substring(TextRange(from, to - from));
}

bool ScriptableDocument::save(ScriptCommand& command)
{
    if (!document_)
        return false;
    const std::optional<QString> given = command.text(QStringLiteral("file"));
    // Without a file argument the document's own file is the target.
    const QString path = given ? QDir::cleanPath(*given) : document_->fileURL();
    if (path.isEmpty()) {
        command.setScriptError(ScriptErrors::failed, QStringLiteral("この書類にはまだファイルがありません。保存先のパスを指定してください。"));
        return false;
    }
    if (QFileInfo(path).isRelative()) {
        command.setScriptError(ScriptErrors::failed, QStringLiteral("保存先は絶対パスで指定してください。"));
        return false;
    }
    const QString type = document_->fileType().isEmpty() ? KoriDocument::plainTextType : document_->fileType();
    // A path other than the document's own file is saved as a save-as.
    const auto operation = path == document_->fileURL() ? Document::SaveOperation::save : Document::SaveOperation::saveAs;
    ErrorInfo error;
    if (!document_->saveToURL(path, type, operation, &error)) {
        // A failure that comes without a description still gets a message.
        command.setScriptError(ScriptErrors::failed, error.description.isEmpty() ? QStringLiteral("保存できませんでした。") : error.description);
        return false;
    }
    return true;
}

void ScriptableDocument::close(ScriptCommand& command)
{
    if (!document_)
        return;
    // Events are served inside a dialog's own loop, whose opener may hold this document's window.
    if (WindowSheet::isAnyOpen()) {
        command.setScriptError(ScriptErrors::dialogOpen, dialogOpenCloseMessage);
        return;
    }
    // Asking is the default when the command gives no save option.
    const QString saving = command.text(QStringLiteral("saveOptions")).value_or(QStringLiteral("ask"));
    // With "yes", a failed save stops the close and leaves its error on the command.
    if (document_->isDocumentEdited() && saving == QLatin1String("yes") && !save(command))
        return;
    // Saving can end the document, which clears the guarded pointer.
    if (!document_)
        return;
    if (document_->isDocumentEdited() && saving == QLatin1String("ask")) {
        // The question waits for the user: asked once the reply has gone, never inside the event
        // nor inside another dialog.
        WindowSheet::afterAllClosed([document = document_] {
            // The question's own loop may see the document closed another way.
            if (document && document->canClose() && document)
                document->close();
        });
        return;
    }
    // Reached for "no", for any other option value and for an unedited document: it closes without
    // asking, and unsaved changes are dropped.
    document_->close();
}

}  // namespace korimado
