// The window's actions, the detail pane's segments and the whole-document commands.
#include "window/EditorWindowController.h"

#include "commands/TextCommandRunner.h"
#include "commands/TextCommands.h"
#include "document/CodecError.h"
#include "document/KoriDocument.h"
#include "document/LineEnding.h"
#include "editor/EditorTextView.h"
#include "document/TextCodec.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/MenuModel.h"
#include "platform/ui/UndoMenuValidation.h"
#include "syntax/SyntaxHighlighter.h"
#include "window/DetailPane.h"
#include "window/RTFWriter.h"
#include "window/EditorPair.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include <optional>

namespace korimado {

// MARK: - Actions

void EditorWindowController::registerActions()
{
    using Action = void (EditorWindowController::*)(MenuItem*);
    // Each entry pairs a selector string, as menu items name their action, with the member
    // function that handles it. Actions that need extra steps or a payload are registered one by
    // one below the loop.
    const std::pair<const char*, Action> actions[] = {
        {"showEdit:", &EditorWindowController::showEdit},
        {"showSplit:", &EditorWindowController::showSplit},
        {"showPreview:", &EditorWindowController::showPreview},
        {"openSplitTextView:", &EditorWindowController::openSplitTextView},
        {"closeSplitTextView:", &EditorWindowController::closeSplitTextView},
        {"toggleSplitOrientation:", &EditorWindowController::toggleSplitOrientation},
        {"focusNextEditor:", &EditorWindowController::focusNextEditor},
        {"toggleNavigationBar:", &EditorWindowController::toggleNavigationBar},
        {"toggleFileTree:", &EditorWindowController::toggleFileTree},
        {"openFolder:", &EditorWindowController::openFolder},
        {"showFileBrowser:", &EditorWindowController::showFileBrowser},
        {"showDocumentInspector:", &EditorWindowController::showDocumentInspector},
        {"showOutlineInspector:", &EditorWindowController::showOutlineInspector},
        {"showWarningsInspector:", &EditorWindowController::showWarningsInspector},
        {"showAdvancedCounter:", &EditorWindowController::showAdvancedCounter},
        {"toggleInspector:", &EditorWindowController::toggleInspector},
        {"undo:", &EditorWindowController::undo},
        {"redo:", &EditorWindowController::redo},
        {"inputBackSlash:", &EditorWindowController::inputBackSlash},
        {"inputYenMark:", &EditorWindowController::inputYenMark},
        {"copyWithStyle:", &EditorWindowController::copyWithStyle},
        {"toggleSVGPlayback:", &EditorWindowController::toggleSVGPlayback},
        {"restartSVG:", &EditorWindowController::restartSVG},
        {"zoomInSVG:", &EditorWindowController::zoomInSVG},
        {"zoomOutSVG:", &EditorWindowController::zoomOutSVG},
        {"resetSVGZoom:", &EditorWindowController::resetSVGZoom},
    };
    for (const auto& [name, action] : actions) {
        // The init-capture copies the pointer-to-member out of the structured binding. Each
        // closure then calls its own member on this, with the sender passed through unchanged.
        registerAction(QString::fromLatin1(name), [this, action = action](MenuItem* sender) { (this->*action)(sender); });
    }
    registerAction(QStringLiteral("toggleWrap:"), [this](MenuItem*) {
        // The box is flipped first and its new state is passed on, so the menu command and the
        // toolbar agree. For example, a checked box becomes unchecked and wrapping turns off.
        toolbarWrap()->setChecked(!toolbarWrap()->isChecked());
        toggleWrap(toolbarWrap()->isChecked());
    });
    registerAction(QStringLiteral("changeDocumentSyntax:"), [this](MenuItem* sender) {
        // Only a sender whose represented object is a string changes the syntax, as with the items
        // that openSyntaxMenu builds. A null sender or any other payload is ignored.
        if (sender && sender->representedObject().typeId() == QMetaType::QString) {
            changeDocumentSyntax(sender->representedObject().toString());
        }
    });
    registerAction(QStringLiteral("previousOutline:"), [this](MenuItem*) { navigateOutline(false); });
    registerAction(QStringLiteral("nextOutline:"), [this](MenuItem*) { navigateOutline(true); });
    registerAction(QStringLiteral("openOutlineMenu:"), [this](MenuItem*) { openOutlineMenu(); });
}

// Undo and redo items are judged against the document's undo manager, which is null when there is
// no model. Every other item falls back to the Responder default.
std::optional<bool> EditorWindowController::validate(MenuItem& item)
{
    UndoManager* undo = model ? model->undoManager() : nullptr;
    if (item.action() == QLatin1String("undo:") || item.action() == QLatin1String("redo:"))
        return UndoMenuValidation::validate(item, undo);
    return Responder::validate(item);
}

// MARK: - Detail pane

bool EditorWindowController::isSVG() const
{
    return detailPane_->isSVG();
}

bool EditorWindowController::isHTML() const
{
    return detailPane_->isHTML();
}

// Choosing the preview segment requests the preview before visibility is recomputed. Any other
// segment only updates visibility.
void EditorWindowController::detailChanged(int segment)
{
    if (segment == DetailPane::preview) wantPreview();
    updateDetailVisibility();
}

// Split mode is set first because setMode always resets the pane to its preview segment. Selecting
// the segment afterwards is what makes the requested one stick.
void EditorWindowController::setDetailSegment(int segment)
{
    setMode(Mode::split);
    detailPane_->setSelectedSegment(segment);
    updateDetailVisibility();
}

void EditorWindowController::showDocumentInspector(MenuItem*) { setDetailSegment(DetailPane::information); }
void EditorWindowController::showOutlineInspector(MenuItem*) { setDetailSegment(DetailPane::outline); }
void EditorWindowController::showWarningsInspector(MenuItem*) { setDetailSegment(DetailPane::warnings); }
void EditorWindowController::showAdvancedCounter(MenuItem*) { setDetailSegment(DetailPane::counts); }

// When the pane is shown (any mode but edit) and a segment above 0 is selected, the toggle goes
// back to edit mode. Otherwise it opens the information segment, which also switches to split
// mode.
void EditorWindowController::toggleInspector(MenuItem*)
{
    if (mode_ != Mode::edit && detailPane_->selectedSegment() > 0) {
        setMode(Mode::edit);
    } else {
        setDetailSegment(DetailPane::information);
    }
}

void EditorWindowController::updateDetailVisibility()
{
    detailPane_->updateVisibility();
}

void EditorWindowController::refreshInspection()
{
    detailPane_->refreshInspection();
}

void EditorWindowController::scheduleStatistics()
{
    statusLine_->scheduleStatistics();
}

void EditorWindowController::schedulePreview(bool immediate)
{
    // Once the window is closed, nothing is scheduled, so late callers start no preview work.
    if (!closed_) detailPane_->schedulePreview(immediate);
}

// MARK: - Format pop-ups and whole-document commands

void EditorWindowController::selectFormatPopups()
{
    statusLine_->selectFormatPopups();
}

namespace {

DispatchQueue& formatCheckQueue()
{
    // The queue is created on first use and never freed, so it outlives every window and any task
    // still queued. Initialisation of the function-local static reference is thread-safe.
    static DispatchQueue& queue = *new DispatchQueue(DispatchQueue::applicationLabel(QStringLiteral(".format-check")));
    return queue;
}

}  // namespace

// The tag indexes encodingChoices, and an out-of-range tag is ignored. A short text is converted
// at once. A long one is trial-encoded on a background queue, and the result is applied on the
// main queue only if it is still the newest request.
void EditorWindowController::encodingChanged(int tag)
{
    const auto& choices = encodingChoices();
    if (tag < 0 || static_cast<std::size_t>(tag) >= choices.size()) return;
    TextFormat format = model->format();
    format.encoding = choices[static_cast<std::size_t>(tag)].encoding;
    format.bom = choices[static_cast<std::size_t>(tag)].bom;
    // Each call bumps encodingChecks_, so a reply whose generation differs belongs to an earlier
    // pick and is dropped. For example, picks numbered 5 then 6 leave only check 6 able to act.
    const quint64 generation = ++encodingChecks_;
    // The refusal handler resets the pop-ups to the format actually kept and refreshes the
    // statistics. It shows the alert only while the window still exists.
    const auto refused = [this](const CodecError& error) {
        selectFormatPopups();
        scheduleStatistics();
        if (window_) model->presentError(KoriDocument::errorInfo(error));
    };
    // Below preparedLength, changeFormat does the encoding itself and throws on failure. The flag
    // is cleared here because a background check still in flight will now fail the generation test
    // and return before clearing it.
    if (model->storage().length() < TextCommandRunner::preparedLength) {
        checkingEncoding_ = false;
        try {
            model->changeFormat(format);
        } catch (const CodecError& error) {
            refused(error);
        }
        return;
    }
    // Encoding a large text to learn whether it fits takes the codec a while: off the main
    // thread, on the text of this revision.
    const TextSnapshot text = model->storage().snapshot();
    // Recording the revision lets changeCheckedFormat refuse the format if the text has been
    // edited since the snapshot was taken.
    const std::uint64_t revision = model->revision();
    // The QPointer turns null if the controller is destroyed, so the main-queue reply can test it
    // before touching any member.
    const QPointer<EditorWindowController> self(this);
    checkingEncoding_ = true;
    // The worker reads only the captured snapshot and format. Every member access waits for the
    // hop back to the main queue.
    formatCheckQueue().async([self, text, revision, format, generation, refused] {
        std::optional<CodecError> refusal;
        try {
            // The encoded bytes are thrown away; only whether the codec throws matters here.
            TextCodec::encode(text.string(), format);
        } catch (const CodecError& error) {
            refusal = error;
        }
        MainQueue::async([self, revision, format, generation, refused, refusal] {
            // A later choice, or a closed window, has the last word.
            if (!self || self->closed_ || generation != self->encodingChecks_) return;
            self->checkingEncoding_ = false;
            // A refusal leaves the model's format unchanged and restores the pop-ups through the
            // refusal handler.
            if (refusal) return refused(*refusal);
            // Checked on a text that is no longer there: the pop-up shows the format kept.
            if (!self->model->changeCheckedFormat(format, revision)) {
                self->selectFormatPopups();
                self->scheduleStatistics();
            }
        });
    });
}

void EditorWindowController::endingChanged(int index)
{
    // The index is a position in LineEnding::allCases(); out-of-range values are ignored.
    if (index < 0 || index >= LineEnding::count) return;
    // A read-only editor keeps its breaks; the pop-up shows the format again at its next re-selection.
    if (!textView()->isEditable()) return;
    try {
        model->changeLineEnding(LineEnding::allCases()[static_cast<std::size_t>(index)]);
    } catch (const CodecError& error) {
        if (window_) model->presentError(KoriDocument::errorInfo(error));
    }
    // The pop-ups and statistics refresh whether the change succeeded or threw, so after a refusal
    // the pop-up shows the ending kept.
    selectFormatPopups();
    scheduleStatistics();
}

void EditorWindowController::undo(MenuItem*)
{
    // The canUndo test makes the command do nothing on an empty stack, matching what validate
    // reports for the menu item.
    if (UndoManager* undo = model->undoManager(); undo && undo->canUndo()) undo->undo();
}

void EditorWindowController::redo(MenuItem*)
{
    if (UndoManager* undo = model->undoManager(); undo && undo->canRedo()) undo->redo();
}

void EditorWindowController::toggleWrap(bool on)
{
    editors_->setWrapsLines(on);
    // Whoever asked (the box, the menu, a script), the box shows what the editors do.
    toolbarWrap()->setChecked(on);
}

void EditorWindowController::copyWithStyle(MenuItem*)
{
    // Nothing is copied without an active editor with storage and a non-empty selection.
    EditorTextView* editor = activeEditor();
    if (!editor || !editor->textStorage()) return;
    const TextRange selection = editor->selectedRange();
    if (selection.location == TextRange::NotFound || selection.length <= 0) return;
    const QString text = editor->textStorage()->substring(selection);
    // The highlighter's colours lie over the text for display only; the copy makes them real.
    std::vector<RTFWriter::Run> runs;
    // Without a layout manager, the runs stay empty and the RTF carries the text uncoloured, in
    // the editor's font.
    if (const LayoutManager* layout = editor->layoutManager()) {
        // Colours come from the highlighter of the editor doing the copy. That is the secondary
        // editor's own commands when it has them, otherwise the primary's.
        const TextCommands& owner = editor == secondaryEditor() && secondaryCommands_ ? *secondaryCommands_ : primaryCommands();
        const auto rgb = [](const std::optional<QColor>& colour) -> std::optional<std::uint32_t> {
            if (!colour) return std::nullopt;
            // QColor::rgb() is 0xAARRGGBB; the mask drops alpha. For example, opaque red
            // 0xFFFF0000 becomes 0xFF0000.
            return static_cast<std::uint32_t>(colour->rgb() & 0xFFFFFF);
        };
        layout->enumerateTemporaryAttributes(&owner.syntaxHighlighter(), selection,
                                             [&](TextRange range, const TemporaryAttributes& attributes) {
                                                 // Run locations are made relative to the copied
                                                 // substring. A run at 120 in a selection starting at
                                                 // 100 becomes location 20.
                                                 runs.push_back({{range.location - selection.location, range.length},
                                                                 rgb(attributes.foreground), rgb(attributes.background)});
                                             });
    }
    const QFont font = editor->font();
    // pointSizeF() is -1 for a font sized in pixels, so such a font falls back to 12 points.
    const QByteArray rtf = RTFWriter::write(text, font.family(), font.pointSizeF() > 0 ? font.pointSizeF() : 12, runs);
    auto* data = new QMimeData;
    data->setText(text);
    // The same RTF is stored under both MIME names so a receiver asking for either finds it, with
    // plain text alongside.
    data->setData(QStringLiteral("text/rtf"), rtf);
    data->setData(QStringLiteral("application/rtf"), rtf);
    // QClipboard takes ownership of the QMimeData passed to setMimeData.
    QGuiApplication::clipboard()->setMimeData(data);
}

void EditorWindowController::inputBackSlash(MenuItem*)
{
    activeEditor()->insertText(QStringLiteral("\\"));
}

void EditorWindowController::inputYenMark(MenuItem*)
{
    // U+00A5 is the yen sign, a different character from the backslash that inputBackSlash
    // inserts.
    activeEditor()->insertText(QStringLiteral("\u00A5"));
}

}  // namespace korimado
