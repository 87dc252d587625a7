/*
 * Turns each control byte of a path into a caret and a letter, so ESC becomes "^[" and TAB "^I";
 * has_controls applies the same test without building a string.
 */
#include "files/visible_text.h"

namespace dtfix {

std::string visible_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!shown_as_caret(c, ShownAs::path)) {
            out += ch;
            continue;
        }
        out += '^';
        out += caret_letter(c);
    }
    return out;
}

bool has_controls(std::string_view text) {
    for (const char ch : text)
        if (shown_as_caret(static_cast<unsigned char>(ch), ShownAs::path)) return true;
    return false;
}

}  // namespace dtfix
