// Text as a text stream writes it: each LF as CR LF.
#pragma once

#include <string>
#include <string_view>

namespace dtfix::testing {

inline std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace dtfix::testing
