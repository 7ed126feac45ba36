/*
 * Compares and keys strings with a per-thread collator at secondary strength with numeric
 * ordering, using the default locale, or the root locale for en_US_POSIX. The buffer form of the
 * sort key first tries the locale's ASCII table, which all threads share through a process-wide
 * map keyed by locale name. It falls back to the collator, and to big-endian code units when no
 * collator could be made. Comparison falls back to QString::compare when the collator finds the
 * strings equal or fails.
 */
#include "platform/foundation/LocalizedStandardCompare.h"

#include "platform/foundation/AsciiSortKeys.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace korimado {

namespace {

// A locale's keys for ASCII strings, learned once in the process by the first thread that needs
// them (learning takes some thousands of the collator's keys); the others key with their
// collators meanwhile rather than wait.
struct LearnedKeys {
    enum State { unlearned, learning, learned };
    std::atomic<int> state{unlearned};
    std::unique_ptr<AsciiSortKeys> keys;

    const AsciiSortKeys* get(const icu::Collator& collator)
    {
        int now = state.load(std::memory_order_acquire);
        // Only the thread whose exchange succeeds learns. Others that see learning get nullptr and
        // use the collator.
        if (now == unlearned && state.compare_exchange_strong(now, learning)) {
            keys = AsciiSortKeys::learn(collator);
            // The release store publishes keys to threads whose acquire load reads learned. A null
            // result is stored too, so learning is never retried.
            state.store(learned, std::memory_order_release);
            return keys.get();
        }
        return now == learned ? keys.get() : nullptr;
    }
};

LearnedKeys& learnedKeysFor(const std::string& locale)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<LearnedKeys>> all;
    const std::lock_guard lock(mutex);
    // Entries are never erased, so the returned reference lasts for the process.
    std::unique_ptr<LearnedKeys>& entry = all[locale];
    if (!entry) entry = std::make_unique<LearnedKeys>();
    return *entry;
}

struct Collation {
    std::unique_ptr<icu::Collator> collator;
    LearnedKeys* ascii = nullptr;
};

// Collators are not thread-safe: one per thread, made on first use.
const Collation& threadCollation()
{
    thread_local const Collation collation = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The "C" locale names no language: order as the root locale does, not by code point.
        icu::Locale locale = icu::Locale::getDefault();
        if (QLatin1String(locale.getName()).startsWith(QLatin1String("en_US_POSIX"))) locale = icu::Locale::getRoot();
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        // On failure the collation has neither collator nor table, and callers take their
        // fallbacks.
        if (U_FAILURE(status) || !made) return Collation();
        made->setStrength(icu::Collator::SECONDARY);
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return Collation{std::move(made), &learnedKeysFor(locale.getName())};
    }();
    return collation;
}

icu::Collator* threadCollator()
{
    return threadCollation().collator.get();
}

}  // namespace

int localizedStandardCompare(const QString& a, const QString& b)
{
    if (icu::Collator* collator = threadCollator()) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result =
            collator->compare(reinterpret_cast<const UChar*>(a.utf16()), static_cast<int32_t>(a.size()),
                              reinterpret_cast<const UChar*>(b.utf16()), static_cast<int32_t>(b.size()), status);
        // An equal result falls through to the code units, so strings that differ only past the
        // secondary level still get an order.
        if (U_SUCCESS(status) && result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
    }
    return a.compare(b);
}

QByteArray localizedStandardSortKey(const QString& s)
{
    icu::Collator* collator = threadCollator();
    if (!collator) return s.toUtf8();
    const auto* units = reinterpret_cast<const UChar*>(s.utf16());
    const auto length = static_cast<int32_t>(s.size());
    QByteArray key(std::max<qsizetype>(64, s.size() * 3), Qt::Uninitialized);
    int32_t needed = collator->getSortKey(units, length, reinterpret_cast<uint8_t*>(key.data()),
                                          static_cast<int32_t>(key.size()));
    if (needed > key.size()) {
        key.resize(needed);
        needed = collator->getSortKey(units, length, reinterpret_cast<uint8_t*>(key.data()), needed);
    }
    // The returned key leaves out the terminating zero.
    key.resize(needed > 0 ? needed - 1 : 0);  // the key's own terminator stays in the buffer
    return key;
}

int32_t localizedStandardSortKey(QStringView s, uint8_t* buffer, int32_t capacity)
{
    const Collation& collation = threadCollation();
    // The table answers only once it is learned and s holds only characters it keys.
    if (const AsciiSortKeys* ascii = collation.ascii ? collation.ascii->get(*collation.collator) : nullptr) {
        if (const int32_t written = ascii->write(s, buffer, capacity); written >= 0) return written;
    }
    icu::Collator* collator = collation.collator.get();
    const auto* units = reinterpret_cast<const UChar*>(s.utf16());
    const auto length = static_cast<int32_t>(s.size());
    if (!collator) {
        // Without a collator the code units order the strings.
        const int32_t needed = length * 2 + 1;
        // Only units whose two bytes both fit are written, while the full size is still returned.
        for (int32_t i = 0; i < length && 2 * i + 1 < capacity; ++i) {
            buffer[2 * i] = static_cast<uint8_t>(units[i] >> 8);
            buffer[2 * i + 1] = static_cast<uint8_t>(units[i]);
        }
        if (needed <= capacity) buffer[needed - 1] = 0;
        return needed;
    }
    return collator->getSortKey(units, length, buffer, capacity);
}

}  // namespace korimado
