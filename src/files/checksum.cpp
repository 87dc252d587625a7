#include "files/checksum.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace dtfix {
namespace {

constexpr std::uint64_t MULTIPLIER = 0x9fb21c651e98df25ull;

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

// One lane's step over the word `w`.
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

}  // namespace

void Checksum::add_blocks(const unsigned char* blocks, std::size_t count) {
    // The lanes in registers from block to block.
    std::uint64_t a = lanes_[0];
    std::uint64_t b = lanes_[1];
    std::uint64_t c = lanes_[2];
    std::uint64_t d = lanes_[3];
    for (const unsigned char* p = blocks; count > 0; --count, p += BLOCK) {
        a = lane_step(a, word_at(p));
        b = lane_step(b, word_at(p + 8));
        c = lane_step(c, word_at(p + 16));
        d = lane_step(d, word_at(p + 24));
    }
    lanes_[0] = a;
    lanes_[1] = b;
    lanes_[2] = c;
    lanes_[3] = d;
}

void Checksum::add(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    count_ += size;
    if (pending_size_ > 0) {
        const std::size_t n = std::min(size, BLOCK - pending_size_);
        std::memcpy(pending_ + pending_size_, p, n);
        pending_size_ += n;
        p += n;
        size -= n;
        if (pending_size_ < BLOCK) return;
        add_blocks(pending_, 1);
        pending_size_ = 0;
    }
    const std::size_t blocks = size / BLOCK;
    add_blocks(p, blocks);
    p += blocks * BLOCK;
    size -= blocks * BLOCK;
    std::memcpy(pending_, p, size);
    pending_size_ = size;
}

std::uint64_t Checksum::value() const {
    std::uint64_t h = count_ * MULTIPLIER;
    for (std::uint64_t lane : lanes_) h = mixed(h ^ lane) * MULTIPLIER;
    for (std::size_t i = 0; i < pending_size_; ++i) h = mixed(h ^ pending_[i]) + i;
    h = mixed(h);
    return h == 0 ? 1 : h;
}

std::uint64_t checksum_of(std::string_view bytes) {
    Checksum sum;
    sum.add(bytes);
    return sum.value();
}

}  // namespace dtfix
