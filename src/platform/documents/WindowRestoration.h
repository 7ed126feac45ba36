#pragma once

#include "platform/documents/SessionRecord.h"

#include <memory>
#include <vector>

namespace korimado {

class AutosavedContents;
class Document;
class DocumentController;

// Stands in for the desktop's window restoration: what the windows of the documents are (their
// files, autosaves, own state, tabs and stacking), and bringing them back at a start.
class WindowRestoration {
public:
    // The windows of the documents given, frames back to front. Untitled documents without an
    // autosave have nothing to come back with and are left out.
    static SessionRecord capture(const std::vector<Document*>& documents);

    // At a start: with restoring, the windows of the kept record come back (files that are gone
    // or unreadable are skipped without a word), then the other autosaves a crash left are
    // offered. Without, only those others are offered: the record's autosaves stay for a later
    // start that restores. Returns every document opened.
    static std::vector<Document*> restore(DocumentController& documents, bool restoring, bool display,
                                          const QString& recordPath = SessionRecord::path());

private:
    static std::vector<Document*> reopen(DocumentController& documents, const SessionRecord& record,
                                         std::vector<std::shared_ptr<AutosavedContents>>& claimed, bool display);
};

}  // namespace korimado
