// Writes the benches' real text to a file, for the benches that are scripts:
//   real_text text <bytes> <file>            the corpus KORIMADO_BENCH_CORPUS names (RealText.h)
//   real_text c <bytes> <file>               headers, one large C source
//   real_text lines <count> <file>           the first count lines of the text
//   real_text mixed <count> <file>           count lines of mixed names and numbers (MixedLines.h)
#include "MixedLines.h"
#include "RealText.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QStringList kinds{QStringLiteral("text"), QStringLiteral("c"), QStringLiteral("lines"), QStringLiteral("mixed")};
    if (args.size() != 4 || !kinds.contains(args[1])) {
        std::fprintf(stderr, "usage: real_text text|c|lines|mixed <size> <file>\n");
        return 2;
    }
    const qsizetype size = args[2].toLongLong();
    QByteArray bytes;
    if (args[1] == QLatin1String("c")) bytes = korimado::bench::realCSource(size);
    else if (args[1] == QLatin1String("lines")) bytes = korimado::bench::realLines(size).toUtf8();
    else if (args[1] == QLatin1String("mixed")) bytes = korimado::bench::mixedLines(size).toUtf8();
    else bytes = korimado::bench::realUtf8(size);
    QFile out(args[3]);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "real_text: cannot write %s\n", qPrintable(args[3]));
        return 1;
    }
    // The text's own lines, corpus and digest with it, are out already.
    if (args[1] == QLatin1String("c")) std::printf("%s\n", qPrintable(korimado::bench::realTextOrigin()));
    return 0;
}
