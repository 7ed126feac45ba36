// The record of the windows kept for the next start: any bytes are refused or give a record whose
// autosave names stay inside the recovery folder, whose places could be windows', and which writes
// back and reads again unchanged.
#include "FuzzSupport.h"

#include "platform/documents/SessionRecord.h"

using namespace korimado;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<SessionRecord> record = SessionRecord::fromJson(fuzz::bytes(data, size));
    if (!record) return 0;
    for (const auto& frame : record->frames) {
        FUZZ_CHECK(!frame.empty());
        for (const SessionWindow& window : frame) {
            FUZZ_CHECK(!window.autosaveName.contains(u'/') && window.autosaveName != QLatin1String("..")
                       && window.autosaveName != QLatin1String("."));
            FUZZ_CHECK(!window.geometry || window.geometry->isPlausible());
        }
    }
    FUZZ_CHECK(SessionRecord::fromJson(record->toJson()) == record);
    return 0;
}
