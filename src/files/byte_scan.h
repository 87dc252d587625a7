// Byte searches and copies that look at 16 bytes per step where the
// processor offers it. The copies read and write up to 16 bytes past the
// range they are given, as each one says, which the callers' buffers must
// hold (SCAN_SLACK); the bytes read there do not change the result.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dtfix {

inline constexpr std::size_t SCAN_SLACK = 16;

// Copies the `size` bytes at `from` to `to` up to the first LF, CR or 0x1A,
// and returns how many were copied (`size` when there is none). Reads up to
// 15 bytes past `size` at `from`, and writes up to 16 bytes past the copied
// ones (never more than 15 past `size`) at `to`: both buffers need
// SCAN_SLACK bytes of room behind.
inline std::size_t copy_to_line_break(char* to, const char* from, std::size_t size) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i mark = _mm_set1_epi8(0x1a);
    for (std::size_t i = 0; i < size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), v);
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, mark));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (bits != 0) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(bits));
            return at < size ? at : size;
        }
    }
    return size;
#else
    std::size_t i = 0;
    for (; i < size && from[i] != '\n' && from[i] != '\r' && from[i] != 0x1a; ++i) to[i] = from[i];
    return i;
#endif
}

// Copies `size` bytes 16 at a time: reads up to 15 bytes past them at
// `from` and writes up to 15 past them at `to`, which both need SCAN_SLACK
// bytes of room behind. For the short runs of a line, where a call of
// memcpy costs more than the copy.
inline void copy_blocks(char* to, const char* from, std::size_t size) {
#if defined(__SSE2__)
    for (std::size_t i = 0; i < size; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
#else
    for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
#endif
}

}  // namespace dtfix
