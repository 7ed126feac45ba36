// Colours, drawing, the caret and its blinking.

#include "platform/text/TextView.h"

#include "platform/text/LayoutManager.h"
#include "platform/text/SelectionRanges.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace korimado {

namespace {

constexpr int kBlinkInterval = 500;

constexpr qreal kCaretBarWidth = 1.5;

}  // namespace

// MARK: - Appearance

void TextView::setTextColor(const QColor& color)
{
    textColor_ = color;
    layout_->setTextColor(color);
    viewport()->update();
}

void TextView::setBackgroundColor(const QColor& color)
{
    backgroundColor_ = color;
    // An opaque view covers what it redraws: nothing behind it is drawn first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, color.alpha() == 255);
    viewport()->update();
}

void TextView::setInsertionPointColor(const QColor& color)
{
    insertionPointColor_ = color;
    viewport()->update();
}

void TextView::setSelectedTextBackgroundColor(const QColor& color)
{
    selectedTextBackgroundColor_ = color;
    viewport()->update();
}

void TextView::setTabWidth(qreal points)
{
    tabWidth_ = points;
    const qreal space = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    layout_->setTabWidth(std::max(1, qRound(space > 0 ? points / space : 4)));
    relayout();
}

void TextView::setWrapsLines(bool wraps)
{
    wrapsLines_ = wraps;
    layout_->setWrapsLines(wraps);
    if (wraps)
        horizontalScrollBar()->setValue(0);
    relayout();
}

void TextView::setShowsInvisibleCharacters(bool shows)
{
    showsInvisibles_ = shows;
    layout_->setShowsInvisibleCharacters(shows);
    viewport()->update();
}

void TextView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange && layout_) {
        glyphsPrepared_ = false;
        layout_->setFont(font());
        setTabWidth(tabWidth_);
    }
    QAbstractScrollArea::changeEvent(event);
}

// MARK: - Drawing

void TextView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF dirty = QRectF(event->rect()).translated(scroll);
    painter.translate(-scroll);
    painter.setClipRect(dirty);
    painter.fillRect(dirty, backgroundColor_);
    drawBackground(painter, dirty);

    const QPointF origin = textContainerOrigin();
    const std::vector<std::pair<qsizetype, qsizetype>> shown = selectionsShownIn(dirty.translated(-origin));
    std::vector<SelectionHighlight> highlights;
    if (selectable_) {
        for (const auto& [first, last] : shown) {
            for (qsizetype i = first; i < last; ++i) {
                if (selections_.at(i).length > 0)
                    highlights.push_back({selections_.at(i), selectedTextBackgroundColor_});
            }
        }
    }
    layout_->draw(painter, dirty.translated(-origin), origin, highlights);

    const TextRange selection = selectedRange();
    drawExtraCarets(painter, dirty, shown);
    drawOverlays(painter, dirty);

    if (selectedRanges().size() == 1 && (selection.length == 0 || hasMarkedText()) && editable_) {
        const QRectF caret = markedCaretRect();
        if (caret.intersects(dirty.adjusted(-2, 0, 2, 0)))
            drawInsertionPoint(painter, caret, insertionPointColor_, caretOn_ && hasFocus());
    }
    // After a whole redraw, the rows as drawn now; the layout is at hand.
    if (selectionBandsEverywhere_)
        noteSelectionBands();

    if (preparingGlyphs_) {
        // Quarters of a device pixel, where glyphs are placed.
        layout_->prepareGlyphs(painter, glyphArea_, origin, 0.25 * (4 - glyphShiftsLeft_) / viewport()->devicePixelRatioF());
        ++glyphPasses_;
    } else if (!glyphsPrepared_) {
        glyphsPrepared_ = true;
        prepareGlyphsWhenIdle();
    }
}

void TextView::prepareGlyphsWhenIdle()
{
    preparedParagraph_ = layout_->paragraphIndex(selections_.constFirst().location);
    // Shifts left means a pass is already on its way.
    if (std::exchange(glyphShiftsLeft_, 3) == 0)
        QTimer::singleShot(0, this, &TextView::prepareNextGlyphs);
}

void TextView::prepareNextGlyphs()
{
    if (!isVisible()) {
        glyphShiftsLeft_ = 0;
        return;
    }
    // Only the caret's row and the two below it in its line: that is the text typing moves, and a
    // screen full of text seen for the first time would cost as much again as painting it.
    const QRectF shown = visibleRect().translated(-textContainerOrigin());
    const qreal caretTop = layout_->caretRect(std::min(selections_.constFirst().location, storage_->length())).top();
    glyphArea_ = layout_->paragraphsRect(preparedParagraph_, preparedParagraph_)
                     .intersected(QRectF(shown.left(), caretTop, shown.width(), 3 * layout_->rowHeight()))
                     .intersected(shown);
    if (glyphArea_.isEmpty()) {
        glyphShiftsLeft_ = 0;
        return;
    }
    // A repaint now, not an update: an update could be joined by a key's paint and slow it. Its one
    // pixel lies in the caret's row, which typing redraws anyway.
    const QPoint at = viewToViewport(glyphArea_.topLeft() + textContainerOrigin()).toPoint();
    preparingGlyphs_ = true;
    viewport()->repaint(QRect(std::clamp(at.x(), 0, std::max(0, viewport()->width() - 1)),
                              std::clamp(at.y(), 0, std::max(0, viewport()->height() - 1)), 1, 1));
    preparingGlyphs_ = false;
    if (--glyphShiftsLeft_ > 0)
        QTimer::singleShot(0, this, &TextView::prepareNextGlyphs);
}

// Only the selections that meet the rows drawn, and of a long line the parts drawn: there may be
// hundreds of thousands. Spans of indices into the selections, ascending and apart.
std::vector<std::pair<qsizetype, qsizetype>> TextView::selectionsShownIn(const QRectF& containerRect) const
{
    std::vector<TextRange> pieces;
    for (const LineFragment& f : layout_->lineFragments(containerRect))
        pieces.push_back(f.characterRange);
    if (layout_->hasExtraLineFragment() && layout_->extraLineFragmentRect().intersects(containerRect))
        pieces.push_back(TextRange(storage_->length(), 0));
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (TextRange piece : pieces) {
        const auto span = selectionsTouching(selections_, piece, longestSelection_);
        if (span.first >= span.second)
            continue;
        if (!spans.empty() && span.first <= spans.back().second)
            spans.back().second = std::max(spans.back().second, span.second);
        else
            spans.push_back(span);
    }
    return spans;
}

// The carets after the first of several stand still; only the first one blinks.
void TextView::drawExtraCarets(QPainter& painter, const QRectF& dirtyRect,
                               const std::vector<std::pair<qsizetype, qsizetype>>& shown)
{
    if (!caretAmongSeveral_)
        return;
    const QPointF origin = textContainerOrigin();
    const qsizetype length = storage_->length();
    const auto barAt = [&](qsizetype at) {
        if (hasMarkedText()) {
            const QRectF caret = layout_->markedCaretRect(at, markedCursor_).translated(origin);
            return QRectF(caret.left(), caret.top(), kCaretBarWidth, caret.height());
        }
        if (at < length) {
            const QRectF glyph = layout_->boundingRect(TextRange(at, 1));
            const QRectF line = layout_->lineFragmentUsedRect(at);
            return QRectF(glyph.left() + origin.x(), line.top() + origin.y(), kCaretBarWidth, line.height());
        }
        if (layout_->hasExtraLineFragment()) {
            const QRectF extra = layout_->extraLineFragmentRect().translated(origin);
            return QRectF(extra.left(), extra.top(), kCaretBarWidth, extra.height());
        }
        // After the last character of a text without a final break.
        const QRectF caret = layout_->caretRect(at).translated(origin);
        return QRectF(caret.left(), caret.top(), kCaretBarWidth, caret.height());
    };
    for (const auto& [first, last] : shown) {
        for (qsizetype i = std::max<qsizetype>(first, 1); i < last; ++i) {
            if (!selections_.at(i).isEmpty())
                continue;
            QRectF bar = barAt(std::clamp<qsizetype>(selections_.at(i).location, 0, length));
            bar.setHeight(std::max<qreal>(bar.height(), 1));
            if (bar.intersects(dirtyRect))
                painter.fillRect(bar, insertionPointColor_);
        }
    }
}

void TextView::drawBackground(QPainter&, const QRectF&) {}

void TextView::drawOverlays(QPainter&, const QRectF&) {}

void TextView::drawInsertionPoint(QPainter& painter, const QRectF& rect, const QColor& color, bool on)
{
    if (on)
        painter.fillRect(QRectF(rect.left(), rect.top(), std::max<qreal>(1, rect.width()), rect.height()), color);
}

void TextView::restartBlinking()
{
    caretOn_ = true;
    if (hasFocus())
        blinkTimer_.start(kBlinkInterval, this);
}

void TextView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != blinkTimer_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    caretOn_ = !caretOn_;
    // A caret scrolled out of sight is not laid out to find where it would blink.
    const qsizetype paragraph = layout_->paragraphIndex(std::min(selections_.constFirst().location, storage_->length()));
    const QRectF rows = layout_->paragraphsRect(paragraph, paragraph);
    const QRectF shown = visibleRect().translated(-textContainerOrigin());
    if (rows.bottom() < shown.top() || rows.top() > shown.bottom())
        return;
    const QRectF caret = markedCaretRect();
    viewport()->update(QRectF(viewToViewport(caret.topLeft()), caret.size()).toAlignedRect().adjusted(-2, -1, 2, 1));
}

void TextView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlinking();
    viewport()->update();
}

void TextView::focusOutEvent(QFocusEvent* event)
{
    // A composition left behind would hang over the text; candidate windows take the focus as popups.
    // The input method hands its composition to the view it was composed in, if at all.
    if (hasMarkedText() && event->reason() != Qt::PopupFocusReason) {
        if (markedByInputMethod_) {
            QVector<qsizetype> places;
            for (TextRange r : std::as_const(selections_))
                places.append(r.location);
            clearComposition();
            pendingCommit_ = places;
        } else {
            unmarkText();
        }
    }
    QAbstractScrollArea::focusOutEvent(event);
    blinkTimer_.stop();
    viewport()->update();
}
}  // namespace korimado
