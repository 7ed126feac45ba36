// One folder search in a process of its own, linking only what the engine needs (the core
// library, QtCore, ICU), as grep and rg run: its peak memory is the search's own and its
// libraries'. folder_bench runs it under /usr/bin/time.
//   folder_search_alone <tree> literal|regex   prints "files N hits N skipped N digest X", and the
//   search's own time on the standard error
#include "FolderTreeSearch.h"

#include <QCoreApplication>

#include <cstdio>

using namespace korimado;
using namespace korimado::bench;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: folder_search_alone <tree> literal|regex\n");
        return 2;
    }
    const bool literal = qstrcmp(argv[2], "literal") == 0;
    const FolderSearchResult result =
        FolderSearchEngine::search(QString::fromLocal8Bit(argv[1]), folderTreeRequest(literal), folderOptions());
    std::printf("%s\n", folderResultSummary(result).constData());
    std::fprintf(stderr, "search_ms: %.1f\n", result.elapsedMilliseconds);
    return 0;
}
