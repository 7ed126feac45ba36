#pragma once

#include "platform/text/TextBoundaries.h"
#include "platform/text/TextRange.h"

#include <QString>
#include <QStringView>

namespace korimado {

class TextStorage;

// Read access for the editing logic to a text held as a plain string or in the storage's rope.
// Reads near each other are served from the chunk read last, in place, so scanning a line (or
// the text at a million carets) stays cheap on the rope.
// Not thread-safe; the text must not change while a reader is used.
class TextReader {
public:
    explicit TextReader(QStringView text);
    // The whole text asked for is then the string itself, shared rather than copied: a command on
    // every line of a large text would otherwise copy all of it first.
    explicit TextReader(const QString& text);
    explicit TextReader(const TextStorage& storage);
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // Another reader of the same text with a cache of its own: one for each thread reading at once.
    TextReader sibling() const;

    qsizetype length() const { return length_; }
    // The unit at index, or a null QChar outside the text.
    QChar at(qsizetype index) const
    {
        if (index < 0 || index >= length_) return QChar();
        if (!storage_) return view_[index];
        if (index < blockStart_ || index >= blockStart_ + block_.size()) loadBlock(index);
        return block_[index - blockStart_];
    }
    // Ranges reaching outside the text are clamped to it.
    QString substring(TextRange range) const;

    struct Line {
        qsizetype start = 0;
        qsizetype contentsEnd = 0;  // before the terminator
        qsizetype end = 0;          // after the terminator
    };
    // The line holding index (clamped into the text); the offset at the end of a text that ends
    // with a break is an empty last line.
    Line lineAt(qsizetype index) const;
    // The line that starts at start (a known line start), read forward only.
    Line lineFrom(qsizetype start) const;
    // The user-perceived character that contains index; empty at the text end.
    TextRange composedCharacterRange(qsizetype index) const
    {
        // A unit that stands alone among neighbours that do is a character of its own, without
        // asking the break iterator, as at each of a million carets.
        if (index >= 0 && index < length_ && TextBoundaries::standsAlone(at(index).unicode())
            && (index == 0 || TextBoundaries::standsAlone(at(index - 1).unicode()))
            && (index + 1 == length_ || TextBoundaries::standsAlone(at(index + 1).unicode())))
            return TextRange(index, 1);
        return clusterAround(index);
    }

    const TextBoundaries& boundaries() const { return boundaries_; }

private:
    void loadBlock(qsizetype index) const;
    TextRange clusterAround(qsizetype index) const;

    QStringView view_;
    const QString* whole_ = nullptr;
    const TextStorage* storage_ = nullptr;
    qsizetype length_ = 0;
    mutable QStringView block_;
    mutable qsizetype blockStart_ = 0;
    TextBoundaries boundaries_;
};

}  // namespace korimado
