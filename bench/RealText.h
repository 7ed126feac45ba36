#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace korimado::bench {

// Text that users open, from one of two corpora, each the files of a fixed list of packages in
// the order of their paths: "ascii" (KORIMADO_BENCH_CORPUS unset or "ascii"), English manual pages
// (decompressed), headers and documents, one file from each in turn; or "japanese", the Japanese
// manual pages and the Japanese guides as text. No file's content comes twice, so nothing repeats
// that a cache could learn; a file that is not UTF-8 text is passed over. The text taken is
// described once per size on standard output (a line starting with "#": corpus, size, share of
// kana and kanji, digest). `units` UTF-16 units; fewer only where the corpus holds less.
QString realText(qsizetype units);
// The same text as a file holds it: at most `bytes` of UTF-8, ending at a line's end.
QByteArray realUtf8(qsizetype bytes);

// The first `count` lines of that text, each ended by a line feed; fewer only where the machine
// holds less.
QString realLines(qsizetype count);

// C and C++ headers of /usr/include one after the other: a large source file as a project's own
// would be, `bytes` of UTF-8.
QByteArray realCSource(qsizetype bytes);

// Every distinct text file of the corpus, whole, in the order the text takes them: what a check
// file by file reads.
void forEachCorpusFile(const std::function<void(const QString& path, const QByteArray& content)>& visit);

// Where the text was found, for the report: "man 1234, include 567, doc 89 files".
QString realTextOrigin();

// The corpus this process takes its text from: "ascii" or "japanese".
QString corpusName();

// First thing in a benchmark's main: without KORIMADO_BENCH_CORPUS, runs the program again once
// for each corpus (a "# corpus" line before each), so that every figure is printed for both
// beside its peer, and gives the exit status to return (the worse); none in the runs themselves.
// A corpus whose packages are missing is skipped, said so, save in a short run.
std::optional<int> runForEachCorpus();

}  // namespace korimado::bench
