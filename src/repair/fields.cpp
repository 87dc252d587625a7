/*
 * Scans a line's numbers into 16-bit fields and prints values into a buffer, both by stepping
 * through format plans. A format too long for one plan is worked off in turns: the scan carries
 * one ScanProgress from plan to plan, and printing hands plan.rest to format_pieces with the
 * arguments still unused. format_number, unlike format_text, puts no NUL behind its output.
 */
#include "repair/fields.h"

#include <cstring>

namespace dtfix {
namespace {

using plan_detail::fits_two_bytes;
using plan_detail::format_two_bytes;
using plan_detail::ScanProgress;

void run_scan(const FormatPlan& plan, ScanProgress& st, std::span<std::int16_t> fields) {
    for (std::size_t i = 0; i < plan.count; ++i)
        if (!plan_detail::scan_step(plan.steps[i], st, fields)) return;
}

}  // namespace

// For a plan that holds its whole format: plan.rest is not followed here, unlike in the overload
// that takes a format text.
int scan_fields(const char* line, const FormatPlan& plan, std::span<std::int16_t> fields) {
    ScanProgress st{reinterpret_cast<const unsigned char*>(line), 0, false, 0};
    run_scan(plan, st, fields);
    return st.ended ? st.result : st.count;
}

int scan_fields(const char* line, const char* format, std::span<std::int16_t> fields) {
    ScanProgress st{reinterpret_cast<const unsigned char*>(line), 0, false, 0};
    // Since st lives outside the loop, a format of 50 directives runs as plans of 48 and 2 with
    // the line position and field count going on. An empty format returns 0.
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
    // Negating in unsigned arithmetic lets -32768 become 32768, which a signed 16-bit value cannot
    // hold.
    unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    magnitude &= 0xFFFFu;
    // The test comes last so that 0 still yields one digit.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const std::size_t zeros = precision > n ? precision - n : 0;
    // For -7 with width 5 and precision 2, n is 1, zeros is 1 and body is 3, so two spaces go
    // before "-07". A body wider than the width is not cut.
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
            p += plan_detail::format_field(p, value, width, precision);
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
    // The span only borrows the list's array, which lives until the call has returned.
    return format_text(buffer, format, std::span<const FormatArg>(args.begin(), args.size()));
}

}  // namespace dtfix
