#include "search/engine/SearchRegex.h"

#include "platform/foundation/MemoryAdvice.h"
#include "platform/foundation/ParallelParts.h"
#include "search/engine/LeadingRepetition.h"
#include "search/engine/SearchEngineError.h"
#include "search/engine/UnitScanner.h"

#include <unicode/utext.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace korimado {

namespace {

constexpr quint64 caseInsensitiveBit = 1;
constexpr quint64 commentsBit = 2;
constexpr quint64 ignoreMetacharactersBit = 4;
constexpr quint64 dotMatchesLineSeparatorsBit = 8;
constexpr quint64 anchorsMatchLinesBit = 16;
constexpr quint64 unixLineSeparatorsBit = 32;
constexpr quint64 unicodeWordBoundariesBit = 64;

const QString wordFenceBefore = QStringLiteral("(?<![\\p{L}\\p{M}\\p{N}_])(?:");
const QString wordFenceAfter = QStringLiteral(")(?![\\p{L}\\p{M}\\p{N}_])");

QString reason(UErrorCode code)
{
    switch (code) {
    case U_REGEX_RULE_SYNTAX: return QStringLiteral("書き方に誤りがあります");
    case U_REGEX_BAD_ESCAPE_SEQUENCE: return QStringLiteral("使えないエスケープがあります");
    case U_REGEX_PROPERTY_SYNTAX: return QStringLiteral("文字プロパティの書き方が正しくありません");
    case U_REGEX_UNIMPLEMENTED: return QStringLiteral("対応していない構文があります");
    case U_REGEX_MISMATCHED_PAREN: return QStringLiteral("括弧の対応が取れていません");
    case U_REGEX_NUMBER_TOO_BIG: return QStringLiteral("数が大きすぎます");
    case U_REGEX_BAD_INTERVAL: return QStringLiteral("繰り返し回数の書き方が正しくありません");
    case U_REGEX_MAX_LT_MIN: return QStringLiteral("繰り返し回数の上限が下限より小さくなっています");
    case U_REGEX_INVALID_BACK_REF: return QStringLiteral("ないグループを参照しています");
    case U_REGEX_INVALID_FLAG: return QStringLiteral("使えないフラグがあります");
    case U_REGEX_LOOK_BEHIND_LIMIT: return QStringLiteral("後読みの長さに上限がありません");
    case U_REGEX_SET_CONTAINS_STRING: return QStringLiteral("文字集合に文字列は入れられません");
    case U_REGEX_MISSING_CLOSE_BRACKET: return QStringLiteral("角括弧が閉じていません");
    case U_REGEX_INVALID_RANGE: return QStringLiteral("文字の範囲の順序が逆です");
    case U_REGEX_STACK_OVERFLOW: return QStringLiteral("照合に要る記憶域が上限を超えました");
    case U_REGEX_TIME_OUT: return QStringLiteral("照合が時間の上限を超えました");
    case U_REGEX_PATTERN_TOO_BIG: return QStringLiteral("正規表現が大きすぎます");
    case U_REGEX_INVALID_CAPTURE_GROUP_NAME: return QStringLiteral("グループ名が正しくありません");
    default: return QString::fromLatin1(u_errorName(code));
    }
}

// ICU reads a backslash before any character that is not a letter or digit as that character.
QString quoted(const QString& pattern)
{
    QString out;
    out.reserve(pattern.size() * 2);
    for (QChar c : pattern) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u >= 0x80;
        if (!plain) out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// Called by ICU at every start position: kept to one load of the flag.
UBool U_CALLCONV keepGoing(const void* context, int64_t)
{
    return !static_cast<const SearchCancellationToken*>(context)->isCancelled();
}

// ICU calls this every few thousand steps inside one attempt, where a backtracking expression
// spends its time without ever reaching the next start position.
UBool U_CALLCONV keepMatching(const void* context, int32_t)
{
    return !static_cast<const SearchCancellationToken*>(context)->isCancelled();
}

// ICU's backtracking stack grows with the run a repetition covers (a few to some tens of bytes a
// unit), and its default of 8 MB fails "\S+" on a line of a megabyte. The room follows the
// length searched, within a bound.
constexpr qsizetype stackBytesPerUnit = 64;
constexpr qsizetype smallestStack = qsizetype(8) << 20;
constexpr qsizetype largestStack = qsizetype(512) << 20;

void giveStackFor(icu::RegexMatcher& matcher, qsizetype units, UErrorCode& status)
{
    const qsizetype bytes = std::clamp(units > largestStack / stackBytesPerUnit ? largestStack : units * stackBytesPerUnit,
                                       smallestStack, largestStack);
    matcher.setStackLimit(int32_t(bytes), status);
}

using NamedGroups = std::vector<std::pair<QString, int32_t>>;

// True when offset at of units[0, n) falls between the two halves of a surrogate pair.
bool splitsPair(const char16_t* units, qsizetype n, int64_t at)
{
    return at > 0 && at < n && QChar::isLowSurrogate(units[at]) && QChar::isHighSurrogate(units[at - 1]);
}

// The matcher's match, with its groups, at the end of found. A lone surrogate in the pattern
// matches half of a pair in the text: such a match is dropped, as replacing it would leave the
// other half alone.
void record(QList<SearchMatch>& found, icu::RegexMatcher& matcher, const char16_t* units, qsizetype n, qsizetype base,
            const NamedGroups& named, UErrorCode& status)
{
    const int32_t groups = matcher.groupCount();
    SearchMatch match;
    const int64_t start = matcher.start64(status);
    if (splitsPair(units, n, start) || splitsPair(units, n, matcher.end64(status))) return;
    match.range = TextRange(base + start, matcher.end64(status) - start);
    match.captureRanges.reserve(groups);
    for (int32_t g = 1; g <= groups; ++g) {
        const int64_t s = matcher.start64(g, status);
        match.captureRanges.push_back(s < 0 ? TextRange(TextRange::NotFound, 0)
                                            : TextRange(base + s, matcher.end64(g, status) - s));
    }
    for (const auto& [name, group] : named) {
        const TextRange r = match.captureRanges[group - 1];
        if (!r.isNotFound()) match.namedCaptureRanges.insert(name, r);
    }
    makeRoomAtEnd(found);
    found.push_back(std::move(match));
}

// The first occurrence at or after a position of any of the literals every match holds; each
// literal's own next occurrence is kept until the position passes it.
class LiteralOccurrences {
public:
    explicit LiteralOccurrences(const RegexLiterals& literals)
    {
        for (const QString& literal : literals.literals) {
            scanners_.emplace_back(literal, literals.asciiCaseInsensitive);
            next_.push_back(-2);
            shortest_ = std::min(shortest_, literal.size());
        }
    }

    // -1 once none is left.
    qsizetype from(const char16_t* units, qsizetype n, qsizetype pos)
    {
        qsizetype c = -1;
        for (size_t k = 0; k < scanners_.size(); ++k) {
            if (next_[k] == -1) continue;
            if (next_[k] < pos) next_[k] = scanners_[k].find(units, n, pos);
            if (next_[k] >= 0 && (c < 0 || next_[k] < c)) c = next_[k];
        }
        return c;
    }

    qsizetype shortest() const { return shortest_; }

private:
    std::vector<UnitScanner> scanners_;
    std::vector<qsizetype> next_;  // -2 before the first look
    qsizetype shortest_ = std::numeric_limits<qsizetype>::max();
};

// The literals the compiled expression proves every match holds.
std::optional<RegexLiterals> literalsOf(const icu::RegexPattern& pattern)
{
    const icu::UnicodeString& source = pattern.pattern();
    return RegexLiterals::analyse(QString::fromUtf16(reinterpret_cast<const char16_t*>(source.getBuffer()), source.length()),
                                  pattern.flags());
}

bool occursIn(const RegexLiterals& literals, const char16_t* units, qsizetype n)
{
    for (const QString& literal : literals.literals) {
        if (UnitScanner(literal, literals.asciiCaseInsensitive).find(units, n, 0) >= 0) return true;
    }
    return false;
}

// Scopes from this length on are searched line by line in parts at once, where the expression
// cannot match across lines.
constexpr qsizetype partedLength = qsizetype(1) << 22;

struct LinesFound {
    QList<SearchMatch> matches;
    UErrorCode status = U_ZERO_ERROR;
    bool cancelled = false;
};

// The matches of a single-line expression in the lines that hold one of its literals and begin in
// [from, to), from a line start, of units[0, n). The expression runs on each such line as a region
// with transparent bounds, so that anchors, lookaround and \b see the whole range beyond it.
LinesFound matchesInLines(const icu::RegexPattern& pattern, const char16_t* units, qsizetype n, qsizetype base,
                          qsizetype from, qsizetype to, const RegexLiterals& literals, const NamedGroups& named,
                          const SearchCancellationToken* cancellation)
{
    LinesFound out;
    UErrorCode& status = out.status;
    UText ut = UTEXT_INITIALIZER;
    utext_openUChars(&ut, reinterpret_cast<const UChar*>(units), n, &status);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    if (U_FAILURE(status)) {
        utext_close(&ut);
        return out;
    }
    matcher->reset(&ut);
    if (cancellation) {
        matcher->setFindProgressCallback(keepGoing, cancellation, status);
        matcher->setMatchCallback(keepMatching, cancellation, status);
    }
    LiteralOccurrences occurrences(literals);
    qsizetype pos = from;
    int polled = 0;
    while (U_SUCCESS(status)) {
        if (++polled % 64 == 0 && cancellation && cancellation->isCancelled()) {
            out.cancelled = true;
            break;
        }
        const qsizetype c = occurrences.from(units, n, pos);
        if (c < 0 || c >= to) break;
        qsizetype a = c;
        while (a > pos && !RegexLiterals::isLineTerminator(units[a - 1])) --a;
        const qsizetype b = UnitScanner::findLineTerminator(units, n, c);
        giveStackFor(*matcher, b - a, status);
        matcher->region(a, b, status);
        matcher->useTransparentBounds(true);
        matcher->useAnchoringBounds(false);
        while (U_SUCCESS(status) && matcher->find(status)) {
            if (cancellation && cancellation->isCancelled()) {
                out.cancelled = true;
                break;
            }
            record(out.matches, *matcher, units, n, base, named, status);
        }
        if (out.cancelled) break;
        pos = b + 1;
    }
    matcher.reset();
    utext_close(&ut);
    return out;
}

// Line starts that cut units[0, n) into about parts parts, the first 0.
std::vector<qsizetype> lineCuts(const char16_t* units, qsizetype n, std::size_t parts)
{
    std::vector<qsizetype> at{0};
    for (std::size_t k = 1; k < parts; ++k) {
        const qsizetype from = std::max(at.back(), n / qsizetype(parts) * qsizetype(k));
        const qsizetype terminator = UnitScanner::findLineTerminator(units, n, from);
        if (terminator + 1 >= n) break;
        at.push_back(terminator + 1);
    }
    return at;
}

}  // namespace

uint32_t SearchRegex::icuFlags(quint64 bits)
{
    uint32_t flags = 0;
    if (bits & caseInsensitiveBit) flags |= UREGEX_CASE_INSENSITIVE;
    if (bits & commentsBit) flags |= UREGEX_COMMENTS;
    if (bits & ignoreMetacharactersBit) flags |= UREGEX_LITERAL;
    if (bits & dotMatchesLineSeparatorsBit) flags |= UREGEX_DOTALL;
    if (bits & anchorsMatchLinesBit) flags |= UREGEX_MULTILINE;
    if (bits & unixLineSeparatorsBit) flags |= UREGEX_UNIX_LINES;
    if (bits & unicodeWordBoundariesBit) flags |= UREGEX_UWORD;
    return flags;
}

std::unique_ptr<icu::RegexPattern> SearchRegex::regularExpression(const SearchRequest& request)
{
    return compiled(request, nullptr, nullptr);
}

std::unique_ptr<icu::RegexPattern> SearchRegex::compiled(const SearchRequest& request, QString* expressionOut,
                                                         uint32_t* flagsOut)
{
    uint32_t flags = 0;
    const QString expression = expressionOf(request, flags);
    const QString prefix = request.options.wholeWord ? wordFenceBefore : QString();

    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    const auto compile = [&](const QString& text, UErrorCode& outcome) {
        const icu::UnicodeString source(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
        return std::unique_ptr<icu::RegexPattern>(icu::RegexPattern::compile(source, flags, parse, outcome));
    };
    std::unique_ptr<icu::RegexPattern> pattern = compile(expression, status);
    if (U_FAILURE(status)) {
        QString where;
        qsizetype column = parse.offset;
        if (parse.line <= 1) column -= prefix.size();
        if (column < 1) column = 1;
        if (parse.line > 1) where = QString::number(parse.line) + QStringLiteral("行目の");
        where += QString::number(column) + QStringLiteral("文字目付近");
        throw SearchEngineError::invalidRegularExpression(reason(status) + QStringLiteral("（") + where
                                                          + QStringLiteral("）。"));
    }
    // What the expression proves about its matches is read from it as written.
    if (expressionOut) *expressionOut = expression;
    if (flagsOut) *flagsOut = flags;
    if (!request.options.wholeWord) {
        if (const std::optional<QString> linear = LeadingRepetition::linearForm(expression, flags)) {
            UErrorCode linearStatus = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexPattern> fenced = compile(*linear, linearStatus);
            if (U_SUCCESS(linearStatus)) return fenced;
        }
    }
    return pattern;
}

QStringList SearchRegex::namedCaptureNames(const QString& pattern)
{
    QStringList names;
    const qsizetype n = pattern.size();
    auto letter = [](QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    for (qsizetype i = 0; i + 3 < n; ++i) {
        if (pattern[i] != u'(' || pattern[i + 1] != u'?' || pattern[i + 2] != u'<' || !letter(pattern[i + 3])) continue;
        qsizetype j = i + 4;
        while (j < n && (letter(pattern[j]) || (pattern[j] >= u'0' && pattern[j] <= u'9') || pattern[j] == u'_')) ++j;
        if (j < n && pattern[j] == u'>') names.push_back(pattern.mid(i + 3, j - i - 3));
    }
    return names;
}

QString SearchRegex::expressionOf(const SearchRequest& request, uint32_t& flags)
{
    const SearchOptions& o = request.options;
    quint64 bits = o.preservedRegexOptionsRawValue.value_or(0);
    if (o.usesUnicodeBoundaries) bits |= unicodeWordBoundariesBit;
    if (o.isMultiline) bits |= anchorsMatchLinesBit;
    if (!o.caseSensitive) bits |= caseInsensitiveBit;
    if (o.dotMatchesNewline) bits |= dotMatchesLineSeparatorsBit;
    flags = icuFlags(bits);

    QString body = request.pattern;
    if (flags & UREGEX_LITERAL) {
        // Quote the pattern itself rather than the whole expression, so that the whole-word
        // fence keeps working.
        body = quoted(body);
        flags &= ~uint32_t(UREGEX_LITERAL);
    }
    return o.wholeWord ? wordFenceBefore + body + wordFenceAfter : body;
}

std::shared_ptr<const SearchRegex::Prepared> SearchRegex::prepared(const SearchRequest& request)
{
    // A folder search or a rule list runs one request over thousands of texts, on several
    // threads: compiling it for each cost more than matching most of them. A compiled pattern
    // is only read while matching, so one serves every thread.
    struct Entry {
        QString expression;
        uint32_t flags = 0;
        std::shared_ptr<const Prepared> prepared;
    };
    static std::mutex mutex;
    static std::vector<Entry> recent;  // the last used last
    constexpr size_t kept = 8;

    uint32_t flags = 0;
    const QString expression = expressionOf(request, flags);
    {
        const std::lock_guard lock(mutex);
        for (auto it = recent.begin(); it != recent.end(); ++it) {
            if (it->flags != flags || it->expression != expression) continue;
            std::shared_ptr<const Prepared> found = it->prepared;
            std::rotate(it, it + 1, recent.end());
            return found;
        }
    }
    auto made = std::make_shared<Prepared>();
    made->pattern = compiled(request, nullptr, nullptr);
    made->literals = RegexLiterals::analyse(expression, flags);
    const std::lock_guard lock(mutex);
    if (recent.size() == kept) recent.erase(recent.begin());
    recent.push_back({expression, flags, made});
    return made;
}

QList<SearchMatch> SearchRegex::matches(const QString& text, const SearchRequest& request, TextRange range,
                                        const SearchCancellationToken* cancellation)
{
    const std::shared_ptr<const Prepared> p = prepared(request);
    return matches(text, *p->pattern, request.pattern, range, p->literals ? &*p->literals : nullptr, cancellation);
}

QList<SearchMatch> SearchRegex::matches(const QString& text, const icu::RegexPattern& pattern,
                                        const QString& patternText, TextRange range, const RegexLiterals* literals,
                                        const SearchCancellationToken* cancellation)
{
    // A region per candidate must stay small when matches may cross lines. The literals still
    // prove there is no match where none of them occurs, which both roads must answer alike
    // (the expression alone may exhaust its stack on such a text).
    if (literals && !literals->singleLine && (!literals->maximumLength || *literals->maximumLength > maximumRegionSpan)) {
        const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16()) + range.location;
        if (!occursIn(*literals, units, range.length)) {
            if (cancellation && cancellation->isCancelled()) throw SearchEngineError::cancelled();
            return {};
        }
        literals = nullptr;
    }

    NamedGroups named;
    for (const QString& name : namedCaptureNames(patternText)) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t group = pattern.groupNumberFromName(
            icu::UnicodeString(reinterpret_cast<const UChar*>(name.utf16()), int32_t(name.size())), status);
        if (U_SUCCESS(status) && group > 0) named.emplace_back(name, group);
    }

    // The matcher sees the searched range alone: ICU's lookbehind reads past a region's start
    // even with opaque bounds, so the range's edges are made the text's own edges instead. Still
    // no copy: the UText points into the text.
    UErrorCode status = U_ZERO_ERROR;
    const qsizetype base = range.location;
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16()) + base;
    const qsizetype n = range.length;
    if (literals && literals->singleLine) {
        // Every match holds one of the literals and stays on its line: only lines that hold one
        // are looked at, a long range in parts at once.
        const std::vector<qsizetype> cuts = lineCuts(units, n, parallelPartCount(std::size_t(n), partedLength, 8));
        std::vector<LinesFound> parts(cuts.size());
        runInParts(cuts.size(), [&](std::size_t k) {
            const qsizetype to = k + 1 < cuts.size() ? cuts[k + 1] : n;
            parts[k] = matchesInLines(pattern, units, n, base, cuts[k], to, *literals, named, cancellation);
        });
        std::vector<QList<SearchMatch>> found;
        for (LinesFound& part : parts) {
            if (part.cancelled) throw SearchEngineError::cancelled();
            if (U_FAILURE(part.status)) {
                status = part.status;
                break;
            }
            found.push_back(std::move(part.matches));
        }
        if (U_SUCCESS(status)) return joined(found);
        if (status == U_REGEX_STOPPED_BY_CALLER) throw SearchEngineError::cancelled();
        if (status == U_REGEX_STACK_OVERFLOW || status == U_REGEX_TIME_OUT) throw SearchEngineError::expressionTooComplex();
        if (status == U_MEMORY_ALLOCATION_ERROR) throw SearchEngineError::textTooLarge();
        throw SearchEngineError::invalidRegularExpression(reason(status) + QStringLiteral("。"));
    }
    UText ut = UTEXT_INITIALIZER;
    utext_openUChars(&ut, reinterpret_cast<const UChar*>(units), n, &status);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    QList<SearchMatch> found;
    if (U_FAILURE(status)) {
        utext_close(&ut);
        throw SearchEngineError::invalidRegularExpression(reason(status) + QStringLiteral("。"));
    }
    matcher->reset(&ut);
    giveStackFor(*matcher, n, status);
    // Without a token nothing can stop the search, and the calls per start position cost time.
    if (cancellation) {
        matcher->setFindProgressCallback(keepGoing, cancellation, status);
        matcher->setMatchCallback(keepMatching, cancellation, status);
    }

    const auto recordMatch = [&] { record(found, *matcher, units, n, base, named, status); };

    bool cancelled = false;
    if (!literals) {
        while (U_SUCCESS(status) && matcher->find(status)) {
            if (cancellation && cancellation->isCancelled()) {
                cancelled = true;
                break;
            }
            recordMatch();
        }
    } else {
        // Every match holds one of the literals. The expression runs only on a region around each
        // occurrence, with transparent bounds so that anchors, lookaround and \b see the real
        // text beyond it: the span a match around the occurrence can reach, and only a match that
        // starts by the occurrence (a later one may be cut short by the region's end).
        LiteralOccurrences occurrences(*literals);
        const qsizetype shortest = occurrences.shortest();
        const qsizetype span = literals->maximumLength ? qsizetype(*literals->maximumLength) : 0;
        qsizetype pos = 0;
        int polled = 0;
        while (U_SUCCESS(status)) {
            if (++polled % 64 == 0 && cancellation && cancellation->isCancelled()) {
                cancelled = true;
                break;
            }
            const qsizetype c = occurrences.from(units, n, pos);
            if (c < 0) break;
            // Edges inside a surrogate pair would show its halves as lone surrogates.
            qsizetype a = std::max(pos, c + shortest - span);
            if (a > pos && splitsPair(units, n, a)) --a;
            qsizetype b = std::min(n, c + span);
            if (splitsPair(units, n, b)) ++b;
            matcher->region(a, b, status);
            matcher->useTransparentBounds(true);
            matcher->useAnchoringBounds(false);
            if (U_SUCCESS(status) && matcher->find(status) && matcher->start64(status) <= c) {
                if (cancellation && cancellation->isCancelled()) {
                    cancelled = true;
                    break;
                }
                recordMatch();
                pos = qsizetype(matcher->end64(status));
            } else {
                pos = c + 1;
            }
        }
    }
    matcher.reset();
    utext_close(&ut);
    if (cancelled || status == U_REGEX_STOPPED_BY_CALLER) throw SearchEngineError::cancelled();
    if (status == U_REGEX_STACK_OVERFLOW || status == U_REGEX_TIME_OUT) {
        // The expression ran out of room somewhere no match can be, where a literal every match
        // holds may prove it: one engine gives one answer, that of the road that looks for the
        // literals first.
        if (!literals) {
            if (const std::optional<RegexLiterals> found = literalsOf(pattern)) {
                if (found->singleLine || (found->maximumLength && *found->maximumLength <= maximumRegionSpan))
                    return matches(text, pattern, patternText, range, &*found, cancellation);
                if (!occursIn(*found, units, n)) return {};
            }
        }
        throw SearchEngineError::expressionTooComplex();
    }
    if (status == U_MEMORY_ALLOCATION_ERROR) throw SearchEngineError::textTooLarge();
    if (U_FAILURE(status)) throw SearchEngineError::invalidRegularExpression(reason(status) + QStringLiteral("。"));
    return found;
}

}  // namespace korimado
