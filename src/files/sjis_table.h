// The tables of code page 932 (Shift-JIS as Windows has it) and Unicode, in
// sjis_table.cpp, which scripts/make-sjis-table makes from the C library's
// iconv. Only the way from Shift-JIS is kept; the other way is built from
// it when first needed (text_encoding.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dtfix {

// The two-byte codes: leads 0x81 to 0x9F and 0xE0 to 0xFC, trails 0x40 to
// 0x7E and 0x80 to 0xFC, in that order.
inline constexpr std::size_t SJIS_LEADS = 60;
inline constexpr std::size_t SJIS_TRAILS = 188;

// The code point of each two-byte code, 0 where it stands for none.
extern const std::uint16_t SJIS_DOUBLE[SJIS_LEADS][SJIS_TRAILS];
// The code point of each byte from 0x80 on standing alone, 0 where it
// stands for none; the bytes below are ASCII.
extern const std::uint16_t SJIS_HIGH_SINGLE[128];

// The code points that code page 932 writes otherwise than as the first
// code that stands for them (in the order of the codes, the leads 0xED and
// 0xEE last), or writes although no code stands for them: the code it
// writes, 0 for none.
struct SjisException {
    std::uint16_t code_point;
    std::uint16_t code;
};
extern const SjisException SJIS_EXCEPTIONS[];
extern const std::size_t SJIS_EXCEPTION_COUNT;

}  // namespace dtfix
