#pragma once

#include <QString>

namespace korimado::bench {

// `count` lines of the shape names and lists have: words in either case, numbers of any width
// among them and at their end, Japanese beside Latin, some lines repeated. A shape, for beside the
// real text, never instead of it. Deterministic; each line ends with a line feed.
QString mixedLines(qsizetype count);

}  // namespace korimado::bench
