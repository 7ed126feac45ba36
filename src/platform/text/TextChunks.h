#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

// How the text storage cuts, joins and writes its chunks: shared by its edits of one range and of
// many at once.
namespace korimado::chunking {

// The pieces of one text given as consecutive parts, so that an edit's kept head and tail need
// not be joined with the new string into one more copy first.
class Parts {
public:
    explicit Parts(std::initializer_list<QStringView> parts)
    {
        for (QStringView part : parts) {
            if (part.isEmpty()) continue;
            parts_.push_back(part);
            size_ += part.size();
        }
    }
    qsizetype size() const { return size_; }
    QChar at(qsizetype i) const
    {
        for (QStringView part : parts_) {
            if (i < part.size()) return part[i];
            i -= part.size();
        }
        return {};
    }
    QString slice(qsizetype from, qsizetype to) const
    {
        QString out;
        out.reserve(to - from);
        qsizetype base = 0;
        for (QStringView part : parts_) {
            const qsizetype a = std::max(from, base);
            const qsizetype b = std::min(to, base + part.size());
            if (a < b) out.append(part.sliced(a - base, b - a));
            base += part.size();
        }
        return out;
    }

private:
    std::vector<QStringView> parts_;
    qsizetype size_ = 0;
};

// A string written front to back into memory sized ahead: no check per piece of whether the
// string is shared or has room, which a million small appends would pay for.
struct RunWriter {
    QString text;
    QChar* data = nullptr;
    qsizetype size = 0;

    void reserve(qsizetype units)
    {
        if (units <= text.size()) return;
        text.resize(units);
        data = text.data();
    }
    void append(QStringView units)
    {
        if (size + units.size() > text.size()) reserve(std::max(2 * text.size(), size + units.size()));
        if (!units.isEmpty()) std::memcpy(data + size, units.data(), size_t(units.size()) * sizeof(QChar));
        size += units.size();
    }
    QStringView from(qsizetype start) const { return QStringView(data + start, size - start); }
    QString take()
    {
        text.truncate(size);
        size = 0;
        data = nullptr;
        return std::move(text);
    }
};

// A cut point near target that separates neither a surrogate pair nor a CR LF.
qsizetype safeCut(const Parts& text, qsizetype target);
qsizetype safeCut(const QString& text, qsizetype target);
// Splits text into pieces of about the target chunk size (one piece when it fits a chunk).
std::vector<QString> splitIntoChunks(const Parts& text);
std::vector<QString> splitIntoChunks(const QString& text);
// Whether units hold no line break.
bool breakless(QStringView units);

}  // namespace korimado::chunking
