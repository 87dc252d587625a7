#include "files/checksum.h"

#include <algorithm>
#include <cstring>

namespace dtfix {
namespace {

constexpr std::uint64_t MULTIPLIER = 0x9fb21c651e98df25ull;

// Eight bytes as a number, the first byte lowest, whatever the processor's
// byte order.
std::uint64_t word_at(const unsigned char* p) {
    std::uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
    return w;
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

void Checksum::add_block(const unsigned char* block) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
        const std::uint64_t w = word_at(block + 8 * lane);
        lanes_[lane] = (lanes_[lane] ^ w) * MULTIPLIER;
        lanes_[lane] ^= lanes_[lane] >> 29;
    }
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
        add_block(pending_);
        pending_size_ = 0;
    }
    for (; size >= BLOCK; p += BLOCK, size -= BLOCK) add_block(p);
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
