// The text view's commands: movement, selection, deletion, clipboard and undo, their keys, and
// their dispatch by name for the menus.
#include "platform/text/LayoutManager.h"
#include "platform/text/TextBoundaries.h"
#include "platform/text/TextView.h"
#include "platform/foundation/UndoManager.h"
#include "platform/ui/MenuModel.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>

#include <cstring>
#include <string_view>

namespace korimado {

namespace {

using Command = void (TextView::*)();

// Pairs a command name with the TextView member that carries it out; findCommand searches the
// table below linearly, so a lookup costs one string comparison per entry until a hit.
struct CommandEntry {
    // Name as it is matched, always without the trailing colon the menus may send.
    const char* name;
    // Pointer to member, called on the view by performCommand with no arguments.
    Command command;
};

// Names as the menus send them (a trailing colon is accepted).
constexpr CommandEntry kCommands[] = {
    {"insertNewline", &TextView::insertNewline},
    {"insertTab", &TextView::insertTab},
    {"insertBacktab", &TextView::insertBacktab},
    {"deleteBackward", &TextView::deleteBackward},
    {"deleteForward", &TextView::deleteForward},
    {"deleteWordBackward", &TextView::deleteWordBackward},
    {"deleteWordForward", &TextView::deleteWordForward},
    {"deleteToBeginningOfLine", &TextView::deleteToBeginningOfLine},
    {"deleteToEndOfLine", &TextView::deleteToEndOfLine},
    {"deleteToBeginningOfParagraph", &TextView::deleteToBeginningOfParagraph},
    {"deleteToEndOfParagraph", &TextView::deleteToEndOfParagraph},
    {"delete", &TextView::deleteSelection},
    {"moveLeft", &TextView::moveLeft},
    {"moveRight", &TextView::moveRight},
    {"moveUp", &TextView::moveUp},
    {"moveDown", &TextView::moveDown},
    {"moveWordLeft", &TextView::moveWordLeft},
    {"moveWordRight", &TextView::moveWordRight},
    {"moveToBeginningOfLine", &TextView::moveToBeginningOfLine},
    {"moveToEndOfLine", &TextView::moveToEndOfLine},
    {"moveToBeginningOfParagraph", &TextView::moveToBeginningOfParagraph},
    {"moveToEndOfParagraph", &TextView::moveToEndOfParagraph},
    {"moveToBeginningOfDocument", &TextView::moveToBeginningOfDocument},
    {"moveToEndOfDocument", &TextView::moveToEndOfDocument},
    {"pageUp", &TextView::pageUp},
    {"pageDown", &TextView::pageDown},
    {"moveLeftAndModifySelection", &TextView::moveLeftAndModifySelection},
    {"moveRightAndModifySelection", &TextView::moveRightAndModifySelection},
    {"moveUpAndModifySelection", &TextView::moveUpAndModifySelection},
    {"moveDownAndModifySelection", &TextView::moveDownAndModifySelection},
    {"moveWordLeftAndModifySelection", &TextView::moveWordLeftAndModifySelection},
    {"moveWordRightAndModifySelection", &TextView::moveWordRightAndModifySelection},
    {"moveToBeginningOfLineAndModifySelection", &TextView::moveToBeginningOfLineAndModifySelection},
    {"moveToEndOfLineAndModifySelection", &TextView::moveToEndOfLineAndModifySelection},
    {"moveToBeginningOfParagraphAndModifySelection", &TextView::moveToBeginningOfParagraphAndModifySelection},
    {"moveToEndOfParagraphAndModifySelection", &TextView::moveToEndOfParagraphAndModifySelection},
    {"moveToBeginningOfDocumentAndModifySelection", &TextView::moveToBeginningOfDocumentAndModifySelection},
    {"moveToEndOfDocumentAndModifySelection", &TextView::moveToEndOfDocumentAndModifySelection},
    {"pageUpAndModifySelection", &TextView::pageUpAndModifySelection},
    {"pageDownAndModifySelection", &TextView::pageDownAndModifySelection},
    {"selectAll", &TextView::selectAll},
    {"selectWord", &TextView::selectWord},
    {"selectParagraph", &TextView::selectParagraph},
    {"centerSelectionInVisibleArea", &TextView::centerSelectionInVisibleArea},
    {"cut", &TextView::cut},
    {"copy", &TextView::copy},
    {"paste", &TextView::paste},
    {"pasteAsPlainText", &TextView::paste},
    {"undo", &TextView::undo},
    {"redo", &TextView::redo},
};

// Returns null for a null name. Otherwise strips one trailing colon and returns the first entry
// whose name is exactly equal, case included: "copy:" and "copy" both find the copy entry, while
// "copy::" and "Copy" find nothing. The result points into the static table, so it stays valid for
// the program's lifetime.
const CommandEntry* findCommand(const char* name)
{
    if (!name)
        return nullptr;
    std::string_view key(name);
    // Only one colon is removed, and the empty check keeps back() off an empty view.
    if (!key.empty() && key.back() == ':')
        key.remove_suffix(1);
    // If a name were listed twice, the first entry would always win.
    for (const CommandEntry& entry : kCommands) {
        if (key == entry.name)
            return &entry;
    }
    return nullptr;
}

// One key plus an exact modifier set, mapped to a command name; the name must appear in kCommands
// or performCommand will do nothing for it.
struct KeyBinding {
    int key;
    // Compared by equality, so a press carrying an extra modifier such as Alt matches none of
    // these rows.
    Qt::KeyboardModifiers modifiers;
    const char* command;
};

// The usual keys of a Linux editor. The keypad modifier is ignored when matching.
const KeyBinding kKeys[] = {
    {Qt::Key_Left, Qt::NoModifier, "moveLeft"},
    {Qt::Key_Right, Qt::NoModifier, "moveRight"},
    {Qt::Key_Up, Qt::NoModifier, "moveUp"},
    {Qt::Key_Down, Qt::NoModifier, "moveDown"},
    {Qt::Key_Left, Qt::ShiftModifier, "moveLeftAndModifySelection"},
    {Qt::Key_Right, Qt::ShiftModifier, "moveRightAndModifySelection"},
    {Qt::Key_Up, Qt::ShiftModifier, "moveUpAndModifySelection"},
    {Qt::Key_Down, Qt::ShiftModifier, "moveDownAndModifySelection"},
    {Qt::Key_Left, Qt::ControlModifier, "moveWordLeft"},
    {Qt::Key_Right, Qt::ControlModifier, "moveWordRight"},
    {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, "moveWordLeftAndModifySelection"},
    {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, "moveWordRightAndModifySelection"},
    {Qt::Key_Up, Qt::ControlModifier, "moveToBeginningOfParagraph"},
    {Qt::Key_Down, Qt::ControlModifier, "moveToEndOfParagraph"},
    {Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier, "moveToBeginningOfParagraphAndModifySelection"},
    {Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier, "moveToEndOfParagraphAndModifySelection"},
    {Qt::Key_Home, Qt::NoModifier, "moveToBeginningOfLine"},
    {Qt::Key_End, Qt::NoModifier, "moveToEndOfLine"},
    {Qt::Key_Home, Qt::ShiftModifier, "moveToBeginningOfLineAndModifySelection"},
    {Qt::Key_End, Qt::ShiftModifier, "moveToEndOfLineAndModifySelection"},
    {Qt::Key_Home, Qt::ControlModifier, "moveToBeginningOfDocument"},
    {Qt::Key_End, Qt::ControlModifier, "moveToEndOfDocument"},
    {Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier, "moveToBeginningOfDocumentAndModifySelection"},
    {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, "moveToEndOfDocumentAndModifySelection"},
    {Qt::Key_PageUp, Qt::NoModifier, "pageUp"},
    {Qt::Key_PageDown, Qt::NoModifier, "pageDown"},
    {Qt::Key_PageUp, Qt::ShiftModifier, "pageUpAndModifySelection"},
    {Qt::Key_PageDown, Qt::ShiftModifier, "pageDownAndModifySelection"},
    {Qt::Key_Backspace, Qt::NoModifier, "deleteBackward"},
    {Qt::Key_Backspace, Qt::ShiftModifier, "deleteBackward"},
    {Qt::Key_Delete, Qt::NoModifier, "deleteForward"},
    {Qt::Key_Backspace, Qt::ControlModifier, "deleteWordBackward"},
    {Qt::Key_Delete, Qt::ControlModifier, "deleteWordForward"},
    {Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier, "deleteToBeginningOfLine"},
    {Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier, "deleteToEndOfParagraph"},
    {Qt::Key_Return, Qt::NoModifier, "insertNewline"},
    {Qt::Key_Enter, Qt::NoModifier, "insertNewline"},
    {Qt::Key_Return, Qt::ShiftModifier, "insertNewline"},
    {Qt::Key_Tab, Qt::NoModifier, "insertTab"},
    {Qt::Key_Backtab, Qt::ShiftModifier, "insertBacktab"},
    {Qt::Key_Backtab, Qt::NoModifier, "insertBacktab"},
    {Qt::Key_A, Qt::ControlModifier, "selectAll"},
    {Qt::Key_X, Qt::ControlModifier, "cut"},
    {Qt::Key_C, Qt::ControlModifier, "copy"},
    {Qt::Key_V, Qt::ControlModifier, "paste"},
    {Qt::Key_Z, Qt::ControlModifier, "undo"},
    {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "redo"},
    {Qt::Key_Y, Qt::ControlModifier, "redo"},
    {Qt::Key_Insert, Qt::ShiftModifier, "paste"},
    {Qt::Key_Insert, Qt::ControlModifier, "copy"},
    {Qt::Key_Delete, Qt::ShiftModifier, "cut"},
};

// Clears only the keypad flag, then returns the command of the first binding whose key and
// modifiers both equal the event's, or null. For example, Ctrl+Shift+Z carries Control|Shift, so
// it misses the undo row (Control alone) and hits redo; keypad Enter with no other modifier
// matches the Key_Enter row.
const char* commandForKey(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    for (const KeyBinding& binding : kKeys) {
        if (binding.key == event->key() && binding.modifiers == modifiers)
            return binding.command;
    }
    return nullptr;
}

// Text a key press types: printable, without Control or Meta (AltGr arrives as text without them).
QString typedText(const QKeyEvent* event)
{
    // Alt with a letter is a menu's access key; one no menu takes types nothing.
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))
        return {};
    // Keys with no text, such as bare modifiers or arrows, type nothing.
    const QString text = event->text();
    if (text.isEmpty())
        return {};
    // A single control character rejects the whole text, so keys whose text is a control character
    // reach the text only through a binding, never as raw characters.
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return {};
    }
    return text;
}

// The single place where refused commands give audible feedback.
void beep()
{
    QApplication::beep();
}

}  // namespace

// MARK: - Dispatch

bool TextView::performCommand(const char* name)
{
    // Returns whether the name was known, not whether the command changed anything: deleteBackward
    // at position 0 only beeps, yet this still returns true.
    const CommandEntry* entry = findCommand(name);
    if (!entry)
        return false;
    (this->*(entry->command))();
    return true;
}

// True for every table name, whatever the editability or selection; whether the item is enabled is
// left to validateCommand.
bool TextView::respondsToCommand(const char* name) const
{
    return findCommand(name) != nullptr;
}

// Decides whether a menu item is enabled. Unknown names are disabled; known names get the checks
// below, and movement and selection commands without a specific check are always enabled.
bool TextView::validateCommand(const char* name) const
{
    const CommandEntry* entry = findCommand(name);
    if (!entry)
        return false;
    // Uses the table's name rather than the argument, so a name sent with a colon is checked like
    // the bare one.
    const std::string_view command(entry->name);
    bool hasSelection = false;
    // With several ranges, any one that is non-empty counts as a selection.
    for (TextRange r : selectedRanges())
        hasSelection = hasSelection || r.length > 0;
    if (command == "copy")
        return hasSelection;
    if (command == "cut" || command == "delete")
        return hasSelection && editable_;
    // pasteAsPlainText runs the same paste method, so it shares paste's rule: editable, and the
    // clipboard holds text.
    if (command == "paste" || command == "pasteAsPlainText") {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        return editable_ && clipboard && clipboard->mimeData() && clipboard->mimeData()->hasText();
    }
    if (command == "undo" || command == "redo") {
        const UndoManager* manager = undoManager();
        return editable_ && manager && (command == "undo" ? manager->canUndo() : manager->canRedo());
    }
    // An empty document or a non-selectable view disables Select All, matching selectAll, which
    // does nothing when the view is not selectable.
    if (command == "selectAll")
        return storage_->length() > 0 && selectable_;
    // Prefix test: the remaining insert… and delete… commands, such as insertTab or
    // deleteWordBackward, are enabled exactly when the view is editable.
    if (command.rfind("insert", 0) == 0 || command.rfind("delete", 0) == 0)
        return editable_;
    return true;
}

// The Responder's own actions are checked first; only then is the action looked up in the table,
// converted to Latin-1 to get a char string.
bool TextView::respondsTo(const QString& action) const
{
    return Responder::respondsTo(action) || respondsToCommand(action.toLatin1().constData());
}

// Uses the same precedence as respondsTo, so an action known to both goes to Responder. The sender
// is not passed on to table commands.
void TextView::perform(const QString& action, MenuItem* sender)
{
    if (Responder::respondsTo(action))
        Responder::perform(action, sender);
    else
        performCommand(action.toLatin1().constData());
}

// Defers to Responder for its own actions; for everything else it always returns a definite value
// from validateCommand.
std::optional<bool> TextView::validate(MenuItem& item)
{
    if (Responder::respondsTo(item.action()))
        return Responder::validate(item);
    return validateCommand(item.action().toLatin1().constData());
}

// MARK: - Keys

bool TextView::event(QEvent* event)
{
    // Keys that edit or move here win over application shortcuts, but a chord with Control, Alt
    // or Meta goes to the menus first: it reaches the text only when no menu item takes it.
    if (event->type() == QEvent::ShortcutOverride) {
        // Qt sends ShortcutOverride as a QKeyEvent, which makes this cast valid.
        auto* key = static_cast<QKeyEvent*>(event);
        const char* command = commandForKey(key);
        const bool chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // Accepting the override makes Qt deliver the key as an ordinary key press instead of
        // firing an application shortcut. For example, Home is bound and Shift+A types text, so
        // both are kept here; Ctrl+C is a chord and falls through so a menu shortcut can fire
        // first.
        if (!chord && (command || !typedText(key).isEmpty())) {
            event->accept();
            return true;
        }
    }
    // Chords and keys this view has no use for get the default handling.
    return QAbstractScrollArea::event(event);
}

void TextView::keyPressEvent(QKeyEvent* event)
{
    // The input method let this key through: it will not commit what it dropped, nor again.
    pendingCommit_.reset();
    handedOver_.clear();
    // Keys the view does not use go to the base class, which may scroll or pass them on.
    if (!handleKey(event))
        QAbstractScrollArea::keyPressEvent(event);
}

// Tries bindings before typed text, so a key that has both a binding and text, such as Return or
// Tab, always runs its command. Returns whether the key was consumed.
bool TextView::handleKey(QKeyEvent* event)
{
    if (const char* command = commandForKey(event)) {
        event->accept();
        performCommand(command);
        return true;
    }
    const QString text = typedText(event);
    if (text.isEmpty())
        return false;
    event->accept();
    // In a read-only view the typed key is still consumed, so it does not propagate further, but
    // it only beeps.
    if (!editable_) {
        beep();
        return true;
    }
    insertText(text);
    return true;
}

// MARK: - Insertion

void TextView::insertNewline()
{
    insertText(QStringLiteral("\n"));
}

void TextView::insertTab()
{
    insertText(QStringLiteral("\t"));
}

void TextView::insertBacktab()
{
    // Plain text has nothing to outdent; an editor refines this.
}

// MARK: - Deletion

void TextView::deleteBackward()
{
    // With several ranges, or a non-empty primary range, the selection is deleted instead of a
    // single character.
    if (selectedRanges().size() > 1 || selectedRange().length > 0) {
        deleteSelection();
        return;
    }
    const qsizetype caret = selectedRange().location;
    // Nothing precedes position 0, so there is nothing to delete.
    if (caret == 0) {
        beep();
        return;
    }
    // Deletes a whole grapheme cluster, which may span several UTF-16 units; with the caret at 5
    // after a two-unit cluster, the range is 3..5.
    deleteRange(TextRange::fromBounds(boundaries().previousGrapheme(caret), caret), true);
}

void TextView::deleteForward()
{
    if (selectedRanges().size() > 1 || selectedRange().length > 0) {
        deleteSelection();
        return;
    }
    const qsizetype caret = selectedRange().location;
    // Uses >=, so a caret at the end of the text, or past it, only beeps.
    if (caret >= storage_->length()) {
        beep();
        return;
    }
    deleteRange(TextRange::fromBounds(caret, boundaries().nextGrapheme(caret)), true);
}

// Collects the non-empty ranges and replaces each with an empty string in one replaceRanges call
// under a single undo name, asking for a caret at the first collected range's location. Empty
// carets are skipped, and if nothing is selected the call does nothing, without a beep.
void TextView::deleteSelection()
{
    QVector<TextRange> ranges;
    for (TextRange r : selectedRanges()) {
        if (r.length > 0)
            ranges.append(r);
    }
    if (ranges.isEmpty())
        return;
    const QVector<TextRange> caret{TextRange{ranges.first().location, 0}};
    replaceRanges(ranges, QStringList(ranges.size(), QString()), QStringLiteral("削除"), &caret);
}

// Deletes from the caret to target, or the selection when there is one.
void TextView::deleteTo(qsizetype target)
{
    // Any selection takes precedence over target, so the word, line and paragraph deletions below
    // all clear a selection first.
    if (selectedRanges().size() > 1 || selectedRange().length > 0) {
        deleteSelection();
        return;
    }
    const qsizetype caret = selectedRange().location;
    // An equal target means nothing to delete, as in deleteWordBackward with the caret at 0.
    if (target == caret) {
        beep();
        return;
    }
    // min and max let target lie on either side of the caret.
    deleteRange(TextRange::fromBounds(std::min(caret, target), std::max(caret, target)), false);
}

void TextView::deleteWordBackward()
{
    deleteTo(boundaries().previousWordStart(selectedRange().location));
}

void TextView::deleteWordForward()
{
    deleteTo(boundaries().nextWordEnd(selectedRange().location));
}

void TextView::deleteToBeginningOfLine()
{
    // The caret is the primary range's location, which is only meaningful here when nothing is
    // selected, since deleteTo prefers the selection.
    const qsizetype caret = selectedRange().location;
    const qsizetype start = lineFragmentStart(caret);
    // At the start of a line the line joins the previous one.
    deleteTo(start == caret ? boundaries().previousGrapheme(caret) : start);
}

void TextView::deleteToEndOfLine()
{
    const qsizetype caret = selectedRange().location;
    const qsizetype end = lineFragmentEnd(caret);
    // When the caret already sits at the row's end, the next grapheme is removed instead, so
    // repeated presses keep deleting.
    deleteTo(end == caret ? boundaries().nextGrapheme(caret) : end);
}

void TextView::deleteToBeginningOfParagraph()
{
    const qsizetype caret = selectedRange().location;
    const TextBoundaries b = boundaries();
    const qsizetype start = b.paragraphStart(caret);
    // Same pattern as the line version, but using paragraph boundaries instead of layout rows.
    deleteTo(start == caret ? b.previousGrapheme(caret) : start);
}

void TextView::deleteToEndOfParagraph()
{
    const qsizetype caret = selectedRange().location;
    const TextBoundaries b = boundaries();
    // At the paragraph's contents end, the following grapheme goes instead, so repeated presses
    // keep deleting.
    const qsizetype end = b.paragraphContentsEnd(caret);
    deleteTo(end == caret ? b.nextGrapheme(caret) : end);
}

// MARK: - Horizontal movement

void TextView::moveLeft()
{
    // Collapsing a selection goes to the primary range's start without stepping a further
    // grapheme; only a bare caret moves by one grapheme.
    const TextRange r = selectedRange();
    if (selectedRanges().size() > 1 || r.length > 0)
        moveTo(r.location, false);
    else
        moveTo(boundaries().previousGrapheme(r.location), false);
    ensureCaretVisible();
}

void TextView::moveRight()
{
    // Moving right starts from the last range, so a selection collapses to its far end.
    const TextRange last = selectedRanges().last();
    if (selectedRanges().size() > 1 || last.length > 0)
        moveTo(last.end(), false);
    else
        moveTo(boundaries().nextGrapheme(last.location), false);
    ensureCaretVisible();
}

void TextView::moveLeftAndModifySelection()
{
    // selectionHead is the moving end of the selection; the true flag extends from the anchor
    // instead of collapsing.
    moveTo(boundaries().previousGrapheme(selectionHead()), true);
    ensureCaretVisible();
}

void TextView::moveRightAndModifySelection()
{
    moveTo(boundaries().nextGrapheme(selectionHead()), true);
    ensureCaretVisible();
}

void TextView::moveWordLeft()
{
    moveTo(boundaries().previousWordStart(selectedRange().location), false);
    ensureCaretVisible();
}

void TextView::moveWordRight()
{
    // Starts from the last range's end, mirroring moveWordLeft, which starts from the primary
    // range's start.
    moveTo(boundaries().nextWordEnd(selectedRanges().last().end()), false);
    ensureCaretVisible();
}

void TextView::moveWordLeftAndModifySelection()
{
    moveTo(boundaries().previousWordStart(selectionHead()), true);
    ensureCaretVisible();
}

void TextView::moveWordRightAndModifySelection()
{
    moveTo(boundaries().nextWordEnd(selectionHead()), true);
    ensureCaretVisible();
}

qsizetype TextView::lineFragmentStart(qsizetype pos) const
{
    // The position is clamped to 0..length, so an out-of-range index still asks the layout for an
    // existing fragment.
    return layout_->lineFragment(std::clamp<qsizetype>(pos, 0, storage_->length())).characterRange.location;
}

// The end of the visual line: before the line break, or before the last character of a wrapped row
// (a caret after it would stand on the next row).
qsizetype TextView::lineFragmentEnd(qsizetype pos) const
{
    const qsizetype length = storage_->length();
    const LineFragment fragment = layout_->lineFragment(std::clamp<qsizetype>(pos, 0, length));
    const TextBoundaries b = boundaries();
    const qsizetype contentsEnd = b.paragraphContentsEnd(fragment.characterRange.location);
    const qsizetype end = std::min(fragment.characterRange.end(), contentsEnd);
    // For a wrapped row spanning 10..20 in a paragraph whose contents end at 50, end is 20, which
    // is less than 50, so this returns previousGrapheme(20), usually 19. On a paragraph's last
    // row, end equals contentsEnd and is returned as is. The end > location test keeps an empty
    // fragment from stepping back past its start.
    if (end < contentsEnd && end > fragment.characterRange.location)
        return b.previousGrapheme(end);
    return end;
}

void TextView::moveToBeginningOfLine()
{
    moveTo(lineFragmentStart(selectedRange().location), false);
    ensureCaretVisible();
}

void TextView::moveToEndOfLine()
{
    // Starts from the last range's end, so a multi-row selection ends on the row where it
    // finishes.
    moveTo(lineFragmentEnd(selectedRanges().last().end()), false);
    ensureCaretVisible();
}

void TextView::moveToBeginningOfLineAndModifySelection()
{
    moveTo(lineFragmentStart(selectionHead()), true);
    ensureCaretVisible();
}

void TextView::moveToEndOfLineAndModifySelection()
{
    moveTo(lineFragmentEnd(selectionHead()), true);
    ensureCaretVisible();
}

void TextView::moveToBeginningOfParagraph()
{
    moveTo(boundaries().paragraphStart(selectedRange().location), false);
    ensureCaretVisible();
}

void TextView::moveToEndOfParagraph()
{
    moveTo(boundaries().paragraphContentsEnd(selectedRanges().last().end()), false);
    ensureCaretVisible();
}

// Repeated steps walk on to the previous / next paragraph instead of staying at its edge.
void TextView::moveToBeginningOfParagraphAndModifySelection()
{
    const TextBoundaries b = boundaries();
    const qsizetype head = selectionHead();
    qsizetype target = b.paragraphStart(head);
    // With the head at 30 at a paragraph's start, paragraphStart(30) is 30, so the lookup is done
    // again from grapheme 29 and yields the previous paragraph's start. At 0 the head stays where
    // it is.
    if (target == head && head > 0)
        target = b.paragraphStart(b.previousGrapheme(head));
    moveTo(target, true);
    ensureCaretVisible();
}

void TextView::moveToEndOfParagraphAndModifySelection()
{
    const TextBoundaries b = boundaries();
    const qsizetype head = selectionHead();
    qsizetype target = b.paragraphContentsEnd(head);
    // At the current contents end, the lookup is repeated from paragraphEnd(head). At the end of
    // the document the head stays put.
    if (target == head && head < storage_->length())
        target = b.paragraphContentsEnd(b.paragraphEnd(head));
    moveTo(target, true);
    ensureCaretVisible();
}

void TextView::moveToBeginningOfDocument()
{
    moveTo(0, false);
    ensureCaretVisible();
}

void TextView::moveToEndOfDocument()
{
    moveTo(storage_->length(), false);
    ensureCaretVisible();
}

void TextView::moveToBeginningOfDocumentAndModifySelection()
{
    moveTo(0, true);
    ensureCaretVisible();
}

void TextView::moveToEndOfDocumentAndModifySelection()
{
    moveTo(storage_->length(), true);
    ensureCaretVisible();
}

// MARK: - Vertical movement

// The caret stop on the row above pos nearest goalX (container coordinates); from the first row,
// the start of the text.
qsizetype TextView::positionAbove(qsizetype pos, qreal& goalX) const
{
    // A negative goalX means no goal is remembered yet; it is then set to the caret's left edge
    // and written back through the reference, so the caller keeps the same column on later steps.
    const QRectF caret = layout_->caretRect(pos);
    if (goalX < 0)
        goalX = caret.left();
    const LineFragment fragment = layout_->lineFragment(pos);
    // A row whose top lies within half a pixel of 0 is the first row, so moving up lands on 0.
    if (fragment.rect.top() <= 0.5)
        return 0;
    // Probes the middle of the row above: with the row's top at 40 and a row height of 20, y is
    // 30. Adding the container origin converts from container coordinates to view coordinates.
    const QPointF target(goalX, fragment.rect.top() - layout_->rowHeight() / 2);
    return characterIndexForInsertion(target + textContainerOrigin());
}

qsizetype TextView::positionBelow(qsizetype pos, qreal& goalX) const
{
    const QRectF caret = layout_->caretRect(pos);
    if (goalX < 0)
        goalX = caret.left();
    const LineFragment fragment = layout_->lineFragment(pos);
    const qreal y = fragment.rect.bottom() + layout_->rowHeight() / 2;
    // A probe at or below the document's height means there is no row below, so the caret goes to
    // the end of the text.
    if (y >= layout_->documentHeight())
        return storage_->length();
    return characterIndexForInsertion(QPointF(goalX, y) + textContainerOrigin());
}

void TextView::moveVertically(bool down, bool extend, bool page)
{
    const TextRange first = selectedRange();
    const TextRange last = selectedRanges().last();
    qsizetype from;
    // When extending, the move starts from the head. When collapsing a selection, down starts from
    // the last range's end and up from the primary range's start.
    if (extend)
        from = selectionHead();
    else if (selectedRanges().size() > 1 || first.length > 0)
        from = down ? last.end() : first.location;
    else
        from = first.location;

    // -1 tells both the page branch and positionAbove/Below to take the column from the caret's
    // current left edge.
    qreal goal = hasGoalX_ ? goalX_ : -1;
    qsizetype target;
    if (page) {
        // One page is the viewport height minus one row, but never less than one row: a 400 px
        // viewport with 20 px rows moves 380 px, while a 15 px viewport moves 20 px.
        const qreal distance = std::max<qreal>(layout_->rowHeight(), viewport()->height() - layout_->rowHeight());
        const QRectF caret = layout_->caretRect(from);
        if (goal < 0)
            goal = caret.left();
        const qreal y = caret.center().y() + (down ? distance : -distance);
        // Probes that land above or below the document clamp to its start or end, as
        // positionAbove/Below do.
        if (y < 0)
            target = 0;
        else if (y >= layout_->documentHeight())
            target = storage_->length();
        else
            target = characterIndexForInsertion(QPointF(goal, y) + textContainerOrigin());
        ensureScrollBars();
        // Scrolls by the same distance the caret moved, so the caret keeps about the same place on
        // screen.
        verticalScrollBar()->setValue(verticalScrollBar()->value() + qRound(down ? distance : -distance));
    } else {
        target = down ? positionBelow(from, goal) : positionAbove(from, goal);
    }
    // keepGoalX_ is raised only while moveTo runs, and goalX_ is stored afterwards. As a result, a
    // run of up/down presses aims at the same x even after a short row pushes the caret left.
    keepGoalX_ = true;
    moveTo(target, extend);
    keepGoalX_ = false;
    hasGoalX_ = true;
    goalX_ = goal;
    ensureCaretVisible();
}

void TextView::moveUp()
{
    moveVertically(false, false, false);
}

void TextView::moveDown()
{
    moveVertically(true, false, false);
}

void TextView::moveUpAndModifySelection()
{
    moveVertically(false, true, false);
}

void TextView::moveDownAndModifySelection()
{
    moveVertically(true, true, false);
}

void TextView::pageUp()
{
    moveVertically(false, false, true);
}

void TextView::pageDown()
{
    moveVertically(true, false, true);
}

void TextView::pageUpAndModifySelection()
{
    moveVertically(false, true, true);
}

void TextView::pageDownAndModifySelection()
{
    moveVertically(true, true, true);
}

// MARK: - Selection commands

void TextView::selectAll()
{
    // In a non-selectable view this does nothing, without a beep.
    if (!selectable_)
        return;
    setSelectedRange({0, storage_->length()});
}

void TextView::selectWord()
{
    const TextRange r = selectedRange();
    const TextBoundaries b = boundaries();
    const TextRange start = b.wordRange(r.location);
    // Uses end()-1, so a selection ending exactly at a word's end does not pull in the next word.
    // For example, 12..18 unites the word at 12 with the word containing 17; a bare caret selects
    // only its own word.
    const TextRange end = r.length > 0 ? b.wordRange(r.end() - 1) : start;
    setSelectedRange(start.united(end));
}

void TextView::selectParagraph()
{
    // Spans from the primary range's start to the last range's end, then widens that span to whole
    // paragraphs.
    setSelectedRange(boundaries().paragraphRange(TextRange::fromBounds(selectedRange().location,
                                                                       selectedRanges().last().end())));
}

void TextView::centerSelectionInVisibleArea()
{
    // Works only on the primary range; scrolling it into view first lets the position rects below
    // refer to the current layout.
    const TextRange range = selectedRange();
    scrollRangeToVisible(range);
    QRectF target = insertionPointRect(range.location);
    const qreal height = viewport()->height();
    if (range.length > 0) {
        const QRectF end = insertionPointRect(range.end());
        // The whole selection is centred only if it fits in the viewport: with a 300 px viewport,
        // a span from 100 to 350 (250 px) is centred as a unit; a taller span centres its start.
        if (end.bottom() - target.top() <= height)
            target = target.united(end);
    }
    ensureScrollBars();
    verticalScrollBar()->setValue(qRound(target.center().y() - height / 2));
}

// MARK: - Clipboard

QString TextView::selectedTextForTransfer() const
{
    // Non-empty ranges are joined with newlines in list order; empty carets are skipped, so a
    // selection made only of carets transfers nothing.
    QStringList pieces;
    for (TextRange r : selectedRanges()) {
        if (r.length > 0)
            pieces.append(storage_->substring(r));
    }
    return pieces.join(QLatin1Char('\n'));
}

void TextView::copy()
{
    const QString text = selectedTextForTransfer();
    // An empty transfer leaves the clipboard's previous contents untouched.
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
}

void TextView::cut()
{
    QVector<TextRange> ranges;
    for (TextRange r : selectedRanges()) {
        if (r.length > 0)
            ranges.append(r);
    }
    // Unlike paste, a refused cut is silent.
    if (ranges.isEmpty() || !editable_)
        return;
    // The text is copied before it is removed, so the clipboard holds it even though the ranges
    // are then emptied.
    copy();
    const QVector<TextRange> caret{TextRange{ranges.first().location, 0}};
    replaceRanges(ranges, QStringList(ranges.size(), QString()), QStringLiteral("カット"), &caret);
}

void TextView::paste()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Tolerates a missing clipboard or missing data, treating either as nothing to paste.
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasText() || !editable_) {
        beep();
        return;
    }
    // Any input-method composition is ended before the ranges are read, so the replacement uses
    // the ranges as they stand after it.
    if (hasMarkedText())
        unmarkText();
    const QString text = data->text();
    const QVector<TextRange> ranges = selectedRanges();
    // Every range, empty carets included, receives the full clipboard text; no caret position is
    // requested, unlike cut and delete.
    replaceRanges(ranges, QStringList(ranges.size(), text), QStringLiteral("ペースト"));
}

// MARK: - Undo

void TextView::undo()
{
    // The composition is ended even when undo is then refused.
    if (hasMarkedText())
        unmarkText();
    UndoManager* manager = undoManager();
    // Beeps when there is no undo manager, when the view is read-only, or when there is nothing to
    // undo, matching validateCommand's rule.
    if (!manager || !editable_ || !manager->canUndo()) {
        beep();
        return;
    }
    manager->undo();
}

void TextView::redo()
{
    if (hasMarkedText())
        unmarkText();
    UndoManager* manager = undoManager();
    // Same guards as undo, with canRedo in place of canUndo.
    if (!manager || !editable_ || !manager->canRedo()) {
        beep();
        return;
    }
    manager->redo();
}

}  // namespace korimado
