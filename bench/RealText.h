#pragma once

#include <QByteArray>
#include <QString>

namespace korimado::bench {

// Text that users open, taken from the machine: manual pages in every language (decompressed),
// /usr/include and /usr/share/doc, one file from each in turn, in the order of their paths. No
// file's content comes twice, so nothing repeats that a cache could learn; a file that is not
// UTF-8 text is passed over. The same machine gives the same text. `units` UTF-16 units; fewer
// only where the machine holds less.
QString realText(qsizetype units);
// The same text as a file holds it: at most `bytes` of UTF-8, ending at a line's end.
QByteArray realUtf8(qsizetype bytes);

// The first `count` lines of that text, each ended by a line feed; fewer only where the machine
// holds less.
QString realLines(qsizetype count);

// C and C++ headers of /usr/include one after the other: a large source file as a project's own
// would be, `bytes` of UTF-8.
QByteArray realCSource(qsizetype bytes);

// Where the text was found, for the report: "man 1234, include 567, doc 89 files".
QString realTextOrigin();

}  // namespace korimado::bench
