#include "sjis.h"

#include <iconv.h>
#include <stdexcept>

namespace dtfix::testing {

namespace {

std::string convert(iconv_t cd, std::string_view text) {
    // (iconv_t)-1 is how iconv_open says it failed.
    if (cd == reinterpret_cast<iconv_t>(-1))  // NOLINT(performance-no-int-to-ptr)
        throw std::runtime_error("no such converter");
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in(text);
    std::string out(in.size() * 4 + 16, '\0');
    char* src = in.data();
    std::size_t src_left = in.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    if (::iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1))
        throw std::runtime_error("not convertible");
    out.resize(out.size() - dst_left);
    return out;
}

}  // namespace

std::string sjis(std::string_view utf8) {
    // One converter for the whole program: opening one costs much.
    static iconv_t cd = ::iconv_open("CP932", "UTF-8");
    return convert(cd, utf8);
}

std::string utf8(std::string_view shift_jis) {
    static iconv_t cd = ::iconv_open("UTF-8", "CP932");
    return convert(cd, shift_jis);
}

std::string utf16le(std::string_view utf8) {
    static iconv_t cd = ::iconv_open("UTF-16LE", "UTF-8");
    return convert(cd, utf8);
}

}  // namespace dtfix::testing
