#include "repair/fields.h"

#include <cstring>

namespace dtfix {
namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

const unsigned char* skip_white(const unsigned char* s) {
    while (is_white_space(*s)) ++s;
    return s;
}

// Reads the digits of a width or precision at `q`; `q` is left at the
// first byte not read. A scan width takes every digit and is held at
// 0xFFFF, beyond any line; a print width or precision stops once it
// reaches FORMAT_LIMIT, so that the digits behind make the directive
// ordinary bytes and no number is formatted wider than MAX_FORMAT_NUMBER.
unsigned read_format_number(const char*& q, bool scan) {
    unsigned number = 0;
    while (is_digit(static_cast<unsigned char>(*q)) && (scan || number < FORMAT_LIMIT)) {
        number = number * 10 + static_cast<unsigned>(*q++ - '0');
        if (number > 0xFFFF) number = 0xFFFF;
    }
    return number;
}

// Appends a step, or stops the plan when it is full: `rest` then marks where
// the next plan begins. False when the plan is full.
bool add(FormatPlan& plan, const Step& step, const char* at) {
    if (plan.count == FormatPlan::MAX_STEPS) {
        plan.rest = at;
        return false;
    }
    plan.steps[plan.count++] = step;
    return true;
}

// Adds one ordinary byte, joining it to a run of them before it.
bool add_byte(FormatPlan& plan, const char* at) {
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

// How far the scan of a line against a format has gone: where it stands in
// the line and the fields stored so far, or that it has ended with `result`.
struct ScanProgress {
    const unsigned char* s;
    int count;
    bool ended;
    int result;
};

void run_scan(const FormatPlan& plan, ScanProgress& st, std::span<std::int16_t> fields) {
    const unsigned char* s = st.s;
    int count = st.count;
    auto end = [&](int result) {
        st.ended = true;
        st.result = result;
    };
    for (std::size_t i = 0; i < plan.count; ++i) {
        const Step& step = plan.steps[i];
        switch (step.kind) {
        case Step::Kind::white:
            s = skip_white(s);
            break;
        case Step::Kind::bytes: {
            // The usual case, the bytes as they stand: a run holds no white
            // space, so there is nothing to skip between them. The line's
            // NUL differs from every byte of the run and ends the compare.
            if (step.size == 1 && *s == static_cast<unsigned char>(*step.data)) {
                ++s;
                break;
            }
            std::size_t same = 0;
            while (same < step.size && s[same] == static_cast<unsigned char>(step.data[same])) ++same;
            if (same == step.size) {
                s += step.size;
                break;
            }
            for (std::size_t k = 0; k < step.size; ++k) {
                s = skip_white(s);
                if (*s != static_cast<unsigned char>(step.data[k])) return end(count);
                ++s;
            }
            break;
        }
        case Step::Kind::number: {
            s = skip_white(s);
            if (*s == '\0') return end(count == 0 ? -1 : count);
            if (static_cast<std::size_t>(count) >= fields.size()) return end(count);
            if (step.width == 0 && is_digit(*s)) {
                // The usual field: digits without a sign or a width.
                std::uint16_t value = 0;
                for (; is_digit(*s); ++s) value = static_cast<std::uint16_t>(value * 10 + (*s - '0'));
                fields[static_cast<std::size_t>(count++)] = static_cast<std::int16_t>(value);
                break;
            }
            const unsigned limit = step.width == 0 ? ~0u : step.width;
            unsigned used = 0;
            bool negative = false;
            if (*s == '-' || *s == '+') {
                negative = *s == '-';
                ++s;
                if (++used >= limit) return end(count);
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
            if (digits == 0) return end(count);
            if (negative) value = static_cast<std::uint16_t>(0u - value);
            fields[static_cast<std::size_t>(count++)] = static_cast<std::int16_t>(value);
            break;
        }
        case Step::Kind::text:
            break;  // not in scan plans
        }
    }
    st.s = s;
    st.count = count;
}

// Most fields are dates and times: 0 to 99 in at most two bytes.
bool fits_two_bytes(std::int16_t value, unsigned width, unsigned precision) {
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

}  // namespace

FormatPlan plan_scan(const char* format) {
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

FormatPlan plan_print(const char* format) {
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

int scan_fields(const char* line, const FormatPlan& plan, std::span<std::int16_t> fields) {
    ScanProgress st{reinterpret_cast<const unsigned char*>(line), 0, false, 0};
    run_scan(plan, st, fields);
    return st.ended ? st.result : st.count;
}

int scan_fields(const char* line, const char* format, std::span<std::int16_t> fields) {
    ScanProgress st{reinterpret_cast<const unsigned char*>(line), 0, false, 0};
    for (const char* rest = format; rest != nullptr && *rest != '\0';) {
        const FormatPlan plan = plan_scan(rest);
        run_scan(plan, st, fields);
        if (st.ended) return st.result;
        rest = plan.rest;
    }
    return st.count;
}

std::size_t format_number(char* out, std::int16_t value, unsigned width, unsigned precision) {
    if (fits_two_bytes(value, width, precision)) return format_two_bytes(out, value, width, precision);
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

std::size_t format_text(char* buffer, const FormatPlan& plan, std::span<const FormatArg> args) {
    char* p = buffer;
    std::size_t next_arg = 0;
    print_steps(
        plan, args, next_arg,
        [&p](const char* data, std::size_t size) {
            // Most runs between the fields are one byte: no call for those.
            if (size == 1)
                *p = *data;
            else
                std::memcpy(p, data, size);
            p += size;
        },
        [&p](std::int16_t value, unsigned width, unsigned precision) {
            p += fits_two_bytes(value, width, precision) ? format_two_bytes(p, value, width, precision)
                                                         : format_number(p, value, width, precision);
        },
        [&p](const char* text) {
            const std::size_t n = std::strlen(text);
            std::memcpy(p, text, n);
            p += n;
        });
    if (plan.rest != nullptr) {
        // A format beyond one plan: the rest goes piece by piece.
        const std::size_t done = next_arg < args.size() ? next_arg : args.size();
        format_pieces(plan.rest, args.subspan(done), [&p](const char* data, std::size_t size) {
            std::memcpy(p, data, size);
            p += size;
        });
    }
    *p = '\0';
    return static_cast<std::size_t>(p - buffer);
}

std::size_t format_text(char* buffer, const char* format, std::span<const FormatArg> args) {
    char* p = buffer;
    format_pieces(format, args, [&p](const char* data, std::size_t size) {
        std::memcpy(p, data, size);
        p += size;
    });
    *p = '\0';
    return static_cast<std::size_t>(p - buffer);
}

std::size_t format_text(char* buffer, const char* format, std::initializer_list<FormatArg> args) {
    return format_text(buffer, format, std::span<const FormatArg>(args.begin(), args.size()));
}

}  // namespace dtfix
