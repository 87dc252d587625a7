// The text check: which bytes no text log holds, how many of them a file
// has, and when that makes it something other than a text log. A terminal
// capture is text: the bytes that a terminal acts on (BEL, BS, SO, SI, ESC
// and the line controls) count as text, and CRs count for nothing, so that
// a log gets the same verdict with LF and with CR LF line ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "files/processor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DTFIX_AVX2_TEXT_CHECK 1
#endif

namespace dtfix {

// Whether no text log holds the byte `c`: NUL, SOH to ACK, DLE to EM, and
// FS to US. BEL to SI (BEL, BS, TAB, LF, VT, FF, CR, SO, SI), ESC and 0x1A,
// which ends a text, are text.
constexpr bool is_binary_byte(unsigned char c) {
    return c < 0x20 && !(c >= 0x07 && c <= 0x0f) && c != 0x1a && c != 0x1b;
}

// What the text check counts of the bytes read.
struct TextCounts {
    std::uint64_t bytes = 0;
    std::uint64_t binary = 0;  // of them, those that no text log holds
    std::uint64_t cr = 0;  // of them, CRs

    // Counts `size` more bytes at `data`.
    inline void add(const char* data, std::size_t size);
    void add(const TextCounts& other) {
        bytes += other.bytes;
        binary += other.binary;
        cr += other.cr;
    }
};

// The rule by which a file is taken for something other than a text log:
// at least 16 binary bytes, and more than one in 64 of its bytes besides
// its CRs.
constexpr bool looks_binary(const TextCounts& counts) {
    return counts.binary >= 16 && counts.binary * 64 > counts.bytes - std::min(counts.cr, counts.bytes);
}

#if defined(__SSE2__)
// The sum of the 16 byte lanes of `lanes`.
inline std::uint64_t lane_sum(__m128i lanes) {
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    return static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
}
#endif

// The binary bytes and the CRs of `size` bytes at `data`, 16 bytes a step
// where the processor offers it: each step adds one to a byte's lane of a
// counter, which is summed before a lane can overflow.
inline void count_text_bytes_base(const char* data, std::size_t size, TextCounts& counts) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x1f);
    const __m128i bel = _mm_set1_epi8(0x07);
    const __m128i eight = _mm_set1_epi8(0x08);
    const __m128i mark = _mm_set1_epi8(0x1a);
    const __m128i one = _mm_set1_epi8(0x01);
    const __m128i cr = _mm_set1_epi8(0x0d);
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= size) {
        __m128i binary_lanes = zero;
        __m128i cr_lanes = zero;
        const std::size_t end =
            i + std::min<std::size_t>((size - i) & ~std::size_t{15}, std::size_t{16} * 255);
        for (; i < end; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            // c <= 0x1f, unless c - 7 <= 8 (BEL to SI) or c - 0x1a <= 1.
            const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, below), v);
            const __m128i t = _mm_sub_epi8(v, bel);
            const __m128i text_control = _mm_cmpeq_epi8(_mm_min_epu8(t, eight), t);
            const __m128i m = _mm_sub_epi8(v, mark);
            const __m128i mark_or_escape = _mm_cmpeq_epi8(_mm_min_epu8(m, one), m);
            // A true compare is -1 in its lane.
            binary_lanes = _mm_sub_epi8(
                binary_lanes, _mm_andnot_si128(_mm_or_si128(text_control, mark_or_escape), control));
            cr_lanes = _mm_sub_epi8(cr_lanes, _mm_cmpeq_epi8(v, cr));
        }
        counts.binary += lane_sum(binary_lanes);
        counts.cr += lane_sum(cr_lanes);
    }
#endif
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        counts.binary += is_binary_byte(c) ? 1 : 0;
        counts.cr += c == 0x0d ? 1 : 0;
    }
    counts.bytes += size;
}

#if defined(DTFIX_AVX2_TEXT_CHECK)
// The sum of the 32 byte lanes of `lanes`.
__attribute__((target("avx2"))) inline std::uint64_t lane_sum_avx2(__m256i lanes) {
    const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
    return static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
}

// One step of count_text_bytes_avx2: the 32 bytes at `at` into a lane
// counter of binary bytes (its low half) and CRs (its high half). A table
// look-up for the bytes below 0x10 and one for those from 0x10 to 0x1F,
// each indexed by the low half of the byte brought to 0x70 to 0x7F (the
// look-up gives 0 for an index from 0x80 on, as every other byte makes).
__attribute__((target("avx2"))) inline void text_step_avx2(const char* at, __m256i& lanes) {
    // 1 for a binary byte, 0x10 for CR.
    const __m256i below_0x10 = _mm256_setr_epi8(1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0x10, 0, 0,  //
                                                1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0x10, 0, 0);
    const __m256i from_0x10 = _mm256_setr_epi8(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1,  //
                                               1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1);
    const __m256i to_index = _mm256_set1_epi8(0x70);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i low = _mm256_shuffle_epi8(below_0x10, _mm256_adds_epu8(v, to_index));
    const __m256i high = _mm256_shuffle_epi8(
        from_0x10, _mm256_adds_epu8(_mm256_sub_epi8(v, _mm256_set1_epi8(0x10)), to_index));
    lanes = _mm256_add_epi8(lanes, _mm256_or_si256(low, high));
}

// count_text_bytes_base with 64 bytes a step.
__attribute__((target("avx2"))) inline void count_text_bytes_avx2(const char* data, std::size_t size,
                                                                  TextCounts& counts) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i halves = _mm256_set1_epi8(0x0f);
    std::size_t i = 0;
    while (i + 64 <= size) {
        // Summed before a half of a lane can overflow.
        __m256i a = zero, b = zero;
        const std::size_t end =
            i + std::min<std::size_t>((size - i) & ~std::size_t{63}, std::size_t{64} * 15);
        for (; i < end; i += 64) {
            text_step_avx2(data + i, a);
            text_step_avx2(data + i + 32, b);
        }
        for (const __m256i* lanes : {&a, &b}) {
            counts.binary += lane_sum_avx2(_mm256_and_si256(*lanes, halves));
            counts.cr += lane_sum_avx2(_mm256_and_si256(_mm256_srli_epi16(*lanes, 4), halves));
        }
    }
    counts.bytes += i;
    count_text_bytes_base(data + i, size - i, counts);
}
#endif

void TextCounts::add(const char* data, std::size_t size) {
    // count_text_bytes_base, or its AVX2 form where the processor has it.
#if defined(DTFIX_AVX2_TEXT_CHECK)
    if (has_avx2()) return count_text_bytes_avx2(data, size, *this);
#endif
    count_text_bytes_base(data, size, *this);
}

}  // namespace dtfix
