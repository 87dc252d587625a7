// Byte searches and copies that look at 16 bytes per step where the
// processor offers it. The copies read and write up to 16 bytes past the
// range they are given, as each one says, which the callers' buffers must
// hold (SCAN_SLACK); the bytes read there do not change the result.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DTFIX_AVX2_BYTE_SCAN 1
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

// Whether no Shift-JIS text holds the byte `c`: NUL and the control bytes
// other than TAB, LF, VT, FF, CR, ESC and 0x1A.
constexpr bool is_binary_byte(unsigned char c) {
    return c < 0x20 && !(c >= 0x09 && c <= 0x0d) && c != 0x1a && c != 0x1b;
}

// How many of the `size` bytes at `data` no Shift-JIS text holds, 16 bytes
// a step where the processor offers it: each step adds one to a byte's lane
// of a counter, which is summed before a lane can overflow.
inline std::size_t count_binary_bytes_base(const char* data, std::size_t size) {
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x1f);
    const __m128i tab = _mm_set1_epi8(0x09);
    const __m128i four = _mm_set1_epi8(0x04);
    const __m128i mark = _mm_set1_epi8(0x1a);
    const __m128i one = _mm_set1_epi8(0x01);
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= size) {
        __m128i lanes = zero;
        const std::size_t end =
            i + std::min<std::size_t>((size - i) & ~std::size_t{15}, std::size_t{16} * 255);
        for (; i < end; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            // c <= 0x1f, unless c - 9 <= 4 (TAB to CR) or c - 0x1a <= 1.
            const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, below), v);
            const __m128i t = _mm_sub_epi8(v, tab);
            const __m128i text_control = _mm_cmpeq_epi8(_mm_min_epu8(t, four), t);
            const __m128i m = _mm_sub_epi8(v, mark);
            const __m128i mark_or_escape = _mm_cmpeq_epi8(_mm_min_epu8(m, one), m);
            // A true compare is -1 in its lane.
            lanes =
                _mm_sub_epi8(lanes, _mm_andnot_si128(_mm_or_si128(text_control, mark_or_escape), control));
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; i < size; ++i) count += is_binary_byte(static_cast<unsigned char>(data[i])) ? 1 : 0;
    return count;
}

#if defined(DTFIX_AVX2_BYTE_SCAN)
// count_binary_bytes_base with 32 bytes a step and a table look-up on each
// half of a byte: a byte is binary when its high half is 0 and its low half
// not TAB to CR, or its high half is 1 and its low half not 0x1a or 0x1b.
__attribute__((target("avx2"))) inline std::size_t count_binary_bytes_avx2(const char* data,
                                                                           std::size_t size) {
    // Bit 0: binary when the high half is 0; bit 1: when it is 1.
    const __m256i by_low = _mm256_setr_epi8(3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 0, 0, 2, 2, 3, 3,  //
                                            3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 0, 0, 2, 2, 3, 3);
    const __m256i by_high = _mm256_setr_epi8(1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                             1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i halves = _mm256_set1_epi8(0x0f);
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i zero = _mm256_setzero_si256();
    std::size_t count = 0;
    std::size_t i = 0;
    while (i + 32 <= size) {
        __m256i lanes = zero;
        const std::size_t end =
            i + std::min<std::size_t>((size - i) & ~std::size_t{31}, std::size_t{32} * 255);
        for (; i < end; i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
            const __m256i low = _mm256_and_si256(v, halves);
            const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), halves);
            const __m256i hit =
                _mm256_and_si256(_mm256_shuffle_epi8(by_low, low), _mm256_shuffle_epi8(by_high, high));
            lanes = _mm256_add_epi8(lanes, _mm256_min_epu8(hit, one));
        }
        const __m256i sums = _mm256_sad_epu8(lanes, zero);
        count += static_cast<std::size_t>(_mm256_extract_epi64(sums, 0)) +
                 static_cast<std::size_t>(_mm256_extract_epi64(sums, 1)) +
                 static_cast<std::size_t>(_mm256_extract_epi64(sums, 2)) +
                 static_cast<std::size_t>(_mm256_extract_epi64(sums, 3));
    }
    return count + count_binary_bytes_base(data + i, size - i);
}
#endif

// count_binary_bytes_base, or its AVX2 form where the processor has it
// (chosen once, when the program starts).
inline std::size_t count_binary_bytes(const char* data, std::size_t size) {
#if defined(DTFIX_AVX2_BYTE_SCAN)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return count_binary_bytes_avx2(data, size);
#endif
    return count_binary_bytes_base(data, size);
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
