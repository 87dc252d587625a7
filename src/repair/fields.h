// Reading the numbers of a line into signed 16-bit fields, and formatting
// fields back into a line. Both work on bytes and know nothing of Shift-JIS
// character boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace dtfix {

// Scans `line` (up to its NUL) against `format`, whose directives are runs of
// white space, "%d" or "%Wd", and ordinary bytes; white space in the line is
// skipped before every ordinary byte and every conversion. Numbers are
// reduced modulo 65536. Returns the number of fields stored, or -1 when the
// line ended at a conversion before any field was stored; 0 when the line
// ended, or did not match, before that. Fields not reached keep their value.
// A format with more conversions than `fields` stops at the first extra one.
int scan_fields(const char* line, const char* format,
                std::span<std::int16_t> fields);

// One value for a conversion: a number for "%d", "%Wd", "%.Pd", or a
// NUL-terminated string for "%s". Numbers are kept as 16-bit fields.
struct FormatArg {
    constexpr FormatArg(int value)
        : number(static_cast<std::int16_t>(value)) {}
    constexpr FormatArg(const char* value) : text(value) {}

    std::int16_t number = 0;
    const char* text = nullptr;
};

// Formats into `buffer`, which must have room (the program's formats need at
// most 113 bytes), and puts a NUL behind. Returns the bytes written, the NUL
// not counted.
std::size_t format_text(char* buffer, const char* format,
                        std::span<const FormatArg> args);
std::size_t format_text(char* buffer, const char* format,
                        std::initializer_list<FormatArg> args);

// Formats piece by piece: calls emit(const char* data, std::size_t size) for
// each run of output, so that the output needs no buffer of its own. A
// conversion without a value formats 0 or nothing. Returns the bytes
// formatted.
template <class Emit>
std::size_t format_pieces(const char* format, std::span<const FormatArg> args,
                          Emit&& emit);

// `value` in decimal with at least `precision` digits (zeros on the left,
// the minus sign before them), right-aligned with spaces in `width` bytes.
// `out` needs room for max(width, precision + 1, 6) bytes; widths and
// precisions stay below 1000. Returns the bytes written.
std::size_t format_number(char* out, std::int16_t value, unsigned width,
                          unsigned precision);

template <class Emit>
std::size_t format_pieces(const char* format, std::span<const FormatArg> args,
                          Emit&& emit) {
    std::size_t total = 0;
    std::size_t next_arg = 0;
    const char* p = format;
    const char* run = p;
    auto flush_run = [&](const char* end) {
        if (end > run) {
            emit(run, static_cast<std::size_t>(end - run));
            total += static_cast<std::size_t>(end - run);
        }
    };
    while (*p != '\0') {
        if (*p != '%') {
            ++p;
            continue;
        }
        flush_run(p);
        const char* q = p + 1;
        unsigned width = 0;
        unsigned precision = 0;
        while (*q >= '0' && *q <= '9' && width < 100)
            width = width * 10 + static_cast<unsigned>(*q++ - '0');
        if (*q == '.') {
            ++q;
            while (*q >= '0' && *q <= '9' && precision < 100)
                precision = precision * 10 + static_cast<unsigned>(*q++ - '0');
        }
        if (*q == 'd') {
            int value = next_arg < args.size() ? args[next_arg].number : 0;
            ++next_arg;
            char digits[1008];
            std::size_t n = format_number(digits, static_cast<std::int16_t>(value),
                                          width, precision);
            emit(digits, n);
            total += n;
            run = p = q + 1;
        } else if (*q == 's') {
            const char* text =
                next_arg < args.size() ? args[next_arg].text : nullptr;
            ++next_arg;
            if (text != nullptr) {
                std::size_t n = 0;
                while (text[n] != '\0') ++n;
                if (n > 0) emit(text, n);
                total += n;
            }
            run = p = q + 1;
        } else if (*q == '%' && q == p + 1) {
            run = q;  // "%%": the second one is copied as an ordinary byte
            p = q + 1;
        } else {
            run = p;  // not a directive of ours: copied as it stands
            ++p;
        }
    }
    flush_run(p);
    return total;
}

}  // namespace dtfix
