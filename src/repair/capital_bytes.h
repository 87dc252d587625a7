// The full-width capital that every key holds, and that the scans look for
// before anything else: the lead byte 0x82 and a trail byte from Ａ (0x60)
// to Ｕ (0x74). A byte test, a 16-byte one and a 32-byte one, all of the
// same bytes.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace dtfix {

inline constexpr unsigned char CAPITAL_LEAD = 0x82;
inline constexpr unsigned char FIRST_CAPITAL_TRAIL = 0x60;
inline constexpr unsigned char LAST_CAPITAL_TRAIL = 0x74;

constexpr bool is_capital_trail(unsigned char c) {
    return c >= FIRST_CAPITAL_TRAIL && c <= LAST_CAPITAL_TRAIL;
}
// Whether `lead` and the byte behind it, `trail`, make a full-width capital.
constexpr bool is_capital(unsigned char lead, unsigned char trail) {
    return lead == CAPITAL_LEAD && is_capital_trail(trail);
}

#if defined(__SSE2__)
// is_capital on 16 bytes: `v` the bytes, `next` the bytes one further on.
// All ones in the lane of each lead byte of a capital.
inline __m128i capital_leads(__m128i v, __m128i next) {
    // trail - 0x60 <= 0x14 unsigned, as a signed compare after a shift.
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80 - FIRST_CAPITAL_TRAIL));
    const __m128i limit =
        _mm_set1_epi8(static_cast<char>(-0x80 + (LAST_CAPITAL_TRAIL - FIRST_CAPITAL_TRAIL)));
    const __m128i not_trail = _mm_cmpgt_epi8(_mm_add_epi8(next, bias), limit);
    return _mm_andnot_si128(not_trail, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(CAPITAL_LEAD))));
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// capital_leads on 32 bytes, for processors that have AVX2.
__attribute__((target("avx2"))) inline __m256i capital_leads_avx2(__m256i v, __m256i next) {
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80 - FIRST_CAPITAL_TRAIL));
    const __m256i limit =
        _mm256_set1_epi8(static_cast<char>(-0x80 + (LAST_CAPITAL_TRAIL - FIRST_CAPITAL_TRAIL)));
    const __m256i not_trail = _mm256_cmpgt_epi8(_mm256_add_epi8(next, bias), limit);
    return _mm256_andnot_si256(not_trail,
                               _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(CAPITAL_LEAD))));
}
#endif

}  // namespace dtfix
