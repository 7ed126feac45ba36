/*
 * Compiles ICU expressions once per process through a mutex-guarded table of shared compilations,
 * and runs them over QStrings under a deadline and a cancellation poll. cached() finds or inserts
 * a Compilation under the cache lock; the caller that inserted it compiles it, on a detached
 * thread when it is untrusted, and every caller then waits on that Compilation's condition
 * variable, untrusted ones only up to compileBudget. A Matcher reads the QString's buffer as a
 * UText without copying it and installs ICU callbacks that poll cancellation, the deadline and the
 * search limit. finish() turns ICU's status into found or not found, with a stopped flag that
 * stays set.
 */
#include "syntax/SyntaxRegex.h"

#include <QHash>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace korimado {

namespace {

// ICU counts time in engine steps (about ten thousand operations each): this cuts a single
// search at well under a second on this hardware; the deadline bounds the whole run.
constexpr int32_t untrustedStepLimit = 40000;
constexpr int32_t untrustedStackLimit = 8 * 1024 * 1024;
// Beyond this many expressions the cache starts again: it holds what the catalog's languages
// use, a few thousand at most, not whatever a stream of edited packages once held.
constexpr qsizetype cacheCapacity = 4096;

std::shared_ptr<const icu::RegexPattern> compile(const QString& pattern, uint32_t options)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    // The UnicodeString borrows the QString's UTF-16 buffer instead of copying it; false says the
    // buffer is not NUL-terminated.
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(pattern.utf16()), static_cast<int32_t>(pattern.size()));
    std::shared_ptr<const icu::RegexPattern> compiled(icu::RegexPattern::compile(source, options, parseError, status));
    // A pattern that fails to compile yields nullptr, which isValid() reports as invalid and a
    // Matcher treats as already stopped.
    if (U_FAILURE(status)) return nullptr;
    return compiled;
}

// One expression's compiling, shared by every parse that asks for it meanwhile.
struct Compilation {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool refused = false;
    std::shared_ptr<const icu::RegexPattern> pattern;

    void publish(std::shared_ptr<const icu::RegexPattern> compiled)
    {
        {
            std::lock_guard guard(lock);
            pattern = std::move(compiled);
            done = true;
        }
        finished.notify_all();
    }
};

// The expression and its options; the top bit marks an untrusted one.
using CacheKey = std::pair<QString, quint64>;

struct ExpressionCache {
    std::mutex lock;
    QHash<CacheKey, std::shared_ptr<Compilation>> entries;
};

ExpressionCache& expressionCache()
{
    static auto* cache = new ExpressionCache;  // compiling threads may outlive static destruction
    return *cache;
}

}  // namespace

SyntaxRegex::SyntaxRegex(const QString& pattern, uint32_t options) : pattern_(compile(pattern, options)) {}

SyntaxRegex SyntaxRegex::cached(const QString& pattern, uint32_t options, bool untrusted)
{
    const auto asked = Clock::now();
    ExpressionCache& cache = expressionCache();
    std::shared_ptr<Compilation> compilation;
    bool compileHere = false;
    {
        std::lock_guard guard(cache.lock);
        // Options occupy the low bits and bit 63 marks untrusted, so one pattern compiled as
        // trusted and as untrusted gets two entries with different waiting rules.
        const CacheKey key{pattern, quint64(options) | (untrusted ? quint64(1) << 63 : 0)};
        auto found = cache.entries.constFind(key);
        if (found != cache.entries.constEnd()) {
            compilation = *found;
        } else {
            // Clearing while compilations are pending is harmless: each waiter and each compiling
            // thread holds its own shared_ptr to its Compilation.
            if (cache.entries.size() >= cacheCapacity) cache.entries.clear();
            compilation = std::make_shared<Compilation>();
            cache.entries.insert(key, compilation);
            compileHere = true;
        }
    }

    if (compileHere) {
        bool started = false;
        if (untrusted) {
            // ICU cannot be interrupted while it compiles: an expression that takes too long is
            // left to its own thread, so that the parse waiting for it can go on without it.
            try {
                // The thread captures the Compilation, pattern and options by value, so it can
                // finish after this call has returned or the cache has been cleared.
                std::thread([compilation, pattern, options] { compilation->publish(compile(pattern, options)); }).detach();
                started = true;
            } catch (const std::system_error&) {
            }
        }
        // Trusted expressions, and untrusted ones whose thread could not start, compile here, so
        // the wait below returns at once.
        if (!started) compilation->publish(compile(pattern, options));
    }

    SyntaxRegex regex;
    std::unique_lock guard(compilation->lock);
    // Refusal is sticky: once one caller has timed out, every later caller gets an invalid regex
    // at once, even after the compiling has since finished.
    if (compilation->refused) return regex;
    if (untrusted) {
        // The budget counts from `asked`, so time spent waiting for the cache lock is included.
        if (!compilation->finished.wait_until(guard, asked + compileBudget, [&] { return compilation->done; })) {
            compilation->refused = true;
            return regex;
        }
    } else {
        compilation->finished.wait(guard, [&] { return compilation->done; });
    }
    regex.pattern_ = compilation->pattern;
    return regex;
}

void SyntaxRegex::clearCache()
{
    ExpressionCache& cache = expressionCache();
    std::lock_guard guard(cache.lock);
    cache.entries.clear();
}

QString SyntaxRegex::escapedPattern(const QString& pattern)
{
    // The set of characters escaped; "a.b" becomes "a\.b".
    static const QString metacharacters = QStringLiteral("*?+[(){}^$|\\./");
    QString escaped;
    escaped.reserve(pattern.size() * 2);
    for (const QChar c : pattern) {
        if (metacharacters.contains(c)) escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

std::chrono::milliseconds SyntaxRegex::budget(bool untrusted, qsizetype textLength)
{
    // For example, an untrusted 3 MiB text (3,145,728 units, shifted right by 20 gives 3) gets
    // 1500 + 3 × 100 = 1800 ms; any text under 1 MiB gets only the base budget.
    return (untrusted ? untrustedBudget : builtInBudget) + budgetPerMebiUnit * (textLength >> 20);
}

SyntaxRegex::Matcher::Matcher(const SyntaxRegex& regex, const QString& text, const CancelPoll* isCancelled, bool untrusted)
    : Matcher(regex, text, isCancelled, untrusted, Clock::now() + budget(untrusted, text.size()))
{
}

SyntaxRegex::Matcher::Matcher(const SyntaxRegex& regex, const QString& text, const CancelPoll* isCancelled, bool untrusted,
                              Clock::time_point deadline)
    : pattern_(regex.pattern_), length_(text.size()), isCancelled_(isCancelled), untrusted_(untrusted), deadline_(deadline)
{
    if (!pattern_) {
        stopped_ = true;
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the QString's buffer in place, which is why the text must outlive the
    // matcher.
    utext_openUChars(&text_, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
    matcher_.reset(pattern_->matcher(status));
    if (U_FAILURE(status) || !matcher_) {
        matcher_.reset();
        stopped_ = true;
        return;
    }
    matcher_->reset(&text_);
    if (untrusted_) {
        // Only untrusted expressions get ICU's step and stack limits; the deadline applies to all
        // expressions through the callbacks.
        matcher_->setTimeLimit(untrustedStepLimit, status);
        matcher_->setStackLimit(untrustedStackLimit, status);
    }
    // The callbacks receive `this`, which is one reason Matcher cannot be copied.
    matcher_->setMatchCallback(&Matcher::matchCallback, this, status);
    matcher_->setFindProgressCallback(&Matcher::findProgressCallback, this, status);
    if (U_FAILURE(status)) {
        matcher_.reset();
        stopped_ = true;
    }
}

SyntaxRegex::Matcher::~Matcher()
{
    // The matcher refers to text_, so it is released before the UText is closed.
    matcher_.reset();
    utext_close(&text_);
}

bool SyntaxRegex::Matcher::shouldStop() const
{
    // Both the pointer and the std::function it points to may be empty; either means no
    // cancellation.
    if (isCancelled_ && *isCancelled_ && (*isCancelled_)()) return true;
    return Clock::now() > deadline_;
}

UBool SyntaxRegex::Matcher::matchCallback(const void* context, int32_t)
{
    return !static_cast<const Matcher*>(context)->shouldStop();
}

UBool SyntaxRegex::Matcher::findProgressCallback(const void* context, int64_t index)
{
    // Called for every start position tried: poll only now and then.
    const auto* self = static_cast<const Matcher*>(context);
    // The limit is checked on every start position, before the polling counter; returning false
    // makes ICU stop with U_REGEX_STOPPED_BY_CALLER.
    if (index >= self->searchLimit_) {
        self->limitReached_ = true;
        return false;
    }
    // The mask 0xFFF means the clock and the cancel poll run once every 4096 start positions.
    if ((++self->pollCounter_ & 0xFFF) != 0) return true;
    return !self->shouldStop();
}

bool SyntaxRegex::Matcher::finish(bool found, UErrorCode status)
{
    // A stop caused by the search limit counts as not found and leaves stopped_ clear; any other
    // failure, such as a timeout or a cancellation from a callback, sets it.
    if (status == U_REGEX_STOPPED_BY_CALLER && limitReached_) return false;
    if (U_FAILURE(status)) {
        stopped_ = true;
        return false;
    }
    return found;
}

bool SyntaxRegex::Matcher::find()
{
    limitReached_ = false;
    if (stopped_ || !matcher_) return false;
    // find() checks only the clock before it starts; cancellation is seen only through the
    // callbacks during the search.
    if (Clock::now() > deadline_) {
        stopped_ = true;
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher_->find(status);
    return finish(found, status);
}

bool SyntaxRegex::Matcher::find(qsizetype start)
{
    limitReached_ = false;
    if (stopped_ || !matcher_) return false;
    // A start at or past the end returns false without marking the matcher stopped; lookingAt
    // accepts start == length, so an empty match at the end is possible.
    if (start >= length_) return false;
    if (Clock::now() > deadline_) {
        stopped_ = true;
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher_->find(static_cast<int64_t>(start), status);
    return finish(found, status);
}

bool SyntaxRegex::Matcher::lookingAt(qsizetype start)
{
    if (stopped_ || !matcher_) return false;
    if (start > length_) return false;
    // Unlike find, lookingAt also polls cancellation before it starts.
    if (shouldStop()) {
        stopped_ = true;
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher_->lookingAt(static_cast<int64_t>(start), status);
    return finish(found, status);
}

int SyntaxRegex::Matcher::groupCount() const
{
    return matcher_ ? matcher_->groupCount() : 0;
}

// Meaningful only after a find or lookingAt has returned true; a failing ICU status, such as a bad
// group number, gives -1.
qsizetype SyntaxRegex::Matcher::start(int group) const
{
    UErrorCode status = U_ZERO_ERROR;
    const int64_t value = matcher_->start64(group, status);
    return U_SUCCESS(status) ? static_cast<qsizetype>(value) : -1;
}

qsizetype SyntaxRegex::Matcher::end(int group) const
{
    UErrorCode status = U_ZERO_ERROR;
    const int64_t value = matcher_->end64(group, status);
    return U_SUCCESS(status) ? static_cast<qsizetype>(value) : -1;
}

}  // namespace korimado
