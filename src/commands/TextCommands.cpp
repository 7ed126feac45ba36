/*
 * Binds one editor view and its document to the named menu actions of the text, format and select
 * menus. The constructor follows the document's syntax model for language and outline changes,
 * then registers a handler, and sometimes a validator, for each action name. Commands that change
 * text go through runCommand: it builds a TextCommandRunner from the current selections and
 * indentation, and either finishes at once or shows a delayed progress sheet. While that sheet is
 * up, it keeps one Preparing record until the runner calls back. Dialog commands gather input
 * through an AlertPresenter before running. Colour-code editing shares one ColorPanel among all
 * instances through a static owner slot, and every menu is built fresh from the options and
 * language of that moment.
 */
#include "commands/TextCommands.h"

#include "commands/EditingTransforms.h"
#include "commands/SelectionEdits.h"
#include "commands/SnippetEditorWindow.h"
#include "commands/SnippetStore.h"
#include "commands/TextCommandRunner.h"
#include "document/KoriDocument.h"
#include "editor/EditorTextView.h"
#include "editor/TextReader.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/ColorPanel.h"
#include "platform/ui/MenuModel.h"
#include "platform/ui/ProgressSheet.h"
#include "syntax/CotSyntaxCatalog.h"
#include "syntax/SyntaxHighlighter.h"
#include "syntax/SyntaxModel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <unicode/regex.h>

#include <algorithm>
#include <cmath>

namespace korimado {

namespace {

// A function-local static, made on first use and shared by every instance, that holds the one
// TextCommands the shared colour panel is serving. Code here only ever stores `this` or an empty
// ref in it, which is what lets activeColorOwner cast its content back to TextCommands.
ResponderRef& colorOwnerSlot()
{
    static ResponderRef owner;
    return owner;
}

// The integer value of typed text, as a text field reads it: 0 when it is no number.
qint64 integerValue(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    // Only one leading sign is taken, then only ASCII digits, so the scan stops at the first other
    // character. For example, " -12abc " trims to "-12abc", the scan stops at 'a' with end 3, and
    // "-12" gives -12. Full-width digits end the scan just like letters do.
    if (end < trimmed.size() && (trimmed[end] == u'-' || trimmed[end] == u'+')) ++end;
    while (end < trimmed.size() && trimmed[end].isDigit() && trimmed[end].unicode() < 128) ++end;
    // When nothing was taken (text "abc", or just "+"), the prefix fails to convert and the result
    // is 0. A run of digits too long for qint64 also fails to convert, so it reads as 0 too;
    // callers treat 0 as out of range.
    bool ok = false;
    const qint64 value = trimmed.left(end).toLongLong(&ok);
    return ok ? value : 0;
}

// The user's face stays while it is of the kind asked for (fixed pitch or not); only a change of
// kind brings in the system font of that kind, at the same size.
QFont fontOfKind(const QFont& font, bool monospaced)
{
    // QFontInfo looks at the font actually resolved, not the one requested. If a face asked for as
    // monospaced resolves to a proportional font, it counts as proportional here and is replaced.
    if (QFontInfo(font).fixedPitch() == monospaced) return font;
    QFont other = QFontDatabase::systemFont(monospaced ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    // A pixel-sized font reports a point size of -1, so the system font keeps its own default size
    // instead of taking a negative one.
    if (font.pointSizeF() > 0) other.setPointSizeF(font.pointSizeF());
    return other;
}

// A pixel-sized font counts as the standard size.
double pointSize(const QFont& font)
{
    // biggerFont and smallerFont start from this value, so a pixel-sized font becomes 15 or 13
    // points after one step.
    return font.pointSizeF() > 0 ? font.pointSizeF() : 14;
}

// Compiles the pattern with ICU only to learn whether it is valid. It returns an empty string on
// success, and otherwise a message giving the 1-based error offset and ICU's error name. The
// compiled pattern is freed on return by the unique_ptr.
QString regexErrorDescription(const QString& pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    // This read-only aliasing constructor points ICU at the QString's own UTF-16 buffer with an
    // explicit length, so nothing is copied. That is sound because `pattern` outlives every use
    // inside this function.
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(pattern.utf16()),
                                    static_cast<int32_t>(pattern.size()));
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, 0, parseError, status));
    if (U_SUCCESS(status)) return {};
    // ICU's parse offset counts from 0, and the +1 makes it count from 1 the way users count
    // characters, so offset 0 is reported as the first character.
    return QStringLiteral("パターン “%1” は正規表現として無効です（%2文字目: %3）。")
        .arg(pattern)
        .arg(parseError.offset + 1)
        .arg(QString::fromLatin1(u_errorName(status)));
}

}  // namespace

// The editor may be null. The syntax model and highlighter still exist then, but every command and
// option change returns early without an editor.
TextCommands::TextCommands(EditorTextView* editor, KoriDocument& document)
    : editor_(editor), document_(&document), syntax_(&SyntaxModel::of(document))
{
    // beep is a replaceable member. finishCommand calls it only when it is set, while the dialog
    // and colour paths call it directly.
    beep = [] { QApplication::beep(); };
    syntaxHighlighter_ = std::make_unique<SyntaxHighlighter>(editor, *syntax_);
    if (editor) {
        adoptLanguage(*editor, syntax_->language());
        // Script and self-test entry runs with mayPrepare false, so the runner works synchronously
        // and the text is final on return. The callback answers true only for Outcome::changed:
        // refused, unavailable and stale all read as false.
        editor->setCommandEntry([this](const QString& action, const QVariant& argument) {
            // Its callers (scripts, self-tests) read the text as soon as it returns.
            return runCommand(action, argument, false) == TextCommandRunner::Outcome::changed;
        });
    }
    // The context is the editor: these go with it, and with this object (below).
    syntaxConnections_.push_back(QObject::connect(syntax_, &SyntaxModel::languageChanged, editor, [this] {
        // On every language change the editor's completion words and indentation openers are taken
        // again from the new language.
        if (editor_ && syntax_) adoptLanguage(*editor_, syntax_->language());
    }));
    syntaxConnections_.push_back(QObject::connect(syntax_, &SyntaxModel::outlineChanged, editor, [this] {
        // Only a menu handed to publishOutlineMenu is refreshed. Republishing just re-arms its
        // lazy fill, so the entries are rebuilt only when the menu is next opened.
        if (publishedOutlineMenu) publishOutlineMenu(*publishedOutlineMenu);
    }));

    // A view that comes later paints the document's tokens as they are; only a text never parsed
    // asks for a parse.
    syntax_->scheduleIfNeeded();
    // Registration comes after the syntax model and highlighter are set, so every handler that
    // captures `this` finds them in place.
    syntaxHighlighter_->applyVisibleTokens();
    registerActions();
}

TextCommands::~TextCommands()
{
    // The token is cancelled before endPreparing because endPreparing only closes the sheet and
    // drops the record. Cancelling is what tells the running preparation it has been abandoned.
    if (preparing_) preparing_->token->cancel();
    endPreparing();
    // The editor's command entry captures `this`, so it is cleared before this object goes away.
    if (editor_) editor_->setCommandEntry({});
    for (const QMetaObject::Connection& connection : syntaxConnections_) QObject::disconnect(connection);
    colorPanelObserver_.reset();
    // Only the instance the shared slot points to clears the panel's target and action. Destroying
    // some other editor's commands leaves a live colour session alone.
    if (colorOwnerSlot().get() == this) {
        ColorPanel& panel = ColorPanel::shared();
        panel.setTarget(nullptr);
        panel.setAction(QString());
        colorOwnerSlot() = ResponderRef();
    }
    // The highlighter is invalidated only when destruction runs on the main thread.
    if (MainQueue::isMainThread()) syntaxHighlighter_->invalidate();
}

void TextCommands::adoptLanguage(EditorTextView& editor, const SyntaxLanguage& language)
{
    // Completion words are the language's keywords followed by its own completion words, joined as
    // they are, with duplicates kept.
    editor.completionWords = language.keywords + language.completionWords;
    editor.indentationOpeners = language.indentationOpeners();
}

EditorTextView* TextCommands::editor() const
{
    return editor_;
}

KoriDocument* TextCommands::document() const
{
    return document_;
}

SnippetEditorWindow* TextCommands::snippetEditor() const
{
    return snippetEditor_;
}

// The cast relies on the slot holding only a TextCommands or nothing, which holds for every
// assignment in this file.
TextCommands* TextCommands::activeColorOwner()
{
    return static_cast<TextCommands*>(colorOwnerSlot().get());
}

AlertPresenter* TextCommands::alerts() const
{
    // Uses the document's presenter, or the shared one without a document. The result can still be
    // null, so every dialog command checks it.
    return document_ ? document_->alertPresenter() : AlertPresenter::shared();
}

bool TextCommands::isEditable() const
{
    // Reads as false when there is no editor, which turns off the validators that rely on it.
    return editor_ && editor_->isEditable();
}

const QStringList& TextCommands::actionNames()
{
    // A fixed list of action names, each ending in a colon, built once on the first call and
    // returned by reference for the life of the program.
    static const QStringList names{
        QStringLiteral("selectEnclosingSymbols:"), QStringLiteral("selectColumnUp:"),
        QStringLiteral("selectColumnDown:"), QStringLiteral("splitSelectionByLines:"), QStringLiteral("shiftRight:"),
        QStringLiteral("shiftLeft:"), QStringLiteral("convertIndentationToSpaces:"),
        QStringLiteral("convertIndentationToTabs:"), QStringLiteral("toggleComment:"), QStringLiteral("inlineComment:"),
        QStringLiteral("blockComment:"), QStringLiteral("uncomment:"), QStringLiteral("surroundSelection:"),
        QStringLiteral("customSurround:"), QStringLiteral("insertSnippet:"), QStringLiteral("showSnippetEditor:"),
        QStringLiteral("complete:"), QStringLiteral("showUnicodeInputPanel:"), QStringLiteral("duplicateLine:"),
        QStringLiteral("deleteLine:"), QStringLiteral("sortLinesAscending:"), QStringLiteral("sortLinesDescending:"),
        QStringLiteral("reverseLines:"), QStringLiteral("deleteDuplicateLines:"), QStringLiteral("joinLines:"),
        QStringLiteral("shuffleLines:"), QStringLiteral("patternSort:"), QStringLiteral("moveLineUp:"),
        QStringLiteral("moveLineDown:"), QStringLiteral("trimTrailingWhitespace:"), QStringLiteral("uppercase:"),
        QStringLiteral("lowercase:"), QStringLiteral("capitalize:"), QStringLiteral("fullWidth:"),
        QStringLiteral("halfWidth:"), QStringLiteral("fullWidthRoman:"), QStringLiteral("halfWidthRoman:"),
        QStringLiteral("urlEncode:"), QStringLiteral("urlDecode:"), QStringLiteral("inspectCharacter:"),
        QStringLiteral("editColorCode:"), QStringLiteral("colorPanelChanged:"), QStringLiteral("changeSyntax:"),
        QStringLiteral("resetSyntax:"), QStringLiteral("changeTabWidth:"), QStringLiteral("customizeTabWidth:"),
        QStringLiteral("toggleUseSpaces:"), QStringLiteral("toggleAutomaticIndentation:"),
        QStringLiteral("toggleInvisibleCharacters:"), QStringLiteral("toggleIndentGuides:"),
        QStringLiteral("togglePageGuide:"), QStringLiteral("makeFontStandard:"), QStringLiteral("makeFontMonospaced:"),
        QStringLiteral("biggerFont:"), QStringLiteral("smallerFont:"), QStringLiteral("resetFont:"),
        QStringLiteral("toggleAntialias:"), QStringLiteral("toggleLigatures:"), QStringLiteral("makeHorizontal:"),
        QStringLiteral("makeVertical:"), QStringLiteral("makeLeftToRight:"), QStringLiteral("makeRightToLeft:"),
        QStringLiteral("toggleEditable:"), QStringLiteral("goToOutline:"), QStringLiteral("goToLine:")};
    return names;
}

void TextCommands::registerActions()
{
    // `on` turns a Latin-1 name into the action key. Its validator defaults to empty.
    auto on = [this](const char* name, std::function<void(MenuItem*)> handler, Validator validator = {}) {
        registerAction(QString::fromLatin1(name), std::move(handler), std::move(validator));
    };
    // `option` turns a change to EditorOptions into a handler that goes through changeOptions, so
    // every toggle below applies and repaints the same way.
    auto option = [this, &on](const char* name, std::function<void(EditorOptions&)> change) {
        on(name, [this, change](MenuItem*) { changeOptions(change); });
    };

    // The commands that change text, as the runner knows them; some take what the item carries.
    for (const QString& action : TextCommandRunner::actionNames())
        registerAction(action, [this, action](MenuItem*) { runCommand(action); });
    // Only an item whose represented object is a QStringList (an opening and a closing string)
    // runs the surround. Any other sender, or none, does nothing.
    on("surroundSelection:", [this](MenuItem* sender) {
        if (sender && sender->representedObject().typeId() == QMetaType::QStringList)
            runCommand(QStringLiteral("surroundSelection:"), sender->representedObject());
    });
    // These two need a menu tag or a typed pattern before they can run, so they go through their
    // own methods instead of straight to runCommand.
    on("insertSnippet:", [this](MenuItem* sender) { insertSnippet(sender); });
    on("patternSort:", [this](MenuItem*) { patternSort(); });

    // Selection commands.
    on("selectEnclosingSymbols:", [this](MenuItem*) { if (editor_) editor_->selectEnclosingSymbols(); });
    // -1 adds a column selection on the line above, and +1 on the line below.
    on("selectColumnUp:", [this](MenuItem*) { if (editor_) editor_->extendColumnSelection(-1); });
    on("selectColumnDown:", [this](MenuItem*) { if (editor_) editor_->extendColumnSelection(+1); });
    on("splitSelectionByLines:", [this](MenuItem*) { if (editor_) editor_->splitSelectionByLines(); });

    // Comments: enabled while the language has a marker of the kind the item needs.
    const Validator anyComment = [this](MenuItem&) {
        // Comment items are enabled when there is an editable editor and the language defines at
        // least one marker, line or block.
        const SyntaxLanguage& language = syntax_->language();
        return editor_ && isEditable() && (language.lineComment || language.blockComment);
    };
    // The three names share one validator. Each name is a string literal with static storage, so
    // capturing the pointer is enough.
    for (const char* name : {"toggleComment:", "inlineComment:", "uncomment:"})
        on(name, [this, name](MenuItem*) { runCommand(QString::fromLatin1(name)); }, anyComment);
    // A block comment needs a block marker in particular, so a language that has only line
    // comments greys out this item.
    on("blockComment:", [this](MenuItem*) { runCommand(QStringLiteral("blockComment:")); }, [this](MenuItem&) {
        return editor_ && isEditable() && syntax_->language().blockComment.has_value();
    });

    on("customSurround:", [this](MenuItem*) { customSurround(); });
    on("showSnippetEditor:", [this](MenuItem*) { showSnippetEditor(); });
    on("complete:", [this](MenuItem*) { if (editor_) editor_->complete(); });
    on("showUnicodeInputPanel:", [this](MenuItem*) { showUnicodeInputPanel(); });

    on("inspectCharacter:", [this](MenuItem*) { inspectCharacter(); });
    // This validator looks for a colour code around the selection each time the item is validated.
    on("editColorCode:", [this](MenuItem*) { editColorCode(); },
       [this](MenuItem&) { return isEditable() && colorCodeAtSelection().has_value(); });
    on("colorPanelChanged:", [this](MenuItem*) { colorPanelChanged(); });

    // Format menu.
    on("changeSyntax:", [this](MenuItem* sender) {
        // A language id carried by the item switches the language. A sender without one, or no
        // sender at all, only asks for a new parse of the current language.
        if (sender && sender->representedObject().typeId() == QMetaType::QString)
            syntax_->setLanguage(sender->representedObject().toString());
        else
            syntax_->schedule();
    });
    on("resetSyntax:", [this](MenuItem*) { syntax_->schedule(); });
    on("changeTabWidth:", [this](MenuItem* sender) {
        // The item's tag is used as the width as it is; syntaxMenu tags its width items 2, 4 and
        // 8.
        if (sender) changeOptions([tag = sender->tag()](EditorOptions& o) { o.tabWidth = tag; });
    });
    on("customizeTabWidth:", [this](MenuItem*) { customizeTabWidth(); });
    option("toggleUseSpaces:", [](EditorOptions& o) { o.usesSpacesForIndentation = !o.usesSpacesForIndentation; });
    option("toggleAutomaticIndentation:", [](EditorOptions& o) { o.automaticallyIndents = !o.automaticallyIndents; });
    option("toggleInvisibleCharacters:",
           [](EditorOptions& o) { o.showsInvisibleCharacters = !o.showsInvisibleCharacters; });
    option("toggleIndentGuides:", [](EditorOptions& o) { o.showsIndentGuides = !o.showsIndentGuides; });
    on("togglePageGuide:", [this](MenuItem*) { togglePageGuide(); });
    // fontOfKind keeps the user's face when it is already of the asked-for kind, so choosing
    // "standard" twice changes nothing.
    option("makeFontStandard:", [](EditorOptions& o) { o.font = fontOfKind(o.font, false); });
    option("makeFontMonospaced:", [](EditorOptions& o) { o.font = fontOfKind(o.font, true); });
    // One point up, capped at maximumFontSize. For example, 14 becomes 15, and a pixel-sized font
    // is read as 14 and also becomes 15.
    option("biggerFont:", [](EditorOptions& o) { o.font.setPointSizeF(std::min(pointSize(o.font) + 1, maximumFontSize)); });
    // One point down, with minimumFontSize as the floor: 14 becomes 13.
    option("smallerFont:", [](EditorOptions& o) { o.font.setPointSizeF(std::max(pointSize(o.font) - 1, minimumFontSize)); });
    option("resetFont:", [](EditorOptions& o) {
        // Reset makes the font monospaced, then sets 14 points. For example, a proportional
        // 20-point face becomes the system fixed font at 14.
        o.font = fontOfKind(o.font, true);
        o.font.setPointSizeF(14);
    });
    option("toggleAntialias:", [](EditorOptions& o) { o.usesFontAntialiasing = !o.usesFontAntialiasing; });
    option("toggleLigatures:", [](EditorOptions& o) { o.usesLigatures = !o.usesLigatures; });
    // Writing direction and line direction are two separate options, each set outright rather than
    // toggled.
    option("makeHorizontal:", [](EditorOptions& o) { o.vertical = false; });
    option("makeVertical:", [](EditorOptions& o) { o.vertical = true; });
    option("makeLeftToRight:", [](EditorOptions& o) { o.rightToLeft = false; });
    option("makeRightToLeft:", [](EditorOptions& o) { o.rightToLeft = true; });
    option("toggleEditable:", [](EditorOptions& o) { o.editable = !o.editable; });

    on("goToOutline:", [this](MenuItem* sender) {
        // The tag is the entry's index in the outline, as populateOutlineMenu assigns it.
        if (sender) syntaxHighlighter_->goToOutlineEntry(sender->tag());
    });
    on("goToLine:", [this](MenuItem*) { goToLine(); });
}

// MARK: preferences

EditorOptions TextCommands::options() const
{
    // Without an editor the defaults of EditorOptions are reported, so menus built then show the
    // default checkmarks.
    return editor_ ? editor_->options() : EditorOptions{};
}

void TextCommands::changeOptions(const std::function<void(EditorOptions&)>& change)
{
    EditorTextView* editor = editor_;
    if (!editor) return;
    // Options are copied, changed and applied as a whole. The visible tokens are then laid on
    // again after every change.
    EditorOptions options = editor->options();
    change(options);
    editor->apply(options);
    syntaxHighlighter_->applyVisibleTokens();
}

void TextCommands::customizeTabWidth()
{
    AlertPresenter* presenter = alerts();
    if (!presenter) return;
    Alert alert{QStringLiteral("タブ幅"), QStringLiteral("1〜16の値を入力してください。"),
                {QStringLiteral("変更"), QStringLiteral("キャンセル")}, Alert::Style::informational};
    QList<AlertField> fields;
    // The field starts with the current tab width.
    fields.append({QString::number(options().tabWidth), QString(), QString(), 120});
    QStringList texts;
    // runModal answers 0 for the first button; any other answer, or no field text, is a cancel.
    if (presenter->runModal(alert, fields, texts) != 0 || texts.isEmpty()) return;
    const qint64 value = integerValue(texts.first());
    // Values outside 1 to 16, including the 0 that non-numeric text reads as, are dropped without
    // a message.
    if (value < 1 || value > 16) return;
    changeOptions([value](EditorOptions& o) { o.tabWidth = static_cast<int>(value); });
}

void TextCommands::togglePageGuide()
{
    // A guide already shown is turned off at once, with no dialog; only turning it on asks for the
    // column.
    if (options().pageGuideColumn) {
        changeOptions([](EditorOptions& o) { o.pageGuideColumn.reset(); });
        return;
    }
    AlertPresenter* presenter = alerts();
    if (!presenter) return;
    Alert alert{QStringLiteral("ページガイド"), QStringLiteral("ガイドを表示する桁を入力してください。"),
                {QStringLiteral("表示"), QStringLiteral("キャンセル")}, Alert::Style::informational};
    QList<AlertField> fields;
    fields.append({QStringLiteral("80"), QString(), QString(), 120});
    QStringList texts;
    if (presenter->runModal(alert, fields, texts) != 0 || texts.isEmpty()) return;
    const qint64 value = integerValue(texts.first());
    // Columns from 1 to 500 are accepted. The field starts at "80", and anything else is dropped
    // without a message.
    if (value < 1 || value > 500) return;
    changeOptions([value](EditorOptions& o) { o.pageGuideColumn = static_cast<int>(value); });
}

void TextCommands::magnifyFont(double factor)
{
    // Zero, negative, infinite and NaN factors are ignored before any multiplication.
    if (!std::isfinite(factor) || factor <= 0 || !editor_) return;
    const qreal current = editor_->font().pointSizeF();
    if (current <= 0) return;  // a pixel-sized font has no point size to scale
    // The new size is the product, clamped to the font bounds: for example, 12 points × 1.5 gives
    // 18. std::clamp needs minimumFontSize not to exceed maximumFontSize.
    changeOptions([size = std::clamp(factor * current, minimumFontSize, maximumFontSize)](EditorOptions& o) {
        o.font.setPointSizeF(size);
    });
}

// MARK: the road of a command

TextCommandRunner::Outcome TextCommands::runCommand(const QString& action, const QVariant& argument, bool mayPrepare)
{
    EditorTextView* editor = editor_;
    // Without an editor or document no runner is made and finishCommand is not called, so a
    // refusal makes no beep.
    if (!editor || !document_) return TextCommandRunner::Outcome::refused;
    // A command given while another is still being prepared is the one the user wants now.
    if (preparing_) preparing_->token->cancel();
    // After a cancel, endPreparing closes the old sheet before the new command starts, so at most
    // one Preparing record exists.
    endPreparing();
    // The runner is shared because the completion callback captures it and may run after this call
    // has returned.
    auto runner = std::make_shared<TextCommandRunner>(*document_, editor->normalizedSelectedRanges(), editor->editInitiator());
    const EditorOptions current = editor->options();
    // Indentation is read from the current options at the start of each command.
    runner->setIndentation({current.tabWidth, current.usesSpacesForIndentation});
    auto preparing = std::make_shared<Preparing>();
    // Each command gets a fresh token, so cancelling an older one never touches the new run.
    preparing->token = CancellationToken::make();
    // Without mayPrepare the runner runs synchronously. With it, the runner may answer preparing
    // and report the final outcome later through the callback.
    const TextCommandRunner::Outcome outcome =
        !mayPrepare ? runner->run(action, argument)
                    : runner->runPrepared(action, argument, preparing->token, [this, runner, preparing](TextCommandRunner::Outcome outcome) {
                          // The callback clears preparing_ only when it still holds this command's
                          // record, so a late callback from a superseded command cannot close a
                          // newer command's sheet. finishCommand still runs for its outcome.
                          if (preparing_ == preparing) endPreparing();
                          finishCommand(*runner, outcome);
                      });
    // Any outcome except preparing is final now, so it is finished and returned at once, and no
    // sheet is made.
    if (outcome != TextCommandRunner::Outcome::preparing) {
        finishCommand(*runner, outcome);
        return outcome;
    }
    // The runner commits as this editor: a closed editor takes its command with it.
    preparing->editorGone = QObject::connect(editor, &QObject::destroyed, [token = preparing->token] { token->cancel(); });
    // The sheet belongs to the editor's window, and its title is the command's undo name with a
    // trailing suffix.
    preparing->sheet = new ProgressSheet(editor->window(), TextCommandRunner::undoName(action) + QStringLiteral("中…"));
    // The cancel button cancels the token and ends preparing only while this record is still
    // current.
    preparing->sheet->onCancel = [this, preparing] {
        preparing->token->cancel();
        if (preparing_ == preparing) endPreparing();
    };
    // A moment's work shows nothing.
    preparing->sheet->showAfter(200);
    // The record is stored only after its sheet and connections are set up. This is the only place
    // a Preparing record is kept.
    preparing_ = preparing;
    return outcome;
}

void TextCommands::finishCommand(const TextCommandRunner& runner, TextCommandRunner::Outcome outcome)
{
    // Only unavailable and stale count as failures worth a beep. refused and an unchanged result
    // stay silent.
    const bool failed = outcome == TextCommandRunner::Outcome::unavailable || outcome == TextCommandRunner::Outcome::stale;
    if (failed && beep) beep();
    if (outcome == TextCommandRunner::Outcome::changed && editor_) {
        editor_->setEditingSelections(runner.selections(), false);
        // Scrolls to the last of the runner's selections, so after a change the runner is relied
        // on to report at least one selection.
        editor_->scrollRangeToVisible(runner.selections().back());
    }
}

void TextCommands::endPreparing()
{
    // Calling this with nothing pending does nothing, which lets runCommand and the destructor
    // call it unconditionally.
    if (!preparing_) return;
    QObject::disconnect(preparing_->editorGone);
    if (preparing_->sheet) preparing_->sheet->finish();
    preparing_.reset();
}

ProgressSheet* TextCommands::preparingSheet() const
{
    // The sheet of the command being prepared, or null when none is pending.
    return preparing_ ? preparing_->sheet.data() : nullptr;
}

bool TextCommands::commit(const CommandEdit& edit, const QString& actionName)
{
    EditorTextView* editor = editor_;
    if (!editor) return false;
    // Replaces each range of the edit with its string under one undo name, and reports the
    // editor's answer. It reports false when there is no editor.
    return editor->replace(edit.ranges, edit.strings, actionName, true);
}

// MARK: line commands

void TextCommands::patternSort()
{
    AlertPresenter* presenter = alerts();
    if (!editor_ || !presenter) return;
    Alert alert{QStringLiteral("パターンで並べ替え"),
                QStringLiteral("正規表現を入力してください。第1キャプチャがある場合は、その文字列を比較します。"),
                {QStringLiteral("並べ替え"), QStringLiteral("キャンセル")}, Alert::Style::informational};
    QList<AlertField> fields;
    fields.append({QString(), QString(), QString(), 360});
    QStringList texts;
    if (presenter->runModal(alert, fields, texts) != 0 || texts.isEmpty()) return;
    const QString pattern = texts.first();
    // The pattern is checked with ICU before anything runs, so a bad pattern gets an alert with
    // its position instead of reaching the runner.
    const QString error = regexErrorDescription(pattern);
    if (!error.isEmpty()) {
        presenter->runModal(Alert{QStringLiteral("正規表現が正しくありません。"), error, {}, Alert::Style::warning});
        return;
    }
    runCommand(QStringLiteral("patternSort:"), pattern);
}

// MARK: surround and characters

void TextCommands::customSurround()
{
    AlertPresenter* presenter = alerts();
    if (!editor_ || !presenter) return;
    Alert alert{QStringLiteral("選択範囲を囲む文字"), QStringLiteral("開始文字と終了文字を入力してください。"),
                {QStringLiteral("囲む"), QStringLiteral("キャンセル")}, Alert::Style::informational};
    QList<AlertField> fields;
    fields.append({QString(), QStringLiteral("開始文字"), QString(), 320});
    fields.append({QString(), QStringLiteral("終了文字"), QString(), 320});
    QStringList texts;
    if (presenter->runModal(alert, fields, texts) != 0 || texts.size() < 2) return;
    // The command is dropped only when both strings are empty. One empty side is allowed, for
    // example an opening "<" with no closing string.
    if (texts[0].isEmpty() && texts[1].isEmpty()) return;
    runCommand(QStringLiteral("surroundSelection:"), QStringList{texts[0], texts[1]});
}

void TextCommands::showUnicodeInputPanel()
{
    AlertPresenter* presenter = alerts();
    if (!editor_ || !presenter) return;
    Alert alert{QStringLiteral("Unicode文字を挿入"),
                QStringLiteral("コードポイントを16進数で入力してください（例: U+1F338）。"),
                {QStringLiteral("挿入"), QStringLiteral("キャンセル")}, Alert::Style::informational};
    QList<AlertField> fields;
    // The field starts with the "U+" prefix that the hint's example uses.
    fields.append({QStringLiteral("U+"), QString(), QStringLiteral("Unicodeコードポイント"), 260});
    QStringList texts;
    if (presenter->runModal(alert, fields, texts) != 0 || texts.isEmpty()) return;
    // EditingTransforms::scalar decides whether the text names a usable code point. When it does
    // not, a warning is shown and nothing is inserted.
    const std::optional<QString> scalar = EditingTransforms::scalar(texts.first());
    if (!scalar) {
        presenter->runModal(Alert{QStringLiteral("入力したコードポイントは使えません。"), QString(), {}, Alert::Style::warning});
        return;
    }
    // editor_ is checked again after the modal dialog returns, and the text replaces the current
    // selection.
    if (editor_) editor_->insertText(*scalar, editor_->selectedRange());
}

void TextCommands::inspectCharacter()
{
    EditorTextView* editor = editor_;
    if (!editor) return;
    const TextRange selection = editor->selectedRange();
    QString subject;
    // A non-empty selection is described as it is. An empty caret inside the text takes the whole
    // composed character at the caret, for example a base letter with its combining mark, or a
    // surrogate pair.
    if (!selection.isEmpty()) {
        subject = editor->textStorage()->substring(selection);
    } else if (selection.location < editor->textLength()) {
        const TextReader reader(*editor->textStorage());
        subject = editor->textStorage()->substring(reader.composedCharacterRange(selection.location));
    }
    // A caret at the very end of the text leaves the subject empty, and that empty string is still
    // passed to characterDescription.
    if (AlertPresenter* presenter = alerts())
        presenter->runModal(Alert{QStringLiteral("文字の情報"), EditingTransforms::characterDescription(subject),
                                  {QStringLiteral("閉じる")}, Alert::Style::informational});
}

void TextCommands::goToLine()
{
    AlertPresenter* presenter = alerts();
    if (!editor_ || !presenter) return;
    Alert alert{QStringLiteral("指定行へ移動"), QStringLiteral("行番号を入力してください。"),
                {QStringLiteral("移動"), QStringLiteral("キャンセル")}, Alert::Style::informational};
    QList<AlertField> fields;
    fields.append({QStringLiteral("1"), QString(), QStringLiteral("行番号"), 140});
    QStringList texts;
    if (presenter->runModal(alert, fields, texts) != 0 || texts.isEmpty()) return;
    // The editor is read again after the modal dialog, as showUnicodeInputPanel does.
    EditorTextView* editor = editor_;
    if (!editor) return;
    const SelectionEdits::LineTarget target =
        SelectionEdits::lineTarget(TextReader(*editor->textStorage()), integerValue(texts.first()));
    editor->setSelectedRange(TextRange(target.offset, 0));
    editor->scrollRangeToVisible(TextRange(target.offset, 0));
    // Focus goes back to the editor so typing continues at the new caret.
    editor->setFocus(Qt::OtherFocusReason);
    if (target.beep) beep();
}

// MARK: colour codes

std::optional<SyntaxColorMatch> TextCommands::colorCodeAtSelection() const
{
    EditorTextView* editor = editor_;
    if (!editor || !editor->textStorage()) return std::nullopt;
    // Finds a colour code at or around the selection in the editor's text. There is no match when
    // the editor has no text storage.
    return SyntaxColorCode::find(*editor->textStorage(), editor->selectedRange());
}

void TextCommands::editColorCode()
{
    EditorTextView* editor = editor_;
    if (!editor || !document_) return;
    // A read-only editor beeps instead of opening the panel, even though the menu validator
    // already requires editability.
    if (!editor->isEditable()) {
        beep();
        return;
    }
    const std::optional<SyntaxColorMatch> match = colorCodeAtSelection();
    if (!match) {
        if (AlertPresenter* presenter = alerts())
            presenter->runModal(Alert{QStringLiteral("カラーコードが見つかりません。"),
                                      QStringLiteral("HEX、RGB、HSL形式のカラーコードを選択するか、コード内へカーソルを置いてください。"),
                                      {QStringLiteral("閉じる")}, Alert::Style::informational});
        return;
    }
    // The session remembers the range, its exact text, its format and the document revision, so
    // colorPanelChanged can tell whether the text moved before it writes.
    colorEditSession_ = ColorEditSession{match->range, editor->textStorage()->substring(match->range), match->format,
                                         document_->revision()};
    TextCommands* previous = activeColorOwner();
    // An earlier owner ends its session first, which clears its state and the panel's target,
    // before this instance takes the slot.
    if (previous && previous != this) previous->finishColorEditing();
    colorOwnerSlot() = this;

    ColorPanel& panel = ColorPanel::shared();
    // Target and action are cleared before setColor, so any action the initial colour might send
    // has no receiver. They are set again just after.
    panel.setTarget(nullptr);
    panel.setAction(QString());
    panel.setShowsAlpha(true);
    panel.setContinuous(false);
    // The code's colour components are handed over as red, green, blue and alpha fractions.
    // colorPanelChanged reads them back with redF and its siblings.
    panel.setColor(QColor::fromRgbF(static_cast<float>(match->color.red), static_cast<float>(match->color.green),
                                    static_cast<float>(match->color.blue), static_cast<float>(match->color.alpha)));
    panel.setTarget(this);
    panel.setAction(QStringLiteral("colorPanelChanged:"));
    // The close observer is registered once per instance. It calls finishColorEditing on the
    // instance it was made for, if that instance is still there.
    if (!observingColorPanel_) {
        ResponderRef self(this);
        const NotificationCenter::Token token = NotificationCenter::defaultCenter().addObserver(
            ColorPanel::willCloseNotification, &panel, [self](const Notification&) {
                if (auto* commands = static_cast<TextCommands*>(self.get())) commands->finishColorEditing();
            });
        colorPanelObserver_ = NotificationCenter::Registration(NotificationCenter::defaultCenter(), token);
        observingColorPanel_ = true;
    }
    panel.makeKeyAndOrderFront();
}

void TextCommands::colorPanelChanged()
{
    EditorTextView* editor = editor_;
    if (!editor || !document_ || !colorEditSession_) return;
    const ColorEditSession session = *colorEditSession_;
    const TextStorage& storage = *editor->textStorage();
    // The edit goes ahead only if the revision is unchanged, the range was found, it still fits in
    // the text and it still holds the remembered text. For example, typing anywhere after opening
    // the panel changes the revision.
    const bool valid = document_->revision() == session.expectedRevision && !session.range.isNotFound()
        && session.range.end() <= storage.length() && storage.substring(session.range) == session.expectedText;
    if (!valid) {
        // A stale session is ended and the panel closed before the alert, so no later panel change
        // reaches the old position.
        finishColorEditing();
        ColorPanel::shared().orderOut();
        if (AlertPresenter* presenter = alerts())
            presenter->runModal(Alert{QStringLiteral("カラーコードの変更を中止しました。"),
                                      QStringLiteral("カラーパネルを開いた後に本文が変わったため、古い位置へは上書きしていません。"),
                                      {QStringLiteral("閉じる")}, Alert::Style::warning});
        return;
    }
    const QColor picked = ColorPanel::shared().color();
    // An invalid colour from the panel beeps and keeps the session open.
    if (!picked.isValid()) {
        beep();
        return;
    }
    const QColor rgb = picked.toRgb();
    const SyntaxRGBA color{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
    // The new code is written in the session's original format, so a colour found as HSL stays
    // HSL.
    const QString code = SyntaxColorCode::render(color, session.format);
    // When the rendered code equals the current text, no edit and no undo step are made.
    if (code == session.expectedText) return;
    CommandEdit edit;
    edit.add(session.range, code);
    if (!commit(edit, QStringLiteral("カラーコードを変更"))) return;
    // The written range keeps its location and takes the new length. For example, a code at offset
    // 10 that grows from 4 to 9 characters becomes the range (10, 9).
    const TextRange written(session.range.location, code.size());
    // The revision is read after the commit, so the next panel change is checked against the text
    // as this edit left it.
    colorEditSession_ = ColorEditSession{written, code, session.format, document_->revision()};
    editor->setSelectedRange(written);
    editor->scrollRangeToVisible(written);
}

void TextCommands::finishColorEditing()
{
    // The session is always cleared, but the panel is released only by its current owner.
    colorEditSession_.reset();
    if (activeColorOwner() == this) {
        ColorPanel& panel = ColorPanel::shared();
        panel.setTarget(nullptr);
        panel.setAction(QString());
        colorOwnerSlot() = ResponderRef();
    }
}

// MARK: snippets

void TextCommands::insertSnippet(MenuItem* sender)
{
    const std::vector<SyntaxSnippet> snippets = SnippetStore::snippets(syntax_->language());
    // The tag indexes the language's snippet list, fetched again here. A missing sender, a
    // negative tag or a tag past the end does nothing.
    if (!sender || sender->tag() < 0 || static_cast<size_t>(sender->tag()) >= snippets.size()) return;
    runCommand(QStringLiteral("insertSnippet:"), snippets[static_cast<size_t>(sender->tag())].body);
}

void TextCommands::showSnippetEditor()
{
    ResponderRef self(this);
    // Each call opens a new window. The close callback clears snippetEditor_ only when it still
    // points at the closing window, so closing an older one leaves the newer one recorded.
    auto* window = new SnippetEditorWindow(syntax_->language(), [self](SnippetEditorWindow* closed) {
        auto* commands = static_cast<TextCommands*>(self.get());
        if (commands && commands->snippetEditor_ == closed) commands->snippetEditor_ = nullptr;
    });
    snippetEditor_ = window;
    window->show();
    window->raise();
    window->activateWindow();
}

// MARK: menus

namespace {

MenuItem* addCommand(MenuModel& menu, Responder* target, const QString& title, const QString& action,
                     const QString& key = {}, KeyModifiers modifiers = {})
{
    MenuItem* item = menu.addItem(title, action, key);
    // Modifiers apply only along with a key. An item without a key gets an empty mask.
    item->setKeyEquivalentModifierMask(key.isEmpty() ? KeyModifiers() : modifiers);
    item->setTarget(target);
    return item;
}

MenuItem* addSubmenu(MenuModel& menu, const std::shared_ptr<MenuModel>& submenu)
{
    // The parent item takes its title from the submenu and has no action of its own.
    MenuItem* item = menu.addItem(submenu->title(), QString());
    item->setKeyEquivalentModifierMask({});
    item->setSubmenu(submenu);
    return item;
}

MenuItem::State state(bool on)
{
    return on ? MenuItem::State::on : MenuItem::State::off;
}

}  // namespace

std::shared_ptr<MenuModel> TextCommands::menu()
{
    const KeyModifiers command = KeyModifier::Command;
    auto menu = std::make_shared<MenuModel>(QStringLiteral("テキスト"));

    auto snippets = std::make_shared<MenuModel>(QStringLiteral("スニペットを挿入"));
    const std::vector<SyntaxSnippet> list = SnippetStore::snippets(syntax_->language());
    for (size_t i = 0; i < list.size(); ++i)
        addCommand(*snippets, this, list[i].name, QStringLiteral("insertSnippet:"))->setTag(static_cast<int>(i));
    // An empty list shows one disabled placeholder, so the submenu is never empty above the editor
    // item.
    if (list.empty()) {
        MenuItem* none = snippets->addItem(QStringLiteral("スニペットはありません"), QString());
        none->setKeyEquivalentModifierMask({});
        none->setEnabled(false);
    }
    snippets->addSeparator();
    addCommand(*snippets, this, QStringLiteral("スニペットを編集…"), QStringLiteral("showSnippetEditor:"))->setAccessKey(u'E');
    addSubmenu(*menu, snippets);
    addCommand(*menu, this, QStringLiteral("Unicodeコードポイントで挿入…"), QStringLiteral("showUnicodeInputPanel:"));
    // Input methods take Ctrl+Space to switch themselves on; Alt+/ is never theirs.
    MenuItem* complete = addCommand(*menu, this, QStringLiteral("入力を補完"), QStringLiteral("complete:"), QStringLiteral(" "), command);
    // The alternate key sits beside the main key, and both are shown in the menu.
    complete->setAlternateKeyEquivalent(QStringLiteral("/"), KeyModifier::Option);
    complete->setShowsAlternateKeys(true);
    menu->addSeparator();

    auto comments = std::make_shared<MenuModel>(QStringLiteral("コメント"));
    addCommand(*comments, this, QStringLiteral("コメントを切り替え"), QStringLiteral("toggleComment:"), QStringLiteral("/"), command);
    addCommand(*comments, this, QStringLiteral("行コメント"), QStringLiteral("inlineComment:"));
    addCommand(*comments, this, QStringLiteral("ブロックコメント"), QStringLiteral("blockComment:"));
    addCommand(*comments, this, QStringLiteral("コメントを解除"), QStringLiteral("uncomment:"));
    comments->setAccessKeys({{u"コメントを切り替え", u'T'}, {u"行コメント", u'L'}, {u"ブロックコメント", u'B'},
                             {u"コメントを解除", u'U'}});
    addSubmenu(*menu, comments);

    auto indentation = std::make_shared<MenuModel>(QStringLiteral("インデント"));
    addCommand(*indentation, this, QStringLiteral("右へ移動"), QStringLiteral("shiftRight:"), QStringLiteral("]"), command);
    addCommand(*indentation, this, QStringLiteral("左へ移動"), QStringLiteral("shiftLeft:"), QStringLiteral("["), command);
    indentation->addSeparator();
    addCommand(*indentation, this, QStringLiteral("インデントを空白へ変換"), QStringLiteral("convertIndentationToSpaces:"));
    addCommand(*indentation, this, QStringLiteral("インデントをタブへ変換"), QStringLiteral("convertIndentationToTabs:"));
    indentation->setAccessKeys({{u"右へ移動", u'R'}, {u"左へ移動", u'L'}, {u"インデントを空白へ変換", u'S'},
                                {u"インデントをタブへ変換", u'T'}});
    addSubmenu(*menu, indentation);

    auto surrounds = std::make_shared<MenuModel>(QStringLiteral("選択範囲を囲む"));
    // Each surround item carries its opening and closing strings as a QStringList, the type the
    // surroundSelection handler checks for.
    const std::pair<const char16_t*, QStringList> pairs[] = {
        {u"シングルクォート", {QStringLiteral("'"), QStringLiteral("'")}},
        {u"ダブルクォート", {QStringLiteral("\""), QStringLiteral("\"")}},
        {u"丸括弧", {QStringLiteral("("), QStringLiteral(")")}},
        {u"波括弧", {QStringLiteral("{"), QStringLiteral("}")}},
        {u"角括弧", {QStringLiteral("["), QStringLiteral("]")}}};
    for (const auto& [title, pair] : pairs)
        addCommand(*surrounds, this, QString::fromUtf16(title), QStringLiteral("surroundSelection:"))
            ->setRepresentedObject(pair);
    addCommand(*surrounds, this, QStringLiteral("指定した文字…"), QStringLiteral("customSurround:"));
    surrounds->setAccessKeys({{u"シングルクォート", u'S'}, {u"ダブルクォート", u'D'}, {u"丸括弧", u'P'}, {u"波括弧", u'B'},
                              {u"角括弧", u'K'}, {u"指定した文字…", u'C'}});
    addSubmenu(*menu, surrounds);
    addCommand(*menu, this, QStringLiteral("行末の空白を削除"), QStringLiteral("trimTrailingWhitespace:"));
    menu->addSeparator();

    auto lines = std::make_shared<MenuModel>(QStringLiteral("行"));
    // The line-move keys are given as single characters from this code's key table.
    addCommand(*lines, this, QStringLiteral("上へ移動"), QStringLiteral("moveLineUp:"), QString(QChar(0xF700)),
               KeyModifier::Command | KeyModifier::Shift);
    addCommand(*lines, this, QStringLiteral("下へ移動"), QStringLiteral("moveLineDown:"), QString(QChar(0xF701)),
               KeyModifier::Command | KeyModifier::Shift);
    addCommand(*lines, this, QStringLiteral("行を複製"), QStringLiteral("duplicateLine:"), QStringLiteral("d"),
               KeyModifier::Command | KeyModifier::Shift);
    addCommand(*lines, this, QStringLiteral("行を削除"), QStringLiteral("deleteLine:"));
    lines->addSeparator();
    addCommand(*lines, this, QStringLiteral("昇順で並べ替え"), QStringLiteral("sortLinesAscending:"));
    addCommand(*lines, this, QStringLiteral("降順で並べ替え"), QStringLiteral("sortLinesDescending:"));
    addCommand(*lines, this, QStringLiteral("パターンで並べ替え…"), QStringLiteral("patternSort:"));
    addCommand(*lines, this, QStringLiteral("逆順"), QStringLiteral("reverseLines:"));
    addCommand(*lines, this, QStringLiteral("シャッフル"), QStringLiteral("shuffleLines:"));
    addCommand(*lines, this, QStringLiteral("重複行を削除"), QStringLiteral("deleteDuplicateLines:"));
    addCommand(*lines, this, QStringLiteral("行を連結"), QStringLiteral("joinLines:"), QStringLiteral("j"),
               KeyModifier::Command | KeyModifier::Shift);
    lines->setAccessKeys({{u"上へ移動", u'U'}, {u"下へ移動", u'D'}, {u"行を複製", u'P'}, {u"行を削除", u'E'},
                          {u"昇順で並べ替え", u'A'}, {u"降順で並べ替え", u'S'}, {u"パターンで並べ替え…", u'T'},
                          {u"逆順", u'R'}, {u"シャッフル", u'H'}, {u"重複行を削除", u'M'}, {u"行を連結", u'J'}});
    addSubmenu(*menu, lines);

    auto conversions = std::make_shared<MenuModel>(QStringLiteral("変換"));
    addCommand(*conversions, this, QStringLiteral("大文字にする"), QStringLiteral("uppercase:"));
    addCommand(*conversions, this, QStringLiteral("小文字にする"), QStringLiteral("lowercase:"));
    addCommand(*conversions, this, QStringLiteral("単語の先頭を大文字にする"), QStringLiteral("capitalize:"));
    conversions->addSeparator();
    addCommand(*conversions, this, QStringLiteral("全角にする"), QStringLiteral("fullWidth:"));
    addCommand(*conversions, this, QStringLiteral("半角にする"), QStringLiteral("halfWidth:"));
    addCommand(*conversions, this, QStringLiteral("英数字を全角にする"), QStringLiteral("fullWidthRoman:"));
    addCommand(*conversions, this, QStringLiteral("英数字を半角にする"), QStringLiteral("halfWidthRoman:"));
    conversions->addSeparator();
    addCommand(*conversions, this, QStringLiteral("URLエンコード"), QStringLiteral("urlEncode:"));
    addCommand(*conversions, this, QStringLiteral("URLデコード"), QStringLiteral("urlDecode:"));
    conversions->setAccessKeys({{u"大文字にする", u'U'}, {u"小文字にする", u'L'}, {u"単語の先頭を大文字にする", u'C'},
                                {u"全角にする", u'F'}, {u"半角にする", u'H'}, {u"英数字を全角にする", u'W'},
                                {u"英数字を半角にする", u'N'}, {u"URLエンコード", u'E'}, {u"URLデコード", u'D'}});
    addSubmenu(*menu, conversions);
    menu->addSeparator();

    addCommand(*menu, this, QStringLiteral("文字を調べる…"), QStringLiteral("inspectCharacter:"));
    addCommand(*menu, this, QStringLiteral("カラーコードを編集…"), QStringLiteral("editColorCode:"), QStringLiteral("h"),
               KeyModifier::Command | KeyModifier::Option);
    // Access keys are given by title text, so renaming an item above means changing its entry in
    // these lists as well.
    menu->setAccessKeys({{u"スニペットを挿入", u'S'}, {u"Unicodeコードポイントで挿入…", u'U'}, {u"入力を補完", u'P'},
                         {u"コメント", u'C'}, {u"インデント", u'I'}, {u"選択範囲を囲む", u'R'},
                         {u"行末の空白を削除", u'T'}, {u"行", u'L'}, {u"変換", u'V'}, {u"文字を調べる…", u'H'},
                         {u"カラーコードを編集…", u'O'}});
    return menu;
}

std::shared_ptr<MenuModel> TextCommands::syntaxMenu()
{
    // Options are read once, so the checkmarks show the state at build time. A later change shows
    // when the menu is built again.
    const EditorOptions p = options();
    auto format = std::make_shared<MenuModel>(QStringLiteral("フォーマット"));

    auto languages = std::make_shared<MenuModel>(QStringLiteral("構文"));
    const QString current = syntax_->language().id;
    for (const SyntaxLanguage& language : CotSyntaxCatalog::shared().languages()) {
        MenuItem* item = addCommand(*languages, this, language.displayName, QStringLiteral("changeSyntax:"));
        // The represented id is what changeSyntax sets as the language, and only the current
        // language's item is checked.
        item->setRepresentedObject(language.id);
        item->setState(state(language.id == current));
    }
    languages->addSeparator();
    addCommand(*languages, this, QStringLiteral("構文を再解析"), QStringLiteral("resetSyntax:"), QStringLiteral("r"),
               KeyModifier::Command | KeyModifier::Shift);
    addSubmenu(*format, languages);

    auto tabs = std::make_shared<MenuModel>(QStringLiteral("タブ幅"));
    for (int width : {2, 4, 8}) {
        MenuItem* item = addCommand(*tabs, this, QString::number(width), QStringLiteral("changeTabWidth:"));
        // Each width item's tag is the width itself, which changeTabWidth applies as it is.
        item->setTag(width);
        item->setState(state(p.tabWidth == width));
    }
    addCommand(*tabs, this, QStringLiteral("指定…"), QStringLiteral("customizeTabWidth:"));
    tabs->addSeparator();
    addCommand(*tabs, this, QStringLiteral("インデントに空白を使う"), QStringLiteral("toggleUseSpaces:"))->setState(state(p.usesSpacesForIndentation));
    addCommand(*tabs, this, QStringLiteral("自動インデント"), QStringLiteral("toggleAutomaticIndentation:"))
        ->setState(state(p.automaticallyIndents));
    tabs->setAccessKeys({{u"指定…", u'C'}, {u"インデントに空白を使う", u'S'}, {u"自動インデント", u'A'}});
    addSubmenu(*format, tabs);

    addCommand(*format, this, QStringLiteral("不可視文字を表示"), QStringLiteral("toggleInvisibleCharacters:"))
        ->setState(state(p.showsInvisibleCharacters));
    addCommand(*format, this, QStringLiteral("インデントガイドを表示"), QStringLiteral("toggleIndentGuides:"))
        ->setState(state(p.showsIndentGuides));
    addCommand(*format, this, QStringLiteral("ページガイドを表示"), QStringLiteral("togglePageGuide:"))
        ->setState(state(p.pageGuideColumn.has_value()));

    auto fonts = std::make_shared<MenuModel>(QStringLiteral("フォント"));
    const KeyModifiers command = KeyModifier::Command;
    addCommand(*fonts, this, QStringLiteral("標準"), QStringLiteral("makeFontStandard:"));
    addCommand(*fonts, this, QStringLiteral("等幅"), QStringLiteral("makeFontMonospaced:"));
    fonts->addSeparator();
    addCommand(*fonts, this, QStringLiteral("大きく"), QStringLiteral("biggerFont:"), QStringLiteral("+"), command);
    addCommand(*fonts, this, QStringLiteral("小さく"), QStringLiteral("smallerFont:"), QStringLiteral("-"), command);
    addCommand(*fonts, this, QStringLiteral("初期値に戻す"), QStringLiteral("resetFont:"), QStringLiteral("0"), command);
    addCommand(*fonts, this, QStringLiteral("アンチエイリアス"), QStringLiteral("toggleAntialias:"))->setState(state(p.usesFontAntialiasing));
    addCommand(*fonts, this, QStringLiteral("合字"), QStringLiteral("toggleLigatures:"))->setState(state(p.usesLigatures));
    fonts->setAccessKeys({{u"標準", u'S'}, {u"等幅", u'M'}, {u"大きく", u'B'}, {u"小さく", u'L'}, {u"初期値に戻す", u'R'},
                          {u"アンチエイリアス", u'A'}, {u"合字", u'G'}});
    addSubmenu(*format, fonts);

    auto direction = std::make_shared<MenuModel>(QStringLiteral("書字方向"));
    addCommand(*direction, this, QStringLiteral("横書き"), QStringLiteral("makeHorizontal:"));
    addCommand(*direction, this, QStringLiteral("縦書き"), QStringLiteral("makeVertical:"));
    direction->addSeparator();
    addCommand(*direction, this, QStringLiteral("左から右"), QStringLiteral("makeLeftToRight:"));
    addCommand(*direction, this, QStringLiteral("右から左"), QStringLiteral("makeRightToLeft:"));
    direction->setAccessKeys({{u"横書き", u'H'}, {u"縦書き", u'V'}, {u"左から右", u'L'}, {u"右から左", u'R'}});
    addSubmenu(*format, direction);

    // The item is checked when the editor is not editable; its state is the inverse of the option.
    addCommand(*format, this, QStringLiteral("編集を禁止"), QStringLiteral("toggleEditable:"))->setState(state(!p.editable));
    format->setAccessKeys({{u"構文", u'Y'}, {u"タブ幅", u'T'}, {u"不可視文字を表示", u'I'}, {u"インデントガイドを表示", u'G'},
                           {u"ページガイドを表示", u'P'}, {u"フォント", u'F'}, {u"書字方向", u'D'}, {u"編集を禁止", u'L'}});
    return format;
}

std::shared_ptr<MenuModel> TextCommands::selectMenu()
{
    auto menu = std::make_shared<MenuModel>(QStringLiteral("選択"));
    // The editor's own selection actions, aimed at it whatever has the focus as the menu opens;
    // an editor gone by now leaves them to the responder chain.
    MenuItem* all = menu->addItem(QStringLiteral("すべてを選択"), QStringLiteral("selectAll:"), QStringLiteral("a"));
    all->setKeyEquivalentModifierMask(KeyModifier::Command);
    MenuItem* line = menu->addItem(QStringLiteral("行を選択"), QStringLiteral("selectParagraph:"), QStringLiteral("a"));
    line->setKeyEquivalentModifierMask(KeyModifier::Command | KeyModifier::Option);
    MenuItem* word = menu->addItem(QStringLiteral("単語を選択"), QStringLiteral("selectWord:"), QStringLiteral("d"));
    word->setKeyEquivalentModifierMask(KeyModifier::Command);
    // The three built-in selection items are aimed at the editor only when it still exists.
    if (EditorTextView* target = editor_.data())
        for (MenuItem* item : {all, line, word}) item->setTarget(target);

    addCommand(*menu, this, QStringLiteral("囲み記号の内側を選択"), QStringLiteral("selectEnclosingSymbols:"));
    menu->addSeparator();
    addCommand(*menu, this, QStringLiteral("上の行へ列選択を追加"), QStringLiteral("selectColumnUp:"));
    addCommand(*menu, this, QStringLiteral("下の行へ列選択を追加"), QStringLiteral("selectColumnDown:"));
    addCommand(*menu, this, QStringLiteral("選択範囲を行ごとに分割"), QStringLiteral("splitSelectionByLines:"),
               QStringLiteral("l"), KeyModifier::Option | KeyModifier::Shift);
    menu->setAccessKeys({{u"すべてを選択", u'A'}, {u"行を選択", u'L'}, {u"単語を選択", u'W'}, {u"囲み記号の内側を選択", u'E'},
                         {u"上の行へ列選択を追加", u'U'}, {u"下の行へ列選択を追加", u'D'},
                         {u"選択範囲を行ごとに分割", u'S'}});
    return menu;
}

void TextCommands::publishOutlineMenu(MenuModel& menu)
{
    // The menu is remembered so outlineChanged can re-arm it. setNeedsFill leaves the actual
    // building to populateOutlineMenu when the menu opens.
    publishedOutlineMenu = &menu;
    // Tens of thousands of entries, refilled after every parse: made only when someone looks.
    const ResponderRef self(this);
    menu.setNeedsFill([self](MenuModel& filled) {
        // The fill callback holds a ResponderRef rather than `this`, and does nothing when get()
        // answers null.
        if (Responder* commands = self.get()) static_cast<TextCommands*>(commands)->populateOutlineMenu(filled);
    });
}

void TextCommands::populateOutlineMenu(MenuModel& menu)
{
    // Items are made complete before the menu takes them, in one batch: an outline can hold tens
    // of thousands of entries.
    const std::vector<SyntaxOutlineEntry>& entries = syntax_->outline();
    std::vector<std::shared_ptr<MenuItem>> items;
    // Three extra slots cover the worst case: a placeholder or a truncation note, the separator,
    // and the go-to-line item.
    items.reserve(entries.size() + 3);
    const QString suffix = QStringLiteral("行  ");
    const QString action = QStringLiteral("goToOutline:");
    for (size_t i = 0; i < entries.size(); ++i) {
        const SyntaxOutlineEntry& entry = entries[i];
        // Titles read as the line number, a suffix and the entry title. The tag is the entry's
        // index, which goToOutline passes to the highlighter.
        auto item = std::make_shared<MenuItem>(QString::number(entry.line) + suffix + entry.title, action);
        item->setKeyEquivalentModifierMask({});
        item->setTarget(this);
        item->setTag(static_cast<int>(i));
        // Outline levels start at 1, so level 1 is not indented. Indentation is capped at 8, so
        // level 12 also shows at 8, and level 0 or lower shows at 0.
        item->setIndentationLevel(std::clamp(entry.level - 1, 0, 8));
        items.push_back(std::move(item));
    }
    if (entries.empty()) {
        auto none = std::make_shared<MenuItem>(QStringLiteral("アウトライン項目はありません"), QString());
        none->setKeyEquivalentModifierMask({});
        none->setEnabled(false);
        items.push_back(std::move(none));
    }
    // When the outline was cut short, a disabled note after the entries says so.
    if (syntax_->outlineWasTruncated()) {
        auto note = std::make_shared<MenuItem>(SyntaxModel::truncatedOutlineNote(), QString());
        note->setKeyEquivalentModifierMask({});
        note->setEnabled(false);
        items.push_back(std::move(note));
    }
    items.push_back(MenuItem::separator());
    auto goToLine = std::make_shared<MenuItem>(QStringLiteral("指定行へ移動…"), QStringLiteral("goToLine:"), QStringLiteral("l"));
    goToLine->setKeyEquivalentModifierMask(KeyModifier::Command);
    goToLine->setTarget(this);
    goToLine->setAccessKey(u'G');
    items.push_back(std::move(goToLine));
    // All the items go to the menu in one call, after each one is complete.
    menu.setItems(std::move(items));
}

}  // namespace korimado
