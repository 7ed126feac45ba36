/*
 * Saves the open document windows as a SessionRecord and brings them back at the next start.
 * capture groups windows into frames by their tab groups, orders the frames back to front, and
 * records each tab's file, autosave folder name, state, selection and key status, plus the shown
 * tab's geometry. restore first claims abandoned autosaves. It then either reopens the recorded
 * windows through reopen, which removes each autosave it matches from the claimed list, or
 * withholds those the record names. Whatever remains is offered as leftovers.
 */
#include "platform/documents/WindowRestoration.h"

#include "platform/documents/AutosavedContents.h"
#include "platform/documents/Document.h"
#include "platform/documents/DocumentController.h"
#include "platform/foundation/FilePath.h"
#include "platform/ui/WindowController.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowTabGroup.h"
#include "platform/ui/WindowTracker.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace korimado {

namespace {

// The first controller's window stands for the document; the result is null when the document has
// no controller.
QWidget* windowOf(const Document* document)
{
    const auto& controllers = document->windowControllers();
    return controllers.empty() ? nullptr : controllers.front()->windowForSheet();
}

// Last non-empty path component, so a trailing slash is ignored: "/recovery/abc/" gives "abc".
QString folderName(const QString& path)
{
    return path.section(u'/', -1, -1, QString::SectionSkipEmpty);
}

std::optional<SessionGeometry> geometryOf(const QWidget* window)
{
    SessionGeometry geometry;
    // A maximised or full-screen window keeps the frame it returns to.
    geometry.inside = window->normalGeometry();
    if (window->isFullScreen()) geometry.shown = SessionGeometry::Shown::fullScreen;
    else if (window->isMaximized()) geometry.shown = SessionGeometry::Shown::maximized;
    // A rect that fails isPlausible gives no geometry, so the window later opens where a new one
    // would.
    return geometry.isPlausible() ? std::optional(geometry) : std::nullopt;
}

// Maps the recorded mode back to the state handed to WindowPlacement::restore; normal maps to no
// state.
Qt::WindowStates statesOf(SessionGeometry::Shown shown)
{
    switch (shown) {
    case SessionGeometry::Shown::maximized: return Qt::WindowMaximized;
    case SessionGeometry::Shown::fullScreen: return Qt::WindowFullScreen;
    case SessionGeometry::Shown::normal: break;
    }
    return Qt::WindowNoState;
}

}  // namespace

SessionRecord WindowRestoration::capture(const std::vector<Document*>& documents)
{
    QHash<QWidget*, Document*> byWindow;
    std::vector<QWidget*> windows;
    for (Document* document : documents) {
        QWidget* window = windowOf(document);
        // Only documents that a file or an autosave can bring back are recorded, and only the
        // first document per window, so each window maps to one document.
        const bool comesBack = !document->restorationURL().isEmpty() || !document->autosaveFolderPath().isEmpty();
        if (window && comesBack && !byWindow.contains(window)) {
            byWindow.insert(window, document);
            windows.push_back(window);
        }
    }
    // Back to front: those never key first, in the order they opened, then the most recent last.
    const QList<QWidget*> recent = WindowTracker::shared().orderedWindows();
    // A window missing from the tracker's list ranks past every listed one. Descending rank puts
    // unlisted windows first, in input order kept by stable_sort; recent = [B, A] with windows [A,
    // B, C] sorts to C, A, B.
    const auto rank = [&recent](QWidget* window) {
        const qsizetype at = recent.indexOf(window);
        return at < 0 ? std::numeric_limits<qsizetype>::max() : at;
    };
    std::stable_sort(windows.begin(), windows.end(), [&](QWidget* a, QWidget* b) { return rank(a) > rank(b); });
    QWidget* key = WindowTracker::shared().mainWindow();
    // The main window is preferred when it is a recorded one; otherwise the key window is used,
    // and if it is unrecorded it marks no tab.
    if (!byWindow.contains(key)) key = WindowTracker::shared().keyWindow();

    SessionRecord record;
    QSet<QWidget*> taken;
    for (QWidget* window : windows) {
        if (taken.contains(window)) continue;
        // A window outside any tab group forms a frame of its own.
        QList<QWidget*> tabs = WindowTabGroup::tabbedWindows(window).value_or(QList<QWidget*>{window});
        const WindowTabGroup* group = WindowTabGroup::groupOf(window);
        // The tabs share the frame of the one shown.
        const std::optional<SessionGeometry> geometry =
            geometryOf(group && group->selectedWindow() ? group->selectedWindow() : window);
        std::vector<SessionWindow> frame;
        for (QWidget* tab : tabs) {
            Document* document = byWindow.value(tab);
            // Tabs without a recorded document are left out, and taken keeps each window in one
            // frame only; the outer loop skips windows already placed as another's tab.
            if (!document || taken.contains(tab)) continue;
            taken.insert(tab);
            SessionWindow kept;
            kept.fileURL = document->restorationURL();
            // Only the folder's name is kept, and restore matches it against the claimed
            // autosaves' folder names.
            kept.autosaveName = folderName(document->autosaveFolderPath());
            document->windowControllers().front()->encodeRestorableState(kept.state);
            // A lone tab is never marked selected, even though its group shows it.
            kept.selected = group && group->count() > 1 && group->selectedWindow() == tab;
            kept.key = tab == key;
            kept.geometry = geometry;
            frame.push_back(std::move(kept));
        }
        if (!frame.empty()) record.frames.push_back(std::move(frame));
    }
    return record;
}

std::vector<Document*> WindowRestoration::restore(DocumentController& documents, bool restoring, bool display,
                                                  const QString& recordPath)
{
    std::vector<std::shared_ptr<AutosavedContents>> claimed = documents.claimAbandonedAutosaves();
    // A missing or unreadable record leaves claimed untouched, so every abandoned autosave goes to
    // the offer below.
    const std::optional<SessionRecord> record = SessionRecord::read(recordPath);
    std::vector<Document*> opened;
    if (record) {
        if (restoring) {
            opened = reopen(documents, *record, claimed, display);
        } else {
            // Not offered as a crash's leftovers: they belong to the windows a later start restores.
            QSet<QString> named;
            for (const auto& frame : record->frames)
                for (const SessionWindow& window : frame)
                    if (!window.autosaveName.isEmpty()) named.insert(window.autosaveName);
            // Matched by last folder name, as capture recorded it.
            std::erase_if(claimed, [&named](const auto& autosaved) { return named.contains(folderName(autosaved->folder())); });
        }
    }
    // What reopen did not consume, or what was not withheld above, is offered, and its documents
    // join those reopened.
    for (Document* document : documents.offerAutosavedDocuments(display, std::move(claimed))) opened.push_back(document);
    return opened;
}

std::vector<Document*> WindowRestoration::reopen(DocumentController& documents, const SessionRecord& record,
                                                 std::vector<std::shared_ptr<AutosavedContents>>& claimed, bool display)
{
    std::vector<Document*> opened;
    QWidget* key = nullptr;
    for (const auto& frame : record.frames) {
        QWidget* previous = nullptr;
        QWidget* selected = nullptr;
        // The frame's place comes from its first tab with a geometry; capture gives every tab of a
        // frame the same one.
        const auto placed =
            std::find_if(frame.begin(), frame.end(), [](const SessionWindow& kept) { return kept.geometry.has_value(); });
        for (const SessionWindow& kept : frame) {
            Document* document = nullptr;
            const auto autosaved =
                kept.autosaveName.isEmpty()
                    ? claimed.end()
                    : std::find_if(claimed.begin(), claimed.end(),
                                   [&](const auto& found) { return folderName(found->folder()) == kept.autosaveName; });
            // A matching autosave takes precedence over the file. It is moved out of claimed, so
            // no other tab reuses it and it is not offered afterwards.
            if (autosaved != claimed.end()) {
                std::shared_ptr<AutosavedContents> contents = std::move(*autosaved);
                claimed.erase(autosaved);
                ErrorInfo ignored;
                // The error is not reported; a null result makes the tab skipped below.
                document = documents.reopenAutosavedDocument(std::move(contents), false, &ignored);
            } else if (!kept.fileURL.isEmpty() && QFileInfo(kept.fileURL).isReadable()
                       && !documents.documentForURL(kept.fileURL)) {
                documents.openDocument(kept.fileURL, false, [&document](Document* open, bool alreadyOpen, auto) {
                    if (!alreadyOpen) document = open;
                });
            }
            // Gone, unreadable, or untitled without its text: nothing to come back.
            if (!document || document->windowControllers().empty()) continue;
            opened.push_back(document);
            document->windowControllers().front()->restoreState(kept.state);
            QWidget* window = windowOf(document);
            // Without a place of its own it opens where a new window would.
            if (display && window && placed != frame.end())
                WindowPlacement::restore(window, placed->geometry->inside, statesOf(placed->geometry->shown));
            if (display) document->showWindows();
            // Each restored window is tabbed above the previous one, rebuilding the frame's order;
            // the first window starts the group.
            if (display && window && previous)
                WindowTabGroup::addTabbedWindow(previous, window, WindowTabGroup::Ordering::above);
            // previous follows the last window that opened, so a skipped tab does not break the
            // chain.
            if (window) previous = window;
            if (kept.selected) selected = window;
            if (kept.key) key = window;
        }
        // Selection is applied once every tab of the frame has been added.
        if (display && selected)
            if (WindowTabGroup* group = WindowTabGroup::groupOf(selected)) group->selectWindow(selected);
    }
    // The key window is brought forward only after every frame has been shown, so it ends in
    // front; if several tabs are marked key, the last one read wins.
    if (display && key) WindowTracker::shared().makeKeyAndOrderFront(key);
    return opened;
}

}  // namespace korimado
