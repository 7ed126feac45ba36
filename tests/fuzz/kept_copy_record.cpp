// The record of a save in place, read at start and at every open: any bytes are refused or give a
// record whose copy is a copy's name beside its file (what a record names is removed in the end),
// and which writes back and reads again unchanged.
#include "FuzzSupport.h"

#include "platform/documents/KeptCopies.h"

using namespace korimado;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<KeptCopy> kept = KeptCopy::fromJson(fuzz::bytes(data, size));
    if (!kept) return 0;
    const QString folder = kept->file.left(kept->file.lastIndexOf(u'/'));
    FUZZ_CHECK(kept->copy.startsWith(folder + u'/' + keptCopyPrefix(kept->file.section(u'/', -1))));
    FUZZ_CHECK(kept->copy.section(u'/', 0, -2) == kept->file.section(u'/', 0, -2));
    FUZZ_CHECK(!kept->copy.section(u'/', -1).startsWith(QLatin1String("..")));
    const std::optional<KeptCopy> again = KeptCopy::fromJson(kept->toJson());
    FUZZ_CHECK(again && again->file == kept->file && again->copy == kept->copy && again->identity == kept->identity
               && again->oldSize == kept->oldSize && again->newSize == kept->newSize
               && again->newDigest == kept->newDigest && again->firstHalfDigest == kept->firstHalfDigest
               && (kept->firstHalfDigest.isEmpty() || kept->firstHalfDigest.size() == 16)
               && again->toJson() == kept->toJson());
    return 0;
}
