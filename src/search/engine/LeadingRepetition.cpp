#include "search/engine/LeadingRepetition.h"

#include <unicode/uregex.h>

namespace korimado {

namespace {

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The end of a "{...}" that starts at i, or -1.
qsizetype afterBraces(const QString& p, qsizetype i)
{
    if (i >= p.size() || p[i] != u'{') return -1;
    const qsizetype close = p.indexOf(u'}', i);
    return close < 0 ? -1 : close + 1;
}

// The end of the bracketed set that opens at i, or -1 where its reading is in doubt.
qsizetype afterSet(const QString& p, qsizetype i)
{
    qsizetype j = i + 1;
    if (j < p.size() && p[j] == u'^') ++j;
    // A "]" right after the opening is read differently by different engines.
    if (j < p.size() && p[j] == u']') return -1;
    int depth = 1;
    while (j < p.size()) {
        const char16_t c = p[j].unicode();
        if (c == u'\\') {
            if (j + 1 < p.size() && (p[j + 1] == u'Q' || p[j + 1] == u'E')) return -1;
            j += 2;
            continue;
        }
        if (c == u'[') ++depth;
        if (c == u']' && --depth == 0) return j + 1;
        ++j;
    }
    return -1;
}

// The end of the atom at i that always matches exactly one character, or -1. Under case folding
// a literal may match a sequence ("ß" matches "ss"): only sets and classes are taken then.
qsizetype afterOneCharacter(const QString& p, qsizetype i, bool caseInsensitive)
{
    const qsizetype n = p.size();
    if (i >= n) return -1;
    const char16_t c = p[i].unicode();
    if (c == u'[') return afterSet(p, i);
    if (c == u'.') return i + 1;
    if (c == u'\\') {
        if (i + 1 >= n) return -1;
        const char16_t e = p[i + 1].unicode();
        switch (e) {
        case u'd': case u'D': case u's': case u'S': case u'w': case u'W': case u'h': case u'H': case u'v': case u'V':
        case u't': case u'n': case u'r': case u'f': case u'a': case u'e':
            return i + 2;
        case u'p': case u'P':
            if (i + 2 < n && p[i + 2] == u'{') return afterBraces(p, i + 2);
            return i + 2 < n && isAsciiLetter(p[i + 2].unicode()) ? i + 3 : -1;
        default: break;
        }
        if (caseInsensitive) return -1;
        if (e == u'x') {
            if (i + 2 < n && p[i + 2] == u'{') return afterBraces(p, i + 2);
            return i + 4 <= n ? i + 4 : -1;
        }
        if (e == u'u') return i + 6 <= n ? i + 6 : -1;
        if (e == u'U') return i + 10 <= n ? i + 10 : -1;
        if (e == u'N') return afterBraces(p, i + 2);
        // An escaped ASCII punctuation character stands for itself.
        return e < 0x80 && !isAsciiLetter(e) && !isAsciiDigit(e) && e > u' ' ? i + 2 : -1;
    }
    static const QString special = QStringLiteral("()|^$*+?{}]");
    if (special.contains(QChar(c))) return -1;
    if (QChar::isHighSurrogate(c)) return i + 1 < n && p[i + 1].isLowSurrogate() && !caseInsensitive ? i + 2 : -1;
    if (QChar::isLowSurrogate(c)) return -1;
    if (caseInsensitive && (c >= 0x80 || isAsciiLetter(c))) return -1;
    return i + 1;
}

// The end of an unbounded quantifier at i that asks for at least one ("+", "{n,}" with n of one
// or more, either lazy or possessive), or -1.
qsizetype afterUnboundedQuantifier(const QString& p, qsizetype i)
{
    const qsizetype n = p.size();
    qsizetype j = -1;
    if (i < n && p[i] == u'+') {
        j = i + 1;
    } else if (i < n && p[i] == u'{') {
        qsizetype k = i + 1;
        int minimum = 0;
        while (k < n && isAsciiDigit(p[k].unicode()) && minimum < 1000) minimum = minimum * 10 + (p[k++].unicode() - u'0');
        if (k == i + 1 || minimum < 1 || k + 1 >= n || p[k] != u',' || p[k + 1] != u'}') return -1;
        j = k + 2;
    } else {
        return -1;
    }
    if (j < n && (p[j] == u'?' || p[j] == u'+')) ++j;
    return j;
}

}  // namespace

std::optional<QString> LeadingRepetition::linearForm(const QString& expression, std::uint32_t icuFlags)
{
    if (icuFlags & (UREGEX_COMMENTS | UREGEX_LITERAL)) return std::nullopt;
    bool caseInsensitive = icuFlags & UREGEX_CASE_INSENSITIVE;
    const qsizetype n = expression.size();
    // Flag settings in front apply to the fence as to the rest.
    qsizetype i = 0;
    while (i + 2 < n && expression[i] == u'(' && expression[i + 1] == u'?') {
        qsizetype j = i + 2;
        bool on = true;
        bool insensitive = caseInsensitive;
        while (j < n && (isAsciiLetter(expression[j].unicode()) || expression[j] == u'-')) {
            const char16_t flag = expression[j].unicode();
            if (flag == u'-') on = false;
            if (flag == u'x') return std::nullopt;
            if (flag == u'i') insensitive = on;
            ++j;
        }
        if (j >= n || expression[j] != u')' || j == i + 2) break;
        caseInsensitive = insensitive;
        i = j + 1;
    }
    const qsizetype atomEnd = afterOneCharacter(expression, i, caseInsensitive);
    if (atomEnd < 0) return std::nullopt;
    const qsizetype headEnd = afterUnboundedQuantifier(expression, atomEnd);
    // With nothing after it the repetition matches at once wherever it starts.
    if (headEnd < 0 || headEnd >= n) return std::nullopt;
    static const QString quantifiers = QStringLiteral("*+?{");
    if (quantifiers.contains(expression[headEnd])) return std::nullopt;
    const QString atom = expression.mid(i, atomEnd - i);
    return expression.left(i) + QStringLiteral("(?:\\G|(?<!") + atom + QStringLiteral("))") + expression.mid(i);
}

}  // namespace korimado
