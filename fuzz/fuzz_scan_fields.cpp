// The field scanner against every scan format of the program: it never
// reads past the line's NUL, its result lies in -1..n, fields it did not
// reach keep their value, and a plan gives what the format text gives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "repair/fields.h"
#include "repair/host_texts.h"

namespace {

using namespace dtfix;

constexpr std::int16_t UNTOUCHED = 0x5A5A;

struct ScanFormat {
    std::string_view text;
    std::size_t conversions;
};

constexpr ScanFormat FORMATS[] = {
    {MAIL_INPUT, 12},       {MESSAGE_INPUT, 8},   {LIBRARY_INPUT, 6},     {LOG_LIST_FORMAT, 4},
    {LAST_LOGIN_FORMAT, 6}, {NOW_TIME_FORMAT, 6}, {LOGIN_TIME_FORMAT, 6},
};

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1023) size = 1023;
    // Exactly the line and its NUL, so that any read past it is caught.
    const std::unique_ptr<char[]> line(new char[size + 1]);
    std::memcpy(line.get(), data, size);
    line[size] = '\0';
    for (const ScanFormat& format : FORMATS) {
        // One field more than the format converts: it must never be touched.
        std::int16_t fields[13];
        std::int16_t planned[13];
        for (auto& f : fields) f = UNTOUCHED;
        for (auto& f : planned) f = UNTOUCHED;
        const int result =
            scan_fields(line.get(), format.text.data(), std::span<std::int16_t>(fields, format.conversions));
        check(result >= -1 && result <= static_cast<int>(format.conversions));
        const std::size_t stored = result > 0 ? static_cast<std::size_t>(result) : 0;
        for (std::size_t i = stored; i < 13; ++i) check(fields[i] == UNTOUCHED);

        const FormatPlan plan = plan_scan(format.text.data());
        check(scan_fields(line.get(), plan, std::span<std::int16_t>(planned, format.conversions)) == result);
        check(std::memcmp(fields, planned, sizeof fields) == 0);
    }
    return 0;
}
