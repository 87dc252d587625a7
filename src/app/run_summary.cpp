/*
 * Turns a run's counts into the line that ends it: summary_line picks the parts that apply and
 * builds them with filled and with_commas, and say_summary writes the result and flushes it. The
 * progress line uses the same two helpers.
 */
#include "app/run_summary.h"

#include <utility>

#include "repair/messages.h"

namespace dtfix {

std::string filled(std::string_view format, std::initializer_list<std::string> values) {
    std::string text;
    const std::string* next = values.begin();
    for (std::size_t at = 0;;) {
        const std::size_t mark = format.find("%s", at);
        text += format.substr(at, mark == std::string_view::npos ? mark : mark - at);
        if (mark == std::string_view::npos) return text;
        // A mark without a value left becomes nothing. Inserted text is not searched again, so a
        // "%s" inside a value stays.
        if (next != values.end()) text += *next++;
        at = mark + 2;
    }
}

std::string with_commas(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Working from the right keeps the positions still to come valid: 1234567 gets a comma at 4,
    // then at 1, and becomes 1,234,567.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
    return digits;
}

std::string summary_line(const RunTally& tally, bool dry_run) {
    std::string line =
        filled(tally.found == 1 ? MSG_SUMMARY_ONE_LOG : MSG_SUMMARY_LOGS, {with_commas(tally.found)});
    const std::initializer_list<std::pair<std::uint64_t, const char*>> parts = {
        {dry_run ? tally.would_change : tally.repaired,
         dry_run ? MSG_SUMMARY_WOULD_BE_REPAIRED : MSG_SUMMARY_REPAIRED},
        {tally.unchanged, MSG_SUMMARY_NEEDED_NO_CHANGE},
        {tally.not_repaired, dry_run ? MSG_SUMMARY_WOULD_NOT_BE_REPAIRED : MSG_SUMMARY_NOT_REPAIRED},
        {tally.passed_over, MSG_SUMMARY_PASSED_OVER},
        {tally.not_processed, MSG_SUMMARY_NOT_PROCESSED},
    };
    const char* separator = ": ";
    for (const auto& [count, format] : parts) {
        // Zero counts are left out, so ": " goes before the first part shown, whichever that is.
        if (count == 0) continue;
        line += separator + filled(format, {with_commas(count)});
        separator = ", ";
    }
    return line + "\n";
}

void say_summary(TextStream& messages, const RunTally& tally, bool dry_run) {
    const std::string line = summary_line(tally, dry_run);
    write_formatted(messages, "%s", {line.c_str()});
    messages.flush();
}

}  // namespace dtfix
