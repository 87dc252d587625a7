// The encodings that a log can be in, and the conversion of its characters
// to and from Shift-JIS, in which the repair works: UTF-8 through code page
// 932's table (sjis_table.h), EUC-JP by the arithmetic that maps JIS X 0208
// onto Shift-JIS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dtfix {

enum class Encoding : std::uint8_t {
    automatic,  // to be told from the log
    shift_jis,
    utf_8,
    euc_jp,
    utf_16,  // told from a log, never repaired
};

// "Shift-JIS", "UTF-8", "EUC-JP" or "UTF-16" ("auto" for automatic).
const char* encoding_name(Encoding encoding);
// The encoding that a log may be given as: "auto", "shift-jis", "utf-8" or
// "euc-jp", in any case, "_" for "-" or without it. False for any other.
bool encoding_named(std::string_view name, Encoding& encoding);

// The code point of the Shift-JIS code `code` (a byte, or a lead byte
// times 256 and its trail byte), or 0 when it stands for none (NUL is 0).
char32_t sjis_code_point(unsigned code);
// The Shift-JIS code of `code_point` as code page 932 writes it, or -1
// when it has none.
int sjis_code(char32_t code_point);
// sjis_code for each code point up to U+FFFF, 0 for none (and for NUL), as
// one table for a caller that converts much.
const std::uint16_t* sjis_code_table();

// What a log that is not Shift-JIS puts in the Shift-JIS text that the
// repair sees where a character stands that Shift-JIS lacks: two bytes
// that no character of code page 932 has, or one for a byte that begins
// no character of the log's encoding. No host text and no format of a rule
// holds either, and neither is white space, a digit or a sign.
inline constexpr unsigned char LACKING_BYTE = 0xfc;  // twice, for a character
inline constexpr unsigned char BROKEN_BYTE = 0xff;  // once, for a byte

// One character of a log in its encoding, as Shift-JIS.
struct SjisChar {
    std::uint8_t length = 0;  // its bytes in the log, at least 1
    std::uint8_t sjis_length = 0;  // its Shift-JIS bytes, 1 or 2
    unsigned char sjis[2] = {};
    bool lacking = false;  // Shift-JIS lacks it: `sjis` is the stand-in
};

// The character at the start of `text` (not empty) in `encoding` (UTF-8
// or EUC-JP). `length` is 0 when `text` ends inside the character (more
// bytes may come); a byte that begins no character is a character of one
// byte that Shift-JIS lacks.
SjisChar to_sjis_char(Encoding encoding, std::string_view text);

// Appends the Shift-JIS text `sjis` to `out` in `encoding` (UTF-8 or
// EUC-JP). False, with `out` as it was, when a byte of it begins no
// character or stands for one that `encoding` lacks.
bool from_sjis(Encoding encoding, std::string_view sjis, std::string& out);

// from_sjis into `out`, which has room for MAX_CONVERTED_GROWTH bytes for
// each byte of `sjis` (a half-width katakana has three in UTF-8): the bytes
// written, or NOT_CONVERTED.
inline constexpr std::size_t MAX_CONVERTED_GROWTH = 3;
inline constexpr std::size_t NOT_CONVERTED = static_cast<std::size_t>(-1);
std::size_t from_sjis_into(Encoding encoding, std::string_view sjis, char* out);

// The text `text` in `encoding` (Shift-JIS, UTF-8 or EUC-JP) as Shift-JIS
// for the messages, with "?" for each character that Shift-JIS lacks.
std::string sjis_for_messages(Encoding encoding, std::string_view text);

// Whether `text` is valid Shift-JIS (code page 932) and valid EUC-JP
// throughout, but for a character that the end of `text` cuts short when
// `cut` is set.
bool valid_sjis(std::string_view text, bool cut);
bool valid_euc_jp(std::string_view text, bool cut);

}  // namespace dtfix
