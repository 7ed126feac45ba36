#include "platform/text/EditHistory.h"

#include "platform/foundation/UndoManager.h"
#include "platform/text/TextStorage.h"

#include <algorithm>

namespace korimado {

void EditHistory::announce(Announcement announcement)
{
    announced_ = std::move(announcement);
}

void EditHistory::setSelectionAfter(const QVector<TextRange>& selection)
{
    if (announced_) announced_->selectionAfter = selection;
}

void EditHistory::withdraw(const void* owner)
{
    if (announced_ && announced_->owner == owner) announced_.reset();
}

namespace {

// Small pieces made one after another in a transaction join one group; a large text stays a string
// of its own, shared with whoever made it rather than copied.
constexpr qsizetype JoinedUnits = 64 * 1024;

}  // namespace

bool EditPieces::isAscending() const
{
    if (atOnce) return true;
    for (size_t i = 1; i < slots.size(); ++i)
        if (slots[i].location < slots[i - 1].location + slots[i - 1].newLength) return false;
    return true;
}

std::vector<TextChange>& EditPieces::ownSlots()
{
    if (atOnce) {
        slots.reserve(size_t(atOnce->size()));
        for (qsizetype k = 0; k < atOnce->size(); ++k) slots.push_back(slot(k));
        atOnce.reset();
    }
    return slots;
}

void EditPieces::append(qsizetype location, QStringView oldText, QStringView newText)
{
    ownSlots().push_back({location, oldText.size(), newText.size()});
    oldTexts.append(oldText);
    newTexts.append(newText);
}

void EditHistory::record(qsizetype location, const QString& oldText, const QString& newText)
{
    if (!pending_.empty() && oldText.size() + newText.size() < JoinedUnits) {
        EditPieces& last = pending_.back();
        if (last.oldTexts.size() + last.newTexts.size() < JoinedUnits) {
            last.append(location, oldText, newText);
            return;
        }
    }
    EditPieces piece;
    piece.slots.push_back({location, oldText.size(), newText.size()});
    piece.oldTexts = oldText;
    piece.newTexts = newText;
    pending_.push_back(std::move(piece));
}

void EditHistory::record(EditPieces&& pieces)
{
    if (!pieces.isEmpty()) pending_.push_back(std::move(pieces));
}

void EditHistory::discardPending()
{
    pending_.clear();
    typingRun_.reset();
}

void EditHistory::closeStep()
{
    if (pending_.empty()) return;
    auto step = std::make_shared<Step>();
    step->groups = std::move(pending_);
    pending_.clear();
    Announcement announced;
    if (announced_) announced = std::move(*announced_);
    else announced.undoManager = defaultManager_;
    announced_.reset();
    step->selectionBefore = std::move(announced.selectionBefore);
    step->selectionAfter = announced.selectionAfter.value_or(QVector<TextRange>{});
    step->initiator = std::move(announced.initiator);
    step->owner = announced.owner;
    lastStep_ = step;
    registerStep(std::move(step), announced.undoManager, announced.typing, announced.actionName);
    if (didRecordStep) didRecordStep();
}

void EditHistory::markSavePoint()
{
    markSavePoint(position());
}

EditHistory::Position EditHistory::position() const
{
    return {defaultManager_ ? defaultManager_->stateId() : stepCount_, unrecorded_};
}

void EditHistory::markSavePoint(Position position)
{
    savePoint_ = position.state;
    savedUnrecorded_ = position.unrecorded;
    typingRun_.reset();
}

bool EditHistory::isAtSavePoint() const
{
    return unrecorded_ == savedUnrecorded_ && (defaultManager_ ? defaultManager_->stateId() : stepCount_) == savePoint_;
}

void EditHistory::registerStep(std::shared_ptr<Step> step, UndoManager* manager, bool typing, const QString& name)
{
    // A step another manager keeps is out of the document's reach as well.
    if (!manager || !manager->isUndoRegistrationEnabled() || (defaultManager_ && manager != defaultManager_))
        ++unrecorded_;
    if (!manager || !manager->isUndoRegistrationEnabled()) {
        ++stepCount_;
        return;
    }
    UndoManager::Action action = [self = std::weak_ptr<EditHistory*>(self_), step, manager] {
        if (auto history = self.lock()) (*history)->replay(*step, manager);
    };
    const bool replaying = manager->isUndoing() || manager->isRedoing();
    if (typing && isOnePiece(*step) && !replaying) {
        auto run = typingRun_.lock();
        if (run && run->owner == step->owner && isOnePiece(*run) && manager->canCoalesce(step->owner)
            && extendRun(*run, step->groups.front())) {
            run->selectionAfter = step->selectionAfter;
            return;
        }
        manager->registerCoalescableUndo(std::move(action), step->owner);
        manager->setActionName(name);
        typingRun_ = step;
    } else {
        manager->registerUndo(std::move(action), step->owner);
        if (!name.isEmpty() && !replaying) manager->setActionName(name);
    }
    ++stepCount_;
}

qsizetype EditHistory::lastStepPieces() const
{
    const std::shared_ptr<Step> step = lastStep_.lock();
    qsizetype pieces = 0;
    if (step)
        for (const EditPieces& group : step->groups) pieces += group.size();
    return pieces;
}

qsizetype EditHistory::lastStepUnits() const
{
    const std::shared_ptr<Step> step = lastStep_.lock();
    qsizetype units = 0;
    if (step)
        for (const EditPieces& group : step->groups) units += group.oldTexts.size() + group.newTexts.size();
    return units;
}

bool EditHistory::isOnePiece(const Step& step)
{
    return step.groups.size() == 1 && step.groups.front().size() == 1;
}

// Continues a typing run with one more edit when it touches the run's end: typing after it,
// deleting backwards into it (or past its start), or deleting forwards from its end.
bool EditHistory::extendRun(Step& run, const EditPieces& piece)
{
    EditPieces& group = run.groups.front();
    TextChange& r = group.ownSlots().front();
    const qsizetype location = piece.slot(0).location;
    const QString& oldText = piece.oldTexts;
    const QString& newText = piece.newTexts;
    const qsizetype runEnd = r.location + group.newTexts.size();
    if (location == runEnd) {
        group.oldTexts += oldText;
        group.newTexts += newText;
    } else if (location + oldText.size() != runEnd || oldText.isEmpty()) {
        return false;
    } else if (location >= r.location) {
        group.newTexts = group.newTexts.left(location - r.location) + newText;
    } else {
        group.oldTexts = oldText.left(r.location - location) + group.oldTexts;
        group.newTexts = newText;
        r.location = location;
    }
    r.oldLength = group.oldTexts.size();
    r.newLength = group.newTexts.size();
    return true;
}

// Puts the old texts back, last piece first. The replay is recorded like any edit, so its inverse
// lands on the opposite stack and undo and redo alternate for ever. When the initiator is gone
// the text is restored all the same, without a selection.
void EditHistory::replay(const Step& step, UndoManager* manager)
{
    qsizetype newLength = storage_.length();
    for (const EditPieces& group : step.groups) newLength += group.oldTexts.size() - group.newTexts.size();
    // The selection before the step, shared rather than copied when it fits the text it gives back.
    QVector<TextRange> selection = step.selectionBefore;
    if (!std::all_of(selection.cbegin(), selection.cend(), [newLength](TextRange r) { return r.clamped(newLength) == r; }))
        for (TextRange& r : selection) r = r.clamped(newLength);
    if (selection.isEmpty()) {
        // Without one, a caret where the first change was.
        qsizetype lowest = -1;
        for (const EditPieces& group : step.groups) {
            for (qsizetype k = 0; k < group.size(); ++k) {
                const qsizetype location = group.slot(k).location;
                lowest = lowest < 0 ? location : std::min(lowest, location);
            }
        }
        selection.append({std::max<qsizetype>(lowest, 0), 0});
    }

    std::shared_ptr<EditInitiator> initiator = step.initiator.lock();
    if (initiator && initiator->editedStorage() != &storage_) initiator.reset();
    Announcement inverse;
    inverse.undoManager = manager;
    if (initiator) {
        inverse.initiator = step.initiator;
        inverse.owner = step.owner;
    }
    inverse.selectionBefore = step.selectionAfter;
    inverse.selectionAfter = selection;
    announced_ = std::move(inverse);
    if (initiator) initiator->historyWillReplay(selection);
    storage_.beginEditing();
    for (auto group = step.groups.rbegin(); group != step.groups.rend(); ++group) {
        // Each piece lies after the ones before it, so where it stands now is where it was put:
        // all go back at once.
        if (group->size() > 1 && storage_.revert(*group)) continue;
        qsizetype oldAt = group->oldTexts.size();
        for (qsizetype k = group->size() - 1; k >= 0; --k) {
            const TextChange slot = group->slot(k);
            oldAt -= slot.oldLength;
            storage_.replaceCharacters({slot.location, slot.newLength}, group->oldTexts.mid(oldAt, slot.oldLength));
        }
    }
    storage_.endEditing();
    announced_.reset();  // when nothing was left to change
    if (initiator) initiator->historyDidReplay(selection);
}

}  // namespace korimado
