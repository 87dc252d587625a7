#include "repair/fields.h"

#include <cstring>

namespace dtfix {
namespace {

// Exactly tab, LF, VT, FF, CR and space; no byte above 0x7F.
bool is_white(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

const unsigned char* skip_white(const unsigned char* s) {
    while (is_white(*s)) ++s;
    return s;
}

// A conversion "%d" or "%Wd" at `f`: its width (0 for none) and the byte
// after it, or nullptr when `f` is not one.
const unsigned char* parse_conversion(const unsigned char* f, unsigned& width) {
    if (*f != '%') return nullptr;
    const unsigned char* q = f + 1;
    unsigned w = 0;
    while (is_digit(*q)) {
        if (w < 100000) w = w * 10 + (*q - '0');
        ++q;
    }
    if (*q != 'd') return nullptr;
    width = w;
    return q + 1;
}

}  // namespace

int scan_fields(const char* line, const char* format,
                std::span<std::int16_t> fields) {
    const auto* s = reinterpret_cast<const unsigned char*>(line);
    const auto* f = reinterpret_cast<const unsigned char*>(format);
    int count = 0;
    while (*f != '\0') {
        if (is_white(*f)) {
            while (is_white(*f)) ++f;
            s = skip_white(s);
            continue;
        }
        unsigned width = 0;
        if (const unsigned char* after = parse_conversion(f, width)) {
            s = skip_white(s);
            if (*s == '\0') return count == 0 ? -1 : count;
            if (static_cast<std::size_t>(count) >= fields.size()) return count;
            const unsigned limit = width == 0 ? ~0u : width;
            unsigned used = 0;
            bool negative = false;
            if (*s == '-' || *s == '+') {
                negative = *s == '-';
                ++s;
                if (++used >= limit) return count;
            }
            // Unsigned 16-bit arithmetic wraps, which is the reduction
            // modulo 65536.
            std::uint16_t value = 0;
            unsigned digits = 0;
            while (used < limit && is_digit(*s)) {
                value = static_cast<std::uint16_t>(value * 10 + (*s - '0'));
                ++s;
                ++used;
                ++digits;
            }
            if (digits == 0) return count;
            if (negative) value = static_cast<std::uint16_t>(0u - value);
            fields[static_cast<std::size_t>(count++)] =
                static_cast<std::int16_t>(value);
            f = after;
            continue;
        }
        // An ordinary byte, "%" of anything else included.
        s = skip_white(s);
        if (*s != *f) return count;
        ++s;
        ++f;
    }
    return count;
}

std::size_t format_number(char* out, std::int16_t value, unsigned width,
                          unsigned precision) {
    // Digits from the right into a small buffer; at most 5 for 16 bits.
    char digits[8];
    std::size_t n = 0;
    const bool negative = value < 0;
    unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    magnitude &= 0xFFFFu;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const std::size_t zeros = precision > n ? precision - n : 0;
    const std::size_t body = (negative ? 1 : 0) + zeros + n;
    char* p = out;
    for (std::size_t i = body; i < width; ++i) *p++ = ' ';
    if (negative) *p++ = '-';
    for (std::size_t i = 0; i < zeros; ++i) *p++ = '0';
    while (n > 0) *p++ = digits[--n];
    return static_cast<std::size_t>(p - out);
}

std::size_t format_text(char* buffer, const char* format,
                        std::span<const FormatArg> args) {
    char* p = buffer;
    format_pieces(format, args, [&p](const char* data, std::size_t size) {
        // Runs are short: a few bytes of text or digits.
        for (std::size_t i = 0; i < size; ++i) p[i] = data[i];
        p += size;
    });
    *p = '\0';
    return static_cast<std::size_t>(p - buffer);
}

std::size_t format_text(char* buffer, const char* format,
                        std::initializer_list<FormatArg> args) {
    return format_text(buffer, format,
                       std::span<const FormatArg>(args.begin(), args.size()));
}

}  // namespace dtfix
