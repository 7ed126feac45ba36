#pragma once

#include "platform/text/TextRange.h"

#include <QVector>

#include <utility>

namespace korimado {

// The rules a view's several selections keep: carets among several stand apart, anything else merges.
bool hasCaretAmongSeveral(const QVector<TextRange>& ranges);
// Touching or overlapping ranges merge; several selections are never carets.
QVector<TextRange> mergedSelection(QVector<TextRange> sorted);
// Clamped and sorted; carets among several stay, anything else is merged.
QVector<TextRange> caretsKept(const QVector<TextRange>& ranges, qsizetype length);
// The indices [first, last) of the sorted selections that touch range, found by binary search so
// that drawing costs what is shown, not the number of selections. longest bounds how far a
// selection starting before range can reach into it.
std::pair<qsizetype, qsizetype> selectionsTouching(const QVector<TextRange>& sorted, TextRange range, qsizetype longest);

}  // namespace korimado
