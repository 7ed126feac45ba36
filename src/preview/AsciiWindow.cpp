#include "preview/AsciiWindow.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korimado {

AsciiWindow::AsciiWindow(const char16_t* text, qsizetype length, qsizetype size)
    : text_(text), length_(length), size_(std::max<qsizetype>(1, size)),
      // Far enough ahead that nearly every piece ends inside the stretch; a longer one is left to
      // the decoder when it meets the stretch's end.
      reach_(std::clamp<qsizetype>(size_ / 2, 1, 256)),
      bytes_(std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(std::min(size_, length) + padding)))
{
    size_ = std::min(size_, length);
}

void AsciiWindow::fill(qsizetype from)
{
    start_ = from;
    const qsizetype end = std::min(length_, from + size_);
    refillAt_ = end < length_ ? end - reach_ : length_;
    const qsizetype count = end - start_;
    narrow(text_ + start_, count, bytes_.get());
    std::memset(bytes_.get() + count, other, static_cast<std::size_t>(size_ - count + padding));
}

void AsciiWindow::narrow(const char16_t* units, qsizetype count, std::uint8_t* out)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight units at a time: where any bit above the low seven is set, the unit becomes `other`.
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i mark = _mm_set1_epi16(other);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
        const __m128i asciiA = _mm_cmpeq_epi16(_mm_and_si128(a, high), zero);
        const __m128i asciiB = _mm_cmpeq_epi16(_mm_and_si128(b, high), zero);
        a = _mm_or_si128(_mm_and_si128(asciiA, a), _mm_andnot_si128(asciiA, mark));
        b = _mm_or_si128(_mm_and_si128(asciiB, b), _mm_andnot_si128(asciiB, mark));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
#endif
    for (; i < count; ++i) out[i] = units[i] < 0x80 ? static_cast<std::uint8_t>(units[i]) : other;
}

}  // namespace korimado
