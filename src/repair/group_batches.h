// The groups of 64 bytes that the scanners classify, taken from a block in
// order: eight a call to the classification, so that its constants are set
// up once for 512 bytes, and the last ones from a copy with room to read
// past them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dtfix {

inline constexpr std::size_t GROUP_BYTES = 64;

// The bits of a group from bit `from` on (none when from >= 64).
constexpr std::uint64_t bits_from(std::size_t from) {
    return from >= GROUP_BYTES ? 0 : ~std::uint64_t{0} << from;
}

// `Group` has a member keep(bits) that clears the bits of the bytes beyond
// the block; `classify(p, count, out)` classifies `count` groups at `p`,
// reading `read_past` bytes behind the last.
template <class Group, std::size_t read_past, class Classify>
class GroupBatches {
public:
    // The `n` bytes at `base`, which have read_past readable bytes behind
    // them only where the block goes on.
    GroupBatches(const char* base, std::size_t n, Classify classify)
        : base_(base), n_(n), classify_(classify) {}

    // The group that begins at `g`, for g = 0, 64, 128 ... in turn, below n.
    const Group& at(std::size_t g) {
        if (next_ == ahead_) refill(g);
        return batch_[next_++];
    }

private:
    static constexpr std::size_t BATCH = 8;

    void refill(std::size_t g) {
        next_ = 0;
        if (n_ - g >= GROUP_BYTES + read_past) {
            ahead_ = std::min(BATCH, (n_ - g - read_past) / GROUP_BYTES);
            classify_(base_ + g, ahead_, batch_);
            return;
        }
        // A CR at the very end counts as stray, since what follows is not
        // here to tell.
        char tail[GROUP_BYTES + read_past] = {};
        std::memcpy(tail, base_ + g, std::min(n_ - g, GROUP_BYTES + read_past));
        classify_(tail, 1, batch_);
        ahead_ = 1;
        if (n_ - g < GROUP_BYTES) batch_[0].keep((std::uint64_t{1} << (n_ - g)) - 1);
    }

    const char* base_;
    std::size_t n_;
    Classify classify_;
    Group batch_[BATCH];
    std::size_t next_ = 0;
    std::size_t ahead_ = 0;
};

}  // namespace dtfix
