// A 64-bit hash of a run of bytes, fed piece by piece: the same value for
// the same bytes however they are cut into pieces, on every system. It
// tells bytes apart that differ by accident (a torn copy, a record cut
// short), not bytes that someone made to collide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dtfix {

// The two hashes that records hold. `stripes`, the one of new records:
// eight lanes of eight bytes, each word added with the product of its
// halves mixed with a key of its place, and the lanes mixed every KiB; no
// lane waits on a multiply, so the vector units take 32 bytes a step and a
// large copy costs little beside writing it. `lanes`, the one of records up
// to their format 3: four lanes, each step a multiply that the next waits
// on.
enum class HashKind : std::uint8_t { lanes, stripes };

class Checksum {
public:
    // The hash `kind`, by the best path that this processor has, or by the
    // one that every processor has when `base`; both give the same values.
    explicit Checksum(HashKind kind = HashKind::stripes, bool base = false);

    // Adds `size` bytes.
    void add(const void* data, std::size_t size);
    void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
    // The hash of every byte added so far; never 0, so that 0 can mean
    // "none".
    std::uint64_t value() const;
    std::uint64_t bytes() const { return count_; }

private:
    static constexpr std::size_t MOST_STEP = 64;
    std::size_t step_bytes() const;
    void add_steps(const unsigned char* steps, std::size_t count);

    HashKind kind_;
    bool base_;
    std::uint64_t lanes_[8] = {};
    unsigned char pending_[MOST_STEP] = {};
    std::size_t pending_size_ = 0;
    std::uint64_t count_ = 0;
    unsigned stripe_ = 0;  // where the next stripe stands in its block
};

// The hash `kind` of `bytes` alone.
std::uint64_t checksum_of(std::string_view bytes, HashKind kind = HashKind::stripes);

}  // namespace dtfix
