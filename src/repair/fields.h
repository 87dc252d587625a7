// Reading the numbers of a line into signed 16-bit fields, and formatting
// fields back into a line. Both work on bytes and know nothing of Shift-JIS
// character boundaries. A format can be taken apart once into a plan, which
// the rules do for their fixed formats when the program is built; the calls
// that take a format text take it apart as they go, with the same results.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <utility>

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

namespace plan_detail {

constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads the digits of a width or precision at `q`; `q` is left at the
// first byte not read. A scan width takes every digit and is held at
// 0xFFFF, beyond any line; a print width or precision stops once it
// reaches FORMAT_LIMIT, so that the digits behind make the directive
// ordinary bytes and no number is formatted wider than MAX_FORMAT_NUMBER.
constexpr unsigned read_format_number(const char*& q, bool scan) {
    unsigned number = 0;
    while (is_digit(static_cast<unsigned char>(*q)) && (scan || number < FORMAT_LIMIT)) {
        number = number * 10 + static_cast<unsigned>(*q++ - '0');
        if (number > 0xFFFF) number = 0xFFFF;
    }
    return number;
}

// Appends a step, or stops the plan when it is full: `rest` then marks where
// the next plan begins. False when the plan is full.
constexpr bool add(FormatPlan& plan, const Step& step, const char* at) {
    if (plan.count == FormatPlan::MAX_STEPS) {
        plan.rest = at;
        return false;
    }
    plan.steps[plan.count++] = step;
    return true;
}

// Adds one ordinary byte, joining it to a run of them before it.
constexpr bool add_byte(FormatPlan& plan, const char* at) {
    if (plan.count > 0) {
        Step& last = plan.steps[plan.count - 1];
        if (last.kind == Step::Kind::bytes && last.data + last.size == at) {
            ++last.size;
            return true;
        }
    }
    Step step;
    step.data = at;
    step.size = 1;
    return add(plan, step, at);
}

}  // namespace plan_detail

// A scan format: runs of white space, "%d" or "%Wd", and ordinary bytes
// ("%" of anything else included).
constexpr FormatPlan plan_scan(const char* format) {
    using namespace plan_detail;
    FormatPlan plan;
    const char* f = format;
    while (*f != '\0') {
        const char* at = f;
        if (is_white_space(static_cast<unsigned char>(*f))) {
            while (is_white_space(static_cast<unsigned char>(*f))) ++f;
            Step step;
            step.kind = Step::Kind::white;
            if (!add(plan, step, at)) return plan;
            continue;
        }
        if (*f == '%') {
            const char* q = f + 1;
            const unsigned width = read_format_number(q, true);
            if (*q == 'd') {
                Step step;
                step.kind = Step::Kind::number;
                step.width = static_cast<std::uint16_t>(width);
                if (!add(plan, step, at)) return plan;
                f = q + 1;
                continue;
            }
        }
        if (!add_byte(plan, at)) return plan;
        ++f;
    }
    return plan;
}

// A print format: ordinary bytes, "%d", "%Wd", "%.Pd", "%W.Pd", "%s", and
// "%%" for one "%"; any other "%" is an ordinary byte.
constexpr FormatPlan plan_print(const char* format) {
    using namespace plan_detail;
    FormatPlan plan;
    const char* p = format;
    while (*p != '\0') {
        const char* at = p;
        if (*p == '%') {
            const char* q = p + 1;
            const unsigned width = read_format_number(q, false);
            unsigned precision = 0;
            if (*q == '.') {
                ++q;
                precision = read_format_number(q, false);
            }
            if (*q == 'd' || *q == 's') {
                Step step;
                step.kind = *q == 'd' ? Step::Kind::number : Step::Kind::text;
                step.width = static_cast<std::uint16_t>(width);
                step.precision = static_cast<std::uint16_t>(precision);
                if (!add(plan, step, at)) return plan;
                p = q + 1;
                continue;
            }
            if (*q == '%' && q == p + 1) {
                // "%%": the second one is copied as an ordinary byte.
                Step step;
                step.data = q;
                step.size = 1;
                if (!add(plan, step, at)) return plan;
                p = q + 1;
                continue;
            }
        }
        if (!add_byte(plan, at)) return plan;
        ++p;
    }
    return plan;
}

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

namespace plan_detail {

// How far the scan of a line against a format has gone: where it stands in
// the line and the fields stored so far, or that it has ended with `result`.
struct ScanProgress {
    const unsigned char* s;
    int count;
    bool ended;
    int result;
};

[[gnu::always_inline]] inline const unsigned char* skip_white(const unsigned char* s) {
    while (is_white_space(*s)) ++s;
    return s;
}

// One step of a scan against the line at `st.s`. False once the scan has
// ended (st.ended and st.result then tell how).
[[gnu::always_inline]] inline bool scan_step(const Step& step, ScanProgress& st,
                                             std::span<std::int16_t> fields) {
    const unsigned char*& s = st.s;
    auto end = [&](int result) {
        st.ended = true;
        st.result = result;
        return false;
    };
    switch (step.kind) {
    case Step::Kind::white:
        s = skip_white(s);
        return true;
    case Step::Kind::bytes: {
        // The usual case, the bytes as they stand: a run holds no white
        // space, so there is nothing to skip between them. The line's NUL
        // differs from every byte of the run and ends the compare.
        std::size_t same = 0;
        while (same < step.size && s[same] == static_cast<unsigned char>(step.data[same])) ++same;
        if (same == step.size) {
            s += step.size;
            return true;
        }
        for (std::size_t k = 0; k < step.size; ++k) {
            s = skip_white(s);
            if (*s != static_cast<unsigned char>(step.data[k])) return end(st.count);
            ++s;
        }
        return true;
    }
    case Step::Kind::number: {
        s = skip_white(s);
        if (*s == '\0') return end(st.count == 0 ? -1 : st.count);
        if (static_cast<std::size_t>(st.count) >= fields.size()) return end(st.count);
        if (step.width == 0 && is_digit(*s)) {
            // The usual field: digits without a sign or a width.
            std::uint16_t value = 0;
            for (; is_digit(*s); ++s) value = static_cast<std::uint16_t>(value * 10 + (*s - '0'));
            fields[static_cast<std::size_t>(st.count++)] = static_cast<std::int16_t>(value);
            return true;
        }
        const unsigned limit = step.width == 0 ? ~0u : step.width;
        unsigned used = 0;
        bool negative = false;
        if (*s == '-' || *s == '+') {
            negative = *s == '-';
            ++s;
            if (++used >= limit) return end(st.count);
        }
        // Unsigned 16-bit arithmetic wraps, which is the reduction modulo
        // 65536.
        std::uint16_t value = 0;
        unsigned digits = 0;
        while (used < limit && is_digit(*s)) {
            value = static_cast<std::uint16_t>(value * 10 + (*s - '0'));
            ++s;
            ++used;
            ++digits;
        }
        if (digits == 0) return end(st.count);
        if (negative) value = static_cast<std::uint16_t>(0u - value);
        fields[static_cast<std::size_t>(st.count++)] = static_cast<std::int16_t>(value);
        return true;
    }
    case Step::Kind::text:
        return true;  // not in scan plans
    }
    return true;
}

// Most fields are dates and times: 0 to 99 in at most two bytes.
constexpr bool fits_two_bytes(std::int16_t value, unsigned width, unsigned precision) {
    return value >= 0 && value < 100 && width <= 2 && precision <= 2;
}

// format_number for a field that fits_two_bytes.
inline std::size_t format_two_bytes(char* out, std::int16_t value, unsigned width, unsigned precision) {
    const auto v = static_cast<unsigned>(value);
    if (v >= 10 || precision == 2) {
        out[0] = static_cast<char>('0' + v / 10);
        out[1] = static_cast<char>('0' + v % 10);
        return 2;
    }
    if (width == 2) {
        out[0] = ' ';
        out[1] = static_cast<char>('0' + v);
        return 2;
    }
    out[0] = static_cast<char>('0' + v);
    return 1;
}

// format_number, with the usual two-byte field formatted in place.
[[gnu::always_inline]] inline std::size_t format_field(char* out, std::int16_t value, unsigned width,
                                                       unsigned precision) {
    return fits_two_bytes(value, width, precision) ? format_two_bytes(out, value, width, precision)
                                                   : format_number(out, value, width, precision);
}

// One step of a print plan whose conversions are all numbers, the next of
// `fields` (0 once they are used up) for a number. Returns where the
// output goes on.
[[gnu::always_inline]] inline char* print_field_step(const Step& step, char* p,
                                                     std::span<const std::int16_t> fields,
                                                     std::size_t& next) {
    if (step.kind == Step::Kind::bytes) {
        std::memcpy(p, step.data, step.size);
        return p + step.size;
    }
    const std::int16_t value = next < fields.size() ? fields[next] : std::int16_t{0};
    ++next;
    return p + format_field(p, value, step.width, step.precision);
}

// Whether a print plan holds its whole format and no "%s".
constexpr bool numbers_only(const FormatPlan& plan) {
    for (std::size_t i = 0; i < plan.count; ++i)
        if (plan.steps[i].kind == Step::Kind::text) return false;
    return plan.rest == nullptr;
}

// The steps I of PLAN, one after the other, on a scan held in registers;
// the first that ends the scan is the last.
template <const FormatPlan& PLAN, std::size_t... I>
[[gnu::always_inline]] inline int scan_fixed_steps(ScanProgress st, std::span<std::int16_t> fields,
                                                   std::index_sequence<I...>) {
    (scan_step(PLAN.steps[I], st, fields) && ...);
    return st.ended ? st.result : st.count;
}

// The steps I of PLAN printed at `p`; returns where the output ends.
template <const FormatPlan& PLAN, std::size_t... I>
[[gnu::always_inline]] inline char* print_fixed_steps(char* p, std::span<const std::int16_t> fields,
                                                      std::index_sequence<I...>) {
    std::size_t next = 0;
    ((p = print_field_step(PLAN.steps[I], p, fields, next)), ...);
    return p;
}

}  // namespace plan_detail

// scan_fields for a plan made when the program is built: the same result
// and fields, with each step's test fixed in the code.
template <const FormatPlan& PLAN>
int scan_fields_fixed(const char* line, std::span<std::int16_t> fields) {
    static_assert(PLAN.rest == nullptr, "the plan holds its whole format");
    return plan_detail::scan_fixed_steps<PLAN>({reinterpret_cast<const unsigned char*>(line), 0, false, 0},
                                               fields, std::make_index_sequence<PLAN.count>{});
}

// format_text with `fields` as the numbers, for a print plan made when the
// program is built that holds no "%s": the same bytes and NUL.
template <const FormatPlan& PLAN>
std::size_t format_fields_fixed(char* buffer, std::span<const std::int16_t> fields) {
    static_assert(plan_detail::numbers_only(PLAN), "a plan of numbers, whole");
    char* p = plan_detail::print_fixed_steps<PLAN>(buffer, fields, std::make_index_sequence<PLAN.count>{});
    *p = '\0';
    return static_cast<std::size_t>(p - buffer);
}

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
