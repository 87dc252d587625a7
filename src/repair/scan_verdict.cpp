/*
 * Turns the result of a finished scan into one verdict, and that verdict or a dry run's count into
 * messages. judge_scan tests its grounds in a fixed order and the first that holds decides, so a
 * log with several gets just one verdict. The shorter overload only derives `binary` from the
 * scan's byte counts.
 */
#include "repair/scan_verdict.h"

#include <string>

#include "files/text_check.h"
#include "repair/log_messages.h"
#include "repair/messages.h"

namespace dtfix {

ScanVerdict judge_scan(const ScanResult& scan, const RepairOptions& options, bool binary) {
    if (scan.read_failure < 0) return ScanVerdict::read_error;
    // A UTF-16 log was not scanned and has 0 repaired lines, so under only_dated the next test
    // would pass it over without its message if it came first.
    if (scan.encoding == Encoding::utf_16) return ScanVerdict::utf_16;
    if (options.only_dated && scan.lines_repaired == 0) return ScanVerdict::passed_over;
    // force lifts this ground alone; the tests around it hold regardless.
    if (binary && !options.force) return ScanVerdict::not_text;
    // Line ends of CR alone would all be lost: such a log is left alone.
    if (scan.stats.saw_cr && !scan.stats.saw_lf) return ScanVerdict::cr_alone;
    return ScanVerdict::go_on;
}

ScanVerdict judge_scan(const ScanResult& scan, const RepairOptions& options) {
    return judge_scan(scan, options, looks_binary(scan.text));
}

void say_scan_verdict(TextStream& messages, ScanVerdict verdict, const ScanResult& scan, bool dry_run,
                      const char* path) {
    switch (verdict) {
    case ScanVerdict::go_on:
        break;
    case ScanVerdict::read_error:
        say_failure(messages, MSG_READ_ERROR, scan.read_failure, "", path);
        break;
    case ScanVerdict::passed_over:
        if (dry_run) say(messages, MSG_NO_LINES_WOULD_BE_REPAIRED, path);
        break;
    case ScanVerdict::utf_16:
        say(messages, MSG_LOG_IS_UTF16_TEXT, path);
        break;
    case ScanVerdict::not_text:
        say(messages, MSG_NOT_A_TEXT_LOG, path);
        break;
    case ScanVerdict::cr_alone:
        say(messages, MSG_LINES_END_IN_CR_ALONE, path);
        break;
    }
}

void say_dry_run_count(TextStream& messages, const ScanResult& scan, const char* path) {
    if (scan.encoding == Encoding::utf_8) say(messages, MSG_LOG_IS_UTF8_TEXT, path);
    if (scan.encoding == Encoding::euc_jp) say(messages, MSG_LOG_IS_EUC_JP_TEXT, path);
    const std::string count = std::to_string(scan.lines_repaired);
    // Only exactly 1 takes the singular text; 0 goes with the plural.
    write_formatted(messages,
                    scan.lines_repaired == 1 ? MSG_ONE_LINE_WOULD_BE_REPAIRED : MSG_N_LINES_WOULD_BE_REPAIRED,
                    {count.c_str(), path_arg(path)});
    if (scan.other_changes) say(messages, MSG_LINE_ENDS_WOULD_CHANGE, path);
    messages.flush();
}

}  // namespace dtfix
