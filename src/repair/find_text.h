// Searching a line for the host's keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "files/text_stream.h"

namespace dtfix {

// The position of the first occurrence of `key` (not empty) in `line`, or
// none. Bytes are compared one by one, with no regard for Shift-JIS
// character boundaries.
std::optional<std::size_t> find_text(std::string_view line, std::string_view key);

// Every text that the detection step and the rules look for.
enum Key : unsigned {
    KEY_MAIL_PROMPT,
    KEY_MAIN_PROMPT,
    KEY_BOARD_PROMPT,
    KEY_USERBOARD_PROMPT,
    KEY_LIBRARY_PROMPT,
    KEY_PROFILE_PROMPT,
    KEY_SYSTEM_PROMPT,
    KEY_BOARD_MENU,
    KEY_USERBOARD_MENU,
    KEY_MAIL_MARKER,
    KEY_BOARD_MARKER,
    KEY_USERBOARD_MARKER,
    KEY_MESSAGE_MARKER_TAIL,
    KEY_DATE,
    KEY_LOG_LIST,
    KEY_LAST_LOGIN,
    KEY_NOW_TIME,
    KEY_LOGIN_TIME,
    KEY_COUNT,
};

using KeySet = std::uint32_t;
constexpr KeySet key_bit(Key key) { return KeySet{1} << key; }
constexpr bool has_key(KeySet keys, Key key) { return (keys & key_bit(key)) != 0; }

std::string_view key_text(Key key);

// The keys that find_text finds in the chunk as the searches see it (up to
// its first NUL), all in one pass over the line. Every key holds a
// full-width capital, so most lines are passed over at once.
KeySet find_keys(const TextLine& line);

// find_keys for a line that is not in a TextLine; at most 1023 bytes.
KeySet find_keys(std::string_view line);

// find_keys for the `length` bytes at `line`, which hold no NUL, where the
// SCAN_SLACK bytes behind them can be read (a line in a stream's block).
KeySet find_keys_in(const char* line, std::size_t length);

// The keys of find_keys_in whose first full-width capital has its lead byte
// at `at`: find_keys_in is these keys over every capital of the line.
KeySet keys_at(const char* line, std::size_t length, std::size_t at);

}  // namespace dtfix
