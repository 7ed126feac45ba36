#include "RealText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <zlib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace korimado::bench {

namespace {

QString origin;

// One list of files a corpus takes its text from in turn with the others: the files that the
// packages installed, under a folder, with a suffix.
struct Source {
    const char* name;
    QStringList packages;
    QString prefix;
    QString suffix;
};

struct Corpus {
    const char* name;
    std::vector<Source> sources;
};

// The system's own and the build's packages (scripts/install-deps).
const QStringList asciiPackages = QStringLiteral(
    "manpages manpages-dev coreutils bash util-linux findutils grep sed tar dpkg apt git git-man cmake cmake-data "
    "ninja-build gcc-12 cpp-12 g++-12 binutils libc6-dev linux-libc-dev libstdc++-12-dev libicu-dev qt6-base-dev "
    "qt6-webengine-dev libqt6opengl6-dev libgl-dev libsystemd-dev libgtest-dev libgmock-dev libcmark-gfm-dev "
    "libpugixml-dev libfontconfig-dev zsh-common").split(QLatin1Char(' '));

// Named packages only, never whatever else the machine holds, so that a corpus is the same bytes
// wherever its packages are installed (scripts/install-deps --bench). The Japanese guides come
// once each, as text: their pages and sources say the same again.
const std::vector<Corpus>& corpora()
{
    static const std::vector<Corpus> all{
        {"ascii",
         {{"man", asciiPackages, QStringLiteral("/usr/share/man/man"), QString()},
          {"include", asciiPackages, QStringLiteral("/usr/include/"), QString()},
          {"doc", asciiPackages, QStringLiteral("/usr/share/doc/"), QString()}}},
        {"japanese",
         {{"man",
           {QStringLiteral("manpages-ja"), QStringLiteral("manpages-ja-dev"), QStringLiteral("apt"), QStringLiteral("base-passwd"),
            QStringLiteral("debianutils"), QStringLiteral("dpkg"), QStringLiteral("login"), QStringLiteral("passwd")},
           QStringLiteral("/usr/share/man/ja/"), QString()},
          {"guide",
           {QStringLiteral("debian-reference-ja"), QStringLiteral("developers-reference-ja"), QStringLiteral("maint-guide-ja")},
           QStringLiteral("/usr/share/"), QStringLiteral(".txt.gz")}}},
    };
    return all;
}

const Corpus& currentCorpus()
{
    static const Corpus& chosen = []() -> const Corpus& {
        const QByteArray name = qgetenv("KORIMADO_BENCH_CORPUS");
        for (const Corpus& c : corpora())
            if (name == c.name) return c;
        if (!name.isEmpty()) std::fprintf(stderr, "no corpus %s: the ascii one is taken\n", name.constData());
        return corpora().front();
    }();
    return chosen;
}

// The files dpkg lists for a package; none when it is not installed.
std::optional<QStringList> packageFiles(const QString& package)
{
    const QDir info(QStringLiteral("/var/lib/dpkg/info"));
    QStringList lists{package + QStringLiteral(".list")};
    lists += info.entryList({package + QStringLiteral(":*.list")}, QDir::Files, QDir::Name);
    for (const QString& name : lists) {
        QFile file(info.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return std::nullopt;
}

QStringList missingPackages(const Corpus& corpus)
{
    QStringList missing;
    for (const Source& source : corpus.sources)
        for (const QString& package : source.packages)
            if (!missing.contains(package) && !packageFiles(package)) missing.push_back(package);
    return missing;
}

// Regular files only: a link names a page that is there under its own name too.
QStringList filesOf(const Source& source)
{
    QStringList out;
    for (const QString& package : source.packages) {
        for (const QString& path : packageFiles(package).value_or(QStringList())) {
            if (!path.startsWith(source.prefix) || !path.endsWith(source.suffix)) continue;
            const QFileInfo info(path);
            if (info.isFile() && !info.isSymLink()) out.push_back(path);
        }
    }
    out.sort();
    out.removeDuplicates();
    return out;
}

bool isKanaOrKanji(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F)
        || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0x20000 && c <= 0x3FFFF) || c == 0x3005;
}

// What a figure was measured on, once for each size of text taken: the corpus, its size, its share
// of kana and kanji among the characters, and a digest that tells whether two runs had one text.
void describe(const QByteArray& bytes)
{
    static QSet<qsizetype> told;
    if (told.contains(bytes.size())) return;
    told.insert(bytes.size());
    qsizetype characters = 0;
    qsizetype japanese = 0;
    for (const char32_t c : QString::fromUtf8(bytes).toUcs4()) {
        ++characters;
        if (isKanaOrKanji(c)) ++japanese;
    }
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16);
    std::printf("# corpus %s: %lld bytes (%.1f MiB), kana and kanji %.1f %% of %lld characters, sha256 %s, %s\n",
                currentCorpus().name, static_cast<long long>(bytes.size()), double(bytes.size()) / (1024.0 * 1024.0),
                characters ? 100.0 * double(japanese) / double(characters) : 0.0, static_cast<long long>(characters),
                digest.constData(), qPrintable(origin));
    std::fflush(stdout);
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
    const Corpus& corpus = currentCorpus();
    std::vector<QStringList> sources;
    std::vector<QString> names;
    for (const Source& source : corpus.sources) {
        sources.push_back(filesOf(source));
        names.push_back(QString::fromLatin1(source.name));
    }
    QByteArray out = gather(sources, names, bytes);
    const QStringList missing = missingPackages(corpus);
    if (!missing.isEmpty())
        origin += QStringLiteral("; not the whole corpus: %1 not installed").arg(missing.join(QLatin1Char(' ')));
    if (out.size() > bytes) {
        const qsizetype cut = out.lastIndexOf('\n', bytes - 1);
        out.truncate(cut > 0 ? cut + 1 : bytes);
    }
    describe(out);
    return out;
}

QByteArray realCSource(qsizetype bytes)
{
    // A package's headers in turn with the others', so that a short text is not one library's
    // declarations alone.
    std::vector<QStringList> headers;
    std::vector<QString> names;
    for (const QString& package : asciiPackages) {
        QStringList files;
        for (const QString& suffix : {QStringLiteral(".h"), QStringLiteral(".hpp"), QStringLiteral(".c")})
            files += filesOf(Source{"include", {package}, QStringLiteral("/usr/include/"), suffix});
        if (files.isEmpty()) continue;
        files.sort();
        headers.push_back(files);
        names.push_back(package);
    }
    QByteArray out = gather(headers, names, bytes);
    if (out.size() > bytes) {
        const qsizetype cut = out.lastIndexOf('\n', bytes - 1);
        out.truncate(cut > 0 ? cut + 1 : bytes);
    }
    return out;
}

void forEachCorpusFile(const std::function<void(const QString& path, const QByteArray& content)>& visit)
{
    std::vector<QStringList> sources;
    for (const Source& source : currentCorpus().sources) sources.push_back(filesOf(source));
    QSet<QByteArray> seen;
    std::vector<qsizetype> next(sources.size(), 0);
    for (bool any = true; any;) {
        any = false;
        for (std::size_t s = 0; s < sources.size(); ++s) {
            while (next[s] < sources[s].size()) {
                const QString& path = sources[s][next[s]++];
                const QByteArray content = readMaybeCompressed(path);
                if (!isText(content)) continue;
                const QByteArray digest = QByteArray::number(qHash(content, 0x6b6f7269u)) + ':' + QByteArray::number(content.size());
                if (seen.contains(digest)) continue;
                seen.insert(digest);
                visit(path, content);
                any = true;
                break;
            }
        }
    }
}

QString realTextOrigin()
{
    return origin;
}

QString corpusName()
{
    return QString::fromLatin1(currentCorpus().name);
}

std::optional<int> runForEachCorpus()
{
    if (qEnvironmentVariableIsSet("KORIMADO_BENCH_CORPUS")) return std::nullopt;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find('\0', at);
        words.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? all.size() : end + 1;
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // A short run only shows that every figure can be measured: once, on the Japanese corpus where
    // it is installed, keeps the test run's time.
    const bool shortRun = qEnvironmentVariableIsSet("KORIMADO_BENCH_SHORT");
    const Corpus* only = nullptr;
    if (shortRun) {
        only = &corpora().front();
        for (const Corpus& corpus : corpora())
            if (QByteArrayView(corpus.name) == "japanese" && missingPackages(corpus).isEmpty()) only = &corpus;
    }
    int worst = 0;
    for (const Corpus& corpus : corpora()) {
        if (only && only != &corpus) continue;
        const QStringList missing = missingPackages(corpus);
        // A short run only shows that every figure can be measured, on whatever text there is.
        if (!missing.isEmpty() && !qEnvironmentVariableIsSet("KORIMADO_BENCH_SHORT")) {
            std::printf("# corpus %s: not measured: %s not installed (scripts/install-deps --bench)\n", corpus.name,
                        qPrintable(missing.join(QLatin1Char(' '))));
            std::fflush(stdout);
            continue;
        }
        std::printf("# corpus %s\n", corpus.name);
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            setenv("KORIMADO_BENCH_CORPUS", corpus.name, 1);
            execv("/proc/self/exe", argv.data());
            _exit(127);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) < 0) return 1;
        worst = std::max(worst, WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    return worst;
}

}  // namespace korimado::bench
