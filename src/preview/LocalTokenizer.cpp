#include "preview/LocalTokenizer.h"

#include "platform/foundation/Bundle.h"
#include "preview/AsciiPieces.h"
#include "preview/AsciiWindow.h"
#include "preview/RecentRanks.h"
#include "preview/ShortPieceCounts.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace korimado {

namespace {

std::mutex poolLock;
QHash<int, std::shared_ptr<const LocalTokenizer>>& pool()
{
    static QHash<int, std::shared_ptr<const LocalTokenizer>> tokenizers;  // guarded by poolLock
    return tokenizers;
}

// One part of a piece while merging: a run of bytes in a linked list over the piece.
struct State {
    int previous;
    int next;
    int end;
    int version;
    bool alive;
};

struct Merge {
    std::uint32_t rank;
    int start;
    int version;
};

// Min-heap order: lower rank first, and of equal ranks the leftmost pair.
struct MergeAfter {
    bool operator()(const Merge& a, const Merge& b) const
    {
        return a.rank != b.rank ? a.rank > b.rank : a.start > b.start;
    }
};

// UTF-8 of a stretch of UTF-16; a lone surrogate becomes U+FFFD, as the text's own conversion does.
// Written through a pointer into room for the longest form: pieces are short and many.
std::size_t appendUtf8(const char16_t* units, qsizetype length, std::string& out)
{
    if (out.size() < static_cast<std::size_t>(length) * 3) out.resize(static_cast<std::size_t>(length) * 3);
    char* o = out.data();
    for (qsizetype i = 0; i < length; ++i) {
        char32_t c = units[i];
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return static_cast<std::size_t>(o - out.data());
}

// A piece's UTF-8 made straight into a short piece's key, or false where it is longer than one.
// Made in registers: written to memory byte by byte and read back as words, every piece waited
// for the stores to land.
bool shortKey(const char16_t* units, qsizetype length, ShortPieceCounts::Key& key)
{
    // Named words, not an array: an array lives in memory, and reading two of its words at once
    // waited for the two stores.
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::uint64_t third = 0;
    std::uint64_t word = 0;  // the word being filled
    unsigned shift = 0;
    std::size_t full = 0;
    std::size_t n = 0;
    const auto fill = [&] {
        (full == 0 ? first : full == 1 ? second : third) = word;
        ++full;
        word = 0;
        shift = 0;
    };
    const auto put = [&](char32_t byte) {
        word |= static_cast<std::uint64_t>(byte) << shift;
        shift += 8;
        ++n;
        if (shift == 64) fill();
    };
    for (qsizetype i = 0; i < length; ++i) {
        char32_t c = units[i];
        if (c < 0x80) {
            if (n >= ShortPieceCounts::longest) return false;
            put(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        const std::size_t width = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (n + width > ShortPieceCounts::longest) return false;
        if (width == 2) {
            put(0xC0 | (c >> 6));
        } else if (width == 3) {
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
        } else {
            put(0xF0 | (c >> 18));
            put(0x80 | ((c >> 12) & 0x3F));
            put(0x80 | ((c >> 6) & 0x3F));
        }
        put(0x80 | (c & 0x3F));
    }
    if (full < 3) fill();
    key = {{first, second, third}, static_cast<std::uint32_t>(n)};
    return true;
}

// Whether the text holds a run of one character (digits aside) long enough that one of its pieces
// must pass the merge limit: such a run splits into at most three pieces (the white space before
// its last line break, the rest but one, the last one), so past twice the limit one is too long.
// Found here in one pass, it is refused before any piece is counted.
bool hasOverlongRun(const char16_t* units, qsizetype length, std::size_t limit)
{
    const auto overlong = static_cast<qsizetype>(2 * limit + 2);
    // A quick look first, at every 1,024th unit only (an even step: a run of a pair shows too):
    // such a run makes a long row of looks equal to the one before. Only a text that has one is
    // looked at character by character.
    constexpr qsizetype step = 1024;
    const qsizetype needed = overlong / step - 2;
    qsizetype same = 0;
    bool candidate = false;
    for (qsizetype i = step; i < length && !candidate; i += step) {
        same = units[i] == units[i - step] ? same + 1 : 0;
        candidate = same >= needed;
    }
    if (!candidate) return false;
    qsizetype i = 0;
    while (i < length) {
        char32_t c = units[i];
        qsizetype width = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            width = 2;
        }
        qsizetype end = i + width;
        qsizetype run = 1;
        while (end + width <= length && units[end] == units[i] && (width == 1 || units[end + 1] == units[i + 1])) {
            end += width;
            ++run;
        }
        if (run > overlong && u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER
            && u_charType(static_cast<UChar32>(c)) != U_LETTER_NUMBER && u_charType(static_cast<UChar32>(c)) != U_OTHER_NUMBER) {
            return true;
        }
        i = end;
    }
    return false;
}

// Counts of pieces that needed merging, kept per thread for the tokenizer that made them: words
// recur, and merging one costs far more than looking it up. Keyed by the rank table's hash, which
// the caller has made already; the bytes live in one buffer. Bounded; emptied when full. The
// slots start few and double at half load: a short text keeps a few pieces, not 3 MB of empty
// slots on every counting thread. Kept within the processor's cache: a clause of kana and kanji
// seldom comes twice, and a larger store cost more in misses than its hits saved.
class PieceCounts {
public:
    static constexpr std::size_t longestPiece = 256;
    static constexpr std::size_t capacity = 16384;

    static PieceCounts& forThread(std::uint64_t tokenizer)
    {
        thread_local PieceCounts counts;
        if (counts.owner_ != tokenizer) {
            counts.clear();
            counts.owner_ = tokenizer;
        }
        return counts;
    }
    // Starts reading the slot find() reads first, without waiting for it.
    void prefetch(std::uint64_t hashed) const
    {
        if (!slots_.empty()) __builtin_prefetch(&slots_[hashed & mask_]);
    }
    std::optional<qint64> find(std::string_view piece, std::uint64_t hashed) const
    {
        if (piece.size() > longestPiece || slots_.empty()) return std::nullopt;
        for (std::size_t i = hashed & mask_; slots_[i].hash != 0; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.hash == (hashed | 1) && s.length == piece.size()
                && std::memcmp(bytes_.data() + s.offset, piece.data(), piece.size()) == 0) {
                return s.count;
            }
        }
        return std::nullopt;
    }
    void keep(std::string_view piece, std::uint64_t hashed, qint64 count)
    {
        if (piece.size() > longestPiece) return;
        if (used_ >= capacity) clear();
        if ((used_ + 1) * 2 > slots_.size()) grow();
        place({hashed | 1, static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(piece.size()), count}, hashed);
        bytes_.append(piece);
        ++used_;
    }

private:
    static constexpr std::size_t firstSlots = 1024;
    struct Slot {
        std::uint64_t hash;  // the piece's hash with its low bit set; 0: empty
        std::uint32_t offset;
        std::uint32_t length;
        qint64 count;
    };
    void place(const Slot& slot, std::uint64_t hashed)
    {
        std::size_t i = hashed & mask_;
        while (slots_[i].hash != 0) i = (i + 1) & mask_;
        slots_[i] = slot;
    }
    void grow()
    {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? firstSlots : old.size() * 2, Slot{});
        mask_ = slots_.size() - 1;
        // The stored hash lost its low bit: the slot a piece starts from comes from its bytes.
        for (const Slot& s : old) {
            if (s.hash != 0) place(s, TokenRankTable::hash(std::string_view(bytes_.data() + s.offset, s.length)));
        }
    }
    void clear()
    {
        std::vector<Slot>().swap(slots_);
        bytes_.clear();
        used_ = 0;
        mask_ = 0;
    }

    std::vector<Slot> slots_;
    std::string bytes_;
    std::size_t used_ = 0;
    std::size_t mask_ = 0;
    std::uint64_t owner_ = 0;
};

std::atomic<std::uint64_t> tokenizerSerial{0};

// This thread's cache of the given kind for one tokenizer: a cache made for another table is dropped.
template <typename Cache>
Cache& cacheForThread(std::uint64_t tokenizer)
{
    thread_local std::unique_ptr<Cache> cache;
    thread_local std::uint64_t owner = 0;
    if (!cache || owner != tokenizer) {
        cache = std::make_unique<Cache>();
        owner = tokenizer;
    }
    return *cache;
}

// The short pieces' counts of this thread, for the tokenizer that made them.
ShortPieceCounts& recentPiecesForThread(std::uint64_t tokenizer) { return cacheForThread<ShortPieceCounts>(tokenizer); }

// The ranks merging asked about lately on this thread, for the tokenizer whose table gave them.
RecentRanks& recentRanksForThread(std::uint64_t tokenizer) { return cacheForThread<RecentRanks>(tokenizer); }

// The counts of runs of a piece that no token joins to their neighbours, merged alone, by their
// bytes as two words: the runs of a clause recur where the clause does not. Not the whole pieces'
// counts: a run that is a token itself is still merged from its bytes, as it is inside its piece.
// A table of its own on each thread, apart from the short pieces'.
class RunCounts : public TwoWordCounts {};

// Below this many units a text is counted without the short pieces' table: a small file's
// count is quick either way, and it keeps the table's memory off every counting thread.
constexpr qsizetype recentPiecesFrom = 4096;

}  // namespace

QString LocalTokenizer::pattern(TokenEncoding encoding)
{
    if (encoding == TokenEncoding::cl100k) {
        return QStringLiteral(
            R"('(?i:[sdmt]|ll|ve|re)|[^\r\n\p{L}\p{N}]?+\p{L}++|\p{N}{1,3}+| ?[^\s\p{L}\p{N}]++[\r\n]*+|\s++$|\s*[\r\n]|\s+(?!\S)|\s)");
    }
    const QStringList alternatives = {
        QStringLiteral(R"([^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]*[\p{Ll}\p{Lm}\p{Lo}\p{M}]+(?i:'s|'t|'re|'ve|'m|'ll|'d)?)"),
        QStringLiteral(R"([^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]+[\p{Ll}\p{Lm}\p{Lo}\p{M}]*(?i:'s|'t|'re|'ve|'m|'ll|'d)?)"),
        QStringLiteral(R"(\p{N}{1,3})"),
        QStringLiteral(R"( ?[^\s\p{L}\p{N}]+[\r\n/]*)"),
        QStringLiteral(R"(\s*[\r\n]+)"),
        QStringLiteral(R"(\s+(?!\S))"),
        QStringLiteral(R"(\s+)"),
    };
    return alternatives.join(QLatin1Char('|'));
}

std::shared_ptr<const LocalTokenizer> LocalTokenizer::shared(TokenEncoding encoding)
{
    // Held across the load, so that a second caller waits for the first load instead of repeating it.
    std::lock_guard guard(poolLock);
    auto& tokenizers = pool();
    const int key = static_cast<int>(encoding);
    if (const auto found = tokenizers.constFind(key); found != tokenizers.constEnd()) return *found;
    auto made = std::make_shared<const LocalTokenizer>(encoding, std::nullopt);
    tokenizers.insert(key, made);
    return made;
}

LocalTokenizer::LocalTokenizer(TokenEncoding encoding, const std::optional<QString>& directory)
    : serial_(++tokenizerSerial), pieces_(encoding)
{
    if (encoding == TokenEncoding::off) throw CountingError::missingTable;
    QString folder;
    if (directory) {
        folder = *directory;
    } else {
        const QString resources = Bundle::main().resourcePath();
        if (resources.isEmpty()) throw CountingError::missingTable;
        folder = resources + QStringLiteral("/Tokenizers");
    }
    const QString path = folder + QLatin1Char('/') + rawValue(encoding) + QStringLiteral(".tiktoken");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw TokenizerError(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw TokenizerError(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    }
    {
        // decode() converts only when its result is taken. In slices: the whole file at once
        // would be a 7 MB string held for nothing.
        QStringDecoder check(QStringDecoder::Utf8);
        constexpr qsizetype slice = 64 * 1024;
        for (qsizetype at = 0; at < bytes.size() && !check.hasError(); at += slice) {
            const QString part = check.decode(QByteArrayView(bytes).sliced(at, std::min(slice, bytes.size() - at)));
        }
        if (check.hasError()) throw TokenizerError(QStringLiteral("%1: not UTF-8 text").arg(path).toStdString());
    }
    const std::size_t expected = encoding == TokenEncoding::o200k ? o200kEntries : cl100kEntries;
    ranks_ = TokenRankTable::parse(bytes, encoding == TokenEncoding::o200k ? 200'000 : expected);
    if (ranks_.size() != expected || !ranks_.hasEverySingleByte()) throw CountingError::malformedTable;
    whole_ = WholeCharacters(ranks_);

}

LocalTokenizer::~LocalTokenizer() = default;

qint64 LocalTokenizer::count(QStringView text, const std::function<bool()>& cancelled) const
{
    if (text.isEmpty()) return 0;
    // No run in a text of up to twice the limit can be too long: the blocks of a whole text's
    // count pass the look at every unit by.
    if (text.size() > static_cast<qsizetype>(2 * maximumPieceBytes + 2) && hasOverlongRun(text.utf16(), text.size(), maximumPieceBytes)) {
        throw CountingError::resourceLimit;
    }
    return pieces_.isCl100k() ? countPieces<true>(text, cancelled) : countPieces<false>(text, cancelled);
}

template <bool cl100k>
qint64 LocalTokenizer::countPieces(QStringView text, const std::function<bool()>& cancelled) const
{
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype length = text.size();
    std::string buffer(ShortPieceCounts::longest, '\0');
    PieceCounts& known = PieceCounts::forThread(serial_);
    ShortPieceCounts* recent = length >= recentPiecesFrom ? &recentPiecesForThread(serial_) : nullptr;
    const auto countOf = [&](std::string_view piece, std::uint64_t hashed) -> qint64 {
        // Both tables lie mostly outside the processor's caches: the second read starts while
        // the first is waited for.
        known.prefetch(hashed);
        if (ranks_.rank(piece, hashed)) return 1;
        // A clause split into runs seldom comes again, and its runs are remembered: it is neither
        // looked for nor kept whole.
        if (const std::optional<qint64> runs = runsCount(piece, cancelled)) return *runs;
        if (const std::optional<qint64> seen = known.find(piece, hashed)) return *seen;
        const qint64 n = pieceCount(piece, cancelled);
        known.keep(piece, hashed, n);
        return n;
    };
    // Pieces the recent table does not know wait in a short queue, their slots in the rank table
    // and the merged counts asked for as they join it: counted one by one, each waited for memory
    // in turn. A total is a sum, so the order they are counted in does not matter; their bytes are
    // kept as words, since the text's narrowed window moves on.
    struct Waiting {
        ShortPieceCounts::Key key;
        std::uint64_t hashed;        // the rank table's hash of the piece
        std::uint64_t recentHashed;  // the recent table's: a word's is the same
        bool word;                   // up to fifteen bytes, kept by two words
    };
    constexpr std::size_t queued = 16;
    Waiting waiting[queued];
    std::size_t waitingCount = 0;
    qint64 total = 0;
    const auto settle = [&] {
        for (std::size_t i = 0; i < waitingCount; ++i) {
            const Waiting& w = waiting[i];
            const std::string_view piece(reinterpret_cast<const char*>(w.key.words), w.key.length);
            const qint64 n = countOf(piece, w.hashed);
            if (w.word && w.key.length <= TokenRankTable::longestInline) {
                recent->keepWord(TokenRankTable::wordKey(w.key.words[0], w.key.length), w.recentHashed, n);
            } else if (w.word) {
                recent->keepWords(w.key.words[0], w.key.words[1] | std::uint64_t{w.key.length} << 56, w.recentHashed, n);
            } else {
                recent->keep(w.key, w.recentHashed, n);
            }
            total += n;
        }
        waitingCount = 0;
    };
    const auto wait = [&](const Waiting& w) {
        ranks_.prefetch(w.hashed);
        known.prefetch(w.hashed);
        waiting[waitingCount++] = w;
        if (waitingCount == queued) settle();
    };
    // A short piece's count from the recent pieces, else queued.
    const auto recentCount = [&](const ShortPieceCounts::Key& key) {
        const std::uint64_t hashed = key.hash();
        if (const std::optional<qint64> seen = recent->find(key, hashed)) {
            total += *seen;
            return;
        }
        const std::string_view piece(reinterpret_cast<const char*>(key.words), key.length);
        wait({key, TokenRankTable::hash(piece), hashed, false});
    };
    AsciiWindow window(units, length);
    std::uint32_t pieces = 0;
    for (qsizetype at = 0; at < length; ++pieces) {
        if (pieces % 256 == 0 && cancelled && cancelled()) throw CountingError::cancelled;
        const std::uint8_t* narrow = window.at(at);
        if (const std::size_t ascii = cl100k ? AsciiPieces::cl100k(narrow) : AsciiPieces::o200k(narrow)) {
            // Its bytes are its UTF-8 already.
            at += static_cast<qsizetype>(ascii);
            const auto* bytes = reinterpret_cast<const char*>(narrow);
            if (ascii == 1) {
                total += 1;
            } else if (recent && ascii <= TokenRankTable::longestInline) {
                // Read as a word, keyed and hashed as the rank table keys it.
                std::uint64_t word;
                std::memcpy(&word, bytes, sizeof word);
                const std::uint64_t key =
                    TokenRankTable::wordKey(word & ((std::uint64_t{1} << (8 * ascii)) - 1), ascii);
                const std::uint64_t hashed = TokenRankTable::mixed(key);
                if (const std::optional<qint64> seen = recent->findWord(key, hashed)) {
                    total += *seen;
                    continue;
                }
                wait({{{key & ((std::uint64_t{1} << 56) - 1), 0, 0}, static_cast<std::uint32_t>(ascii)}, hashed, hashed, true});
            } else if (recent && ascii <= ShortPieceCounts::longestInWords) {
                const auto [first, second] = ShortPieceCounts::wordsOf(bytes, ascii);
                const std::uint64_t hashed = ShortPieceCounts::hashWords(first, second);
                if (const std::optional<qint64> seen = recent->findWords(first, second, hashed)) {
                    total += *seen;
                    continue;
                }
                const std::string_view piece(bytes, ascii);
                const std::uint64_t rest = second & ((std::uint64_t{1} << 56) - 1);
                wait({{{first, rest, 0}, static_cast<std::uint32_t>(ascii)}, TokenRankTable::hash(piece), hashed, true});
            } else if (recent && ascii <= ShortPieceCounts::longest) {
                recentCount(ShortPieceCounts::Key::of(bytes, ascii));
            } else {
                const std::string_view piece(bytes, ascii);
                total += countOf(piece, TokenRankTable::hash(piece));
            }
            continue;
        }
        const qsizetype end = pieces_.pieceEnd(units, length, at);
        if (end <= at) throw CountingError::unmatchedText;
        ShortPieceCounts::Key key;
        if (recent && end - at <= static_cast<qsizetype>(ShortPieceCounts::longest) && shortKey(units + at, end - at, key)) {
            at = end;
            if (key.length == 1) {
                total += 1;
                continue;
            }
            recentCount(key);
            continue;
        }
        if (buffer.size() < static_cast<std::size_t>(end - at) * 3) buffer.resize(static_cast<std::size_t>(end - at) * 3);
        const std::size_t bytes = appendUtf8(units + at, end - at, buffer);
        at = end;
        const std::string_view piece(buffer.data(), bytes);
        total += bytes == 1 ? 1 : countOf(piece, TokenRankTable::hash(piece));
    }
    settle();
    return total;
}

const CharacterJoins& LocalTokenizer::joins() const
{
    std::call_once(joinsMade_, [this] { joins_ = std::make_unique<const CharacterJoins>(ranks_); });
    return *joins_;
}

std::optional<qint64> LocalTokenizer::runsCount(std::string_view bytes, const std::function<bool()>& cancelled) const
{
    if (bytes.size() > maximumPieceBytes) throw CountingError::resourceLimit;
    const CharacterJoins& joins = this->joins();
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    RunCounts* runs = nullptr;
    std::uint32_t counted = 0;
    const auto runCount = [&](std::size_t from, std::size_t to) __attribute__((always_inline)) -> qint64 {
        const std::size_t length = to - from;
        if (length == 1) return 1;
        if (++counted % 1024 == 0 && cancelled && cancelled()) throw CountingError::cancelled;
        if (length == 3 && (b[from] & 0xF0) == 0xE0) {
            return joins.aloneCount((b[from] & 0x0Fu) << 12 | (b[from + 1] & 0x3Fu) << 6 | (b[from + 2] & 0x3Fu));
        }
        if (length > RunCounts::longest) return pieceCount(bytes.substr(from, length), cancelled);
        if (!runs) runs = &cacheForThread<RunCounts>(serial_);
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        if (from + 16 <= n) {
            // Two whole words read and cut to the run: a copy of a length unknown until now
            // was a call.
            std::memcpy(&first, b + from, sizeof first);
            std::memcpy(&second, b + from + 8, sizeof second);
            first &= length >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * length)) - 1;
            second &= length <= 8 ? 0 : (std::uint64_t{1} << (8 * (length - 8))) - 1;
        } else {
            std::uint64_t words[2] = {0, 0};
            std::memcpy(words, b + from, length);
            first = words[0];
            second = words[1];
        }
        second |= std::uint64_t{length} << 56;
        const std::uint64_t hashed = ShortPieceCounts::hashWords(first, second);
        if (const std::optional<qint64> seen = runs->find(first, second, hashed)) return *seen;
        const qint64 count = pieceCount(bytes.substr(from, length), cancelled);
        runs->keep(first, second, hashed, count);
        return count;
    };
    qint64 total = 0;
    std::size_t from = 0;
    char32_t previous = 0;
    unsigned char previousLast = 0;
    bool previousWhole = false;
    for (std::size_t at = 0; at < n;) {
        const unsigned char lead = b[at];
        std::size_t width = 1;
        char32_t c = lead;
        bool whole = true;
        if (lead >= 0xE0 && lead < 0xF0 && at + 2 < n) {
            width = 3;
            c = (lead & 0x0Fu) << 12 | (b[at + 1] & 0x3Fu) << 6 | (b[at + 2] & 0x3Fu);
        } else if (lead >= 0xC0 && lead < 0xE0 && at + 1 < n) {
            width = 2;
            c = (lead & 0x1Fu) << 6 | (b[at + 1] & 0x3Fu);
        } else if (lead >= 0xF0 && lead < 0xF8 && at + 3 < n) {
            width = 4;
            c = (lead & 0x07u) << 18 | (b[at + 1] & 0x3Fu) << 12 | (b[at + 2] & 0x3Fu) << 6 | (b[at + 3] & 0x3Fu);
        } else if (lead >= 0x80) {
            // No whole character: it stays with its neighbours.
            whole = false;
        }
        if (at > from && whole && previousWhole && !joins.mayJoin(previous, previousLast, c, lead)) {
            total += runCount(from, at);
            from = at;
        }
        previous = c;
        previousWhole = whole;
        at += width;
        previousLast = b[at - 1];
    }
    if (from == 0) return std::nullopt;
    return total + runCount(from, n);
}

qint64 LocalTokenizer::pieceCount(std::string_view bytes, const std::function<bool()>& cancelled) const
{
    // Far fewer merges than the first cancellation point: the same order of merges, found on a
    // small array, costs no heap.
    if (bytes.size() <= shortPiece) return shortPieceCount(bytes);
    if (bytes.size() > maximumPieceBytes) throw CountingError::resourceLimit;
    const int m = static_cast<int>(bytes.size());
    // Short pieces reuse the thread's buffers; a long one gets its own, freed when it is counted.
    thread_local std::vector<State> sharedParts;
    thread_local std::vector<Merge> sharedHeap;
    std::vector<State> ownParts;
    std::vector<Merge> ownHeap;
    const bool small = m <= 4096;
    std::vector<State>& parts = small ? sharedParts : ownParts;
    std::vector<Merge>& heap = small ? sharedHeap : ownHeap;
    parts.resize(static_cast<std::size_t>(m));
    heap.clear();
    for (int i = 0; i < m; ++i) parts[static_cast<std::size_t>(i)] = {i - 1, i + 1 < m ? i + 1 : -1, i + 1, 0, true};

    const auto rankForPair = [&](int i) -> std::optional<std::uint32_t> {
        const State& part = parts[static_cast<std::size_t>(i)];
        if (part.next < 0) return std::nullopt;
        const int end = parts[static_cast<std::size_t>(part.next)].end;
        return ranks_.rank(bytes.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(end - i)));
    };
    const MergeAfter after;
    for (int i = 0; i + 1 < m; ++i) {
        if (const auto rank = rankForPair(i)) heap.push_back({*rank, i, 0});
    }
    std::make_heap(heap.begin(), heap.end(), after);

    qint64 count = m;
    std::uint64_t pops = 0;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), after);
        const Merge top = heap.back();
        heap.pop_back();
        if (++pops % 1024 == 0 && cancelled && cancelled()) throw CountingError::cancelled;
        State& part = parts[static_cast<std::size_t>(top.start)];
        if (!part.alive || part.version != top.version || part.next < 0) continue;
        State& right = parts[static_cast<std::size_t>(part.next)];
        if (!right.alive) continue;

        part.next = right.next;
        part.end = right.end;
        ++part.version;
        right.alive = false;
        ++right.version;
        if (part.next >= 0) parts[static_cast<std::size_t>(part.next)].previous = top.start;
        --count;

        if (const auto rank = rankForPair(top.start)) {
            heap.push_back({*rank, top.start, part.version});
            std::push_heap(heap.begin(), heap.end(), after);
        }
        if (part.previous >= 0) {
            State& previous = parts[static_cast<std::size_t>(part.previous)];
            ++previous.version;
            if (const auto rank = rankForPair(part.previous)) {
                heap.push_back({*rank, part.previous, previous.version});
                std::push_heap(heap.begin(), heap.end(), after);
            }
        }
    }
    return count;
}

qint64 LocalTokenizer::shortPieceCount(std::string_view bytes) const
{
    // The parts as a list by their number, each holding the rank of the part with the next one,
    // shifted past its number: the least value is the lowest rank and, of equal ranks, the
    // leftmost pair, the order the heap merges in. A scan for it costs less than a heap on so few
    // parts. `none` stands above every rank a table can hold.
    constexpr unsigned indexBits = 8;
    static_assert(shortPiece < (1u << indexBits));
    constexpr std::uint64_t none = std::uint64_t{1} << (32 + indexBits);
    const std::size_t m = bytes.size();
    // A copy with room to read any two parts as two words.
    unsigned char b[shortPiece + 16];
    std::memcpy(b, bytes.data(), m);
    std::memset(b + m, 0, 16);
    std::uint8_t start[shortPiece + 1];  // by part: where its bytes start; m after the last
    std::uint8_t next[shortPiece];       // by part: the next part, the part count after the last
    std::uint8_t previous[shortPiece];
    // The least of every sixteen parts is kept beside them: a merge changes at most three parts,
    // and a long piece's search reads the blocks' least values, not every part.
    constexpr std::size_t block = 16;
    constexpr std::size_t mostBlocks = (shortPiece + block - 1) / block;
    std::uint64_t ranks[mostBlocks * block];
    std::uint64_t blockLeast[mostBlocks];
    constexpr std::uint64_t noRank = std::uint64_t{1} << 32;
    // A rank shifted past its part; none for noRank, so that `least` needs no test per part.
    const auto placed = [](std::uint64_t rank, std::size_t part) {
        return rank < noRank ? (rank << indexBits) | part : none;
    };
    RecentRanks& recent = recentRanksForThread(serial_);
    // The rank of the bytes from `from` to `to`. Inlined: called, its spills and restores cost as
    // much as a look-up that hits.
    const auto rankOf = [&](std::size_t from, std::size_t to) __attribute__((always_inline)) -> std::uint64_t {
        const std::size_t length = to - from;
        if (length > RecentRanks::longest) {
            const std::optional<std::uint32_t> r = ranks_.rank(bytes.substr(from, length));
            return r ? *r : noRank;
        }
        std::uint64_t first;
        std::uint64_t second;
        std::memcpy(&first, b + from, sizeof first);
        std::memcpy(&second, b + from + 8, sizeof second);
        first &= length >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * length)) - 1;
        second &= length <= 8 ? 0 : (std::uint64_t{1} << (8 * (length - 8))) - 1;
        second |= std::uint64_t{length} << 56;
        // Most strings asked about are no token, and the filter, which the cache holds, says so:
        // only the few that may be one are kept for their next time.
        const std::uint64_t hashed = length <= TokenRankTable::longestInline
            ? TokenRankTable::mixed(TokenRankTable::wordKey(first, length))
            : TokenRankTable::hash(bytes.substr(from, length));
        if (!ranks_.mayHold(hashed)) return noRank;
        std::uint64_t r = recent.find(first, second, hashed);
        if (r == RecentRanks::unknown) {
            if (length <= TokenRankTable::longestInline) {
                r = ranks_.shortRankOr(first, length, noRank);
            } else {
                const std::optional<std::uint32_t> found = ranks_.rank(bytes.substr(from, length), hashed);
                r = found ? *found : noRank;
            }
            recent.keep(first, second, hashed, r);
        }
        return r;
    };
    // The parts at the start: a byte each, or a character that merges whole before anything
    // around it.
    std::size_t parts = 0;
    for (std::size_t at = 0; at < m; ++parts) {
        start[parts] = static_cast<std::uint8_t>(at);
        std::size_t width = 1;
        if ((b[at] & 0xF0) == 0xE0 && at + 2 < m) {
            const char32_t c = (b[at] & 0x0Fu) << 12 | (b[at + 1] & 0x3Fu) << 6 | (b[at + 2] & 0x3Fu);
            if (whole_.whole(c, at > 0 ? b[at - 1] : -1, at + 3 < m ? b[at + 3] : -1)) width = 3;
        }
        at += width;
    }
    start[parts] = static_cast<std::uint8_t>(m);
    const std::size_t count = parts;
    for (std::size_t i = 0; i < count; ++i) {
        next[i] = static_cast<std::uint8_t>(i + 1);
        previous[i] = static_cast<std::uint8_t>(i - 1);
    }
    // The rank table lies mostly outside the processor's caches: the slots of the first pairs
    // are asked for at once, so that their waits overlap instead of following one another.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::size_t length = start[i + 2] - start[i];
        std::uint64_t word;
        std::memcpy(&word, b + start[i], sizeof word);
        if (length > 2) ranks_.prefetchShort(word & ((std::uint64_t{1} << (8 * length)) - 1), length);
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::size_t from = start[i];
        ranks[i] = placed(start[i + 2] - from == 2 ? ranks_.pairRankOr(b[from], b[from + 1], noRank) : rankOf(from, start[i + 2]), i);
    }
    const std::size_t blocks = (count - 1 + block - 1) / block;
    // Past the last pair every rank is none.
    const std::size_t pairs = count - 1;
    const auto settle = [&](std::size_t k) {
        std::uint64_t least = none;
        for (std::size_t i = k * block, end = std::min((k + 1) * block, pairs); i < end; ++i) least = std::min(least, ranks[i]);
        blockLeast[k] = least;
    };
    for (std::size_t k = 0; k < blocks; ++k) settle(k);
    // The bytes of a part and the one after it.
    const auto pairRank = [&](std::size_t part) {
        const std::size_t after = next[part];
        return after < count ? placed(rankOf(start[part], start[next[after]]), part) : none;
    };
    for (;;) {
        std::uint64_t least = none;
        for (std::size_t k = 0; k < blocks; ++k) least = std::min(least, blockLeast[k]);
        if (least == none) break;
        // The part after `at` joins it.
        const std::size_t at = least & ((1u << indexBits) - 1);
        const std::size_t joined = next[at];
        next[at] = next[joined];
        if (next[at] < count) previous[next[at]] = static_cast<std::uint8_t>(at);
        ranks[joined] = none;
        --parts;
        ranks[at] = pairRank(at);
        if (at > 0) ranks[previous[at]] = pairRank(previous[at]);
        settle(at / block);
        if (joined / block != at / block) settle(joined / block);
        if (at > 0 && previous[at] / block != at / block) settle(previous[at] / block);
    }
    return static_cast<qint64>(parts);
}

}  // namespace korimado
