/*
 * Extends the base text view with several selections at once, column selection, typing aids, a
 * completion popup, a line-number ruler, indent and page guides, and spelling guesses in the
 * context menu. The view registers itself as an observer of its text storage through
 * observeStorage, which many entry points call again because the storage can be replaced.
 * storageEdited then keeps the column-run state, the spelling underlines and the ruler width in
 * step with each character edit. Editing commands read normalized selections, compute replacements
 * with the selection and typing helpers over a short-lived TextReader, and apply them through
 * replace or replaceSelectionRanges, which edit through TextEditing and then set the resulting
 * carets. Option values live in options_: apply pushes them into the view, and options() reads the
 * live ones back.
 */
#include "editor/EditorTextView.h"
#include "editor/SpellingUnderlines.h"
#include "platform/ui/MenuModel.h"

#include "editor/Completion.h"
#include "editor/LineNumberRuler.h"
#include "editor/SelectionMath.h"
#include "editor/TextReader.h"
#include "editor/TypingAids.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextBoundaries.h"
#include "platform/text/TextEditing.h"
#include "platform/foundation/UndoManager.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace korimado {

namespace {

// Opacity given to the palette's Mid colour for both the page guide and the indent guides.
constexpr qreal GuideAlpha = 0.38;

// Copies helper output into the QVector form that selections() returns, so the two can be compared
// with == or handed to setSelections.
QVector<TextRange> toVector(const std::vector<TextRange>& ranges)
{
    return QVector<TextRange>(ranges.begin(), ranges.end());
}

// True when any range is empty, that is, a caret. Several carets are exempt from normalization,
// which would otherwise merge or drop them.
template <typename Ranges>
bool containsCaret(const Ranges& ranges)
{
    return std::any_of(ranges.begin(), ranges.end(), [](TextRange r) { return r.isEmpty(); });
}

// The caret nearest to x on a visual line (its used rect and characters): never after the line's
// terminator, never inside a composed character.
qsizetype caretOnLine(LayoutManager& layout, const TextReader& reader, const QRectF& rect, TextRange range, qreal x)
{
    // characterIndex reports how far across the hit glyph x lies; a fraction of 0.5 or more moves
    // the caret past that glyph.
    qreal fraction = 0;
    qsizetype index = layout.characterIndex(QPointF(x, rect.center().y()), &fraction);
    // The caret may go no further than the end of the line's contents or the end of this fragment,
    // whichever is first. For a wrapped row 10..20 of a line whose contents end at 25, the limit
    // is 20; for the last row 20..26 ending in a line break at 25, it is 25.
    const qsizetype usableEnd = std::min(reader.lineAt(range.location).contentsEnd, range.end());
    if (fraction >= 0.5 && index < usableEnd) ++index;
    // Taking the max keeps the upper bound at or above the lower one, which std::clamp requires,
    // even for a fragment that holds nothing but a terminator.
    index = std::clamp(index, range.location, std::max(range.location, usableEnd));
    const TextRange composed = reader.composedCharacterRange(index);
    // An index that falls inside a composed character snaps to the character's start, or to its
    // end (still capped at usableEnd) when x lay in the glyph's right half.
    if (composed.location < index) index = fraction >= 0.5 ? std::min(composed.end(), usableEnd) : composed.location;
    return index;
}

}  // namespace

EditorTextView::EditorTextView(std::shared_ptr<TextStorage> storage, QWidget* parent)
    : TextView(std::move(storage), parent)
{
    // Registered at once so that edits made right after construction already reach storageEdited.
    observeStorage();
    // The editor's own selection actions, answered wherever the editor has the focus.
    registerAction(QStringLiteral("splitSelectionByLines:"), [this](MenuItem*) { splitSelectionByLines(); });
    registerAction(QStringLiteral("selectColumnUp:"), [this](MenuItem*) { selectColumnUp(); });
    registerAction(QStringLiteral("selectColumnDown:"), [this](MenuItem*) { selectColumnDown(); });
    registerAction(QStringLiteral("selectEnclosingSymbols:"), [this](MenuItem*) { selectEnclosingSymbols(); });
    // The sender menu item is passed through because its represented object carries the chosen
    // guess.
    registerAction(QStringLiteral("replaceWithSpellingGuess:"), [this](MenuItem* sender) { replaceWithSpellingGuess(sender); });
    // apply, storageEdited and contextMenu all use spelling_ without a null check.
    spelling_ = new SpellingUnderlines(*this);
}

EditorTextView::~EditorTextView()
{
    // The weak pointer fails to lock when the storage has already been destroyed. Otherwise the
    // observer is removed, so the storage stops calling a lambda that captures this view.
    if (auto storage = observedStorageLife_.lock()) storage->removeObserver(observerToken_);
}

// MARK: Options

EditorOptions EditorTextView::options() const
{
    // Starts from the stored options for the values the view does not hold itself (tab width,
    // indentation, guides, spelling, antialiasing and so on). It then overwrites the values the
    // view does hold with their live state, so settings changed on the view directly are reported.
    EditorOptions o = options_;
    o.font = font();
    o.editable = isEditable();
    o.rightToLeft = layoutDirection() == Qt::RightToLeft;
    o.showsInvisibleCharacters = showsInvisibleCharacters();
    o.showsControlCharacters = layoutManager()->showsControlCharacters();
    o.rulersVisible = rulersVisible();
    o.backgroundColor = backgroundColor();
    o.textColor = textColor();
    o.insertionPointColor = insertionPointColor();
    o.selectedTextBackgroundColor = selectedTextBackgroundColor();
    return o;
}

void EditorTextView::apply(const EditorOptions& o)
{
    options_ = o;
    // The clamped width is what gets stored, so options() reports it. A width of 0 becomes 1, and
    // 20 becomes 16.
    options_.tabWidth = std::clamp(o.tabWidth, 1, 16);
    setFont(o.font);
    // Tab stop in pixels = advance of '0' × columns, with the advance raised to at least 1 so the
    // stop never collapses to zero. For example, 7.2 px × 4 = 28.8 px.
    setTabWidth(std::max<qreal>(QFontMetricsF(o.font).horizontalAdvance(QLatin1Char('0')), 1) * options_.tabWidth);
    setEditable(o.editable);
    setLayoutDirection(o.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    setShowsInvisibleCharacters(o.showsInvisibleCharacters);
    spelling_->setEnabled(o.checksSpelling);
    layoutManager()->setShowsControlCharacters(o.showsControlCharacters);
    setRulersVisible(o.rulersVisible);
    setBackgroundColor(o.backgroundColor);
    setTextColor(o.textColor);
    setInsertionPointColor(o.insertionPointColor);
    setSelectedTextBackgroundColor(o.selectedTextBackgroundColor);
    // Guides and antialiasing take effect only when drawing, so a repaint is needed to show them.
    viewport()->update();
}

// MARK: Storage

// Follows the view's storage (it can be replaced after construction) so that the column run and
// the ruler hear of every character edit, whoever makes it.
void EditorTextView::observeStorage()
{
    // A cheap no-op when the storage has not changed, because drawing and selection queries call
    // this again and again.
    if (textStorage() == observedStorage_) return;
    // Unregisters from the previous storage only if that storage is still alive.
    if (auto old = observedStorageLife_.lock()) old->removeObserver(observerToken_);
    // A column run recorded against the old text has no meaning in the new one.
    columnSelectionX_.reset();
    observedStorage_ = textStorage();
    // observedStorage_ is only compared with and called through. The weak copy is what tells the
    // destructor and the next switch whether the storage still exists.
    observedStorageLife_ = sharedTextStorage();
    observerToken_ = 0;
    if (observedStorage_) {
        observerToken_ = observedStorage_->addObserver(
            [this](TextStorage&, const TextStorageEdit& edit) { storageEdited(edit); });
    }
}

void EditorTextView::storageEdited(const TextStorageEdit& edit)
{
    // Edits that change no characters return here, so underlines, the column run and the ruler are
    // left alone.
    if (!edit.editedCharacters()) return;
    spelling_->textEdited(edit.editedRange);
    if (columnSelectionX_) {
        // The view has carried its selections across the edit already; the run goes on while they
        // are still the carets it made.
        const std::vector<TextRange> moved = selection::rangesAfterEdit(columnSelections_, edit);
        const QVector<TextRange> now = selections();
        if (moved.size() >= 2 && toVector(moved) == now) columnSelections_ = moved;
        else columnSelectionX_.reset();
    }
    // A line number that gains or loses a digit widens or narrows the gutter, once the edit is over
    // (the viewport must not change size while the layout follows the edit).
    if (ruler_ && rulersVisible_ && ruler_->thickness() != rulerThickness_ && !rulerRefitPending_) {
        rulerRefitPending_ = true;
        // The QPointer lets the deferred callback do nothing if the view is destroyed before it
        // runs.
        observedStorage_->afterProcessing([view = QPointer<EditorTextView>(this)] {
            if (!view) return;
            view->rulerRefitPending_ = false;
            // Calling setRulersVisible with the current flag re-reads the thickness and resets
            // both the viewport margin and the ruler's geometry.
            view->setRulersVisible(view->rulersVisible_);
        });
    }
    Q_EMIT storageCharactersChanged();
}

std::optional<qreal> EditorTextView::columnSelectionX() const
{
    // The stored x counts only while the selections still equal the recorded run. A click or arrow
    // key that changes them makes the x stale without resetting it here.
    if (!columnSelectionX_) return std::nullopt;
    const QVector<TextRange> now = selections();
    if (toVector(columnSelections_) != now) return std::nullopt;
    return columnSelectionX_;
}

// MARK: Editing API

std::vector<TextRange> EditorTextView::normalizedSelectedRanges()
{
    // Picks up a storage that was replaced since the last call before reading selections against
    // its length.
    observeStorage();
    const QVector<TextRange> all = selections();
    std::vector<TextRange> ranges(all.begin(), all.end());
    // Carets among several are kept as they were set, repeats included.
    if (ranges.size() >= 2 && containsCaret(ranges)) return ranges;
    return selection::normalized(ranges, textLength());
}

QVector<TextRange> EditorTextView::normalizedSelections()
{
    observeStorage();
    const QVector<TextRange> all = selections();
    // The usual list (sorted, apart) is read once, carets among it or not.
    if (selection::isNormalized(all, textLength()) || (all.size() >= 2 && containsCaret(all))) return all;
    return toVector(selection::normalized(std::vector<TextRange>(all.begin(), all.end()), textLength()));
}

void EditorTextView::setEditingSelections(const std::vector<TextRange>& ranges, bool preservingColumnX)
{
    // The column run is dropped even when the list turns out to be empty. An empty list leaves the
    // view's selections as they were.
    if (!preservingColumnX) columnSelectionX_.reset();
    if (ranges.empty()) return;
    setSelections(toVector(ranges));
}

bool EditorTextView::replace(const std::vector<TextRange>& ranges, const QStringList& strings, const QString& actionName,
                             bool resultingSelectionsAtEnd)
{
    TextStorage* storage = textStorage();
    if (!storage) return false;
    // Only the pairs the helper approves against the current length are applied. When none are
    // approved, the text is untouched and false is returned.
    const std::vector<selection::Replacement> pairs = selection::applicableReplacements(ranges, strings, storage->length());
    if (pairs.empty()) return false;

    QVector<TextRange> approvedRanges;
    QStringList approvedStrings;
    approvedRanges.reserve(qsizetype(pairs.size()));
    approvedStrings.reserve(qsizetype(pairs.size()));
    for (const selection::Replacement& p : pairs) {
        approvedRanges.append(p.range);
        approvedStrings.append(p.string);
    }
    // The carets are computed from the approved pairs before the text changes. They are handed to
    // TextEditing together with the edit, and the flag chooses where each caret lands relative to
    // its replacement.
    const std::vector<TextRange> carets = selection::caretsAfter(pairs, resultingSelectionsAtEnd);
    if (TextEditing::replace(*storage, approvedRanges, approvedStrings, actionName, toVector(carets), editInitiator())
        != TextEditing::Outcome::replaced)
        return false;
    // Selections are set only after TextEditing reports the replacement done; any other outcome
    // leaves the selections as they were.
    setEditingSelections(carets, false);
    scrollRangeToVisible(carets.back());
    return true;
}

bool EditorTextView::replaceSelectionRanges(const QVector<TextRange>& ranges, const QString& string,
                                            const QString& actionName, bool resultingSelectionsAtEnd)
{
    TextStorage* storage = textStorage();
    if (!storage || ranges.isEmpty()) return false;
    // Ranges that are not apart go through replace with one copy of the string per range, so they
    // get the approval step. Only lists that are apart use the single-string replaceEach path.
    if (!selection::areApart(ranges, storage->length())) {
        return replace(std::vector<TextRange>(ranges.begin(), ranges.end()), QStringList(ranges.size(), string),
                       actionName, resultingSelectionsAtEnd);
    }
    const QVector<TextRange> carets = selection::caretsAfter(ranges, string.size(), resultingSelectionsAtEnd);
    if (TextEditing::replaceEach(*storage, ranges, string, actionName, carets, editInitiator())
        != TextEditing::Outcome::replaced)
        return false;
    // The column run is reset here directly, because setSelections below may be skipped.
    columnSelectionX_.reset();
    // The edit has shown its carets already, in this very list.
    if (selections() != carets) setSelections(carets);
    scrollRangeToVisible(carets.back());
    return true;
}

std::vector<TextRange> EditorTextView::uniqueLineRanges(const std::vector<TextRange>& ranges, const QString& string)
{
    // Both overloads run the same helper; they differ only in whether the reader looks at a plain
    // string or at the storage.
    const TextReader reader(string);
    return selection::uniqueLineRanges(ranges, reader);
}

std::vector<TextRange> EditorTextView::uniqueLineRanges(const std::vector<TextRange>& ranges, const TextStorage& storage)
{
    const TextReader reader(storage);
    return selection::uniqueLineRanges(ranges, reader);
}

void EditorTextView::insertText(const QString& string, TextRange replacementRange)
{
    // The multi-selection path is taken only for plain typing: no explicit replacement range and
    // no input-method marked text. Everything else, including a single selection, goes to the base
    // class.
    if (replacementRange.isNotFound() && !hasMarkedText()) {
        const QVector<TextRange> ranges = normalizedSelections();
        if (ranges.size() > 1) {
            replaceSelectionRanges(ranges, string, QStringLiteral("入力"), true);
            return;
        }
    }
    TextView::insertText(string, replacementRange);
}

void EditorTextView::deleteBackward()
{
    // A single selection keeps the base class's own deletion behaviour.
    const QVector<TextRange> ranges = normalizedSelections();
    if (ranges.size() <= 1) {
        TextView::deleteBackward();
        return;
    }
    QVector<TextRange> deletions;
    {
        // The reader is scoped to the block, so it is gone before the storage is edited. The true
        // argument asks deletionRanges for backward deletion.
        const TextReader reader(*textStorage());
        deletions = selection::deletionRanges(ranges, reader, true);
    }
    replaceSelectionRanges(deletions, QString(), QStringLiteral("削除"), false);
}

void EditorTextView::deleteForward()
{
    const QVector<TextRange> ranges = normalizedSelections();
    if (ranges.size() <= 1) {
        TextView::deleteForward();
        return;
    }
    QVector<TextRange> deletions;
    {
        const TextReader reader(*textStorage());
        // Same as deleteBackward, but with false asking for forward deletion ranges.
        deletions = selection::deletionRanges(ranges, reader, false);
    }
    replaceSelectionRanges(deletions, QString(), QStringLiteral("削除"), false);
}

// MARK: Typing aids

void EditorTextView::insertNewline()
{
    // While input-method composition is in progress, the newline belongs to the composition and is
    // left to the base class.
    if (hasMarkedText()) {
        TextView::insertNewline();
        return;
    }
    const std::vector<TextRange> ranges = normalizedSelectedRanges();
    typing::IndentStyle style;
    style.tabWidth = options_.tabWidth;
    style.usesSpaces = options_.usesSpacesForIndentation;
    style.automaticallyIndents = options_.automaticallyIndents;
    style.openers = indentationOpeners;
    // A preferredEnding callback, when set, chooses the line ending; otherwise "\n" is used.
    const QString ending = preferredEnding ? preferredEnding() : QStringLiteral("\n");
    QStringList texts;
    {
        const TextReader reader(*textStorage());
        // Each newline text depends only on where its range starts; whatever a range covers is
        // replaced.
        for (TextRange r : ranges) texts.append(typing::newlineText(reader, r.location, ending, style));
    }
    // With one range, the text is passed with that range as the replacement range. insertText then
    // skips the multi-selection path and hands it to the base class.
    if (ranges.size() == 1) insertText(texts.front(), ranges.front());
    else replace(ranges, texts, QStringLiteral("改行"), true);
}

void EditorTextView::insertTab()
{
    // With tab indentation, the base class inserts a literal tab.
    if (!options_.usesSpacesForIndentation) {
        TextView::insertTab();
        return;
    }
    const std::vector<TextRange> ranges = normalizedSelectedRanges();
    QStringList texts;
    {
        const TextReader reader(*textStorage());
        // Each caret gets its own run of spaces, computed from its position and the tab width.
        for (TextRange r : ranges) texts.append(typing::tabSpaces(reader, r.location, options_.tabWidth));
    }
    replace(ranges, texts, QStringLiteral("空白を挿入"), true);
}

void EditorTextView::insertBacktab()
{
    shiftIndent(true);
}

void EditorTextView::shiftIndent(bool left)
{
    // Calls with left false do nothing.
    if (!left) return;  // only outdenting has a key of its own
    std::vector<selection::Replacement> edits;
    {
        const TextReader reader(*textStorage());
        // When no selected line has indentation to remove, edits is empty and replace returns
        // false without changing anything.
        edits = typing::outdentReplacements(reader, normalizedSelectedRanges(), options_.tabWidth);
    }
    std::vector<TextRange> ranges;
    QStringList texts;
    for (const selection::Replacement& e : edits) {
        ranges.push_back(e.range);
        texts.append(e.string);
    }
    replace(ranges, texts, QStringLiteral("インデントを減らす"), true);
}

void EditorTextView::selectEnclosingSymbols()
{
    if (textLength() == 0) return;
    std::optional<TextRange> found;
    {
        const TextReader reader(*textStorage());
        // Only the primary selected range is looked at, not every selection.
        found = typing::enclosingSymbolsRange(reader, selectedRange());
    }
    if (!found) {
        QApplication::beep();
        return;
    }
    // The found range replaces every selection, and the column run ends.
    setEditingSelections({*found}, false);
    scrollRangeToVisible(*found);
}

// MARK: Selection commands

void EditorTextView::mouseDown(QMouseEvent* event, int clickCount)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Ctrl on its own adds a selection and Alt on its own starts a column drag. Ctrl+Alt, or
    // either one with Shift, counts as a plain click.
    const bool adding = (modifiers & Qt::ControlModifier) && !(modifiers & (Qt::AltModifier | Qt::ShiftModifier));
    const bool column = (modifiers & Qt::AltModifier) && !(modifiers & (Qt::ControlModifier | Qt::ShiftModifier));
    if (!(adding || column) || !isSelectable()) {
        // A plain click leaves one selection, even on the first of several carets.
        if (selections() != selectedRanges()) setSelections({selectedRange()}, true);
        hideCompletion();
        TextView::mouseDown(event, clickCount);
        return;
    }
    // Ctrl keeps what is selected and adds to it; Alt drags out a rectangle, one range a line.
    MouseSelection drag;
    drag.column = column;
    // Only an adding click keeps the earlier ranges; a column drag replaces them all.
    if (adding) drag.kept = normalizedSelectedRanges();
    columnSelectionX_.reset();
    hideCompletion();
    setFocus(Qt::MouseFocusReason);
    if (hasMarkedText()) unmarkText();
    breakUndoCoalescing();
    const QPointF point = viewportToView(event->position());
    // The start point is kept in text-container coordinates, which is what the column tracking
    // compares against.
    drag.start = point - textContainerOrigin();
    // Click counts map to units of 1 character, 2 a word and 3 a paragraph; a fourth click counts
    // as a third.
    drag.granularity = std::clamp(clickCount, 1, 3);
    drag.origin = mouseSelectionUnit(point, drag.granularity);
    mouseSelection_ = std::move(drag);
    // Tracking at once makes the press itself select, before any mouse movement.
    trackMouseSelection(point);
}

TextRange EditorTextView::mouseSelectionUnit(QPointF viewPoint, int granularity)
{
    // A single click gives a caret at the insertion point. Word and paragraph units are taken
    // around a character index clamped to 0…length.
    if (granularity <= 1) return TextRange(characterIndexForInsertion(viewPoint), 0);
    const qsizetype character =
        std::clamp<qsizetype>(layoutManager()->characterIndex(viewPoint - textContainerOrigin()), 0, textLength());
    const TextBoundaries b = boundaries();
    return granularity == 2 ? b.wordRange(character) : b.paragraphRange(TextRange(character, 0));
}

void EditorTextView::trackMouseSelection(QPointF viewPoint)
{
    if (!mouseSelection_ || !layoutManager()) return;
    const MouseSelection& drag = *mouseSelection_;
    std::vector<TextRange> ranges;
    if (drag.column) {
        LayoutManager& layout = *layoutManager();
        const QPointF end = viewPoint - textContainerOrigin();
        // Rows past the last one still reach it.
        const qreal lastRow = std::max<qreal>(0, layout.documentHeight() - 1);
        const qreal top = std::clamp(std::min(drag.start.y(), end.y()), 0.0, lastRow);
        const qreal bottom = std::clamp(std::max(drag.start.y(), end.y()), 0.0, lastRow);
        // Dragging left of the text container's origin gives x = 0.
        const qreal left = std::max<qreal>(0, std::min(drag.start.x(), end.x()));
        const qreal right = std::max<qreal>(0, std::max(drag.start.x(), end.x()));
        const qsizetype length = textLength();
        const std::vector<LineFragment> rows =
            layout.lineFragments(QRectF(0, top, std::max<qreal>(1, layout.containerWidth()), std::max<qreal>(bottom - top, 0.5)));
        {
            const TextReader reader(*textStorage());
            for (const LineFragment& row : rows) {
                // Fragments starting at or past the end of the text are skipped; the extra line is
                // added separately below.
                if (row.characterRange.location >= length) continue;
                const qsizetype from = caretOnLine(layout, reader, row.usedRect, row.characterRange, left);
                const qsizetype to = caretOnLine(layout, reader, row.usedRect, row.characterRange, right);
                // A row shorter than left gets both ends clamped to its end of contents, so it
                // contributes an empty caret there rather than no range.
                ranges.emplace_back(from, to - from);
            }
        }
        // The empty line after a final break gets a caret at the text's end when its rect overlaps
        // the dragged band.
        if (layout.hasExtraLineFragment() && layout.extraLineFragmentRect().top() <= bottom
            && layout.extraLineFragmentRect().bottom() >= top)
            ranges.emplace_back(length, 0);
        // When no row was reached, one caret at the mouse keeps the selection list from being
        // empty.
        if (ranges.empty()) ranges.emplace_back(std::clamp<qsizetype>(characterIndexForInsertion(viewPoint), 0, length), 0);
    } else {
        const TextRange reach = mouseSelectionUnit(viewPoint, drag.granularity);
        // The union of the press unit and the current unit, so a backward drag still covers the
        // unit first pressed. A press word at 10..15 and a reach word at 3..7 give 3..15.
        const TextRange added = TextRange::fromBounds(std::min(drag.origin.location, reach.location),
                                                      std::max(drag.origin.end(), reach.end()));
        // What the new range covers gives way to it.
        for (const TextRange r : drag.kept) {
            // A kept range is dropped when it equals the new range, shares a character with it, or
            // is a caret strictly inside it. With the new range 3..15, a caret at 3 survives and a
            // caret at 8 is dropped.
            const bool covered = r == added || r.intersected(added).length > 0
                                 || (r.isEmpty() && r.location > added.location && r.location < added.end());
            if (!covered) ranges.push_back(r);
        }
        ranges.push_back(added);
        selection::sortRanges(ranges);
    }
    setEditingSelections(ranges, false);
    scrollRangeToVisible(TextRange(characterIndexForInsertion(viewPoint), 0));
}

void EditorTextView::mouseMoveEvent(QMouseEvent* event)
{
    // Only a drag this view started, with the left button still held, is tracked here; other moves
    // go to the base class.
    if (!mouseSelection_ || !(event->buttons() & Qt::LeftButton)) {
        TextView::mouseMoveEvent(event);
        return;
    }
    trackMouseSelection(viewportToView(event->position()));
    event->accept();
}

void EditorTextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!mouseSelection_) {
        TextView::mouseReleaseEvent(event);
        return;
    }
    // Release ends the drag and leaves the selections as the last move set them.
    mouseSelection_.reset();
    event->accept();
}

void EditorTextView::splitSelectionByLines()
{
    std::vector<TextRange> pieces;
    {
        const TextReader reader(*textStorage());
        pieces = selection::splitByLines(normalizedSelectedRanges(), reader);
    }
    setEditingSelections(pieces, false);
}

void EditorTextView::extendColumnSelection(int direction)
{
    LayoutManager* layout = layoutManager();
    const qsizetype length = textLength();
    // Nothing happens with no layout, empty text or zero direction. Any negative direction means
    // up.
    if (!layout || length == 0 || direction == 0) return;
    const bool up = direction < 0;

    std::vector<TextRange> selections = normalizedSelectedRanges();
    // Going up extends from the top of the first selection, and going down from the end of the
    // last. Repeated steps therefore grow the run outward.
    const qsizetype anchor = up ? selections.front().location : selections.back().end();

    // The visual line of the anchor: the extra line after a final break, or the fragment holding
    // the anchor's character.
    struct VisualLine {
        QRectF rect;
        TextRange range;
        bool extra = false;
    };
    VisualLine anchorLine;
    // An anchor at the very end lies on the extra empty line when the text ends with a break.
    // Otherwise the anchor uses the fragment of the character at min(anchor, length − 1).
    if (anchor >= length && layout->hasExtraLineFragment()) {
        anchorLine = {layout->extraLineFragmentRect(), TextRange(length, 0), true};
    } else {
        const LineFragment f = layout->lineFragment(std::min(anchor, length - 1));
        anchorLine = {f.usedRect, f.characterRange, false};
    }

    // A caret at the very end of the text stands after the last character, not at the line start.
    const std::optional<qreal> kept = columnSelectionX();
    // While the run is live, the recorded x is reused, so a short line in between does not pull
    // later carets left. With a caret at x 140 and a line only 35 wide, that line gets its end,
    // and the line after it gets x 140 again.
    const qreal x = kept ? *kept
                         : (anchorLine.extra ? anchorLine.rect.left() : layout->caretRect(anchor).left());

    VisualLine target;
    if (up) {
        // The first line has no line above it.
        if (anchorLine.range.location <= 0) return;
        // The line above is the fragment holding the character just before this line starts.
        const LineFragment f = layout->lineFragment(anchorLine.range.location - 1);
        target = {f.usedRect, f.characterRange, false};
    } else {
        if (anchorLine.extra) return;
        const qsizetype next = anchorLine.range.end();
        // Past the last fragment, only the extra empty line after a final break can follow.
        if (next >= length) {
            if (!layout->hasExtraLineFragment()) return;
            target = {layout->extraLineFragmentRect(), TextRange(length, 0), true};
        } else {
            const LineFragment f = layout->lineFragment(next);
            target = {f.usedRect, f.characterRange, false};
        }
    }

    // The extra line has only one caret position, the text's end.
    qsizetype position = length;
    if (!target.extra) {
        const TextReader reader(*textStorage());
        position = caretOnLine(*layout, reader, target.rect, target.range, x);
    }

    columnSelectionX_ = x;
    selections.emplace_back(position, 0);
    selection::sortRanges(selections);
    setEditingSelections(selections, true);
    // Stores the result exactly as it was set, so columnSelectionX() and storageEdited can check
    // that the selections are still this run.
    columnSelections_ = normalizedSelectedRanges();
    scrollRangeToVisible(TextRange(position, 0));
}

// MARK: Completion

std::optional<QStringList> EditorTextView::completionsForPartialWordRange(TextRange range, int* indexOfSelectedItem)
{
    // A range running past the text yields no list.
    if (!textStorage() || range.end() > textLength()) return std::nullopt;
    std::optional<QStringList> list;
    {
        const TextReader reader(*textStorage());
        list = completion::candidates(reader, range, completionWords);
    }
    // The first candidate is always the one selected.
    if (indexOfSelectedItem) *indexOfSelectedItem = 0;
    return list;  // empty: the platform has no completions of its own to fall back on
}

void EditorTextView::complete()
{
    if (!textStorage() || !isEditable()) return;
    TextRange partial;
    {
        const TextReader reader(*textStorage());
        // The partial word is the one ending where the selection ends.
        partial = completion::partialWordRange(reader, selectedRange().end());
    }
    int selected = 0;
    // With no partial word, no candidates are looked up and the result is a beep.
    const std::optional<QStringList> words = partial.isEmpty() ? std::nullopt
                                                               : completionsForPartialWordRange(partial, &selected);
    if (!words || words->isEmpty()) {
        QApplication::beep();
        return;
    }
    // The popup is built once and reused. It never takes focus from its policy, and its key
    // presses reach eventFilter.
    if (!completionList_) {
        completionList_ = new QListWidget(this);
        completionList_->setWindowFlags(Qt::Popup);
        completionList_->setFocusPolicy(Qt::NoFocus);
        completionList_->setUniformItemSizes(true);
        completionList_->installEventFilter(this);
        connect(completionList_, &QListWidget::itemActivated, this, [this] { acceptCompletion(); });
    }
    // Remembered so that accepting replaces exactly the partial word the list was built for.
    completionRange_ = partial;
    completionList_->clear();
    completionList_->addItems(*words);
    completionList_->setCurrentRow(selected);

    const QRectF caret = insertionPointRect(partial.location);
    const QPoint below = viewport()->mapToGlobal(viewToViewport(caret.bottomLeft()).toPoint());
    // The popup shows at most 10 rows and is at least 160 px wide, or the widest item plus 24 px.
    // Its height is row height × rows + 6 px.
    const int rows = std::min<int>(static_cast<int>(words->size()), 10);
    const int width = std::max(160, completionList_->sizeHintForColumn(0) + 24);
    completionList_->setGeometry(below.x(), below.y(), width, completionList_->sizeHintForRow(0) * rows + 6);
    completionList_->show();
    // Explicit focus makes the popup's key presses go through the installed event filter.
    completionList_->setFocus();
}

void EditorTextView::acceptCompletion()
{
    if (!completionList_ || !completionList_->currentItem()) return;
    const QString word = completionList_->currentItem()->text();
    // The range is copied before hiding. It is then checked against the current length, because
    // the text may have shrunk while the list was open.
    const TextRange range = completionRange_;
    hideCompletion();
    // The explicit range sends the word to the base insertText, which replaces the partial word.
    if (range.end() <= textLength()) insertText(word, range);
}

void EditorTextView::hideCompletion()
{
    // Hiding an already hidden list is avoided.
    if (completionList_ && completionList_->isVisible()) completionList_->hide();
}

bool EditorTextView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == completionList_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            acceptCompletion();
            return true;
        case Qt::Key_Escape:
            hideCompletion();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // Navigation keys are left to the list so it can move its current row.
            return false;
        default:
            // Any other key ends the list and goes to the text.
            hideCompletion();
            // The key is replayed to the editor after hiding, so typing goes on. Escape is caught
            // above and so never reaches this point to reopen the list.
            keyPressEvent(key);
            return true;
        }
    }
    return TextView::eventFilter(watched, event);
}

void EditorTextView::keyPressEvent(QKeyEvent* event)
{
    // Escape asks for completions, as on the platform this editor comes from.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~(Qt::AltModifier | Qt::KeypadModifier)) == 0
        && !hasMarkedText()) {
        complete();
        event->accept();
        return;
    }
    TextView::keyPressEvent(event);
}

// MARK: Ruler

void EditorTextView::setVerticalRuler(LineNumberRuler* ruler)
{
    // The replaced ruler is only hidden; it is not deleted here.
    if (ruler_ && ruler_ != ruler) ruler_->hide();
    ruler_ = ruler;
    if (ruler_) ruler_->setParent(this);
    // Re-applies the visibility flag so the margin and geometry follow the new ruler, or drop to
    // zero when there is none.
    setRulersVisible(rulersVisible_);
}

TextRange EditorTextView::visibleRange() const
{
    LayoutManager* layout = layoutManager();
    if (!layout) return TextRange(0, 0);
    // The visible rect is moved into container coordinates, mapped to glyphs and then to
    // characters, and clamped to the text length.
    const QRectF rect = visibleRect().translated(-textContainerOrigin());
    return layout->characterRange(layout->glyphRange(rect)).clamped(textLength());
}

void EditorTextView::select(const QVector<TextRange>& ranges)
{
    // A single range is set as the one selected range; a list goes in as several selections.
    if (ranges.size() == 1)
        setSelectedRange(ranges.front());
    else
        setSelections(ranges);
}

bool EditorTextView::runCommand(const QString& action, const QVariant& argument)
{
    // With no command entry set, every command reports false.
    return commandEntry_ && commandEntry_(action, argument);
}

void EditorTextView::setRulersVisible(bool visible)
{
    // The flag is remembered even without a ruler, so a ruler attached later appears as asked. A
    // hidden or missing ruler gives a zero-width margin.
    rulersVisible_ = visible;
    const bool shown = visible && ruler_;
    rulerThickness_ = shown ? ruler_->thickness() : 0;
    setViewportMargins(rulerThickness_, 0, 0, 0);
    if (ruler_) ruler_->setVisible(shown);
    layoutRuler();
}

void EditorTextView::layoutRuler()
{
    if (!ruler_) return;
    const QRect area = viewport()->geometry();
    // The ruler fills the strip of margin just left of the viewport, at the viewport's height.
    ruler_->setGeometry(area.left() - rulerThickness_, area.top(), rulerThickness_, area.height());
    ruler_->update();
}

void EditorTextView::resizeEvent(QResizeEvent* event)
{
    TextView::resizeEvent(event);
    // The ruler is positioned after the base class has laid out the new viewport geometry.
    layoutRuler();
}

// MARK: Drawing

qreal EditorTextView::characterWidth() const
{
    // Width of 'M' in the layout's font, or the widget font when there is no layout. Guide
    // positions are measured in it.
    return QFontMetricsF(layoutManager() ? layoutManager()->font() : font()).horizontalAdvance(QLatin1Char('M'));
}

void EditorTextView::drawBackground(QPainter& painter, const QRectF& dirtyRect)
{
    // Every paint picks up a storage that was replaced since the last call.
    observeStorage();
    syncFontAntialiasing();
    // The painter's previous hints are saved here and put back in drawOverlays, so the option's
    // setting covers everything drawn from background to overlays.
    savedAntialiasing_ = painter.testRenderHint(QPainter::Antialiasing);
    savedTextAntialiasing_ = painter.testRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::Antialiasing, options_.usesFontAntialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing, options_.usesFontAntialiasing);
    TextView::drawBackground(painter, dirtyRect);
    // Drawn after the base background, so the guides sit beneath the text.
    if (options_.showsIndentGuides || options_.pageGuideColumn) drawGuides(painter, dirtyRect);
}

// Glyphs ignore the painter's text hint on the raster engine; only the font's own strategy turns
// their smoothing off. The layout gets the font without it, so the widget font stays as set.
void EditorTextView::syncFontAntialiasing()
{
    LayoutManager* layout = layoutManager();
    if (!layout) return;
    QFont font = layout->font();
    const bool smooth = (font.styleStrategy() & QFont::NoAntialias) == 0;
    // The layout's font is replaced only when its smoothing differs from the option, which avoids
    // a font change on every paint.
    if (smooth == options_.usesFontAntialiasing) return;
    const int others = font.styleStrategy() & ~QFont::NoAntialias;
    // Only the NoAntialias bit is changed; the font's other style-strategy bits are kept.
    font.setStyleStrategy(static_cast<QFont::StyleStrategy>(others | (options_.usesFontAntialiasing ? 0 : QFont::NoAntialias)));
    layout->setFont(font);
}

void EditorTextView::drawOverlays(QPainter& painter, const QRectF& dirtyRect)
{
    TextView::drawOverlays(painter, dirtyRect);
    painter.setRenderHint(QPainter::Antialiasing, savedAntialiasing_);
    painter.setRenderHint(QPainter::TextAntialiasing, savedTextAntialiasing_);
}

void EditorTextView::drawGuides(QPainter& painter, const QRectF& dirtyRect)
{
    LayoutManager* layout = layoutManager();
    if (!layout) return;
    painter.save();
    QColor color = palette().color(QPalette::Mid);
    color.setAlphaF(GuideAlpha);
    painter.setPen(QPen(color, 1));
    const qreal w = characterWidth();
    const QPointF origin = textContainerOrigin();

    if (options_.pageGuideColumn) {
        // x = origin + column × character width. With a width of 7 px and column 80, the guide
        // sits 560 px right of the origin. It is drawn only when within a pixel of the dirty rect.
        const qreal x = origin.x() + w * *options_.pageGuideColumn;
        if (x >= dirtyRect.left() - 1 && x <= dirtyRect.right() + 1)
            painter.drawLine(QPointF(x, dirtyRect.top()), QPointF(x, dirtyRect.bottom()));
    }

    if (options_.showsIndentGuides && textStorage()) {
        const int width = options_.tabWidth;
        const TextReader reader(*textStorage());
        qsizetype lastParagraph = -1;
        int indentation = 0;
        for (const LineFragment& f : layout->lineFragments(visibleRect().translated(-origin))) {
            // Continuation rows of a wrapped line repeat their line's guides.
            if (f.paragraph != lastParagraph) {
                lastParagraph = f.paragraph;
                // Indentation is measured once per paragraph, at the paragraph's start, using the
                // tab width.
                indentation = typing::indentationColumns(reader, layout->paragraphStart(f.paragraph), width);
            }
            // One guide per full tab stop inside the indentation. With a width of 4 and an
            // indentation of 10, guides are drawn at columns 4 and 8.
            for (int c = width; c <= indentation; c += width) {
                const qreal x = w * c + origin.x();
                painter.drawLine(QPointF(x, f.rect.top() + origin.y()), QPointF(x, f.rect.bottom() + origin.y()));
            }
        }
    }
    // Puts back the pen and state saved at the start.
    painter.restore();
}

}  // namespace korimado

namespace korimado {

// MARK: Spelling

std::shared_ptr<MenuModel> EditorTextView::contextMenu()
{
    std::shared_ptr<MenuModel> menu = TextView::contextMenu();
    // Guesses are offered only when checking is on, the text is editable, and there is a caret
    // rather than a selection.
    if (!spelling_->isEnabled() || !isEditable() || selectedRange().length > 0) return menu;
    const std::optional<TextRange> word = spelling_->misspelledWordAt(selectedRange().location);
    if (!word) return menu;
    spellingTarget_ = *word;
    // The word's range and the text revision are remembered; replaceWithSpellingGuess refuses once
    // the revision has moved on.
    spellingTargetRevision_ = textStorage()->revision();
    // A disabled placeholder and a separator head the menu until the guesses arrive;
    // fillSpellingGuesses swaps the placeholder for them.
    auto placeholder = std::make_shared<MenuItem>(SpellingGuessesPending, QString());
    placeholder->setKeyEquivalentModifierMask({});
    placeholder->setEnabled(false);
    menu->insertItem(placeholder, 0);
    menu->insertItem(MenuItem::separator(), 1);

    // A dictionary can take a good part of a second to answer; the menu opens at once.
    if (spellingGuessToken_) spellingGuessToken_->cancel();
    spellingGuessToken_ = CancellationToken::make();
    const std::uint64_t generation = ++spellingGuessGeneration_;
    const std::uint64_t revision = spellingTargetRevision_;
    SpellingUnderlines::findGuesses(
        textStorage()->substring(*word), spellingGuessToken_,
        [self = QPointer<EditorTextView>(this), generation, revision, shown = std::weak_ptr<MenuModel>(menu),
         item = std::weak_ptr<MenuItem>(placeholder)](const QStringList& guesses) {
            const std::shared_ptr<MenuModel> menu = shown.lock();
            const std::shared_ptr<MenuItem> placeholder = item.lock();
            // The answer is dropped if the view is gone, the menu or placeholder has been
            // released, a newer lookup has started, or the text has changed since the menu opened.
            if (!self || !menu || !placeholder || generation != self->spellingGuessGeneration_
                || self->textStorage()->revision() != revision)
                return;
            self->fillSpellingGuesses(*menu, placeholder.get(), guesses);
        });
    return menu;
}

void EditorTextView::fillSpellingGuesses(MenuModel& menu, const MenuItem* placeholder, const QStringList& guesses)
{
    // When the placeholder is no longer in the menu, the guesses are dropped.
    int at = menu.indexOfItem(placeholder);
    if (at < 0) return;
    menu.removeItemAt(at);
    // At most eight guesses are shown, inserted in order where the placeholder was.
    for (const QString& guess : guesses.mid(0, 8)) {
        auto item = std::make_shared<MenuItem>(guess, QStringLiteral("replaceWithSpellingGuess:"));
        item->setKeyEquivalentModifierMask({});
        // The represented object carries the guess that replaceWithSpellingGuess reads back.
        item->setRepresentedObject(guess);
        item->setTarget(this);
        menu.insertItem(item, at++);
    }
    // An empty answer leaves a disabled notice in the placeholder's place.
    if (guesses.isEmpty()) {
        auto none = std::make_shared<MenuItem>(QStringLiteral("スペルの候補はありません"), QString());
        none->setKeyEquivalentModifierMask({});
        none->setEnabled(false);
        menu.insertItem(none, at);
    }
}

void EditorTextView::replaceWithSpellingGuess(MenuItem* sender)
{
    // With no sender, or with text that changed since the menu opened, the stored word range could
    // point elsewhere, so nothing is replaced.
    if (!sender || textStorage()->revision() != spellingTargetRevision_) return;
    const QString guess = sender->representedObject().toString();
    if (guess.isEmpty()) return;
    // Going through replace checks the range against the current length and sets the caret after
    // the edit.
    replace({spellingTarget_}, {guess}, QStringLiteral("スペルを修正"), true);
}

}  // namespace korimado
