#include "files/checksum.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "files/processor.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DTFIX_AVX2_CHECKSUM 1
#endif

namespace dtfix {
namespace {

constexpr std::uint64_t MULTIPLIER = 0x9fb21c651e98df25ull;
constexpr std::size_t LANE_STEP = 32;
constexpr std::size_t STRIPE = 64;
constexpr unsigned STRIPE_WORDS = 8;
// The stripes of a block, after which the lanes are mixed.
constexpr unsigned BLOCK = 16;
// The odd factor of the lanes' mixing after each block, below 2^32 so that
// a vector unit multiplies by it in two halves.
constexpr std::uint64_t MIX_FACTOR = 0x9e3779b1u;

// The numbers of the stripes hash, drawn from `seed` once and for all:
// records hold hashes made with them.
constexpr std::uint64_t next_number(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

template <std::size_t N>
constexpr std::array<std::uint64_t, N> numbers(std::uint64_t seed) {
    std::array<std::uint64_t, N> out{};
    for (auto& n : out) n = next_number(seed);
    return out;
}

// The key of word `i` of the stripe at place `s` of its block is
// STRIPE_KEYS[s + i].
constexpr auto STRIPE_KEYS = numbers<BLOCK + STRIPE_WORDS - 1>(1);
constexpr auto MIX_KEYS = numbers<STRIPE_WORDS>(2);
constexpr auto STRIPE_START = numbers<STRIPE_WORDS>(3);
constexpr std::uint64_t LANES_START[4] = {0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull,
                                          0x27d4eb2f165667c5ull};

// Eight bytes as a number, the first byte lowest, whatever the processor's
// byte order: one load where the first byte is the lowest already.
std::uint64_t word_at(const unsigned char* p) {
    std::uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, p, sizeof w);
    } else {
        for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
    }
    return w;
}

// One lane's step of the lanes hash over the word `w`.
std::uint64_t lane_step(std::uint64_t lane, std::uint64_t w) {
    lane = (lane ^ w) * MULTIPLIER;
    return lane ^ (lane >> 29);
}

std::uint64_t mixed(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

// The `count` steps of 32 bytes at `p` into the four lanes, which stay in
// registers from step to step.
void add_lane_steps(std::uint64_t* lanes, const unsigned char* p, std::size_t count) {
    std::uint64_t a = lanes[0];
    std::uint64_t b = lanes[1];
    std::uint64_t c = lanes[2];
    std::uint64_t d = lanes[3];
    for (; count > 0; --count, p += LANE_STEP) {
        a = lane_step(a, word_at(p));
        b = lane_step(b, word_at(p + 8));
        c = lane_step(c, word_at(p + 16));
        d = lane_step(d, word_at(p + 24));
    }
    lanes[0] = a;
    lanes[1] = b;
    lanes[2] = c;
    lanes[3] = d;
}

using AddStripes = void (*)(std::uint64_t*, const unsigned char*, std::size_t, unsigned&);

// The `count` stripes at `p` into the eight lanes, the first at place
// `stripe` of its block; `stripe` comes back where the next one stands.
void add_stripes_base(std::uint64_t* lanes, const unsigned char* p, std::size_t count, unsigned& stripe) {
    for (; count > 0; --count, p += STRIPE) {
        for (unsigned i = 0; i < STRIPE_WORDS; ++i) {
            const std::uint64_t w = word_at(p + std::size_t{8} * i);
            const std::uint64_t x = w ^ STRIPE_KEYS[stripe + i];
            lanes[i] += (x & 0xffffffffu) * (x >> 32) + std::rotl(w, 32);
        }
        if (++stripe == BLOCK) {
            for (unsigned i = 0; i < STRIPE_WORDS; ++i)
                lanes[i] = (lanes[i] ^ (lanes[i] >> 47) ^ MIX_KEYS[i]) * MIX_FACTOR;
            stripe = 0;
        }
    }
}

#if defined(DTFIX_AVX2_CHECKSUM)
// One stripe's step over four lanes: each word `w` with its key.
__attribute__((target("avx2"))) inline __m256i stripe_step_avx2(__m256i lanes, const unsigned char* p,
                                                                const std::uint64_t* keys) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i x = _mm256_xor_si256(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys)));
    const __m256i product = _mm256_mul_epu32(x, _mm256_srli_epi64(x, 32));
    // The two halves of each word swapped: its rotation by 32 bits.
    const __m256i rotated = _mm256_shuffle_epi32(w, 0xb1);
    return _mm256_add_epi64(lanes, _mm256_add_epi64(product, rotated));
}

// The mixing of four lanes after a block, the multiply in two halves.
__attribute__((target("avx2"))) inline __m256i mix_avx2(__m256i lanes, const std::uint64_t* keys) {
    const __m256i factor = _mm256_set1_epi64x(static_cast<long long>(MIX_FACTOR));
    const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys));
    const __m256i t = _mm256_xor_si256(_mm256_xor_si256(lanes, _mm256_srli_epi64(lanes, 47)), k);
    const __m256i low = _mm256_mul_epu32(t, factor);
    const __m256i high = _mm256_mul_epu32(_mm256_srli_epi64(t, 32), factor);
    return _mm256_add_epi64(low, _mm256_slli_epi64(high, 32));
}

// add_stripes_base with four lanes a register, for processors that have
// AVX2: the product of a word's halves is one multiply of 32 by 32 bits.
__attribute__((target("avx2"))) void add_stripes_avx2(std::uint64_t* lanes, const unsigned char* p,
                                                      std::size_t count, unsigned& stripe) {
    auto* lane_vectors = reinterpret_cast<__m256i*>(lanes);
    __m256i low = _mm256_loadu_si256(lane_vectors);
    __m256i high = _mm256_loadu_si256(lane_vectors + 1);
    for (; count > 0; --count, p += STRIPE) {
        low = stripe_step_avx2(low, p, STRIPE_KEYS.data() + stripe);
        high = stripe_step_avx2(high, p + 32, STRIPE_KEYS.data() + stripe + 4);
        if (++stripe == BLOCK) {
            low = mix_avx2(low, MIX_KEYS.data());
            high = mix_avx2(high, MIX_KEYS.data() + 4);
            stripe = 0;
        }
    }
    _mm256_storeu_si256(lane_vectors, low);
    _mm256_storeu_si256(lane_vectors + 1, high);
}
#endif

AddStripes best_add_stripes() {
#if defined(DTFIX_AVX2_CHECKSUM)
    if (has_avx2()) return add_stripes_avx2;
#endif
    return add_stripes_base;
}

}  // namespace

Checksum::Checksum(HashKind kind, bool base) : kind_(kind), base_(base) {
    if (kind == HashKind::lanes)
        std::copy(std::begin(LANES_START), std::end(LANES_START), lanes_);
    else
        std::copy(STRIPE_START.begin(), STRIPE_START.end(), lanes_);
}

std::size_t Checksum::step_bytes() const { return kind_ == HashKind::lanes ? LANE_STEP : STRIPE; }

void Checksum::add_steps(const unsigned char* steps, std::size_t count) {
    if (count == 0) return;
    if (kind_ == HashKind::lanes)
        add_lane_steps(lanes_, steps, count);
    else
        (base_ ? add_stripes_base : best_add_stripes())(lanes_, steps, count, stripe_);
}

void Checksum::add(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    const std::size_t step = step_bytes();
    count_ += size;
    if (pending_size_ > 0) {
        const std::size_t n = std::min(size, step - pending_size_);
        std::memcpy(pending_ + pending_size_, p, n);
        pending_size_ += n;
        p += n;
        size -= n;
        if (pending_size_ < step) return;
        add_steps(pending_, 1);
        pending_size_ = 0;
    }
    const std::size_t steps = size / step;
    add_steps(p, steps);
    p += steps * step;
    size -= steps * step;
    std::memcpy(pending_, p, size);
    pending_size_ = size;
}

std::uint64_t Checksum::value() const {
    std::uint64_t h = count_ * MULTIPLIER;
    const std::size_t lanes = kind_ == HashKind::lanes ? 4 : STRIPE_WORDS;
    for (std::size_t i = 0; i < lanes; ++i) h = mixed(h ^ lanes_[i]) * MULTIPLIER;
    for (std::size_t i = 0; i < pending_size_; ++i) h = mixed(h ^ pending_[i]) + i;
    h = mixed(h);
    return h == 0 ? 1 : h;
}

std::uint64_t checksum_of(std::string_view bytes, HashKind kind) {
    Checksum sum(kind);
    sum.add(bytes);
    return sum.value();
}

}  // namespace dtfix
