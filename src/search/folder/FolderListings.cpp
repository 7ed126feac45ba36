/*
 * Lists a folder and puts its entries in walk order, either when asked or ahead of time on a
 * dispatch queue. readAhead starts at most eight pending listings, each kept as a future under its
 * folder. take removes and awaits the matching future, polling every 20 ms, or lists on the spot
 * when none was started. sortedListing sorts all-ASCII listings by code unit, and others by NFC
 * key in scalar order.
 */
#include "search/folder/FolderListings.h"

#include "platform/foundation/DispatchQueue.h"

#include <algorithm>
#include <chrono>

namespace korimado {

namespace {

// Plain scalar order: UTF-16 order puts the supplementary planes before U+E000..U+FFFF.
bool scalarLess(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y) continue;
        // Surrogates (D800..DFFF) stand for scalars above every unit of E000..FFFF.
        const auto rank = [](char16_t u) { return u >= 0xD800 && u <= 0xDFFF ? char32_t(u) + 0x10000 : char32_t(u); };
        // E.g. for U+1F600 the lead unit D83D ranks 1D83D, above U+FFFD's FFFD, so it sorts after
        // U+FFFD as its scalar does.
        return rank(x) < rank(y);
    }
    // With all shared units equal, the shorter name is a prefix and comes first: "ab" before
    // "abc".
    return a.size() < b.size();
}

bool isAsciiName(const QString& name)
{
    for (QChar c : name) {
        if (c.unicode() >= 0x80) return false;
    }
    return true;
}

}  // namespace

FolderListings::FolderListings(FolderFileSystem& fileSystem, int threads)
    : fileSystem_(fileSystem)
{
    if (threads > 0)
        queue_ = std::make_unique<DispatchQueue>(DispatchQueue::applicationLabel(QStringLiteral(".folder-search-listings")),
                                                 threads);
}

FolderListings::~FolderListings() = default;

void FolderListings::readAhead(const QString& folder)
{
    // No queue means threads was 0, and a folder already pending is not queued twice.
    if (!queue_ || qsizetype(ahead_.size()) >= maximumAhead || ahead_.contains(folder)) return;
    // The queued task sets either the listing or the exception sortedListing threw; get in take
    // rethrows that exception.
    auto promise = std::make_shared<std::promise<Listing>>();
    ahead_.emplace(folder, promise->get_future());
    queue_->async([promise, folder, &fileSystem = fileSystem_] {
        try {
            promise->set_value(sortedListing(fileSystem, folder));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
}

FolderListings::Listing FolderListings::take(const QString& folder, const std::function<void()>& pollCancelled)
{
    const auto found = ahead_.find(folder);
    if (found == ahead_.end()) return sortedListing(fileSystem_, folder);
    // Erased before the wait, so a later take of this folder lists it afresh, even if
    // pollCancelled throws here.
    std::future<Listing> listing = std::move(found->second);
    ahead_.erase(found);
    while (listing.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) pollCancelled();
    return listing.get();
}

FolderListings::Listing FolderListings::sortedListing(FolderFileSystem& fileSystem, const QString& folder)
{
    std::optional<std::vector<FolderListingEntry>> listing = fileSystem.listDirectory(folder, nullptr);
    if (!listing) return std::nullopt;
    if (std::all_of(listing->begin(), listing->end(), [](const FolderListingEntry& e) { return isAsciiName(e.name); })) {
        // Nearly always: the names are their own keys, and sort where they stand. No two are
        // equal, and for ASCII the code units' order is the scalars'.
        std::sort(listing->begin(), listing->end(),
                  [](const FolderListingEntry& a, const FolderListingEntry& b) { return a.name < b.name; });
    } else {
        struct Entry {
            QString key;  // the name normalised, for the order
            FolderListingEntry* entry;
        };
        std::vector<Entry> entries;
        entries.reserve(listing->size());
        for (FolderListingEntry& entry : *listing) {
            // ASCII names are already in NFC, so only the others are normalised.
            QString key = isAsciiName(entry.name) ? entry.name : entry.name.normalized(QString::NormalizationForm_C);
            entries.push_back({std::move(key), &entry});
        }
        // A stable sort keeps listing order for equal keys, such as a precomposed and a decomposed
        // "é".
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return scalarLess(a.key, b.key); });
        std::vector<FolderListingEntry> ordered;
        ordered.reserve(entries.size());
        // The entries point into *listing, so they are moved out before *listing is replaced.
        for (const Entry& e : entries) ordered.push_back(std::move(*e.entry));
        *listing = std::move(ordered);
    }
    return listing;
}

}  // namespace korimado
