// Window modes, the second editor, the navigation bar and its menus.
#include "window/EditorWindowController.h"

#include "commands/TextCommands.h"
#include "document/KoriDocument.h"
#include "editor/EditorTextView.h"
#include "editor/LineNumberRuler.h"
#include "platform/ui/MagnificationRecognizer.h"
#include "platform/ui/MenuBinder.h"
#include "platform/text/LayoutManager.h"
#include "platform/ui/MenuModel.h"
#include "search/ui/SearchController.h"
#include "syntax/CotSyntaxCatalog.h"
#include "syntax/SyntaxHighlighter.h"
#include "syntax/SyntaxModel.h"
#include "window/DetailPane.h"
#include "window/EditorPair.h"
#include "window/SegmentedControl.h"
#include "window/StatusLine.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include "preview/PreviewWebView.h"

#include <mutex>

namespace korimado {

namespace {

// Shows a menu model as a pop-up; its items are sent through the responder chain of window.
void popUp(const std::shared_ptr<MenuModel>& model, QWidget* anchor, QPoint at, QWidget* window)
{
    // The point is in the anchor's coordinates; mapToGlobal turns it into the screen position
    // where the binder opens the menu.
    MenuBinder::shared().popUp(model, window, anchor->mapToGlobal(at));
}

}  // namespace

void EditorWindowController::setMode(Mode m)
{
    // The preview alone hides the editors, and the focus leaves them for whatever comes next;
    // the editor that had it takes it back when they show again.
    const bool codeWasHidden = codePane_->isHidden();
    // The focused editor is remembered only when switching to preview while the editors are still
    // visible, before they are hidden.
    if (m == Mode::preview && !codeWasHidden) lastFocusedEditor_ = activeEditor();
    mode_ = m;
    // The mode's value doubles as the segment index: edit 0, split 1, preview 2, matching the
    // mapping in modeChanged.
    modePicker()->setSelectedSegment(static_cast<int>(m));
    // Every mode change resets the pane to preview, which is why setDetailSegment selects its
    // segment after calling this.
    detailPane_->setSelectedSegment(DetailPane::preview);
    codeSplit()->setHidden(m == Mode::preview);
    codePane_->setHidden(m == Mode::preview);
    detailPane_->setShown(m != Mode::edit);
    updateDetailVisibility();
    textView()->viewport()->update();
    // The editing mode's note is no news of the preview.
    if (m != Mode::edit && previewStatus()->text() == editModeStatus) statusLine_->setPreviewStatus(QString());
    switch (m) {
    case Mode::split: {
        // Width is at least 2 so each half gets a size. For example, 801 splits into 400 and 401.
        const int width = std::max(split_->width(), 2);
        split_->setSizes({width / 2, width - width / 2});
        // Focus is handed back only when returning from preview, where the editors were hidden.
        if (codeWasHidden) makeFirstResponder(editorToRefocus());
        schedulePreview(true);
        break;
    }
    case Mode::edit:
        // Leaving for edit mode cancels pending preview work and puts the edit-mode note in the
        // status line.
        detailPane_->cancelPreview();
        statusLine_->setPreviewStatus(editModeStatus);
        makeFirstResponder(textView());
        break;
    case Mode::preview:
        schedulePreview(true);
        break;
    }
}

EditorTextView* EditorWindowController::editorToRefocus() const
{
    // The remembered widget may be gone or may be a closed second editor; in either case the
    // primary editor is used.
    auto* editor = qobject_cast<EditorTextView*>(lastFocusedEditor_.data());
    return editor && (editor == textView() || editor == secondaryEditor()) ? editor : textView();
}

void EditorWindowController::modeChanged(int segment)
{
    // Segments 1 and 2 both show the preview, so it is requested before the switch.
    if (segment != 0) wantPreview();
    setMode(segment == 2 ? Mode::preview : segment == 1 ? Mode::split : Mode::edit);
}

void EditorWindowController::openSplitTextView(MenuItem*)
{
    // Opening a second time only focuses the existing second editor.
    if (EditorTextView* open = secondaryEditor()) {
        makeFirstResponder(open);
        return;
    }
    EditorTextView* editor = editors_->openSecondary();
    // The second editor gets its own event filter, pinch recognizer, TextCommands and
    // SearchController, all on the same model. The commands and search are released in
    // closeSplitTextView.
    editor->viewport()->installEventFilter(this);
    new MagnificationRecognizer(editor, this, [this](MagnificationRecognizer& pinch) { magnifySource(pinch); });
    secondaryCommands_ = std::make_unique<TextCommands>(editor, *model);
    QPointer<EditorWindowController> weak(this);
    // The sidebar callback holds only a QPointer, so a search that outlives the controller gets
    // nullopt.
    secondarySearch_ = std::make_unique<SearchController>(editor, model, [weak] {
        return weak ? weak->sidebarRoot() : std::nullopt;
    });
    makeFirstResponder(editor);
    refreshMenus();
}

// A pinch scales the font of the editor it is attached to; each event carries only its own step.
void EditorWindowController::magnifySource(MagnificationRecognizer& pinch)
{
    const bool secondary = pinch.view() && pinch.view() == secondaryEditor();
    TextCommands* commands = secondary && secondaryCommands_ ? secondaryCommands_.get() : &primaryCommands();
    // Each event carries a step, so 1 + step is the scale factor. A step of 0.1 enlarges the font
    // by 10%.
    commands->magnifyFont(1.0 + pinch.magnification());
    editors_->updateRulers();
}

void EditorWindowController::magnifyPreview(MagnificationRecognizer& pinch)
{
    web()->magnify(pinch.magnification());
}

void EditorWindowController::closeSplitTextView(MenuItem*)
{
    // The highlighter is invalidated and the search and commands released before closeSecondary,
    // so none of them is left built on the closed editor.
    if (secondaryCommands_) secondaryCommands_->syntaxHighlighter().invalidate();
    secondarySearch_.reset();
    secondaryCommands_.reset();
    editors_->closeSecondary();
    makeFirstResponder(textView());
    refreshMenus();
}

void EditorWindowController::toggleSplitOrientation(MenuItem*)
{
    editors_->setVertical(!editors_->isVertical());
}

bool EditorWindowController::isSplitVertical() const
{
    return editors_->isVertical();
}

void EditorWindowController::focusNextEditor(MenuItem*)
{
    if (!window_) return;
    // Focus alternates between the primary editor and the second one. From anywhere else it goes
    // to the primary.
    if (firstResponder() == textView() && secondaryEditor()) {
        makeFirstResponder(secondaryEditor());
    } else {
        makeFirstResponder(textView());
    }
}

void EditorWindowController::toggleNavigationBar(MenuItem*)
{
    setNavigationBarHidden(!isNavigationBarHidden());
}

void EditorWindowController::setNavigationBarHidden(bool hidden)
{
    navigationBar_->setHidden(hidden);
    // A fixed height of 0 takes the bar out of the layout. navigationHeight reads the maximum
    // height that setFixedHeight sets, so it reports 0 while the bar is hidden.
    navigationBar_->setFixedHeight(hidden ? 0 : navigationBarHeight);
}

bool EditorWindowController::isNavigationBarHidden() const
{
    return navigationBar_->isHidden();
}

int EditorWindowController::navigationHeight() const
{
    return navigationBar_->maximumHeight();
}

void EditorWindowController::refreshNavigation()
{
    EditorTextView* editor = activeEditor();
    const qsizetype caret = editor->selectedRange().location;
    // The outline is in text order: its ends tell whether anything lies before or after the caret,
    // without a walk over a large file's every entry on each selection change.
    const std::optional<qsizetype> first = syntax().firstOutlineLocation();
    const std::optional<qsizetype> last = syntax().lastOutlineLocation();
    // For example, with outline entries at 10 and 500 and the caret at 300, both buttons are
    // enabled. With the caret at 10, previous is disabled because the comparisons are strict.
    const bool before = first && *first < caret;
    const bool after = last && *last > caret;
    previousOutlineButton_->setEnabled(before);
    nextOutlineButton_->setEnabled(after);
    syntaxButton_->setText(syntax().language().displayName);
}

void EditorWindowController::windowDidBecomeKey()
{
    refreshMenus();
}

// MARK: - Outline and syntax menus

void EditorWindowController::navigateOutline(bool forward)
{
    EditorTextView* editor = activeEditor();
    const qsizetype caret = editor->selectedRange().location;
    const auto& entries = syntax().outline();
    const SyntaxOutlineEntry* target = nullptr;
    if (forward) {
        for (const auto& entry : entries) {
            // The strict comparisons skip an entry at the caret itself, so repeated presses keep
            // moving.
            if (entry.range.location > caret) {
                target = &entry;
                break;
            }
        }
    } else {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->range.location < caret) {
                target = &*it;
                break;
            }
        }
    }
    // With no entry in that direction, it beeps and leaves the selection as it was.
    if (!target) {
        QApplication::beep();
        return;
    }
    // Clamping keeps an outline range that is stale against the current text within the text's
    // length.
    editor->setSelectedRange(target->range.clamped(editor->textLength()));
    editor->scrollRangeToVisible(editor->selectedRange());
    makeFirstResponder(editor);
}

void EditorWindowController::selectOutlineRow(int row)
{
    const auto& entries = syntax().outline();
    // A row outside the outline is ignored.
    if (row < 0 || static_cast<std::size_t>(row) >= entries.size()) return;
    EditorTextView* editor = activeEditor();
    editor->setSelectedRange(entries[static_cast<std::size_t>(row)].range.clamped(editor->textLength()));
    editor->scrollRangeToVisible(editor->selectedRange());
    makeFirstResponder(editor);
}

void EditorWindowController::reloadOutlineTable()
{
    detailPane_->reloadOutline();
}

void EditorWindowController::openOutlineMenu()
{
    auto menu = std::make_shared<MenuModel>(QStringLiteral("アウトライン"));
    TextCommands& active = commands();
    // The active editor's commands are given a raw pointer to the menu before filling it. It
    // points at the menu that this shared_ptr owns.
    active.publishedOutlineMenu = menu.get();
    active.populateOutlineMenu(*menu);
    popUp(menu, navigationBar_, QPoint(outlineButton_->x(), navigationBar_->height()), window_.get());
}

void EditorWindowController::openSyntaxMenu()
{
    auto menu = std::make_shared<MenuModel>(QStringLiteral("構文"));
    std::vector<SyntaxLanguage> languages;
    {
        // The language list is copied under the catalog's lock, and the menu is built from that
        // copy.
        std::lock_guard guard(CotSyntaxCatalog::shared().lock);
        languages = CotSyntaxCatalog::shared().cachedLanguages;
    }
    const QString current = syntax().language().id;
    for (const SyntaxLanguage& language : languages) {
        auto item = std::make_shared<MenuItem>(language.displayName, QStringLiteral("changeDocumentSyntax:"));
        item->setTarget(this);
        item->setRepresentedObject(language.id);
        // Only the language matching the current syntax id is shown checked.
        item->setState(language.id == current ? MenuItem::State::on : MenuItem::State::off);
        menu->addItem(item);
    }
    popUp(menu, navigationBar_, QPoint(syntaxButton_->x(), navigationBar_->height()), window_.get());
}

void EditorWindowController::changeDocumentSyntax(const QString& languageId)
{
    syntax().setLanguage(languageId);
}

}  // namespace korimado
