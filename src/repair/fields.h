// Reading the numbers of a line into signed 16-bit fields, and formatting
// fields back into a line. Both work on bytes and know nothing of Shift-JIS
// character boundaries. A format can be taken apart once into a plan, which
// the rules do for their fixed formats; the calls that take a format text
// take it apart as they go, with the same results.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace dtfix {

// The white space of formats and lines: exactly tab, LF, VT, FF, CR and
// space; no byte above 0x7F.
inline constexpr std::array<bool, 256> WHITE_SPACE = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20}) table[c] = true;
    return table;
}();
constexpr bool is_white_space(unsigned char c) { return WHITE_SPACE[c]; }

// One directive of a format.
struct Step {
    enum class Kind : std::uint8_t {
        bytes,  // ordinary bytes, matched or copied one by one
        white,  // scanning: a run of white space in the format
        number,  // "%d", "%Wd", "%.Pd", "%W.Pd"
        text,  // printing: "%s"
    };
    Kind kind = Kind::bytes;
    std::uint16_t width = 0;  // W, 0 for none
    std::uint16_t precision = 0;  // P, 0 for none
    std::uint16_t size = 0;  // bytes: how many
    const char* data = nullptr;  // bytes: where they are in the format
};

// A print width or precision is read digit by digit until it reaches
// FORMAT_LIMIT, so it is at most MAX_FORMAT_NUMBER; a "%" whose digits go
// on further is an ordinary byte. A scan width takes every digit.
inline constexpr unsigned FORMAT_LIMIT = 100;
inline constexpr unsigned MAX_FORMAT_NUMBER = 10 * FORMAT_LIMIT - 1;

// A format taken apart, or its first MAX_STEPS directives when it has more;
// `rest` is then the part still to take apart.
struct FormatPlan {
    static constexpr std::size_t MAX_STEPS = 48;
    std::array<Step, MAX_STEPS> steps{};
    std::size_t count = 0;
    const char* rest = nullptr;
};

// A scan format: runs of white space, "%d" or "%Wd", and ordinary bytes
// ("%" of anything else included).
FormatPlan plan_scan(const char* format);
// A print format: ordinary bytes, "%d", "%Wd", "%.Pd", "%W.Pd", "%s", and
// "%%" for one "%"; any other "%" is an ordinary byte.
FormatPlan plan_print(const char* format);

// Scans `line` (up to its NUL) against a scan format; white space in the
// line is skipped before every ordinary byte and every conversion. Numbers
// are reduced modulo 65536. Returns the number of fields stored, or -1 when
// the line ended at a conversion before any field was stored; 0 when the
// line ended, or did not match, before that. Fields not reached keep their
// value. A format with more conversions than `fields` stops at the first
// extra one.
int scan_fields(const char* line, const char* format, std::span<std::int16_t> fields);
int scan_fields(const char* line, const FormatPlan& plan, std::span<std::int16_t> fields);

// One value for a conversion: a number for the number conversions, or a
// NUL-terminated string for "%s". Numbers are kept as 16-bit fields.
struct FormatArg {
    constexpr FormatArg(int value) : number(static_cast<std::int16_t>(value)) {}
    constexpr FormatArg(const char* value) : text(value) {}

    std::int16_t number = 0;
    const char* text = nullptr;
};

// Formats into `buffer`, which must have room (the program's formats need at
// most 113 bytes), and puts a NUL behind. Returns the bytes written, the NUL
// not counted. A conversion without a value formats 0 or nothing.
std::size_t format_text(char* buffer, const char* format, std::span<const FormatArg> args);
std::size_t format_text(char* buffer, const char* format, std::initializer_list<FormatArg> args);
std::size_t format_text(char* buffer, const FormatPlan& plan, std::span<const FormatArg> args);

// `value` in decimal with at least `precision` digits (zeros on the left,
// the minus sign before them), right-aligned with spaces in `width` bytes.
// `out` needs room for max(width, precision + 1, 6) bytes. Returns the bytes
// written.
std::size_t format_number(char* out, std::int16_t value, unsigned width, unsigned precision);

// Goes through the steps of a print plan with the arguments from
// `next_arg` on, which it moves past those used: out_bytes(data, size) for
// ordinary bytes, out_number(value, width, precision) for a number (0
// without an argument), out_text(text) for a string that has an argument.
template <class Bytes, class Number, class Text>
void print_steps(const FormatPlan& plan, std::span<const FormatArg> args, std::size_t& next_arg,
                 Bytes&& out_bytes, Number&& out_number, Text&& out_text) {
    for (std::size_t i = 0; i < plan.count; ++i) {
        const Step& step = plan.steps[i];
        if (step.kind == Step::Kind::bytes) {
            out_bytes(step.data, step.size);
            continue;
        }
        const FormatArg* arg = next_arg < args.size() ? &args[next_arg] : nullptr;
        ++next_arg;
        if (step.kind == Step::Kind::number)
            out_number(arg ? arg->number : std::int16_t{0}, step.width, step.precision);
        else if (arg != nullptr && arg->text != nullptr)
            out_text(arg->text);
    }
}

// Formats piece by piece: calls emit(const char* data, std::size_t size) for
// each run of output, so that the output needs no buffer of its own. Returns
// the bytes formatted.
template <class Emit>
std::size_t format_pieces(const char* format, std::span<const FormatArg> args, Emit&& emit) {
    std::size_t total = 0;
    std::size_t next_arg = 0;
    for (const char* rest = format; rest != nullptr && *rest != '\0';) {
        const FormatPlan plan = plan_print(rest);
        print_steps(
            plan, args, next_arg,
            [&](const char* data, std::size_t size) {
                emit(data, size);
                total += size;
            },
            [&](std::int16_t value, unsigned width, unsigned precision) {
                char digits[MAX_FORMAT_NUMBER + 8];
                const std::size_t n = format_number(digits, value, width, precision);
                emit(digits, n);
                total += n;
            },
            [&](const char* text) {
                std::size_t n = 0;
                while (text[n] != '\0') ++n;
                if (n > 0) emit(text, n);
                total += n;
            });
        rest = plan.rest;
    }
    return total;
}

}  // namespace dtfix
