#pragma once

#include <QStringView>

#include <unicode/uversion.h>

#include <array>
#include <cstdint>
#include <memory>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace korimado {

// A collator's own sort keys for plain ASCII strings, written from a table instead of by the
// collator: what each character weighs is learned from the collator once and the keys of a few
// thousand strings checked against its own. Characters the collator does not key one by one
// (contractions, weights past the secondary level, anything the check refutes) are left to it.
class AsciiSortKeys {
public:
    // Nothing when the collator's keys cannot be written this way at all.
    static std::unique_ptr<AsciiSortKeys> learn(const icu::Collator& collator);

    // The key of s as the collator writes it (getSortKey's contract: the size with the terminating
    // zero, which may exceed capacity), or -1 when s holds a character left to the collator.
    int32_t write(QStringView s, uint8_t* buffer, int32_t capacity) const;

private:
    AsciiSortKeys() = default;
    bool agreesWith(const icu::Collator& collator) const;

    enum Kind : uint8_t { ByCollator, Ignorable, Weighed, Digit };
    std::array<Kind, 128> kinds_{};
    std::array<uint32_t, 128> primaries_{};
    std::array<bool, 256> compressible_{};  // lead bytes written once for a run of primaries
    uint32_t numericLead_ = 0;              // digits' lead byte when runs of them weigh by value
};

}  // namespace korimado
