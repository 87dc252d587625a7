#include "repair/find_text.h"

#include <array>
#include <cstring>
#include <string.h>  // memmem

namespace dtfix {
namespace {

// Trail bytes of the full-width capitals Ａ Ｂ Ｃ Ｄ Ｉ Ｌ Ｍ Ｎ Ｐ Ｓ Ｔ Ｕ.
constexpr std::array<bool, 256> CAPITAL_TRAIL = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {0x60, 0x61, 0x62, 0x63, 0x68, 0x6B, 0x6C, 0x6D,
                            0x6F, 0x72, 0x73, 0x74})
        table[c] = true;
    return table;
}();

constexpr unsigned char CAPITAL_LEAD = 0x82;

}  // namespace

std::optional<std::size_t> find_text(std::string_view line, std::string_view key) {
    if (key.empty() || key.size() > line.size()) return std::nullopt;
    const void* hit = ::memmem(line.data(), line.size(), key.data(), key.size());
    if (hit == nullptr) return std::nullopt;
    return static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
}

bool may_hold_key(std::string_view line) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const auto* end = p + line.size();
    while (p + 1 < end) {
        const void* lead = std::memchr(p, CAPITAL_LEAD, static_cast<std::size_t>(end - 1 - p));
        if (lead == nullptr) return false;
        p = static_cast<const unsigned char*>(lead) + 1;
        if (CAPITAL_TRAIL[*p]) return true;
    }
    return false;
}

}  // namespace dtfix
