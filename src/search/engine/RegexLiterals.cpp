/*
 * Reads an ICU regular expression by recursive descent (alternation, then branch, then quantified
 * atom) and works out what every match must contain, how long a match can be, and whether a match
 * stays on one line. Each piece yields an Info. A branch joins consecutive exact pieces into
 * candidate literals and keeps the best set by length, then by rarity. An alternation keeps the
 * union of its branches' sets only when every branch has one. Any construct the parser does not
 * read throws ParseFailure, which analyse turns into no result. Under case folding, literals are
 * cut down to ASCII units that only their own cases fold into, using a table built once from ICU
 * case folding.
 */
#include "search/engine/RegexLiterals.h"

#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>

namespace korimado {

namespace {

// Sentinel for maximumLength meaning no bound; addLengths and multiplyLength pass it on whenever
// either operand is unbounded.
constexpr std::int64_t unbounded = -1;
// Sums and products that reach 2^40 become unbounded, so the length arithmetic never overflows
// int64.
constexpr std::int64_t lengthCap = std::int64_t(1) << 40;
// An alternation yields a required set only when its branches give at most this many distinct
// literals.
constexpr size_t maximumLiterals = 8;

struct ParseFailure {};

// What one piece of an expression proves.
struct Info {
    std::optional<QString> exact;                  // matches exactly this text (as written)
    std::optional<std::vector<QString>> required;  // scan-ready literals, one in every match
    std::int64_t maximumLength = 0;                // unbounded: -1
    bool lineSafe = true;                          // never matches a line terminator
    bool local = true;                             // tests nothing past the line it stands on
};

// Example: 2^39 + 2^39 reaches lengthCap, so the result is unbounded, not 2^40.
std::int64_t addLengths(std::int64_t a, std::int64_t b)
{
    if (a == unbounded || b == unbounded) return unbounded;
    return a + b >= lengthCap ? unbounded : a + b;
}

std::int64_t multiplyLength(std::int64_t a, std::int64_t times)
{
    // A zero-width atom stays at zero even under an unbounded count, as in "\b*" or "(?:)+".
    if (a == 0) return 0;
    if (a == unbounded || times == unbounded) return unbounded;
    // The division test comes before the product, so it cannot overflow: with a of 6 and times of
    // 2^40, times exceeds cap / 6 and the result is unbounded.
    return times > lengthCap / a ? unbounded : a * times;
}

// A rough count per thousand characters of ordinary prose and source text; anything outside
// ASCII is taken as rare.
int characterCommonness(char16_t c)
{
    // Upper case is counted as lower case, so "E" and "e" both give 90.
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 0x20);
    switch (c) {
    case u' ': return 150;
    case u'e': return 90;
    case u't': return 65;
    case u'a': case u'o': case u'i': case u'n': return 60;
    case u's': case u'r': return 50;
    case u'h': case u'l': return 35;
    case u'\n': case u'd': case u'c': return 30;
    case u'u': case u'm': case u'p': return 22;
    case u'f': case u'g': case u'w': case u'y': case u'.': case u',': case u'(': case u')': case u'_': return 15;
    case u'b': case u'v': case u'k': case u';': case u'=': case u'"': case u'/': case u'-': case u'0': case u'1': return 10;
    case u'\t': case u'\r': case u'*': case u':': case u'{': case u'}': case u'<': case u'>': case u'2': return 6;
    default: break;
    }
    // ASCII characters not listed count 3; anything beyond ASCII counts 2.
    if (c < 0x80) return 3;
    return 2;
}

bool isAsciiAlnum(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

QString fromCodePoint(char32_t cp)
{
    return QString::fromUcs4(&cp, 1);
}

// True when [lo, hi] holds LF through CR (0x0A to 0x0D), NEL (0x85) or LS/PS (0x2028 to 0x2029).
// Example: a-z is 0x61 to 0x7A, which holds none of them.
bool containsTerminator(char32_t lo, char32_t hi)
{
    const auto in = [&](char32_t x) { return lo <= x && x <= hi; };
    return (lo <= 0x0D && hi >= 0x0A) || in(0x85) || (lo <= 0x2029 && hi >= 0x2028);
}

// Properties whose every character is neither a control nor a line or paragraph separator.
bool isLineSafeProperty(QString name)
{
    // Spaces and underscores are dropped and case is lowered, so "Gc = Lu" becomes "gc=lu" and
    // then "lu". Any name not in the list counts as possibly holding a terminator.
    name.remove(u' ');
    name.remove(u'_');
    name = name.toLower();
    if (name.startsWith(QStringLiteral("gc=")) || name.startsWith(QStringLiteral("sc="))) name = name.mid(3);
    static const char* const safe[] = {
        "l", "lu", "ll", "lt", "lm", "lo", "letter", "m", "mn", "mc", "me", "mark", "n", "nd", "nl", "no",
        "number", "p", "pc", "pd", "ps", "pe", "pi", "pf", "po", "punctuation", "s", "sm", "sc", "sk", "so",
        "symbol", "zs", "han", "hani", "hiragana", "hira", "katakana", "kana", "latin", "latn", "greek",
        "grek", "cyrillic", "cyrl", "hangul", "hang", "alphabetic", "alpha", "uppercase", "lowercase",
        "ideographic", "ideo"};
    for (const char* s : safe) {
        if (name == QLatin1String(s)) return true;
    }
    return false;
}

// Keeps a single read position i_ that parse does not reset, so each Parser reads its pattern
// once. Every reading method consumes the text of its construct and returns what that construct
// proves.
class Parser {
public:
    // p_ keeps a reference to pattern, so the pattern must outlive the parser.
    Parser(const QString& pattern, std::uint32_t flags)
        : p_(pattern), n_(pattern.size()), caseInsensitive_(flags & UREGEX_CASE_INSENSITIVE),
          dotAll_(flags & UREGEX_DOTALL), unixLines_(flags & UREGEX_UNIX_LINES), multiline_(flags & UREGEX_MULTILINE)
    {
    }

    Info parse()
    {
        Info top = alternation();
        // The whole expression must be consumed. Example: in "a)b" the alternation stops at ")"
        // with i_ at 1, not 3, so parsing fails.
        if (i_ != n_) throw ParseFailure{};
        return top;
    }

    // A literal as the scan looks for it: as written, or under case folding its longest run of
    // characters that only their own ASCII cases can stand for.
    std::optional<QString> scanLiteral(const QString& text) const
    {
        // Case-sensitive: the text as written, with an empty text giving none.
        if (!caseInsensitive_) {
            if (text.isEmpty()) return std::nullopt;
            return text;
        }
        // A run is cut at every unit that is not case-safe and is lowercased. Only a strictly
        // longer run replaces best, so with runs of length 2, 4 and 4 the first run of 4 is kept.
        QString best;
        QString run;
        for (QChar c : text) {
            if (RegexLiterals::isCaseSafe(c.unicode())) {
                run += c.toLower();
                continue;
            }
            if (run.size() > best.size()) best = run;
            run.clear();
        }
        if (run.size() > best.size()) best = run;
        if (best.isEmpty()) return std::nullopt;
        return best;
    }

private:
    bool atEnd() const { return i_ >= n_; }
    char16_t peek(qsizetype ahead = 0) const { return i_ + ahead < n_ ? p_[i_ + ahead].unicode() : 0; }
    char16_t take()
    {
        if (atEnd()) throw ParseFailure{};
        return p_[i_++].unicode();
    }
    void expect(char16_t c)
    {
        if (take() != c) throw ParseFailure{};
    }

    // The piece's own required set if it proves one; otherwise its exact text, reduced by
    // scanLiteral, as a set of one.
    std::optional<std::vector<QString>> setOf(const Info& info) const
    {
        if (info.required) return info.required;
        if (info.exact) {
            if (std::optional<QString> literal = scanLiteral(*info.exact)) return std::vector<QString>{*literal};
        }
        return std::nullopt;
    }

    // The shortest literal counts most, and each extra literal costs one. Example: {"ab"} scores
    // 31, {"abc"} 47, {"abcd", "abcde"} 62.
    static qsizetype score(const std::vector<QString>& set)
    {
        qsizetype shortest = std::numeric_limits<qsizetype>::max();
        for (const QString& s : set) shortest = std::min(shortest, s.size());
        return shortest * 16 - qsizetype(set.size());
    }

    // How often the scan may stop for the set: each literal counts as its rarest character.
    static int commonness(const std::vector<QString>& set)
    {
        // Example: "the" counts as min(65, 35, 90) = 35, its rarest character "h".
        int sum = 0;
        for (const QString& s : set) {
            int rarest = std::numeric_limits<int>::max();
            for (QChar c : s) rarest = std::min(rarest, characterCommonness(c.unicode()));
            sum += rarest;
        }
        return sum;
    }

    // Of two sets as good by length, the rarer: in (a+)+b every match holds "a" and "b", and a
    // text has many more "a" to stop at.
    static void keepBetter(std::optional<std::vector<QString>>& best, const std::optional<std::vector<QString>>& candidate)
    {
        // A missing or empty candidate never displaces anything. On equal score and equal
        // commonness the earlier set stays. For (a+)+b both sets score 15; "a" counts 60 and "b"
        // 10, so {"b"} wins.
        if (!candidate || candidate->empty()) return;
        if (!best) {
            best = candidate;
            return;
        }
        const qsizetype a = score(*candidate);
        const qsizetype b = score(*best);
        if (a > b || (a == b && commonness(*candidate) < commonness(*best))) best = candidate;
    }

    Info alternation()
    {
        std::vector<Info> branches;
        branches.push_back(branch());
        while (!atEnd() && peek() == u'|') {
            ++i_;
            branches.push_back(branch());
        }
        // A single branch passes through unchanged, so its exact text survives.
        if (branches.size() == 1) return branches.front();
        // The result of a real alternation is never exact, so it ends any literal run around the
        // group.
        Info out;
        std::vector<QString> all;
        bool complete = true;
        for (const Info& b : branches) {
            // Starts at 0 and takes the longest branch; once one branch is unbounded the whole
            // stays unbounded.
            if (out.maximumLength != unbounded)
                out.maximumLength = b.maximumLength == unbounded ? unbounded : std::max(out.maximumLength, b.maximumLength);
            out.lineSafe = out.lineSafe && b.lineSafe;
            out.local = out.local && b.local;
            const std::optional<std::vector<QString>> set = setOf(b);
            // A match through a branch with no set need show none of the others' literals, so the
            // whole alternation proves nothing. Example: "cat|dog" gives {"cat", "dog"}; "cat|\d+"
            // gives none.
            if (!set) {
                complete = false;
                continue;
            }
            for (const QString& s : *set) {
                if (std::find(all.begin(), all.end(), s) == all.end()) all.push_back(s);
            }
        }
        if (complete && !all.empty() && all.size() <= maximumLiterals) out.required = std::move(all);
        return out;
    }

    Info branch()
    {
        Info out;
        // Starts exact as the empty string, so an empty branch (the second of "a|") is exact ""
        // and scanLiteral then gives it no set.
        out.exact = QString();
        QString run;
        std::optional<std::vector<QString>> best;
        // Turns the run of consecutive exact pieces into one candidate. Example: "ab\d+cd" offers
        // "ab" (rarest 10) and "cd" (rarest 22); both score 31, so "ab" is kept.
        const auto flush = [&] {
            if (run.isEmpty()) return;
            if (std::optional<QString> literal = scanLiteral(run)) keepBetter(best, std::vector<QString>{*literal});
            run.clear();
        };
        while (!atEnd() && peek() != u'|' && peek() != u')') {
            const Info piece = quantified(atom());
            out.maximumLength = addLengths(out.maximumLength, piece.maximumLength);
            out.lineSafe = out.lineSafe && piece.lineSafe;
            out.local = out.local && piece.local;
            if (piece.exact) {
                run += *piece.exact;
                // Once a non-exact piece has reset the branch's exact text, later exact pieces
                // extend only the run.
                if (out.exact) *out.exact += *piece.exact;
                continue;
            }
            // A non-exact piece ends exactness and the current run, then offers its own required
            // set.
            out.exact.reset();
            flush();
            keepBetter(best, piece.required);
        }
        flush();
        out.required = best;
        return out;
    }

    Info quantified(Info atom)
    {
        // Reads *, +, ?, {n}, {n,} and {n,m}. Anything else leaves the atom as it is.
        if (atEnd()) return atom;
        std::int64_t minimum = 0;
        std::int64_t maximum = unbounded;
        const char16_t c = peek();
        if (c == u'*') {
            ++i_;
        } else if (c == u'+') {
            ++i_;
            minimum = 1;
        } else if (c == u'?') {
            ++i_;
            maximum = 1;
        } else if (c == u'{') {
            ++i_;
            minimum = number();
            maximum = minimum;
            if (peek() == u',') {
                ++i_;
                maximum = peek() == u'}' ? unbounded : number();
            }
            expect(u'}');
        } else {
            return atom;
        }
        // Lazy or possessive suffixes do not change what the repetition can match, so they are
        // skipped.
        if (peek() == u'?' || peek() == u'+') ++i_;  // lazy or possessive: the same extent
        // A quantifier stacked on another, as in "a**" or "a{2}{3}", is not read.
        if (peek() == u'*' || peek() == u'+' || peek() == u'?' || peek() == u'{') throw ParseFailure{};

        Info out;
        out.lineSafe = atom.lineSafe;
        out.local = atom.local;
        out.maximumLength = multiplyLength(atom.maximumLength, maximum);
        // A fixed count of an exact atom stays exact while at most 256 units, so "b{3}" is "bbb"
        // and joins its neighbours' run; "x{0}" is exact "".
        if (atom.exact && maximum == minimum && atom.exact->size() * minimum <= 256) {
            out.exact = atom.exact->repeated(qsizetype(minimum));
        } else if (minimum >= 1) {
            out.required = setOf(atom);
        }
        return out;
    }

    std::int64_t number()
    {
        std::int64_t value = 0;
        int digits = 0;
        while (!atEnd() && peek() >= u'0' && peek() <= u'9') {
            // Clamped at lengthCap while reading, so a huge count cannot overflow; the value
            // before the clamp is at most 10 × 2^40 plus 9.
            value = std::min<std::int64_t>(value * 10 + (take() - u'0'), lengthCap);
            ++digits;
        }
        // A count with no digits, as in "{,3}", fails.
        if (digits == 0) throw ParseFailure{};
        return value;
    }

    Info literal(char32_t cp)
    {
        Info out;
        out.exact = fromCodePoint(cp);
        // A fixed 6 units under case insensitivity, otherwise the code point's UTF-16 length (2
        // for a supplementary character).
        out.maximumLength = caseInsensitive_ ? 6 : out.exact->size();
        out.lineSafe = !containsTerminator(cp, cp);
        return out;
    }

    // Has no exact text, so an anchor or boundary ends a literal run: "\bfoo\b" proves "foo" only
    // through the run around it.
    static Info zeroWidth(bool local = true)
    {
        Info out;
        out.maximumLength = 0;
        out.local = local;
        return out;
    }

    // ^ and $ tell a line's edge from the text's only when they stand for every line, and those
    // lines end where the folder search cuts them.
    Info lineAnchor() const { return zeroWidth(multiline_ && !unixLines_); }

    // What a lookaround reads stays on its line when its body could not match a line terminator.
    static Info lookaround(const Info& body) { return zeroWidth(body.lineSafe && body.local); }

    // One code point takes at most two UTF-16 units; never exact.
    static Info oneCharacter(bool lineSafe)
    {
        Info out;
        out.maximumLength = 2;
        out.lineSafe = lineSafe;
        return out;
    }

    Info atom()
    {
        const char16_t c = take();
        switch (c) {
        case u'(': return group();
        case u'[': return oneCharacter(characterClass());
        case u'.': return oneCharacter(!dotAll_ && !unixLines_);
        case u'^':
        case u'$': return lineAnchor();
        case u'\\': return escape();
        // A quantifier or closing sign where an atom should start (a leading "*", a stray "]")
        // fails.
        case u'*':
        case u'+':
        case u'?':
        case u'{':
        case u'}':
        case u']':
        case u')':
        case u'|': throw ParseFailure{};
        default: break;
        }
        // A surrogate pair is read as one code point.
        if (QChar::isHighSurrogate(c) && !atEnd() && QChar::isLowSurrogate(peek()))
            return literal(QChar::surrogateToUcs4(c, take()));
        return literal(c);
    }

    Info group()
    {
        if (peek() != u'?') {
            Info inner = alternation();
            expect(u')');
            return inner;
        }
        ++i_;
        const char16_t kind = take();
        // Non-capturing and atomic groups prove what their contents prove.
        if (kind == u':' || kind == u'>') {
            Info inner = alternation();
            expect(u')');
            return inner;
        }
        if (kind == u'=' || kind == u'!') {
            const Info body = alternation();
            expect(u')');
            return lookaround(body);
        }
        // A comment group skips to the first ")" and counts as exact "", so "ab(?#x)cd" stays
        // exact "abcd".
        if (kind == u'#') {
            while (take() != u')') {
            }
            Info nothing = zeroWidth();
            nothing.exact = QString();
            return nothing;
        }
        if (kind == u'<') {
            if (peek() == u'=' || peek() == u'!') {
                ++i_;
                const Info body = alternation();
                expect(u')');
                return lookaround(body);
            }
            // A named group's name must start with an ASCII letter or digit.
            if (!isAsciiAlnum(peek())) throw ParseFailure{};
            while (isAsciiAlnum(peek())) ++i_;
            expect(u'>');
            Info inner = alternation();
            expect(u')');
            return inner;
        }
        throw ParseFailure{};  // inline flags and anything else unknown
    }

    // Reads \p{...} or \pL after the p; tells whether the property is line-safe.
    bool property()
    {
        // The one-letter form, as in "\pL".
        if (peek() != u'{') {
            const char16_t letter = take();
            return isLineSafeProperty(QString(QChar(letter)));
        }
        ++i_;
        const qsizetype start = i_;
        // An unclosed brace reaches the end and fails through take.
        while (take() != u'}') {
        }
        return isLineSafeProperty(p_.mid(start, i_ - 1 - start));
    }

    // Exactly count hex digits; any other character fails.
    char32_t hexDigits(int count)
    {
        char32_t value = 0;
        for (int k = 0; k < count; ++k) {
            const int h = hexValue(take());
            if (h < 0) throw ParseFailure{};
            value = value * 16 + char32_t(h);
        }
        return value;
    }

    // One to eight hex digits up to 0x10FFFF, as in "\x{1F600}".
    char32_t bracedHex()
    {
        expect(u'{');
        char32_t value = 0;
        int digits = 0;
        while (peek() != u'}') {
            const int h = hexValue(take());
            if (h < 0 || ++digits > 8) throw ParseFailure{};
            value = value * 16 + char32_t(h);
        }
        ++i_;
        if (digits == 0 || value > 0x10FFFF) throw ParseFailure{};
        return value;
    }

    Info escape()
    {
        const char16_t c = take();
        // Escaped ASCII punctuation and space stand for themselves; an escaped control or DEL
        // fails.
        if (c < 0x80 && !isAsciiAlnum(c)) {
            if (c < 0x20 || c == 0x7F) throw ParseFailure{};
            return literal(c);
        }
        switch (c) {
        case u't': return literal(0x09);
        case u'n': return literal(0x0A);
        case u'r': return literal(0x0D);
        case u'f': return literal(0x0C);
        case u'a': return literal(0x07);
        case u'e': return literal(0x1B);
        case u'u': return literal(hexDigits(4));
        case u'U': {
            const char32_t cp = hexDigits(8);
            if (cp > 0x10FFFF) throw ParseFailure{};
            return literal(cp);
        }
        case u'x': return literal(peek() == u'{' ? bracedHex() : hexDigits(2));
        // Up to three octal digits: "\0101" is 1×64 + 0×8 + 1 = 65. A bare "\0" is NUL.
        case u'0': {
            char32_t value = 0;
            for (int k = 0; k < 3 && peek() >= u'0' && peek() <= u'7'; ++k) value = value * 8 + (take() - u'0');
            return literal(value);
        }
        // Everything up to "\E" is taken unit by unit as exact text; without "\E" it runs to the
        // end.
        case u'Q': {
            Info out;
            out.exact = QString();
            out.maximumLength = 0;
            while (!atEnd() && !(peek() == u'\\' && peek(1) == u'E')) {
                const char16_t u = take();
                *out.exact += QChar(u);
                out.maximumLength += caseInsensitive_ ? 6 : 1;
                out.lineSafe = out.lineSafe && !RegexLiterals::isLineTerminator(u);
            }
            if (!atEnd()) i_ += 2;
            return out;
        }
        // Classes that hold no line terminator are line-safe; their complements or the whitespace
        // classes may match one.
        case u'd':
        case u'w':
        case u'S':
        case u'h':
        case u'V': return oneCharacter(true);
        case u'D':
        case u'W':
        case u's':
        case u'H':
        case u'v': return oneCharacter(false);
        case u'R': return oneCharacter(false);
        // A named character is never looked up, so it is not taken as line-safe.
        case u'N': {
            expect(u'{');
            while (take() != u'}') {
            }
            return oneCharacter(false);
        }
        case u'p': return oneCharacter(property());
        // A negated property may hold a terminator whatever the name.
        case u'P':
            property();
            return oneCharacter(false);
        // A grapheme cluster has no bounded length and may span CR LF.
        case u'X': {
            Info out;
            out.maximumLength = unbounded;
            out.lineSafe = false;
            return out;
        }
        case u'b':
        case u'B': return zeroWidth();
        // These depend on the text's edges or the last match, not on the current line.
        case u'A':
        case u'z':
        case u'Z':
        case u'G': return zeroWidth(false);
        case u'k': {
            expect(u'<');
            while (take() != u'>') {
            }
            return backReference();
        }
        default: break;
        }
        // A numbered backreference takes every digit that follows.
        if (c >= u'1' && c <= u'9') {
            while (peek() >= u'0' && peek() <= u'9') ++i_;
            return backReference();
        }
        throw ParseFailure{};
    }

    // Repeats captured text, so neither its length nor its content is known.
    static Info backReference()
    {
        Info out;
        out.maximumLength = unbounded;
        out.lineSafe = false;
        return out;
    }

    // Skips a set after its "["; tells whether it can never match a line terminator.
    bool characterClass()
    {
        bool safe = true;
        if (peek() == u'^') {
            ++i_;
            safe = false;
        }
        // A "]" right after the opening, as in "[]a]", fails.
        if (peek() == u']') throw ParseFailure{};
        int depth = 1;
        std::optional<char32_t> previous;  // the last plain character, for a range
        bool pendingRange = false;
        while (depth > 0) {
            const char16_t c = take();
            std::optional<char32_t> value;
            if (c == u'[') {
                ++depth;
                safe = false;
            } else if (c == u']') {
                --depth;
            } else if (c == u'\\') {
                const char16_t e = take();
                if (e == u'Q') throw ParseFailure{};
                if (e == u'p' || e == u'P') {
                    const bool lineSafe = property();
                    safe = safe && e == u'p' && lineSafe;
                } else if (e == u'N' || (e == u'x' && peek() == u'{')) {
                    while (take() != u'}') {
                    }
                    safe = false;
                } else if (e == u'x') {
                    hexDigits(2);
                    safe = false;
                } else if (e == u'u') {
                    hexDigits(4);
                    safe = false;
                } else if (e == u'U') {
                    hexDigits(8);
                    safe = false;
                } else if (e == u'd' || e == u'w' || e == u'S' || e == u'h' || e == u'V') {
                } else if (e < 0x80 && !isAsciiAlnum(e) && e >= 0x20) {
                    value = e;
                } else if (e == u't') {
                    value = 0x09;
                } else {
                    safe = false;  // \n, \s, \D, octal and the rest: may well be a line break
                }
            } else if (c == u'&' && peek() == u'&') {
                safe = false;
            } else if (c == u'-' && previous && peek() != u']' && peek() != u'[' && peek() != u'\\') {
                pendingRange = true;
                continue;
            } else {
                char32_t cp = c;
                if (QChar::isHighSurrogate(c) && QChar::isLowSurrogate(peek())) cp = QChar::surrogateToUcs4(c, take());
                value = cp;
            }
            if (pendingRange) {
                // A reversed range or one without two plain ends counts as unsafe. previous is
                // then cleared, so in "a-c-e" the second "-" is a literal.
                if (!value || !previous || *value < *previous || containsTerminator(*previous, *value)) safe = false;
                pendingRange = false;
                previous.reset();
                continue;
            }
            if (value && containsTerminator(*value, *value)) safe = false;
            previous = value;
        }
        return safe;
    }

    const QString& p_;
    const qsizetype n_;
    // Index of the next unread unit of p_.
    qsizetype i_ = 0;
    const bool caseInsensitive_;
    const bool dotAll_;
    const bool unixLines_;
    const bool multiline_;
};

// Takes the full case folding of every BMP character beyond ASCII. Any ASCII unit it produces, and
// that unit's other ASCII case, become unsafe, since a literal of them could be matched by that
// character. Controls and DEL are always unsafe.
std::array<bool, 128> computeCaseSafe()
{
    std::array<bool, 128> safe{};
    safe.fill(true);
    // Characters beyond ASCII whose full case folding holds an ASCII character (the Kelvin sign,
    // the long s, ligatures, "ß", letters with a combining mark folded apart).
    for (char32_t t = 0x80; t <= 0xFFFF; ++t) {
        if (t >= 0xD800 && t <= 0xDFFF) continue;
        const UChar source[1] = {UChar(t)};
        UChar folded[8];
        UErrorCode status = U_ZERO_ERROR;
        // Any folding that fails (such as one longer than the eight-unit buffer) is skipped.
        const int32_t length = u_strFoldCase(folded, 8, source, 1, U_FOLD_CASE_DEFAULT, &status);
        if (U_FAILURE(status)) continue;
        for (int32_t k = 0; k < length; ++k) {
            const UChar u = folded[k];
            if (u >= 0x80) continue;
            safe[u] = false;
            if (u >= u'a' && u <= u'z') safe[u - 0x20] = false;
            if (u >= u'A' && u <= u'Z') safe[u + 0x20] = false;
        }
    }
    for (char16_t u = 0; u < 0x20; ++u) safe[u] = false;
    safe[0x7F] = false;
    return safe;
}

}  // namespace

bool RegexLiterals::isCaseSafe(char16_t u)
{
    // Built once on first use; static local initialisation is thread-safe. Every unit beyond ASCII
    // is reported unsafe.
    static const std::array<bool, 128> table = computeCaseSafe();
    return u < 0x80 && table[u];
}

std::optional<RegexLiterals> RegexLiterals::analyse(const QString& expression, std::uint32_t icuFlags)
{
    // Comments mode, literal mode and canonical equivalence are not read, so none is given.
    if (icuFlags & (UREGEX_COMMENTS | UREGEX_LITERAL | UREGEX_CANON_EQ)) return std::nullopt;
    try {
        Parser parser(expression, icuFlags);
        const Info top = parser.parse();
        std::optional<std::vector<QString>> set = top.required;
        // A wholly literal expression proves its own text, reduced by scanLiteral.
        if (!set && top.exact) {
            if (std::optional<QString> literal = parser.scanLiteral(*top.exact)) set = std::vector<QString>{*literal};
        }
        // Without a literal there is nothing to scan for, so none is given.
        if (!set || set->empty()) return std::nullopt;
        RegexLiterals out;
        out.literals = std::move(*set);
        // Under case insensitivity the literals are lowercased ASCII and are to be compared in
        // either case.
        out.asciiCaseInsensitive = icuFlags & UREGEX_CASE_INSENSITIVE;
        // An unbounded length leaves the field as it is.
        if (top.maximumLength != unbounded) out.maximumLength = top.maximumLength;
        out.singleLine = top.lineSafe;
        // Line-local needs both: no terminator matched and nothing tested beyond the line.
        out.lineLocal = top.lineSafe && top.local;
        return out;
    } catch (const ParseFailure&) {
        return std::nullopt;
    }
}

}  // namespace korimado
