/*
 * Cuts text into storage chunks. safeCut moves a cut point so it never falls inside a surrogate
 * pair or a CR LF. splitIntoChunks spreads a long text over evenly sized pieces, each cut through
 * safeCut. The QString overloads wrap the text as a single Parts, and splitIntoChunks returns a
 * text that fits one chunk as it is, without building a Parts.
 */
#include "platform/text/TextChunks.h"

#include "platform/text/TextBoundaries.h"
#include "platform/text/TextStorage.h"

namespace korimado::chunking {

qsizetype safeCut(const Parts& text, qsizetype target)
{
    // The clamp keeps both cut - 1 and cut inside the text, so the text must hold at least two
    // units. When a pair ends the text, moving past it can give text.size().
    qsizetype cut = std::clamp<qsizetype>(target, 1, text.size() - 1);
    const QChar before = text.at(cut - 1);
    const QChar after = text.at(cut);
    if ((before.isHighSurrogate() && after.isLowSurrogate()) || (before == u'\r' && after == u'\n'))
        ++cut;
    return cut;
}

qsizetype safeCut(const QString& text, qsizetype target)
{
    return safeCut(Parts{text}, target);
}

std::vector<QString> splitIntoChunks(const Parts& text)
{
    std::vector<QString> pieces;
    if (text.size() == 0) return pieces;
    if (text.size() <= TextStorage::MaxChunkSize) {
        pieces.push_back(text.slice(0, text.size()));
        return pieces;
    }
    // Both values round up. With a text of 2.5 target sizes, count is 3 and each piece is a third
    // of the text, rounded up, so the pieces come out even instead of two full ones and a half.
    const qsizetype count = (text.size() + TextStorage::TargetChunkSize - 1) / TextStorage::TargetChunkSize;
    const qsizetype size = (text.size() + count - 1) / count;
    pieces.reserve(static_cast<size_t>(count));
    qsizetype start = 0;
    while (start < text.size()) {
        // A remainder at most one unit over size stays whole, since safeCut may move a cut one
        // unit further and would leave a one-unit tail.
        if (text.size() - start <= size + 1) {
            pieces.push_back(text.slice(start, text.size()));
            break;
        }
        const qsizetype cut = safeCut(text, start + size);
        pieces.push_back(text.slice(start, cut));
        start = cut;
    }
    return pieces;
}

std::vector<QString> splitIntoChunks(const QString& text)
{
    if (text.size() <= TextStorage::MaxChunkSize) return text.isEmpty() ? std::vector<QString>{} : std::vector<QString>{text};
    return splitIntoChunks(Parts{text});
}

bool breakless(QStringView units)
{
    return std::none_of(units.begin(), units.end(), [](QChar c) { return TextBoundaries::isLineBreak(c.unicode()); });
}

}  // namespace korimado::chunking
