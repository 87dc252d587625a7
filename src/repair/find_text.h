// The byte-wise key search.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace dtfix {

// The position of the first occurrence of `key` (not empty) in `line`, or
// none. Bytes are compared one by one, with no regard for Shift-JIS
// character boundaries.
std::optional<std::size_t> find_text(std::string_view line, std::string_view key);

// False only when `line` holds no full-width capital (the byte 0x82 followed
// by a trail byte of one of the capitals that the host's keys use). Every key
// holds one, so a line for which this is false matches no key.
bool may_hold_key(std::string_view line);

}  // namespace dtfix
