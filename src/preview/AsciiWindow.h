#pragma once

#include <QtGlobal>

#include <cstdint>
#include <memory>

namespace korimado {

// A stretch of UTF-16 text as bytes: an ASCII unit as itself, any other unit as `other`, and
// `other` again past the stretch. Most of what users open is ASCII, and there a piece's bytes are
// its UTF-8 already: scanning and keying bytes costs far less than decoding units. A scanner that
// meets `other` leaves the piece to the full decoder, so it never needs to know where the stretch
// ends. Moves along the text as it is asked for later positions.
class AsciiWindow {
public:
    static constexpr std::uint8_t other = 0x80;
    // Bytes readable past any position inside the stretch: a short piece's key is read as words.
    static constexpr qsizetype padding = 32;
    static constexpr qsizetype defaultSize = 16384;

    AsciiWindow(const char16_t* text, qsizetype length, qsizetype size = defaultSize);

    // The bytes from `at` (< the text's length, and never before a position asked for earlier)
    // on, narrowed a good way past it where the text goes on, and `padding` bytes readable past that.
    const std::uint8_t* at(qsizetype at)
    {
        if (at >= refillAt_) fill(at);
        return bytes_.get() + (at - start_);
    }

    // `units` made bytes as above into `out`.
    static void narrow(const char16_t* units, qsizetype count, std::uint8_t* out);

private:
    void fill(qsizetype from);

    const char16_t* text_;
    qsizetype length_;
    qsizetype size_;
    qsizetype reach_;
    qsizetype start_ = 0;
    qsizetype refillAt_ = 0;  // nothing narrowed yet
    std::unique_ptr<std::uint8_t[]> bytes_;
};

}  // namespace korimado
