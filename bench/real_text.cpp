// Writes the benches' real text to a file, for the benches that are scripts:
//   real_text text <bytes> <file>            manual pages, headers and documents (RealText.h)
//   real_text c <bytes> <file>               headers, one large C source
#include "RealText.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || (args[1] != QLatin1String("text") && args[1] != QLatin1String("c"))) {
        std::fprintf(stderr, "usage: real_text text|c <size> <file>\n");
        return 2;
    }
    const qsizetype size = args[2].toLongLong();
    const QByteArray bytes = args[1] == QLatin1String("c") ? korimado::bench::realCSource(size)
                                                           : korimado::bench::realUtf8(size);
    QFile out(args[3]);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "real_text: cannot write %s\n", qPrintable(args[3]));
        return 1;
    }
    std::printf("%s\n", qPrintable(korimado::bench::realTextOrigin()));
    return 0;
}
