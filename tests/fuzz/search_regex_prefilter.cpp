// Expressions built from pieces of ICU syntax over text full of case pairs, case-folding traps
// (the Kelvin sign, the long s, "ß", ligatures), marks, line breaks of every kind and surrogates:
// the search that looks for required literals first finds exactly what the expression finds run
// over the whole range, captures included, or says alike that it is too complex; and both find
// what ICU finds with the expression as written, which the engine may run in a faster form.
#include "FuzzSupport.h"

#include "search/engine/RegexLiterals.h"
#include "search/engine/SearchEngineError.h"
#include "search/engine/SearchRegex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace korimado;

namespace {

QString patternOf(const std::uint8_t* data, std::size_t size)
{
    static const char16_t* const pieces[] = {
        u"a", u"b", u"ab", u"abc", u"k", u"K", u"s", u"st", u"ss", u"ß", u"ff", u"é", u"e\u0301", u"1", u"-", u" ",
        u"\\b", u"\\B", u"(?<=a)", u"(?<!b)", u"(?=c)", u"(?!a)", u"^", u"$", u".", u"\\n", u"\\r?\\n", u"\\R",
        u"[a-c]", u"[^a]", u"[\\p{L}]", u"\\w", u"\\s", u"\\S", u"\\d", u"\\h", u"*", u"+", u"?", u"*?", u"{2}",
        u"{1,3}", u"{0,2}", u"(", u"(?:", u"(?<n>", u")", u"|", u"\\Q.a\\E", u"\\x{61}", u"\\u00DF", u"\\1",
        u"\\.", u"\\-", u"\\X", u"(?i)", u"\\A", u"\\z", u"[\\s\\S]", u"\\p{Lu}", u"\\u2028", u"x",
    };
    QString out;
    for (std::size_t i = 0; i < size; ++i) out += QString::fromUtf16(pieces[data[i] % (sizeof pieces / sizeof *pieces)]);
    return out;
}

QString textOf(const std::uint8_t* data, std::size_t size)
{
    static const char16_t loneHigh[] = {0xD83D, 0};
    static const char16_t* const pieces[] = {
        u"a", u"b", u"c", u"A", u"B", u"C", u"k", u"K", u"\u212A", u"s", u"S", u"\u017F", u"t", u"\u00DF",
        u"\u1E9E", u"\uFB00", u"\uFB05", u"f", u"F", u"\u0130", u"i", u"e", u"\u00E9", u"\u0301", u"1", u"-",
        u" ", u"_", u".", u"\n", u"\r", u"\r\n", u"\u0085", u"\u2028", u"\u000B", u"\U0001F600", loneHigh,
        u"x", u"ab", u"abc", u"\u3042", u"\U00020BB7", u"\u30AB", u"\u3099", u"\u200D", u"\U0001F44D", u"\U0001F3FD",
    };
    QString out;
    for (std::size_t i = 0; i < size; ++i) out += QString::fromUtf16(pieces[data[i] % (sizeof pieces / sizeof *pieces)]);
    return out;
}

// A random expression may backtrack exponentially even on a short text: an input whose search
// runs past a budget is given up on both roads alike, as a user would cancel it.
class Budget {
public:
    Budget()
    {
        std::thread([this] { watch(); }).detach();
    }

    SearchCancellationTokenPtr start()
    {
        std::lock_guard lock(mutex_);
        token_ = CancellationToken::make();
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        return token_;
    }

private:
    void watch()
    {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::lock_guard lock(mutex_);
            if (token_ && std::chrono::steady_clock::now() > deadline_) token_->cancel();
        }
    }

    std::mutex mutex_;
    SearchCancellationTokenPtr token_;
    std::chrono::steady_clock::time_point deadline_;
};

// What a search answered: its matches, or that the expression is too complex for the text.
struct Outcome {
    QList<SearchMatch> matches;
    bool tooComplex = false;
    bool operator==(const Outcome&) const = default;
};

// None when the budget gave up on the search.
template <typename Search>
std::optional<Outcome> outcomeOf(const Search& search)
{
    try {
        return Outcome{search(), false};
    } catch (const SearchEngineError& error) {
        if (error.kind() == SearchEngineError::Kind::expressionTooComplex) return Outcome{{}, true};
        if (error.kind() != SearchEngineError::Kind::cancelled) throw;
        return std::nullopt;
    }
}

Outcome withoutNames(Outcome outcome)
{
    for (SearchMatch& match : outcome.matches) match.namedCaptureRanges.clear();
    return outcome;
}

UBool U_CALLCONV keepMatching(const void* context, int32_t)
{
    return !static_cast<const SearchCancellationToken*>(context)->isCancelled();
}

// The expression as written, run by ICU itself over the range as a text of its own.
std::optional<Outcome> asWritten(const QString& text, TextRange range, const QString& expression, uint32_t flags,
                                 const SearchCancellationToken* token)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString(reinterpret_cast<const UChar*>(expression.utf16()), int32_t(expression.size())), flags, parse, status));
    FUZZ_CHECK(U_SUCCESS(status));
    UText ut = UTEXT_INITIALIZER;
    utext_openUChars(&ut, reinterpret_cast<const UChar*>(text.utf16()) + range.location, range.length, &status);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
    matcher->reset(&ut);
    matcher->setMatchCallback(keepMatching, token, status);
    Outcome outcome;
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16()) + range.location;
    const auto splitsPair = [&](int64_t at) {
        return at > 0 && at < range.length && QChar::isLowSurrogate(units[at]) && QChar::isHighSurrogate(units[at - 1]);
    };
    while (U_SUCCESS(status) && matcher->find(status)) {
        // Half a surrogate pair is no character to find.
        if (splitsPair(matcher->start64(status)) || splitsPair(matcher->end64(status))) continue;
        SearchMatch match;
        const int64_t start = matcher->start64(status);
        match.range = TextRange(range.location + start, matcher->end64(status) - start);
        for (int32_t g = 1; g <= matcher->groupCount(); ++g) {
            const int64_t s = matcher->start64(g, status);
            match.captureRanges.push_back(s < 0 ? TextRange(TextRange::NotFound, 0)
                                                : TextRange(range.location + s, matcher->end64(g, status) - s));
        }
        outcome.matches.push_back(std::move(match));
    }
    matcher.reset();
    utext_close(&ut);
    if (status == U_REGEX_STOPPED_BY_CALLER || token->isCancelled()) return std::nullopt;
    if (status == U_REGEX_STACK_OVERFLOW || status == U_REGEX_TIME_OUT) return Outcome{{}, true};
    FUZZ_CHECK(U_SUCCESS(status));
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4) return 0;
    const std::uint8_t bits = data[0];
    const std::size_t patternLength = std::min<std::size_t>(data[1] % 12, size - 4);
    SearchRequest request;
    request.pattern = patternOf(data + 4, patternLength);
    // Short texts: a random expression may backtrack exponentially, on both roads alike.
    const QString text = textOf(data + 4 + patternLength, std::min<std::size_t>(size - 4 - patternLength, 160));
    request.options.mode = SearchMode::regularExpression;
    request.options.caseSensitive = !(bits & 1);
    request.options.dotMatchesNewline = bits & 2;
    request.options.isMultiline = bits & 4;
    request.options.wholeWord = bits & 8;
    request.options.usesUnicodeBoundaries = bits & 16;
    if (bits & 32) request.options.preservedRegexOptionsRawValue = 32;  // Unix line separators
    TextRange range(0, text.size());
    if (bits & 64) {
        const qsizetype from = text.isEmpty() ? 0 : data[2] % (text.size() + 1);
        range = TextRange(from, (text.size() - from) == 0 ? 0 : data[3] % (text.size() - from + 1));
    }

    QString expression;
    uint32_t flags = 0;
    std::unique_ptr<icu::RegexPattern> pattern;
    try {
        pattern = SearchRegex::compiled(request, &expression, &flags);
    } catch (const SearchEngineError&) {
        return 0;
    }
    const std::optional<RegexLiterals> literals = RegexLiterals::analyse(expression, flags);
    const bool prefilters = literals && (literals->singleLine || literals->maximumLength);

    static Budget& budget = *new Budget;  // never destroyed: its thread outlives the statics
    const SearchCancellationTokenPtr token = budget.start();
    const std::optional<Outcome> plain = outcomeOf([&] {
        return SearchRegex::matches(text, *pattern, request.pattern, range, nullptr, token.get());
    });
    const std::optional<Outcome> prefiltered = outcomeOf([&] {
        return prefilters ? SearchRegex::matches(text, *pattern, request.pattern, range, &*literals, token.get())
                          : QList<SearchMatch>();
    });
    const std::optional<Outcome> written = asWritten(text, range, expression, flags, token.get());
    if (!plain || !prefiltered || !written) return 0;  // given up
    // One engine, one answer: the same matches, or the same refusal, on every road; and what the
    // engine runs finds what the expression as written finds.
    // ICU alone runs out of room sooner than the engine, which gives it more and knows when a
    // literal proves there is no match.
    const bool agree = (!prefilters || *plain == *prefiltered) && (written->tooComplex || withoutNames(*plain) == *written);
    if (!agree) {
        std::fprintf(stderr, "expression %s flags %u: %lld matches (%d), prefiltered %lld (%d), as written %lld (%d)\n",
                     expression.toUtf8().constData(), flags, qlonglong(plain->matches.size()), int(plain->tooComplex),
                     qlonglong(prefiltered->matches.size()), int(prefiltered->tooComplex), qlonglong(written->matches.size()),
                     int(written->tooComplex));
    }
    FUZZ_CHECK(agree);
    return 0;
}
