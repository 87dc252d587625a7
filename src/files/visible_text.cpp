#include "files/visible_text.h"

namespace dtfix {
namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::string visible_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!is_control(c)) {
            out += ch;
            continue;
        }
        out += '^';
        out += static_cast<char>(c ^ 0x40);
    }
    return out;
}

bool has_controls(std::string_view text) {
    for (const char ch : text)
        if (is_control(static_cast<unsigned char>(ch))) return true;
    return false;
}

}  // namespace dtfix
