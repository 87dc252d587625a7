// A 64-bit hash of a run of bytes, fed piece by piece: the same value for
// the same bytes however they are cut into pieces, on every system. It
// tells bytes apart that differ by accident (a torn copy, a record cut
// short), not bytes that someone made to collide. Eight bytes a step, in
// four lanes, so that hashing a large copy costs little beside writing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dtfix {

class Checksum {
public:
    // Adds `size` bytes.
    void add(const void* data, std::size_t size);
    void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
    // The hash of every byte added so far; never 0, so that 0 can mean
    // "none".
    std::uint64_t value() const;
    std::uint64_t bytes() const { return count_; }

private:
    static constexpr std::size_t BLOCK = 32;
    void add_blocks(const unsigned char* blocks, std::size_t count);

    std::uint64_t lanes_[4] = {0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull,
                               0x27d4eb2f165667c5ull};
    unsigned char pending_[BLOCK] = {};
    std::size_t pending_size_ = 0;
    std::uint64_t count_ = 0;
};

// The hash of `bytes` alone.
std::uint64_t checksum_of(std::string_view bytes);

}  // namespace dtfix
