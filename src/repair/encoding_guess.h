// Which encoding a log is in, told from its first part: a byte-order mark;
// else the encoding in which the host's own texts (prompts, menu titles,
// start markers, the keys of the dated lines) stand in it; else which
// encodings its bytes are valid in. A log in which none can be told is
// Shift-JIS.
#pragma once

#include <cstddef>
#include <string_view>

#include "files/text_encoding.h"
#include "repair/screen_context.h"

namespace dtfix {

// How much of a log the guess reads.
inline constexpr std::size_t GUESS_BYTES = std::size_t{64} * 1024;

struct EncodingGuess {
    Encoding encoding = Encoding::shift_jis;
    std::size_t mark = 0;  // the bytes of a UTF-8 byte-order mark at the start
    LineEnd first_line_end = LineEnd::none;  // how the first line of `head` ends
};

// The guess from `head`, the first bytes of a log (all of it when `whole`).
// With `given` other than automatic, the log is in that encoding, but a
// UTF-16 log is always told (it is never repaired), and a UTF-8 log keeps
// its byte-order mark apart. UTF-16: a byte-order mark (FF FE or FE FF), or
// NULs in every other byte, as a text of mostly ASCII has them.
EncodingGuess guess_encoding(std::string_view head, bool whole, Encoding given = Encoding::automatic);

}  // namespace dtfix
