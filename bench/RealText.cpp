#include "RealText.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

namespace korimado::bench {

namespace {

QString origin;

QStringList filesUnder(const QString& root, const QStringList& suffixes = {})
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (suffixes.isEmpty() || std::any_of(suffixes.begin(), suffixes.end(), [&](const QString& s) { return path.endsWith(s); })) {
            out.push_back(path);
        }
    }
    out.sort();
    return out;
}

QByteArray readMaybeCompressed(const QString& path)
{
    if (!path.endsWith(QLatin1String(".gz"))) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > 16 * 1024 * 1024) return {};
        return file.readAll();
    }
    gzFile in = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!in) return {};
    QByteArray out;
    std::array<char, 65536> chunk;
    for (int n; (n = gzread(in, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0;) {
        out.append(chunk.data(), n);
        if (out.size() > 16 * 1024 * 1024) break;
    }
    gzclose(in);
    return out;
}

// Text only: no NUL, valid UTF-8.
bool isText(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.contains('\0')) return false;
    QStringDecoder check(QStringDecoder::Utf8);
    const QString decoded = check.decode(bytes);
    return !check.hasError();
}

// Distinct contents of the files, in turn from each list, until `bytes` are gathered.
QByteArray gather(const std::vector<QStringList>& sources, const std::vector<QString>& names, qsizetype bytes)
{
    QByteArray out;
    out.reserve(bytes + 65536);
    QSet<QByteArray> seen;
    std::vector<qsizetype> next(sources.size(), 0);
    std::vector<int> taken(sources.size(), 0);
    bool any = true;
    while (out.size() < bytes && any) {
        any = false;
        for (std::size_t s = 0; s < sources.size() && out.size() < bytes; ++s) {
            while (next[s] < sources[s].size()) {
                const QByteArray content = readMaybeCompressed(sources[s][next[s]++]);
                if (!isText(content)) continue;
                const QByteArray digest = QByteArray::number(qHash(content, 0x6b6f7269u)) + ':' + QByteArray::number(content.size());
                if (seen.contains(digest)) continue;
                seen.insert(digest);
                out += content;
                if (!out.endsWith('\n')) out += '\n';
                ++taken[s];
                any = true;
                break;
            }
        }
    }
    QStringList parts;
    for (std::size_t s = 0; s < sources.size(); ++s) parts << QStringLiteral("%1 %2").arg(names[s]).arg(taken[s]);
    origin = parts.join(QStringLiteral(", ")) + QStringLiteral(" files");
    return out;
}

}  // namespace

QString realText(qsizetype units)
{
    // Somewhat more bytes than units: most of it is ASCII, some is not.
    QString text = QString::fromUtf8(realUtf8(units + units / 4));
    if (text.size() > units) {
        // End at a line's end, never inside a pair.
        const qsizetype cut = text.lastIndexOf(QLatin1Char('\n'), units - 1);
        text.truncate(cut > 0 ? cut + 1 : units);
    }
    return text;
}

QString realLines(qsizetype count)
{
    // Lines of manual pages and headers run to about forty units: ask for more until enough come.
    for (qsizetype units = count * 48;; units *= 2) {
        QString text = realText(units);
        qsizetype end = 0;
        qsizetype lines = 0;
        for (qsizetype at; lines < count && (at = text.indexOf(QLatin1Char('\n'), end)) >= 0; ++lines) end = at + 1;
        // realText ends at a line's end short of units; far short, the machine has no more.
        if (lines == count || text.size() < units - 1024 * 1024) {
            text.truncate(end);
            return text;
        }
    }
}

QByteArray realUtf8(qsizetype bytes)
{
    QByteArray out = gather({filesUnder(QStringLiteral("/usr/share/man")), filesUnder(QStringLiteral("/usr/include")),
                             filesUnder(QStringLiteral("/usr/share/doc"))},
                            {QStringLiteral("man"), QStringLiteral("include"), QStringLiteral("doc")}, bytes);
    if (out.size() > bytes) {
        const qsizetype cut = out.lastIndexOf('\n', bytes - 1);
        out.truncate(cut > 0 ? cut + 1 : bytes);
    }
    return out;
}

QByteArray realCSource(qsizetype bytes)
{
    QByteArray out = gather({filesUnder(QStringLiteral("/usr/include"), {QStringLiteral(".h"), QStringLiteral(".hpp"), QStringLiteral(".c")})},
                            {QStringLiteral("include")}, bytes);
    if (out.size() > bytes) {
        const qsizetype cut = out.lastIndexOf('\n', bytes - 1);
        out.truncate(cut > 0 ? cut + 1 : bytes);
    }
    return out;
}

QString realTextOrigin()
{
    return origin;
}

}  // namespace korimado::bench
