#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace korimado {

// An expression that opens with an unbounded repetition of one character class ("[ \t]+$",
// "\s+x", "a+b") is tried by ICU from every position inside a long run of that class, each try
// scanning to the run's end: quadratic in the run. A try from inside a run can only succeed
// where the try from the run's start (or from where the search resumed) did, so those starts can
// be refused at once. The rewritten expression finds exactly the matches of the original.
class LeadingRepetition {
public:
    LeadingRepetition() = delete;

    // The expression with its starts fenced, "(?:\G|(?<!X))X+…"; none when it does not open with
    // such a repetition, or when its reading is not certain (comments mode, case-insensitive
    // literals, a repetition with nothing after it).
    static std::optional<QString> linearForm(const QString& expression, std::uint32_t icuFlags);
};

}  // namespace korimado
