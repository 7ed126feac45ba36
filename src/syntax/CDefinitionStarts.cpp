#include "syntax/CDefinitionStarts.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace korimado {

// A function definition: a return type (which may end in "*" or "&" right before the name, and
// may stand on the line above), the name and its parameters, then "{". Reaching over any number
// of lines would make every line of prose a start tried against the rest of the text.
const char16_t* const CDefinitionStarts::pattern =
    uR"((?m)^[ \t]*(?:[A-Za-z_][A-Za-z0-9_<>:*& \t]*[\s*&])([A-Za-z_][A-Za-z0-9_]*)\s*\([^;\n]*\)\s*(?:const\s*)?\{)";

namespace {

// Every unit the expression's \s takes, and more: taking more only adds starts.
bool isBlank(char16_t c)
{
    return u_isUWhiteSpace(c);
}

// Where the expression's "^" stands after (as the expression engine sees lines).
bool isTerminator(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWordUnit(char16_t c)
{
    return c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

qsizetype lineStart(const char16_t* s, qsizetype p)
{
    while (p > 0 && !isTerminator(s[p - 1])) --p;
    return p;
}

// Whether [from, to) may lie between a definition's first line and its "(": blanks around at
// most one word (the name, when the return type ends its own line).
bool blankOrWord(const char16_t* s, qsizetype from, qsizetype to)
{
    qsizetype i = from;
    while (i < to && isBlank(s[i])) ++i;
    while (i < to && isWordUnit(s[i])) ++i;
    while (i < to && isBlank(s[i])) ++i;
    return i == to;
}

}  // namespace

std::vector<qsizetype> CDefinitionStarts::in(QStringView text)
{
    const char16_t* const s = reinterpret_cast<const char16_t*>(text.utf16());
    std::vector<qsizetype> starts;
    static constexpr char16_t constWord[] = u"const";
    // Each stretch of text is walked back over once: [0, known) is done, and knownStop is the
    // position after its last ";" or LF.
    qsizetype known = 0;
    qsizetype knownStop = 0;
    qsizetype walkedAbove = -1;
    qsizetype after = 0;  // just past the previous brace
    for (qsizetype brace = text.indexOf(u'{'); brace >= 0; after = brace + 1, brace = text.indexOf(u'{', brace + 1)) {
        qsizetype k = brace;
        while (k > after && isBlank(s[k - 1])) --k;
        if (k - 5 >= after && std::equal(s + k - 5, s + k, constWord)) {
            k -= 5;
            while (k > after && isBlank(s[k - 1])) --k;
        }
        if (k == 0 || s[k - 1] != u')') continue;
        const qsizetype close = k - 1;

        // The "(" comes after the last ";" or LF before the ")"; the lines that start between
        // there and the ")" (after CR, LS, PS and the like) may each hold the whole definition.
        qsizetype stop = close;
        while (stop > known && s[stop - 1] != u';' && s[stop - 1] != u'\n') {
            if (isTerminator(s[stop - 1])) starts.push_back(stop);
            --stop;
        }
        if (stop == known) stop = knownStop;
        known = close + 1;
        knownStop = stop;
        if (stop == 0 || s[stop - 1] == u'\n') starts.push_back(stop);

        // Above an LF: the lines the name and the blanks before "(" may stand on, and the one
        // above them that holds the return type.
        if (stop > 0 && s[stop - 1] == u'\n' && walkedAbove != stop) {
            walkedAbove = stop;
            qsizetype end = stop - 1;
            while (true) {
                const qsizetype above = lineStart(s, end);
                starts.push_back(above);
                if (above == 0 || !blankOrWord(s, above, end)) break;
                end = above - 1;
            }
        }
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

}  // namespace korimado
