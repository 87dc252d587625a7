/*
 * Converts test text between UTF-8, Shift-JIS, EUC-JP and UTF-16, and throws std::runtime_error
 * when a converter reports failure. On Windows the text passes through wide strings, except in
 * euc_jp, which computes its bytes directly. Elsewhere each function opens one iconv converter on
 * its first call and hands it to convert. That converter is shared state, so calls of the same
 * function must not overlap in several threads.
 */
#include "sjis.h"

#include <stdexcept>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace dtfix::testing {

namespace {

#if defined(_WIN32)
std::wstring to_wide(UINT code_page, std::string_view text) {
    // Windows refuses a length of zero, so empty text must not reach the call.
    if (text.empty()) return {};
    // Without a buffer the call only measures; its flag makes invalid bytes fail here, before the
    // second call converts.
    const int n = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(),
                                        static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) throw std::runtime_error("not convertible");
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string from_wide(UINT code_page, const std::wstring& wide) {
    if (wide.empty()) return {};
    BOOL lost = FALSE;
    // Windows rejects this pointer for UTF-8; for other code pages it tells that a default
    // character replaced one without a counterpart.
    BOOL* lost_flag = code_page == CP_UTF8 ? nullptr : &lost;
    const int n = ::WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                        nullptr, lost_flag);
    if (n <= 0 || lost) throw std::runtime_error("not convertible");
    std::string bytes(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n, nullptr,
                          nullptr);
    return bytes;
}
#else
std::string convert(iconv_t cd, std::string_view text) {
    // (iconv_t)-1 is how iconv_open says it failed.
    if (cd == reinterpret_cast<iconv_t>(-1))  // NOLINT(performance-no-int-to-ptr)
        throw std::runtime_error("no such converter");
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in(text);
    // Room for growth: one half-width katakana byte becomes three bytes in UTF-8.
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
#endif

}  // namespace

#if defined(_WIN32)
std::string sjis(std::string_view utf8) { return from_wide(932, to_wide(CP_UTF8, utf8)); }
std::string euc_jp(std::string_view shift_jis) {
    std::string out;
    for (std::size_t i = 0; i < shift_jis.size(); ++i) {
        const auto c = static_cast<unsigned char>(shift_jis[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c >= 0xa1 && c <= 0xdf) {
            out += '\x8e';
            out += static_cast<char>(c);
        } else {
            // Lead byte 0xEF gives rows 93 and 94, the last ones there are.
            if (i + 1 >= shift_jis.size() || c > 0xef) throw std::runtime_error("not convertible");
            const auto t = static_cast<unsigned char>(shift_jis[++i]);
            // A lead byte covers two rows, and trail bytes from 0x9F on belong to the second. So
            // 0x83 0x82 gives row 5, cell 66, written as 0xA5 0xE2; 0x82 0xA0 gives row 4, cell 2,
            // written as 0xA4 0xA2.
            unsigned row = (c <= 0x9f ? c - 0x81u : c - 0xc1u) * 2 + 1;
            unsigned cell = t - 0x3fu - (t >= 0x80 ? 1u : 0u);
            if (t >= 0x9f) {
                ++row;
                cell = t - 0x9eu;
            }
            out += static_cast<char>(row + 0xa0);
            out += static_cast<char>(cell + 0xa0);
        }
    }
    return out;
}
std::string utf8(std::string_view shift_jis) { return from_wide(CP_UTF8, to_wide(932, shift_jis)); }
std::string utf16le(std::string_view utf8) {
    const std::wstring wide = to_wide(CP_UTF8, utf8);
    // The length is given in bytes, since the text may hold zero bytes.
    return {reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t)};
}
#else
std::string sjis(std::string_view utf8) {
    // One converter for the whole program: opening one costs much.
    static iconv_t cd = ::iconv_open("CP932", "UTF-8");
    return convert(cd, utf8);
}

std::string utf8(std::string_view shift_jis) {
    // A failed open is kept as well, so every later call throws too.
    static iconv_t cd = ::iconv_open("UTF-8", "CP932");
    return convert(cd, shift_jis);
}

std::string utf16le(std::string_view utf8) {
    // Naming the byte order keeps iconv from putting a byte order mark in front.
    static iconv_t cd = ::iconv_open("UTF-16LE", "UTF-8");
    return convert(cd, utf8);
}

std::string euc_jp(std::string_view shift_jis) {
    static iconv_t cd = ::iconv_open("EUC-JP-MS", "CP932");
    return convert(cd, shift_jis);
}
#endif

}  // namespace dtfix::testing
