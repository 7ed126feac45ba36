/*
 * Spell-checks the text a view shows on a background queue and draws the misspelt words as
 * underline temporary attributes in the view's layout. Edits, scrolls and caret moves restart a
 * short single-shot timer. check() then sends the whole lines around the visible range to the
 * shared queue, and the words come back through the main queue into apply(). Each request carries
 * a fresh cancellation token, a generation number and the storage revision, and apply() drops any
 * result that no longer matches them. misspelledWords() reads the underlines back from the layout
 * instead of keeping its own list.
 */
#include "editor/SpellingUnderlines.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/SpellChecker.h"
#include "platform/text/TextStorage.h"
#include "platform/text/TextView.h"

#include <QPointer>

#include <algorithm>
#include <memory>
#include <utility>

namespace korimado {

namespace {

// The checking thread and its dictionary, shared by every view. Made on first use and kept to the
// end of the program: a dictionary takes a while to load.
struct SpellingQueue {
    // The checker below is created by the first task that needs it on this queue and is only used
    // from its tasks.
    DispatchQueue queue{DispatchQueue::applicationLabel(QStringLiteral("spelling")), 1,
                        DispatchQueue::Priority::background};
    std::unique_ptr<SpellChecker> checker;  // touched on the queue only
};

SpellingQueue& spellingQueue()
{
    // Allocated and never deleted, so the queue and its loaded dictionary are not destroyed at
    // exit while a task may still hold them.
    static auto* shared = new SpellingQueue;
    return *shared;
}

SpellChecker& mainThreadChecker()
{
    // A checker of its own for the main thread, so main-thread calls never touch the queue's
    // checker.
    static auto* checker = new SpellChecker;
    return *checker;
}

// A very long line is checked around the part shown only.
constexpr qsizetype maximumCheckedUnits = 256 * 1024;

}  // namespace

// Parented to the view, so it is deleted along with the view.
SpellingUnderlines::SpellingUnderlines(TextView& view) : QObject(&view), view_(view)
{
    // Every schedule() restarts the countdown, so a burst of keystrokes or scroll steps leads to a
    // single check 150 ms after the last one.
    timer_.setSingleShot(true);
    timer_.setInterval(150);
    connect(&timer_, &QTimer::timeout, this, &SpellingUnderlines::check);
    connect(&view, &TextView::visibleRectDidChange, this, &SpellingUnderlines::schedule);
    connect(&view, &TextView::selectionDidChange, this, &SpellingUnderlines::schedule);
}

SpellingUnderlines::~SpellingUnderlines()
{
    // Cancelling makes any request still queued or on its way back drop its result.
    if (token_) token_->cancel();
}

bool SpellingUnderlines::isAvailable()
{
    return mainThreadChecker().isAvailable();
}

void SpellingUnderlines::findGuesses(const QString& word, CancellationTokenPtr token, std::function<void(QStringList)> done)
{
    spellingQueue().queue.async([word, token, done = std::move(done)]() mutable {
        // The token is tested before the lookup and again before done runs, so a cancel at either
        // point suppresses the callback.
        if (token->isCancelled()) return;
        SpellingQueue& shared = spellingQueue();
        if (!shared.checker) shared.checker = std::make_unique<SpellChecker>();
        QStringList guesses = shared.checker->guesses(word);
        MainQueue::async([token, done = std::move(done), guesses = std::move(guesses)] {
            if (!token->isCancelled()) done(guesses);
        });
    });
}

void SpellingUnderlines::setEnabled(bool enabled)
{
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // Any result already in flight now fails the generation match in apply().
    ++generation_;
    if (token_) token_->cancel();
    token_.reset();
    if (enabled) {
        // Checks at once instead of waiting for the timer.
        check();
    } else {
        timer_.stop();
        if (LayoutManager* layout = view_.layoutManager()) layout->removeTemporaryAttributes(this);
    }
}

void SpellingUnderlines::textEdited(TextRange editedRange)
{
    // The end of the edit in the new text, kept until the next check to spare the word being
    // typed.
    editedAt_ = editedRange.end();
    schedule();
}

void SpellingUnderlines::schedule()
{
    if (enabled_) timer_.start();
}

void SpellingUnderlines::check()
{
    LayoutManager* layout = view_.layoutManager();
    TextStorage* storage = view_.textStorage();
    if (!enabled_ || !layout || !storage) return;
    QRectF shown = view_.visibleRect();
    shown.translate(-view_.textContainerOrigin());
    const TextRange visible = layout->visibleCharacterRange(shown);
    // Whole lines, so that no word is cut at the edge of the view.
    qsizetype from = layout->paragraphRange(layout->paragraphIndex(visible.location)).location;
    qsizetype to = layout->paragraphRange(layout->paragraphIndex(visible.end())).end();
    // Example: with a visible start at 1,000,000 in a 2,000,000-unit line starting at 0, from
    // becomes 1,000,000 − 65,536 = 934,464, and to becomes 934,464 + 262,144 = 1,196,608.
    if (to - from > maximumCheckedUnits) {
        from = std::max(from, visible.location - maximumCheckedUnits / 4);
        to = std::min(to, from + maximumCheckedUnits);
    }
    const TextRange range = TextRange::fromBounds(from, to).clamped(storage->length());
    const QString text = storage->substring(range);
    // Word offsets belong to this revision; apply() rejects them once the text has moved on.
    const std::uint64_t revision = storage->revision();
    const std::uint64_t generation = ++generation_;
    // Taking and clearing it limits the typed-word exemption to the first check after an edit.
    const std::optional<qsizetype> typedAt = std::exchange(editedAt_, std::nullopt);
    if (token_) token_->cancel();
    token_ = CancellationToken::make();
    const CancellationTokenPtr token = token_;
    const QPointer<SpellingUnderlines> self(this);
    // The checker's offsets are relative to text; base turns them back into document offsets in
    // apply().
    spellingQueue().queue.async([self, token, text, revision, generation, typedAt, base = range.location] {
        if (token->isCancelled()) return;
        SpellingQueue& shared = spellingQueue();
        if (!shared.checker) shared.checker = std::make_unique<SpellChecker>();
        std::vector<TextRange> words = shared.checker->misspelledWords(text);
        // Skips the hop to the main thread when cancelled during the lookup.
        if (token->isCancelled()) return;
        MainQueue::async([self, token, revision, generation, base, typedAt, words = std::move(words)]() mutable {
            if (self && !token->isCancelled()) self->apply(generation, revision, base, typedAt, std::move(words));
        });
    });
}

void SpellingUnderlines::apply(std::uint64_t generation, std::uint64_t revision, qsizetype base,
                               std::optional<qsizetype> typedAt, std::vector<TextRange> words)
{
    LayoutManager* layout = view_.layoutManager();
    TextStorage* storage = view_.textStorage();
    if (!enabled_ || generation != generation_ || !layout || !storage || storage->revision() != revision) return;
    const QVector<TextRange> carets = view_.selections();
    std::vector<TemporaryAttributeRange> ranges;
    ranges.reserve(words.size());
    TemporaryAttributes underline;
    underline.underline = underlineColor;
    for (const TextRange word : words) {
        const TextRange at(base + word.location, word.length);
        // The end counts as inside, so a caret just after the last letter holds the word.
        const auto holds = [&](qsizetype position) { return position >= at.location && position <= at.end(); };
        // A word is spared only when the last edit ended in it and an empty caret is in it. For
        // example, for a word at 10–15 with typing and a caret at 15, it is not underlined, while
        // a selection there does not spare it.
        const bool beingTyped = typedAt && holds(*typedAt) && std::any_of(carets.begin(), carets.end(), [&](TextRange caret) {
            return caret.length == 0 && holds(caret.location);
        });
        if (!beingTyped) ranges.push_back({at, underline});
    }
    layout->setTemporaryAttributes(this, ranges);
    ++checksApplied_;
}

std::optional<TextRange> SpellingUnderlines::misspelledWordAt(qsizetype position) const
{
    // The end is inclusive, so at a position where two adjacent words meet, the earlier one in
    // layout order is returned.
    for (const TextRange word : misspelledWords())
        if (position >= word.location && position <= word.end()) return word;
    return std::nullopt;
}

std::vector<TextRange> SpellingUnderlines::misspelledWords() const
{
    std::vector<TextRange> words;
    const LayoutManager* layout = view_.layoutManager();
    const TextStorage* storage = view_.textStorage();
    // Empty while disabled, matching setEnabled(false) removing the underlines.
    if (!enabled_ || !layout || !storage) return words;
    layout->enumerateTemporaryAttributes(this, TextRange(0, storage->length()),
                                         [&](TextRange range, const TemporaryAttributes& attributes) {
                                             if (!attributes.underline) return;
                                             // Runs next to each other are separate words.
                                             words.push_back(range);
                                         });
    return words;
}

}  // namespace korimado
