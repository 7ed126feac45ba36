// Input methods (marked text) and the mouse.

#include "platform/text/TextView.h"

#include "platform/text/InputContext.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextBoundaries.h"
#include "platform/text/TextEditing.h"

#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QInputMethod>
#include <QMouseEvent>
#include <QStyleHints>

#include <algorithm>

namespace korimado {

namespace {

// How long after a composition was ended here the same text coming again is the input method's
// second copy, not the user's typing (which would show a composition first anyway).
constexpr qint64 kHandedOverAgainWithin = 2000;

}  // namespace

// MARK: - Input methods

TextRange TextView::markedRange() const
{
    // With no composition the location is NotFound. Otherwise the marked text is not in the
    // storage: it stands at the first selection's location, and its length is that of the marked
    // text.
    if (!hasMarkedText())
        return {TextRange::NotFound, 0};
    return {selectedRange().location, markedText_.size()};
}

void TextView::setMarkedText(const QString& text, TextRange selectedRange, TextRange replacementRange)
{
    // Marking done through this method is never flagged as the input method's, so a later
    // unmarkText inserts it directly.
    if (!editable_)
        return;
    if (!replacementRange.isNotFound())
        setSelectedRange(replacementRange.clamped(storage_->length()));
    // A composition opens only on the step from no marked text to some, so an empty text never
    // deletes the selection.
    if (!hasMarkedText() && !text.isEmpty())
        beginComposition();
    markedText_ = text;
    markedByInputMethod_ = false;
    markedFormats_.clear();
    // A NotFound selection puts the cursor at the end of the text. Otherwise its location is
    // clamped into the text, so for "かな" (size 2) a location of 5 gives 2.
    markedCursor_ = static_cast<int>(std::clamp<qsizetype>(selectedRange.isNotFound() ? text.size() : selectedRange.location,
                                                           0, text.size()));
    showComposition();
    restartBlinking();
}

// Composing over selected text replaces it, as one typing step with the commit that follows.
void TextView::beginComposition()
{
    // A new composition drops any commit still awaited from an earlier one.
    pendingCommit_.reset();
    compositionOpenedStep_ = false;
    QVector<TextRange> selected;
    QVector<TextRange> after;
    qsizetype removed = 0;
    // Each selection collapses to a caret at its start, shifted back by the lengths deleted before
    // it. For example, {2,3} and {10,4} become carets at 2 and 7.
    for (TextRange r : std::as_const(selections_)) {
        if (r.length > 0)
            selected.append(r);
        after.append({r.location - removed, 0});
        removed += r.length;
    }
    // Nothing is selected, so nothing is deleted and compositionOpenedStep_ stays false.
    if (selected.isEmpty())
        return;
    breakUndoCoalescing();
    typingEdit_ = true;
    const auto outcome = TextEditing::replace(*storage_, selected, QStringList(selected.size(), QString()),
                                              QStringLiteral("入力"), after, editInitiator());
    typingEdit_ = false;
    if (outcome != TextEditing::Outcome::replaced)
        return;
    ensureCaretVisible();
    // This tells commitComposition not to break coalescing before inserting, so the deletion and
    // the committed word make one undo step.
    compositionOpenedStep_ = true;
}

// The composition stands at every caret, laid out in its line.
void TextView::showComposition()
{
    if (!hasMarkedText()) {
        layout_->clearMarkedText();
        return;
    }
    // There is one location per selection, so the same marked text is laid out at each caret.
    std::vector<qsizetype> locations;
    for (TextRange r : std::as_const(selections_))
        locations.push_back(r.location);
    layout_->setMarkedText(markedText_, std::move(locations), markedFormats_);
}

void TextView::clearComposition()
{
    // pendingCommit_ and handedOver_ are left alone; the late-commit handling relies on them
    // surviving this.
    markedText_.clear();
    markedCursor_ = 0;
    markedFormats_.clear();
    markedByInputMethod_ = false;
    layout_->clearMarkedText();
    viewport()->update();
}

// Each committed word is an undo step of its own.
void TextView::commitComposition(const QString& text, TextRange replacementRange)
{
    // Coalescing is broken after the insert as well, so the next typing starts a step of its own.
    if (!compositionOpenedStep_)
        breakUndoCoalescing();
    compositionOpenedStep_ = false;
    insertText(text, replacementRange);
    breakUndoCoalescing();
}

// A commit that comes after the composition was ended here lands where it was composed; the
// selection made meanwhile stays on its text.
void TextView::commitWhereComposed(const QString& text)
{
    // pendingCommit_ must be set here. Places are sorted and duplicates dropped, so two carets at
    // one spot get the text once.
    QVector<qsizetype> places = *pendingCommit_;
    pendingCommit_.reset();
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    QVector<TextRange> ranges;
    for (qsizetype place : places)
        ranges.append({place, 0});
    QVector<TextRange> after;
    for (TextRange r : std::as_const(selections_)) {
        // A boundary moves by the text's length for each place at or before it. With places {3,8},
        // text size 2 and selection {5,4}: 5 has one place before it and becomes 7; 9 has two and
        // becomes 13, giving {7,6}.
        const auto shift = [&](qsizetype position) {
            const auto before = std::upper_bound(places.begin(), places.end(), position) - places.begin();
            return position + before * text.size();
        };
        after.append(TextRange::fromBounds(shift(r.location), shift(r.end())));
    }
    compositionOpenedStep_ = false;
    breakUndoCoalescing();
    replaceRanges(ranges, QStringList(ranges.size(), text), QStringLiteral("入力"), &after);
    breakUndoCoalescing();
    // Remembering the text lets inputMethodEvent drop a second copy that arrives within
    // kHandedOverAgainWithin.
    handedOver_ = text;
    handedOverTime_.start();
}

void TextView::unmarkText()
{
    if (!hasMarkedText())
        return;
    if (markedByInputMethod_ && hasFocus()) {
        // Inserting it here and also resetting the input method would insert it twice: fcitx5
        // commits on reset at once, ibus later, after the caret moved.
        InputContext& context = InputContext::current();
        handedOver_.clear();
        // While this flag is set, a commit arriving through inputMethodEvent is recorded in
        // handedOver_.
        endingComposition_ = true;
        context.commit();
        endingComposition_ = false;
        // The commit came at once and cleared the marked text, so the clock starts for spotting a
        // duplicate.
        if (!hasMarkedText()) {
            handedOverTime_.start();
            return;
        }
        // Nothing came yet. The caret places are recorded so the commit that comes after the reset
        // lands through commitWhereComposed.
        QVector<qsizetype> places;
        for (TextRange r : std::as_const(selections_))
            places.append(r.location);
        clearComposition();
        pendingCommit_ = places;
        context.reset();
        return;
    }
    // The text is copied first because clearComposition empties markedText_.
    const QString text = markedText_;
    clearComposition();
    commitComposition(text, {TextRange::NotFound, 0});
}

QRectF TextView::markedCaretRect() const
{
    const qsizetype location = selectedRange().location;
    QRectF rect = hasMarkedText() ? layout_->markedCaretRect(location, markedCursor_) : layout_->caretRect(location);
    // A zero-height rect falls back to one row, so the input method always gets a usable
    // rectangle.
    if (rect.height() <= 0)
        rect.setHeight(layout_->rowHeight());
    return rect.translated(textContainerOrigin());
}

void TextView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!editable_) {
        event->ignore();
        return;
    }
    const QString preedit = event->preeditString();
    // A duplicate is a pure commit equal to the text just handed over. It needs no composition, no
    // pending commit, no preedit and no replacement, and it must come within 2000 ms.
    const bool again = !hasMarkedText() && !pendingCommit_ && preedit.isEmpty() && event->replacementLength() == 0
        && !handedOver_.isEmpty() && event->commitString() == handedOver_ && handedOverTime_.isValid()
        && handedOverTime_.elapsed() < kHandedOverAgainWithin;
    // Any event carrying content clears the memory, so only the very next commit can be taken as
    // the copy.
    if (again || !preedit.isEmpty() || !event->commitString().isEmpty() || event->replacementLength() > 0)
        handedOver_.clear();
    if (again) {
        event->accept();
        return;
    }
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        // A commit is late when the composition was already ended here. It goes to the recorded
        // places only without a replacement; otherwise the recorded places are dropped.
        const bool late = !hasMarkedText() && pendingCommit_;
        if (hasMarkedText())
            clearComposition();
        if (late && event->replacementLength() == 0) {
            commitWhereComposed(event->commitString());
        } else {
            pendingCommit_.reset();
            TextRange replacement{TextRange::NotFound, 0};
            // The replacement start is relative to the caret. With the caret at 10, start -2 and
            // length 2, the range is {8,2}, clamped to the text.
            if (event->replacementLength() > 0) {
                const qsizetype caret = selectedRange().location;
                replacement = TextRange{caret + event->replacementStart(), event->replacementLength()}.clamped(
                    storage_->length());
            }
            commitComposition(event->commitString(), replacement);
            if (endingComposition_)
                handedOver_ = event->commitString();
        }
    }
    // A preedit with no composition open deletes the selection first.
    if (!preedit.isEmpty() && !hasMarkedText())
        beginComposition();
    if (preedit.isEmpty() && compositionOpenedStep_) {
        // Cancelled after it replaced the selection: the deletion stays a step of its own.
        compositionOpenedStep_ = false;
        breakUndoCoalescing();
    }
    markedText_ = preedit;
    markedByInputMethod_ = !preedit.isEmpty();
    // The cursor defaults to the end of the preedit unless a Cursor attribute places it, clamped
    // into the preedit.
    markedCursor_ = static_cast<int>(markedText_.size());
    markedFormats_.clear();
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            markedCursor_ = std::clamp(a.start, 0, static_cast<int>(markedText_.size()));
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = a.value.value<QTextFormat>().toCharFormat();
            // Only valid formats covering at least one character are kept for drawing.
            if (format.isValid() && a.length > 0)
                markedFormats_.append({a.start, a.length, format});
        }
    }
    showComposition();
    if (hasMarkedText())
        scrollRectToVisible(markedCaretRect());
    restartBlinking();
    viewport()->update();
    event->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const qsizetype caret = selectedRange().location;
    switch (query) {
    case Qt::ImEnabled:
        return editable_;
    case Qt::ImCursorRectangle: {
        const QRectF rect = markedCaretRect();
        // The rect is in view coordinates. It is turned into viewport coordinates, then offset by
        // the viewport's position so it is in the widget's own coordinates.
        return QRectF(viewToViewport(rect.topLeft()) + QPointF(viewport()->pos()), rect.size());
    }
    case Qt::ImFont:
        return font();
    case Qt::ImAbsolutePosition:
        return static_cast<qlonglong>(caret);
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine);
    default:
        break;
    }
    // Surrounding text is the caret's paragraph, cut to a reasonable size around the caret.
    const TextBoundaries b = boundaries();
    // The window runs at most 512 characters each way, within the paragraph. With the caret at
    // 1000 in a paragraph 0–3000, it spans 488–1512.
    const qsizetype from = std::max(b.paragraphStart(caret), caret - 512);
    const qsizetype to = std::min(b.paragraphContentsEnd(caret), caret + 512);
    const TextRange selection = selectedRange();
    switch (query) {
    case Qt::ImSurroundingText:
        return storage_->substring({from, to - from});
    case Qt::ImCursorPosition:
        // Positions are relative to the window's start and clamped into it, so a head outside the
        // window still gives an index inside the surrounding text.
        return static_cast<int>(std::clamp(selectionHead(), from, to) - from);
    case Qt::ImAnchorPosition:
        return static_cast<int>(std::clamp(selectionAnchor(), from, to) - from);
    case Qt::ImCurrentSelection:
        return storage_->substring(selection);
    case Qt::ImTextBeforeCursor:
        return storage_->substring({from, caret - from});
    case Qt::ImTextAfterCursor:
        // The length is zero when the selection ends past the window.
        return storage_->substring({selection.end(), std::max<qsizetype>(0, to - selection.end())});
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
// MARK: - Mouse

void TextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const qint64 now = event->timestamp();
    const QPointF point = event->position();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const qreal distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    // Counts run 1, 2, 3 while clicks stay within the interval and distance; a fourth quick click
    // starts again at 1.
    if (clickCount_ > 0 && now - lastClickTime_ <= interval && (point - lastClickPoint_).manhattanLength() <= distance)
        clickCount_ = clickCount_ >= 3 ? 1 : clickCount_ + 1;
    else
        clickCount_ = 1;
    lastClickTime_ = now;
    lastClickPoint_ = point;
    // The composition is handed over where it stands, at every caret, before the click moves them.
    if (hasMarkedText()) {
        // unmarkText hands an input-method composition over only while the view has focus, so
        // focus comes first.
        setFocus(Qt::MouseFocusReason);
        unmarkText();
    }
    mouseDown(event, clickCount_);
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends the second press as a double-click. Routing it through the press keeps the click
    // count in step.
    mousePressEvent(event);
}

void TextView::mouseDown(QMouseEvent* event, int clickCount)
{
    setFocus(Qt::MouseFocusReason);
    if (hasMarkedText())
        unmarkText();
    // A click ends typing coalescing even in a view that cannot be selected.
    breakUndoCoalescing();
    if (!selectable_)
        return;
    const QPointF point = viewportToView(event->position());
    const qsizetype insertion = characterIndexForInsertion(point);
    const qsizetype length = storage_->length();
    // insertion is the gap nearest the point; character is the character under it, clamped to
    // 0..length.
    qsizetype character = layout_->characterIndex(point - textContainerOrigin());
    character = std::clamp<qsizetype>(character, 0, length);
    const TextBoundaries b = boundaries();

    // A plain single click strictly inside a non-empty selection arms a text drag instead of
    // selecting. The origin keeps where the caret goes if the button comes up without dragging.
    if (clickCount == 1 && !(event->modifiers() & Qt::ShiftModifier)) {
        for (TextRange r : selectedRanges()) {
            if (r.length > 0 && character >= r.location && character < r.end() && insertion > r.location
                && insertion < r.end()) {
                drag_ = std::make_unique<Drag>();
                drag_->origin = {insertion, 0};
                drag_->textDrag = true;
                drag_->pressPoint = event->position();
                return;
            }
        }
    }

    TextRange origin{insertion, 0};
    if (clickCount == 2)
        origin = b.wordRange(character);
    else if (clickCount >= 3)
        origin = b.paragraphRange({character, 0});

    drag_ = std::make_unique<Drag>();
    // Counts above 3 stay paragraph selection.
    drag_->granularity = std::min(clickCount, 3);
    if (event->modifiers() & Qt::ShiftModifier) {
        const qsizetype anchor = selectionAnchor();
        drag_->origin = {anchor, 0};
        // The selection spans from the old anchor over the clicked unit. With the anchor at 20 and
        // a click at 5, it is {5,15}, upstream.
        const TextRange extended = TextRange::fromBounds(std::min(anchor, origin.location),
                                                         std::max(anchor, origin.end()));
        ++internalSelection_;
        setSelectedRange(extended, origin.location < anchor ? SelectionAffinity::Upstream : SelectionAffinity::Downstream,
                         true);
        --internalSelection_;
        // anchor_ is assigned only after setSelectedRange returns, so it holds the old anchor.
        anchor_ = anchor;
        return;
    }
    drag_->origin = origin;
    setSelectedRange(origin, SelectionAffinity::Downstream, true);
}

void TextView::mouseMoveEvent(QMouseEvent* event)
{
    if (!drag_ || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    if (drag_->textDrag) {
        // Nothing happens until the pointer moves startDragDistance from the press.
        if ((event->position() - drag_->pressPoint).manhattanLength() >= QGuiApplication::styleHints()->startDragDistance())
            startTextDrag();
        return;
    }
    const QPointF point = viewportToView(event->position());
    const qsizetype insertion = characterIndexForInsertion(point);
    const qsizetype length = storage_->length();
    const TextBoundaries b = boundaries();
    TextRange reach{insertion, 0};
    if (drag_->granularity > 1) {
        const qsizetype character =
            std::clamp<qsizetype>(layout_->characterIndex(point - textContainerOrigin()), 0, length);
        reach = drag_->granularity == 2 ? b.wordRange(character) : b.paragraphRange({character, 0});
    }
    const TextRange origin = drag_->origin;
    const TextRange range = TextRange::fromBounds(std::min(origin.location, reach.location),
                                                  std::max(origin.end(), reach.end()));
    // Dragging backward anchors at the origin's far end. After double-clicking word {10,5} and
    // dragging to word {2,4}, the range is {2,13} with anchor 15.
    const qsizetype anchor = reach.location < origin.location ? origin.end() : origin.location;
    ++internalSelection_;
    setSelectedRange(range, reach.location < origin.location ? SelectionAffinity::Upstream
                                                             : SelectionAffinity::Downstream,
                     true);
    --internalSelection_;
    anchor_ = anchor;
    // The moving end is scrolled into view.
    scrollRangeToVisible({reach.location < origin.location ? range.location : range.end(), 0});
}

void TextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!drag_) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    if (drag_->textDrag) {
        // The text drag was armed but never started, so the click becomes a caret where it was
        // pressed.
        const TextRange caret = drag_->origin;
        drag_.reset();
        setSelectedRange(caret);
        return;
    }
    drag_.reset();
    // The selection made by dragging is announced once, when the button comes up.
    selectionChangedInternally(true);
}

void TextView::startTextDrag()
{
    // drag_ is cleared before exec, so the release that follows takes the base-class path and
    // leaves the selection alone.
    drag_.reset();
    const QString text = selectedTextForTransfer();
    if (text.isEmpty())
        return;
    auto* data = new QMimeData;
    data->setText(text);
    auto* drag = new QDrag(this);
    // The QDrag takes ownership of the mime data.
    drag->setMimeData(data);
    // A copy: text taken out by another program is never cut from the document behind the
    // user's back, and nothing is lost when the drop goes nowhere.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool TextView::focusNextPrevChild(bool)
{
    return false;  // Tab and Backtab are text commands here
}

}  // namespace korimado
