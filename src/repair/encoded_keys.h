// The host's keys in each encoding that a log can be in, each found from its
// first full-width capital, as find_text finds the Shift-JIS ones: where a
// line's characters are those of a Shift-JIS line and a key begins with a
// character of its own, the key's bytes in the encoding stand in the line
// just where its Shift-JIS bytes stand in the Shift-JIS line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/text_encoding.h"
#include "repair/find_text.h"

namespace dtfix {

// The full-width capitals that keys begin with, Ａ to Ｕ.
inline constexpr unsigned KEY_CAPITALS = 21;

struct EncodedKey {
    Key key;
    std::string text;  // in the encoding
    std::size_t anchor;  // where the first capital's first byte stands in `text`
    // Up to 16 bytes of `text` from the anchor on, as two little- or
    // big-endian 8-byte loads from a line give them, with the masks of
    // those that belong to it: a quick test before the whole key is
    // compared, and the whole test when `probe_is_key` (the key begins with
    // its anchor and has at most 16 bytes).
    std::uint64_t probe[2];
    std::uint64_t probe_mask[2];
    bool probe_is_key;
};

// The keys of one encoding, by the first capital of each: by_capital[k]
// holds those whose first capital is the kth from Ａ.
struct EncodedKeyTable {
    std::array<std::vector<EncodedKey>, KEY_CAPITALS> by_capital;
};

// The keys in `encoding` (Shift-JIS, UTF-8 or EUC-JP), made when first
// asked for; a scan keeps the table at hand.
const EncodedKeyTable& encoded_keys(Encoding encoding);

// The keys whose first capital is the `capital`th from Ａ, in `encoding`.
const std::vector<EncodedKey>& keys_by_capital(Encoding encoding, unsigned capital);

}  // namespace dtfix
