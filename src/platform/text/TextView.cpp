/*
 * Implements the text view's editing, storage following and scrolling over a shared TextStorage
 * and the LayoutManager it builds for it. The view's own edits go through TextEditing with
 * HistoryClient as the initiator, which asks the view for approval, fills the undo announcement
 * and reports the edit's start and end back. Every storage edit, the view's own or anyone else's,
 * arrives at storageDidEdit through the observer set in attachStorage. That method carries the
 * selections, the anchor and any pending commit positions across the edit, or takes the selection
 * the view's own edit announced. editWillApply sets ownEdits_ and selectionAfterEdit_ for
 * storageDidEdit, and editDidApply and didChangeText clear them. Scroll ranges come from the
 * layout and are only marked stale while the view is hidden.
 */
#include "platform/text/TextView.h"

#include "platform/text/LayoutManager.h"
#include "platform/text/SelectionRanges.h"
#include "platform/text/TextBoundaries.h"
#include "platform/text/TextEditing.h"
#include "platform/foundation/ParallelParts.h"
#include "platform/foundation/UndoManager.h"

#include <QScrollBar>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace korimado {

// The view's side of the edit door and of undo and redo; goes with the view.
class TextView::HistoryClient : public EditInitiator {
public:
    // Holds only a reference: the view owns this client through historyClient_, and
    // editInitiator() hands out a raw pointer to it.
    explicit HistoryClient(TextView& view) : view_(view) {}
    const TextStorage* editedStorage() const override { return view_.storage_.get(); }
    bool isEditable() const override { return view_.editable_; }
    bool approvesEdit(const QVector<TextRange>& ranges, const QStringList& strings) override
    {
        // Goes through the view's full check: editability, ranges valid for the current length,
        // then the delegate.
        return view_.shouldChangeText(ranges, strings);
    }
    bool approvesReplacingEach(const QVector<TextRange>& ranges, const QString& string) override
    {
        // The door has checked the ranges against this very text already.
        if (!view_.editable_)
            return false;
        // Asks the delegate once for the shared string and builds no list of copies.
        return !view_.delegate_ || view_.delegate_->textViewShouldChangeEach(view_, ranges, string);
    }
    void prepareAnnouncement(EditHistory::Announcement& announcement) override
    {
        // With allowsUndo_ off the announcement carries no undo manager.
        announcement.undoManager = view_.allowsUndo_ ? view_.undoManager() : nullptr;
        // weak_from_this() works because the constructor creates this client with make_shared, and
        // the announcement keeps only a weak reference to it.
        announcement.initiator = weak_from_this();
        announcement.owner = &view_;
        announcement.selectionBefore = view_.selections_;
        // True only inside editTyping, which sets typingEdit_ just around its replace call.
        announcement.typing = view_.typingEdit_;
    }
    void editWillApply(const QVector<TextRange>& selectionAfter) override
    {
        // Incremented here but reset to zero by didChangeText, not decremented, so nested edits
        // end together.
        ++view_.ownEdits_;
        view_.selectionAfterEdit_ = selectionAfter;
    }
    void editDidApply(const QVector<TextRange>& selection) override
    {
        view_.selectionAfterEdit_.reset();
        // An empty list keeps the selections storageDidEdit already carried across the edit.
        if (!selection.isEmpty()) view_.setSelections(selection);
        view_.didChangeText();
    }
    // A replay marks the edit as the view's own exactly as an ordinary apply does.
    void historyWillReplay(const QVector<TextRange>& selectionAfter) override { editWillApply(selectionAfter); }
    void historyDidReplay(const QVector<TextRange>& selection) override
    {
        view_.selectionAfterEdit_.reset();
        view_.setSelections(selection);
        view_.didChangeText();
        // Unlike editDidApply this scrolls here, because undo and redo do not pass through
        // replaceRanges or editTyping, which call ensureCaretVisible themselves.
        view_.scrollRangeToVisible(view_.selectedRange());
    }

private:
    TextView& view_;
};

EditInitiator* TextView::editInitiator() const
{
    return historyClient_.get();
}

TextView::TextView(std::shared_ptr<TextStorage> storage, QWidget* parent)
    : QAbstractScrollArea(parent), historyClient_(std::make_shared<HistoryClient>(*this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // Opaque painting is claimed only when the background colour has full alpha, since a
    // translucent one must let the parent show through.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, backgroundColor_.alpha() == 255);
    // A null storage is replaced by a new empty one, so storage_ is never null after construction.
    setTextStorage(storage ? std::move(storage) : std::make_shared<TextStorage>());
}

TextView::~TextView()
{
    // Removes the storage observer, whose callback captures this, before the view goes away.
    detachStorage();
}

// MARK: - Text

void TextView::setTextStorage(std::shared_ptr<TextStorage> storage)
{
    // Null or the same storage changes nothing, so the selection is not reset.
    if (!storage || storage == storage_)
        return;
    detachStorage();
    storage_ = std::move(storage);
    attachStorage();
    // Every position below refers to the old text, so the selection, anchor, composition and
    // pending commit all start over at 0.
    selections_ = {TextRange{0, 0}};
    longestSelection_ = 0;
    caretAmongSeveral_ = false;
    anchor_ = 0;
    markedText_.clear();
    markedByInputMethod_ = false;
    pendingCommit_.reset();
    selectionBandsEverywhere_ = true;
    relayout();
    selectionChangedInternally(true);
}

void TextView::attachStorage()
{
    // Each storage gets a new layout, and the view's font, colour, invisibles and wrapping are
    // applied to it again.
    layout_ = std::make_unique<LayoutManager>(*storage_);
    layout_->setFont(font());
    layout_->setTextColor(textColor_);
    layout_->setShowsInvisibleCharacters(showsInvisibles_);
    layout_->setWrapsLines(wrapsLines_);
    connect(layout_.get(), &LayoutManager::layoutChanged, this, [this] {
        // During an edit the layout names the rows that moved, and the view's own observer brings
        // the scroll bars in step, once: a keystroke redraws its rows, not the whole view.
        if (storage_->isProcessingEditing()) {
            rowsMoving_ = true;
            return;
        }
        updateScrollBars();
        viewport()->update();
        // Rows moved: the selections' rows are noted again once drawn.
        selectionBandsEverywhere_ = true;
        Q_EMIT visibleRectDidChange();
    });
    connect(layout_.get(), &LayoutManager::needsDisplay, this, [this](const QRectF& rect) {
        const QPointF origin = textContainerOrigin();
        const QRect dirty = QRectF(viewToViewport(rect.topLeft() + origin), rect.size()).toAlignedRect()
                                .intersected(viewport()->rect());
        // Clears the flag even when the dirty part is empty, so a later repaint is not taken for
        // moved rows.
        const bool moved = std::exchange(rowsMoving_, false);
        if (dirty.isEmpty())
            return;
        viewport()->update(dirty);
        if (moved)
            Q_EMIT rowsDidMove(dirty);
    });
    // The token is what detachStorage later needs to remove this observer.
    observerToken_ = storage_->addObserver([this](TextStorage&, const TextStorageEdit& edit) { storageDidEdit(edit); });
    setTabWidth(tabWidth_);
}

void TextView::detachStorage()
{
    // A token of 0 means no observer is registered.
    if (storage_ && observerToken_)
        storage_->removeObserver(observerToken_);
    observerToken_ = 0;
    layout_.reset();
}

QString TextView::string() const
{
    return storage_->string();
}

qsizetype TextView::textLength() const
{
    return storage_->length();
}

TextBoundaries TextView::boundaries() const
{
    TextStorage* storage = storage_.get();
    // The callback keeps a raw pointer to the storage, so the returned boundaries must not outlive
    // it; the substring length is to - from.
    return TextBoundaries(storage->length(),
                          [storage](qsizetype from, qsizetype to) { return storage->substring({from, to - from}); });
}

// Follows edits made by anyone (this view, another view of the storage, the document) so that the
// selection keeps pointing at the same text.
void TextView::storageDidEdit(const TextStorageEdit& edit)
{
    // An edit that changed no characters leaves the positions valid, so only a repaint is needed.
    if (!edit.editedCharacters()) {
        viewport()->update();
        return;
    }
    const qsizetype length = storage_->length();
    const bool several = caretAmongSeveral_;
    const auto carried = [&] {
        QVector<TextRange> moved;
        moved.reserve(selections_.size());
        for (TextRange r : std::as_const(selections_)) {
            // Each end is mapped through the edit and clamped to the new length; a caret maps
            // once, and max keeps the end from falling before the start. Example: the range {10,5}
            // with 8..20 deleted maps both ends to 8, giving the caret {8,0}.
            const qsizetype s = std::min(edit.mapPosition(r.location), length);
            const qsizetype e = r.length == 0 ? s : std::min(edit.mapPosition(r.end()), length);
            const TextRange m = TextRange::fromBounds(s, std::max(s, e));
            // Carets whose text went become one; a repeat can only sit among those at the same place.
            bool repeated = false;
            // Duplicates are looked for only among several carets. Because the ranges are sorted,
            // only the run of earlier results at the same location is scanned, walking back from
            // the last one.
            for (qsizetype i = moved.size() - 1; several && !repeated && i >= 0 && moved[i].location == m.location; --i)
                repeated = moved[i] == m;
            if (!repeated)
                moved.append(m);
        }
        return moved;
    };
    QVector<TextRange> mapped;
    if (ownEdits_ > 0 && selectionAfterEdit_) {
        // Our own edit: the selection it ends with is known already, and the old ones need not be
        // carried across it. A command that leaves the first of several carets where the edit took
        // it leaves the others too.
        const QVector<TextRange>& known = *selectionAfterEdit_;
        // The per-range test accepts a range that starts and ends within the new length; writing
        // it as length - location keeps location + length from overflowing.
        const bool inText = holdsThroughout(
            known.constData(), std::size_t(known.size()),
            [length](TextRange r) {
                return r.location >= 0 && r.length >= 0 && r.location <= length && r.length <= length - r.location;
            },
            [](TextRange, TextRange) { return true; });
        QVector<TextRange> after;
        if (inText) {
            after = known;  // shared with whoever made the edit, not copied
        } else {
            // Ranges that reach past the text are clamped one by one into a fresh vector.
            after.resize(known.size());
            TextRange* out = after.data();
            for (TextRange r : known)
                *out++ = r.clamped(length);
        }
        mapped = after;
        // A command that collapsed several carets to one keeps all the carried carets when that
        // one equals the first carried caret. Example: carets at 3 and 9, a key sends the first to
        // 4 and the door names only {4,0}; the carried list starts with {4,0}, so both carets
        // stay.
        if (several && after.size() == 1) {
            const QVector<TextRange> moved = carried();
            if (after.constFirst() == moved.constFirst())
                mapped = moved;
        }
    } else {
        mapped = carried();
    }
    // The shift-extension anchor follows the text like the selections do.
    anchor_ = std::min(edit.mapPosition(anchor_), length);
    // The places a composition kept by the input method will land also follow the edit.
    if (pendingCommit_) {
        for (qsizetype& place : *pendingCommit_)
            place = std::min(edit.mapPosition(place), length);
    }
    if (mapped != selections_) {
        // Silent for now: the notice follows the edit's own, once the document has heard of it.
        pendingSelectionNotice_ = true;
        // Installing selections may move the anchor, so it is saved and put back;
        // internalSelection_ marks the change as the view's own.
        const qsizetype anchor = anchor_;
        ++internalSelection_;
        // Several carets and the view's own known selection keep their carets through caretsKept,
        // while anything else goes through setSelectedRanges, which merges touching ranges.
        if (several || (ownEdits_ > 0 && selectionAfterEdit_))
            applySelections(caretsKept(mapped, length), affinity_, true);
        else
            setSelectedRanges(mapped, affinity_, true);
        --internalSelection_;
        anchor_ = anchor;
        // For an edit from elsewhere the notice is queued until the storage finishes processing.
        // The QPointer drops it if the view was deleted meanwhile, and the flag drops it if a
        // notice was already sent. The view's own edits queue nothing here.
        if (ownEdits_ == 0) {
            storage_->afterProcessing([view = QPointer<TextView>(this)] {
                if (view && view->pendingSelectionNotice_) {
                    view->pendingSelectionNotice_ = false;
                    view->selectionChangedInternally(true);
                }
            });
        }
    }
    // The scroll bars are brought in step once per edit here, not by each layout change during it.
    updateScrollBars();
    if (std::exchange(rowsMoving_, false)) {
        // The layout started again without naming a part: all of it.
        viewport()->update();
        selectionBandsEverywhere_ = true;
        Q_EMIT visibleRectDidChange();
    }
    // The rows the edit changed are the layout's to name; the carets' old rows and their new ones,
    // when the text carried them elsewhere, are ours.
    redrawSelectionBands(false);
}

// MARK: - Undo

UndoManager* TextView::undoManager() const
{
    if (delegate_) {
        // The delegate hook takes a non-const view, hence the const_cast; a null answer falls back
        // to undoManager_.
        if (UndoManager* manager = delegate_->undoManagerForTextView(*const_cast<TextView*>(this)))
            return manager;
    }
    return undoManager_;
}

void TextView::breakUndoCoalescing()
{
    // The manager's coalescing is broken only when it can coalesce this view's edits, but the
    // storage history's coalescing is always broken.
    if (UndoManager* manager = undoManager(); manager && manager->canCoalesce(this))
        manager->breakCoalescing();
    storage_->history().breakCoalescing();
}

// MARK: - Editing

bool TextView::shouldChangeText(const QVector<TextRange>& ranges, const QStringList& replacementStrings)
{
    // Checked before the delegate, so a delegate is never asked about edits that could not apply.
    if (!editable_ || !TextEditing::isValid(storage_->length(), ranges, replacementStrings))
        return false;
    return !delegate_ || delegate_->textViewShouldChangeText(*this, ranges, replacementStrings);
}

bool TextView::shouldChangeText(TextRange range, const QString& replacementString)
{
    return shouldChangeText(QVector<TextRange>{range}, QStringList{replacementString});
}

void TextView::didChangeText()
{
    ownEdits_ = 0;
    storage_->history().withdraw(this);
    Q_EMIT textDidChange();
    if (delegate_)
        delegate_->textDidChange(*this);
}

bool TextView::replaceRanges(const QVector<TextRange>& ranges, const QStringList& strings, const QString& actionName,
                             const QVector<TextRange>* selection)
{
    // A null pointer becomes nullopt, leaving the door to choose the caret after the last
    // replacement.
    const auto after = selection ? std::optional<QVector<TextRange>>(*selection) : std::nullopt;
    if (TextEditing::replace(*storage_, ranges, strings, actionName, after, historyClient_.get())
        != TextEditing::Outcome::replaced)
        return false;
    ensureCaretVisible();
    return true;
}

bool TextView::editTyping(const QVector<TextRange>& ranges, const QString& string, const QString& actionName)
{
    typingEdit_ = true;
    // The one string is repeated for every range, one copy per range.
    const auto outcome = TextEditing::replace(*storage_, ranges, QStringList(ranges.size(), string), actionName,
                                              std::nullopt, historyClient_.get());
    typingEdit_ = false;
    if (outcome != TextEditing::Outcome::replaced)
        return false;
    ensureCaretVisible();
    return true;
}

void TextView::insertText(const QString& string, TextRange replacementRange)
{
    // Any composition is cleared first so that the typed text does not land inside or beside the
    // marked text.
    if (hasMarkedText())
        clearComposition();
    QVector<TextRange> ranges;
    // NotFound means the selected ranges; any other range is clamped to the text before use.
    if (replacementRange.isNotFound())
        ranges = selectedRanges();
    else
        ranges.append(replacementRange.clamped(storage_->length()));
    editTyping(ranges, string, QStringLiteral("入力"));
}

void TextView::deleteRange(TextRange range, bool typing)
{
    // An empty range deletes nothing and records no undo step.
    if (range.length == 0)
        return;
    if (typing) {
        editTyping({range}, QString(), QStringLiteral("削除"));
        return;
    }
    // A non-typing delete leaves a caret where the deleted range began.
    const QVector<TextRange> caret{TextRange{range.location, 0}};
    replaceRanges({range}, {QString()}, QStringLiteral("削除"), &caret);
}

// MARK: - Geometry and scrolling

QPointF TextView::textContainerOrigin() const
{
    return {textContainerInset_.width(), textContainerInset_.height()};
}

void TextView::setTextContainerInset(QSizeF inset)
{
    if (inset == textContainerInset_)
        return;
    textContainerInset_ = inset;
    relayout();
}

QRectF TextView::visibleRect() const
{
    // Scroll values are offsets in view coordinates, so the visible rect is the viewport placed at
    // them.
    return QRectF(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->width(),
                  viewport()->height());
}

QPointF TextView::viewToViewport(QPointF p) const
{
    return p - QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QPointF TextView::viewportToView(QPointF p) const
{
    return p + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QRectF TextView::insertionPointRect(qsizetype position) const
{
    // The position is clamped into the text; a caret rectangle without height gets one row's
    // height.
    QRectF rect = layout_->caretRect(std::clamp<qsizetype>(position, 0, storage_->length()));
    if (rect.height() <= 0)
        rect.setHeight(layout_->rowHeight());
    return rect.translated(textContainerOrigin());
}

qsizetype TextView::characterIndexForInsertion(QPointF viewPoint) const
{
    const QPointF point = viewPoint - textContainerOrigin();
    qreal fraction = 0;
    const qsizetype length = storage_->length();
    qsizetype index = layout_->characterIndex(point, &fraction);
    // At or past the end the answer is the end of the text.
    if (index >= length)
        return length;
    const TextBoundaries b = boundaries();
    const QChar c = storage_->characterAt(index);
    // Past the middle of a character the next caret stop is taken, except on a line break, where
    // the next stop would be on the following line.
    if (fraction >= 0.5 && !TextBoundaries::isLineBreak(c.unicode()))
        return b.nextGrapheme(index);
    return b.graphemeStart(index);
}

void TextView::updateScrollBars()
{
    // A hidden view only marks the ranges stale; showEvent and scrollRangeToVisible apply them
    // later through ensureScrollBars.
    if (!isVisible()) {
        scrollBarsStale_ = true;
        return;
    }
    applyScrollBars();
}

void TextView::ensureScrollBars()
{
    if (scrollBarsStale_)
        applyScrollBars();
}

void TextView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    ensureScrollBars();
}

void TextView::applyScrollBars()
{
    if (!layout_)
        return;
    scrollBarsStale_ = false;
    ++scrollBarUpdates_;
    const QPointF origin = textContainerOrigin();
    // The height includes the inset above and below. While wrapping the width is 0, so there is no
    // horizontal range.
    const qreal height = layout_->documentHeight() + 2 * origin.y();
    const qreal width = wrapsLines_ ? 0 : layout_->usedRectForTextContainer().width() + 2 * origin.x();
    const QSize page = viewport()->size();
    verticalScrollBar()->setPageStep(page.height());
    verticalScrollBar()->setSingleStep(std::max(1, qRound(layout_->rowHeight())));
    // Leave room to scroll the last line up to the middle, as long texts usually allow.
    verticalScrollBar()->setRange(0, std::max(0, qCeil(height) - page.height()));
    horizontalScrollBar()->setPageStep(page.width());
    horizontalScrollBar()->setSingleStep(std::max(1, qRound(layout_->averageCharacterWidth())));
    horizontalScrollBar()->setRange(0, std::max(0, qCeil(width) - page.width()));
    // Setting a policy lays the scroll bars out again even when it stays: not on every keystroke.
    const Qt::ScrollBarPolicy policy = wrapsLines_ ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    if (horizontalScrollBarPolicy() != policy)
        setHorizontalScrollBarPolicy(policy);
}

void TextView::relayout()
{
    if (!layout_)
        return;
    if (wrapsLines_)
        layout_->setWrapWidth(std::max<qreal>(1, viewport()->width() - 2 * textContainerOrigin().x()));
    updateScrollBars();
    viewport()->update();
    selectionBandsEverywhere_ = true;
    Q_EMIT visibleRectDidChange();
}

void TextView::scrollRangeToVisible(TextRange range)
{
    ensureScrollBars();
    // The range is clamped first, so positions past the end reach insertionPointRect as the end.
    range = range.clamped(storage_->length());
    QRectF target = insertionPointRect(range.location);
    if (range.length > 0) {
        const QRectF end = insertionPointRect(range.end());
        // Show the start when the whole range does not fit.
        if (end.bottom() - target.top() <= viewport()->height())
            target = target.united(end);
    }
    scrollRectToVisible(target);
}

void TextView::scrollRectToVisible(const QRectF& target)
{
    const QRectF visible = visibleRect();
    // Keeps the caret two average character widths away from the left and right edges when
    // scrolling sideways.
    const qreal margin = layout_->averageCharacterWidth() * 2;
    // Scrolls vertically only as far as needed to bring the target's top or bottom into view.
    if (target.top() < visible.top())
        verticalScrollBar()->setValue(qFloor(target.top()));
    else if (target.bottom() > visible.bottom())
        verticalScrollBar()->setValue(qCeil(target.bottom() - visible.height()));
    if (!wrapsLines_) {
        if (target.left() < visible.left() + margin)
            horizontalScrollBar()->setValue(qFloor(target.left() - margin));
        else if (target.right() > visible.right() - margin)
            horizontalScrollBar()->setValue(qCeil(target.right() + margin - visible.width()));
    }
}

void TextView::ensureCaretVisible()
{
    scrollRangeToVisible({selectionHead(), 0});
}

void TextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width changes the wrap width and the scroll ranges, so the whole layout is refreshed.
    relayout();
}

void TextView::scrollContentsBy(int, int)
{
    // The scroll deltas are ignored and the whole viewport is repainted.
    viewport()->update();
    Q_EMIT visibleRectDidChange();
}

}  // namespace korimado
