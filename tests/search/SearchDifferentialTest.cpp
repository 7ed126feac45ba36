// The engine against the slow reference of support/SearchReference.h on random texts drawn from
// Japanese, the supplementary planes, combining marks and joined emoji, in every mode. The case
// count comes from KORIMADO_DIFFERENTIAL_CASES (the default keeps the suite quick; a long run
// takes a million) and the seed from KORIMADO_DIFFERENTIAL_SEED.

#include "search/engine/SearchEngine.h"
#include "search/engine/SearchEngineError.h"
#include "search/folder/FolderBytePrefilter.h"
#include "support/SearchReference.h"

#include <gtest/gtest.h>

#include <random>

using namespace korimado;

namespace {

// Pieces of text, each one or more code points; some attach to what stands before them.
const char16_t* const pieces[] = {
    // Japanese: kana in both widths, voiced marks apart and composed, kanji in and out of the BMP
    u"か", u"が", u"\u3099", u"\u309A", u"カ", u"ｶ", u"ﾞ", u"ー", u"々", u"日本", u"語", u"\U00020BB7", u"\U00029E3D",
    u"。", u"、", u"\u3000", u"ファイル",
    // Latin, Greek and digits, in both widths and cases
    u"a", u"b", u"ab", u"A", u"B", u"x", u"_", u"1", u"Ａ", u"ａ", u"１", u"ß", u"ẞ", u"\u0130", u"ﬁ", u"Σ", u"σ", u"ς",
    u"é", u"e", u"\u0301", u"\u0323", u"\u20DD", u"\u0903",
    // Supplementary letters with case, a mathematical digit, emoji with modifiers and joiners, flags
    u"\U00010400", u"\U00010428", u"\U0001D7CE", u"\U0001D400", u"😀", u"👍", u"\U0001F3FD", u"\u200D", u"\U0001F468",
    u"\U0001F469", u"\uFE0F", u"\U0001F1EF", u"\U0001F1F5",
    // Hangul jamo and a syllable
    u"\u1100", u"\u1161", u"가",
    // Separators and breaks
    u" ", u"-", u"\r\n", u"\n", u"\r",
};
constexpr int pieceCount = int(sizeof pieces / sizeof *pieces);

// Expression atoms; literal pieces are added as they are.
const char16_t* const atoms[] = {
    u".", u"\\w", u"\\w+", u"\\b", u"\\B", u"\\p{L}", u"\\p{Han}+", u"[ぁ-ゖ]+", u"\\X", u"\\S+", u"\\s", u"^", u"$",
    u"\\p{Mn}", u"[^a]", u"\\x{20BB7}",
};
constexpr int atomCount = int(sizeof atoms / sizeof *atoms);

struct Case {
    QString text;
    SearchRequest request;
    qsizetype from = 0;  // matches before this are not compared (a long run of filler before it)
};

class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    Case next()
    {
        Case c;
        const int length = int(random_() % 20);
        for (int k = 0; k < length; ++k) c.text += piece();
        SearchOptions& o = c.request.options;
        o.mode = random_() % 4 == 0 ? SearchMode::regularExpression : SearchMode::text;
        o.caseSensitive = coin();
        o.wholeWord = coin();
        o.usesUnicodeBoundaries = coin();
        o.ignoresDiacriticMarks = coin();
        o.ignoresWidth = coin();
        o.isLiteralSearch = random_() % 4 == 0;
        o.isMultiline = coin();
        o.dotMatchesNewline = coin();
        c.request.pattern = o.mode == SearchMode::text ? plainPattern(c.text) : expression(c.text);
        c.request.replacement = QStringLiteral("<>");
        if (random_() % 8 == 0) c.request.lineEnding = LineEnding::crlf;
        if (random_() % 6 == 0) {
            // A selection: its edges never split a surrogate pair.
            auto edge = [&](qsizetype at) {
                return at > 0 && at < c.text.size() && c.text[at].isLowSurrogate() && c.text[at - 1].isHighSurrogate()
                    ? at - 1
                    : at;
            };
            const qsizetype start = edge(qsizetype(random_() % std::uint32_t(c.text.size() + 1)));
            const qsizetype end = std::max(start, edge(start + qsizetype(random_() % std::uint32_t(c.text.size() - start + 1))));
            c.request.scope = TextRange(start, end - start);
        } else if (o.mode == SearchMode::text && random_() % 3000 == 0) {
            // Across the end of the engine's first stretch of folded text.
            c.from = (qsizetype(1) << 18) - qsizetype(random_() % 12);
            c.text.prepend(QString(c.from, QChar(u'q')));
        }
        return c;
    }

private:
    bool coin() { return random_() & 1; }
    QString piece() { return QString::fromUtf16(pieces[random_() % pieceCount]); }

    // Half the time a piece of the text itself, so that hits are common.
    QString plainPattern(const QString& text)
    {
        if (!text.isEmpty() && coin()) {
            const qsizetype at = qsizetype(random_() % std::uint32_t(text.size()));
            return text.mid(at, 1 + qsizetype(random_() % 4));
        }
        QString p;
        for (int k = 1 + int(random_() % 3); k > 0; --k) p += piece();
        return p;
    }

    QString expression(const QString& text)
    {
        QString p;
        for (int k = 1 + int(random_() % 3); k > 0; --k) {
            QString atom = random_() % 3 ? QString::fromUtf16(atoms[random_() % atomCount]) : literal(text);
            if (random_() % 5 == 0) atom = QLatin1Char('(') + atom + QLatin1Char(')');
            if (random_() % 6 == 0) atom += QLatin1Char('?');
            p += atom;
        }
        if (random_() % 6 == 0) p += QLatin1Char('|') + literal(text);
        return p;
    }

    // A piece of the text or of the alphabet, with ASCII punctuation and breaks escaped.
    QString literal(const QString& text)
    {
        QString raw = !text.isEmpty() && coin() ? text.mid(qsizetype(random_() % std::uint32_t(text.size())), 1 + int(random_() % 3)) : piece();
        QString out;
        for (const QChar ch : raw) {
            const char16_t u = ch.unicode();
            if (u == u'\n') out += QStringLiteral("\\n");
            else if (u == u'\r') out += QStringLiteral("\\r");
            else if (u < 0x80 && !ch.isLetterOrNumber()) out += QLatin1Char('\\') + ch;
            else out += ch;
        }
        return out;
    }

    std::mt19937 random_;
};

QString hex(const QString& s)
{
    QString out;
    for (const QChar c : s) out += QString::number(c.unicode(), 16) + QLatin1Char(' ');
    return out;
}

std::string describe(const Case& c)
{
    const SearchOptions& o = c.request.options;
    QString d = QStringLiteral("text [%1] pattern [%2] (%3) mode %4 case %5 word %6 unicode %7 diacritics %8 width %9")
                    .arg(hex(c.text.mid(c.from)), hex(c.request.pattern), c.request.pattern)
                    .arg(o.mode == SearchMode::text ? "text" : "expression")
                    .arg(o.caseSensitive)
                    .arg(o.wholeWord)
                    .arg(o.usesUnicodeBoundaries)
                    .arg(o.ignoresDiacriticMarks)
                    .arg(o.ignoresWidth);
    d += QStringLiteral(" literal %1 multiline %2 dotall %3 crlf %4 from %5")
             .arg(o.isLiteralSearch)
             .arg(o.isMultiline)
             .arg(o.dotMatchesNewline)
             .arg(c.request.lineEnding.has_value())
             .arg(c.from);
    if (c.request.scope) d += QStringLiteral(" scope %1+%2").arg(c.request.scope->location).arg(c.request.scope->length);
    return d.toStdString();
}

QList<TextRange> rangesOf(const QList<SearchMatch>& matches, qsizetype from = 0)
{
    QList<TextRange> out;
    for (const SearchMatch& m : matches)
        if (m.range.location >= from) out.push_back(m.range);
    return out;
}

std::string shown(const QList<TextRange>& ranges)
{
    std::string out;
    for (const TextRange r : ranges) out += " " + std::to_string(r.location) + "+" + std::to_string(r.length);
    return out.empty() ? " none" : out;
}

// The scope's text with every match replaced by the request's replacement (taken as it stands).
QString replacedByHand(const Case& c, const QList<SearchMatch>& matches)
{
    const TextRange scope = c.request.scope.value_or(TextRange(0, c.text.size()));
    QString out;
    qsizetype cursor = scope.location;
    for (const SearchMatch& m : matches) {
        out += QStringView(c.text).mid(cursor, m.range.location - cursor);
        out += c.request.replacement;
        cursor = m.range.end();
    }
    out += QStringView(c.text).mid(cursor, scope.end() - cursor);
    return out;
}

std::string utf8(const QString& s) { return s.toStdString(); }

// One case: the engine's matches and replace-all against the reference's; the folder search's
// look at the file's bytes must not call a file with a hit empty. Returns false on a difference.
bool agrees(const Case& c)
{
    QList<SearchMatch> expected;
    bool compiles = true;
    if (c.request.options.mode == SearchMode::text) {
        expected = reference::plainMatches(c.text, c.request, c.from);
    } else {
        reference::ExpressionResult r = reference::expressionMatches(c.text, c.request);
        expected = r.matches;
        compiles = r.compiles;
    }
    SearchResultSet found;
    try {
        found = SearchEngine::findAll(c.text, c.request, 0);
    } catch (const SearchEngineError& error) {
        EXPECT_FALSE(compiles) << "the engine failed: " << utf8(error.errorDescription()) << "; " << describe(c);
        return !compiles;
    }
    if (!compiles) {
        ADD_FAILURE() << "the engine took an expression ICU refuses; " << describe(c);
        return false;
    }
    const bool plain = c.request.options.mode == SearchMode::text;
    if (plain ? rangesOf(found.matches, c.from) != rangesOf(expected) : found.matches != expected) {
        ADD_FAILURE() << describe(c) << "\n  engine   " << shown(rangesOf(found.matches, c.from)) << "\n  reference"
                      << shown(rangesOf(expected));
        return false;
    }
    if (c.from == 0) {
        const SearchReplacementResult replaced = SearchEngine::replacingAll(c.text, c.request);
        if (replaced.replacement != replacedByHand(c, expected)) {
            ADD_FAILURE() << "replace-all: " << utf8(replaced.replacement) << "; " << describe(c);
            return false;
        }
        if (!expected.isEmpty() && !c.request.scope) {
            if (const std::optional<FolderBytePrefilter> prefilter = FolderBytePrefilter::forRequest(c.request)) {
                if (prefilter->provesNoHit(c.text.toUtf8())) {
                    ADD_FAILURE() << "the folder search's byte look hides a hit; " << describe(c);
                    return false;
                }
            }
        }
    }
    return true;
}

unsigned long long fromEnvironment(const char* name, unsigned long long fallback)
{
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const unsigned long long n = value.toULongLong(&ok);
    return ok ? n : fallback;
}

SearchOptions wholeWords(SearchMode mode)
{
    SearchOptions o;
    o.mode = mode;
    o.caseSensitive = true;
    o.wholeWord = true;
    o.usesUnicodeBoundaries = true;
    return o;
}

}  // namespace

TEST(SearchDifferential, EveryModeAgreesWithTheReference)
{
    const unsigned long long cases = fromEnvironment("KORIMADO_DIFFERENTIAL_CASES", 20000);
    const unsigned seed = unsigned(fromEnvironment("KORIMADO_DIFFERENTIAL_SEED", 65007));
    Generator generate(seed);
    unsigned long long failures = 0;
    unsigned long long matched = 0;
    for (unsigned long long n = 0; n < cases && failures < 10; ++n) {
        const Case c = generate.next();
        if (!agrees(c)) ++failures;
        else if (!c.text.isEmpty()) ++matched;
    }
    std::printf("differential: %llu cases, seed %u, %llu differences\n", cases, seed, failures);
    EXPECT_EQ(failures, 0u);
}

// The character before an occurrence is read whole when it lies outside the BMP: a kanji there is
// a letter and keeps the word whole, an emoji is not and lets the occurrence go.
TEST(SearchDifferential, WholeWordReadsTheWholeCharacterBeforeAndAfter)
{
    const QString text = QStringLiteral(" \U00020BB7ab x😀ab -ab");
    const QString right = QStringLiteral(" \U00020BB7ab x😀ZZ -ZZ");
    for (const SearchMode mode : {SearchMode::text, SearchMode::regularExpression}) {
        SearchRequest request;
        request.pattern = QStringLiteral("ab");
        request.replacement = QStringLiteral("ZZ");
        request.options = wholeWords(mode);
        EXPECT_EQ(SearchEngine::replacingAll(text, request).replacement, right) << int(mode);
        // And after: the same characters on the other side.
        EXPECT_EQ(SearchEngine::replacingAll(QStringLiteral("ab\U00020BB7 ab😀x ab-"), request).replacement,
                  QStringLiteral("ab\U00020BB7 ZZ😀x ZZ-"))
            << int(mode);
        // A letter with a mark, and an emoji with a skin tone, are one character each.
        EXPECT_EQ(SearchEngine::replacingAll(QStringLiteral("e\u0301ab 👍\U0001F3FDab"), request).replacement,
                  QStringLiteral("e\u0301ab 👍\U0001F3FDZZ"))
            << int(mode);
    }
}

// A lone surrogate in an expression matches half of a pair in the text: no match may end or begin
// there, or replacing it leaves the other half alone; and the folder search's look at the bytes,
// which cannot show half a pair, does not call such a file empty.
TEST(SearchDifferential, HalfASurrogatePairIsNeverAMatchEdge)
{
    SearchRequest request;
    request.pattern = QString::fromUtf16(u"b\xD83D");
    request.replacement = QStringLiteral("Z");
    request.options.mode = SearchMode::regularExpression;
    const QString text = QStringLiteral("ab😀c");
    EXPECT_TRUE(SearchEngine::findAll(text, request, 0).matches.isEmpty());
    EXPECT_EQ(SearchEngine::replacingAll(text, request).replacement, text);

    request.pattern = QString::fromUtf16(u"b\xD83D\\S+");
    ASSERT_EQ(SearchEngine::findAll(text, request, 0).matches.size(), 1);
    const std::optional<FolderBytePrefilter> prefilter = FolderBytePrefilter::forRequest(request);
    EXPECT_FALSE(prefilter && prefilter->provesNoHit(text.toUtf8()));

    // Where the expression runs only around a literal, the region it runs in ends inside no pair:
    // the optional half pair finds nothing there, and the line break alone is the match.
    request.pattern = QString::fromUtf16(u"\\r\xD835?");
    const QString broken = QStringLiteral("x\r\U0001D400y");
    ASSERT_EQ(SearchEngine::findAll(broken, request, 0).matches.size(), 1);
    EXPECT_EQ(SearchEngine::findAll(broken, request, 0).matches[0].range, TextRange(1, 1));
}
