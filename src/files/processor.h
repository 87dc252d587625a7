// What the processor offers beyond what the program is built for: asked
// once, so that one program runs everywhere and takes the faster paths
// where they exist.
#pragma once

namespace dtfix {

// Whether the processor runs AVX2 instructions; false where the compiler
// cannot ask.
inline bool has_avx2() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

}  // namespace dtfix
