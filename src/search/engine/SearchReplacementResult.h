#pragma once

#include "platform/text/TextRange.h"

#include <QList>
#include <QString>

namespace korimado {

// One edit of a replace-all.
struct SearchReplacement {
    TextRange originalRange;  // in the text before the replacement
    QString replacement;      // after template expansion and line-ending conversion

    friend bool operator==(const SearchReplacement&, const SearchReplacement&) = default;
};

// The outcome of a replace-all: the edits, and the new content of the searched range as a whole
// for callers that write a text of their own (a file, the next rule).
struct SearchReplacementResult {
    TextRange searchedRange;  // in the text before
    QString replacement;      // the complete new content of searchedRange
    QList<SearchReplacement> edits;  // text order, disjoint
    qsizetype matchCount = 0;        // edits.size()

    // Where a position of the text before lies after the edits: inside an edit, the start of its
    // replacement (its end when trailing); after it, moved by what the edits before it changed.
    qsizetype mapPosition(qsizetype position, bool trailing) const
    {
        qsizetype difference = 0;
        for (const SearchReplacement& edit : edits) {
            const TextRange& range = edit.originalRange;
            if (position < range.location)
                break;
            if (position < range.end() || (range.length == 0 && position == range.location))
                return range.location + difference + (trailing ? edit.replacement.size() : 0);
            difference += edit.replacement.size() - range.length;
        }
        return position + difference;
    }
};

}  // namespace korimado
