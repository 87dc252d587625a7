#include "sjis.h"

#include <iconv.h>
#include <stdexcept>

namespace dtfix::testing {

std::string sjis(std::string_view utf8) {
    // One converter for the whole program: opening one costs much.
    static iconv_t cd = ::iconv_open("CP932", "UTF-8");
    // (iconv_t)-1 is how iconv_open says it failed.
    if (cd == reinterpret_cast<iconv_t>(-1))  // NOLINT(performance-no-int-to-ptr)
        throw std::runtime_error("no CP932 converter");
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in(utf8);
    std::string out(in.size() * 2 + 16, '\0');
    char* src = in.data();
    std::size_t src_left = in.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    if (::iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1))
        throw std::runtime_error("not convertible to CP932");
    out.resize(out.size() - dst_left);
    return out;
}

}  // namespace dtfix::testing
