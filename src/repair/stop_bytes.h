// The bytes that send a line the exact way, as the scans' classifications
// find them 16 or 32 at a time: NUL, 0x1A, and a CR that does not stand
// directly before an LF.
#pragma once

#include "files/text_stream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace dtfix {

#if defined(__SSE2__)
// All ones in the lane of each such byte of `v`; `next` holds the bytes one
// further on.
inline __m128i stop_lanes(__m128i v, __m128i next) {
    const __m128i stray_cr =
        _mm_andnot_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8(LF)), _mm_cmpeq_epi8(v, _mm_set1_epi8(CR)));
    return _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8(EOF_MARK))),
        stray_cr);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// stop_lanes on 32 bytes, for processors that have AVX2.
__attribute__((target("avx2"))) inline __m256i stop_lanes_avx2(__m256i v, __m256i next) {
    const __m256i stray_cr = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8(LF)),
                                                 _mm256_cmpeq_epi8(v, _mm256_set1_epi8(CR)));
    return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()),
                                           _mm256_cmpeq_epi8(v, _mm256_set1_epi8(EOF_MARK))),
                           stray_cr);
}
#endif

}  // namespace dtfix
