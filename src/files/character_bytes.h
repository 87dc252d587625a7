// How characters are made of bytes in Shift-JIS (code page 932), UTF-8 and
// EUC-JP: which bytes begin a two-byte character, how long a sequence is,
// and the reading of one UTF-8 sequence. The one place for these rules.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dtfix {

// Whether `c` begins a two-byte Shift-JIS character.
constexpr bool is_sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc); }
// Whether `c` can stand behind a lead byte as the second byte of one.
constexpr bool is_sjis_trail(unsigned char c) { return c >= 0x40 && c <= 0xfc && c != 0x7f; }
// Whether `c` is a half-width katakana, one byte in Shift-JIS.
constexpr bool is_sjis_kana(unsigned char c) { return c >= 0xa1 && c <= 0xdf; }

// Copies the eight bytes at `from` to `to` and returns how many of them,
// from the first on, are ASCII (which all three encodings share): the
// bytes past those are for later steps to overwrite.
inline std::size_t copy_ascii_of_eight(const void* from, void* to) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, from, sizeof eight);
    std::memcpy(to, &eight, sizeof eight);
    const std::uint64_t high = eight & 0x8080808080808080u;
    if (high == 0) return 8;
    const int bits =
        std::endian::native == std::endian::little ? std::countr_zero(high) : std::countl_zero(high);
    return static_cast<std::size_t>(bits) / 8;
}

// The bytes of the UTF-8 sequence that `lead` begins, by its bit pattern: 1
// for ASCII and for a byte that begins no sequence.
constexpr std::size_t utf8_length(unsigned char lead) {
    return lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
}

// The UTF-8 sequence at the start of `text` (not empty): its length and
// the code point it stands for, or 0 when it is not a whole valid sequence
// (a stray or missing continuation byte, an overlong form, a surrogate, a
// value past U+10FFFF, or one cut short by the end of `text`).
struct Utf8Sequence {
    std::size_t length = 0;
    char32_t code = 0;
};
constexpr Utf8Sequence read_utf8(std::string_view text) {
    const auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x80) return {1, c};
    std::size_t length = 0;
    char32_t least = 0;
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2, least = 0x80;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3, least = 0x800;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4, least = 0x10000;
    } else {
        return {};
    }
    if (text.size() < length) return {};
    char32_t code = c & (0x3fu >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xc0) != 0x80) return {};
        code = (code << 6) | (next & 0x3fu);
    }
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return {};
    return {length, code};
}

// Whether `text` is valid UTF-8 throughout.
constexpr bool valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = read_utf8(text.substr(at)).length;
        if (n == 0) return false;
        at += n;
    }
    return true;
}

}  // namespace dtfix
