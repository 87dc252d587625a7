// UTF-8 text as Shift-JIS (code page 932) bytes, through the C library's own
// converter, so that fixtures and generated logs can be written readably.
#pragma once

#include <string>
#include <string_view>

namespace dtfix::testing {

// Throws std::runtime_error when the text has no Shift-JIS form or the C
// library has no converter.
std::string sjis(std::string_view utf8);
// Shift-JIS bytes as UTF-8 text.
std::string utf8(std::string_view shift_jis);
// UTF-8 text as UTF-16 in little-endian byte order, as Windows writes it.
std::string utf16le(std::string_view utf8);
// Shift-JIS bytes as EUC-JP, as a converter that keeps code page 932's
// characters writes them (the C library's EUC-JP-MS; on Windows, which has
// no such converter, JIS X 0208 by its arithmetic and half-width katakana
// after 0x8E).
std::string euc_jp(std::string_view shift_jis);

}  // namespace dtfix::testing
