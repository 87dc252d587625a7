#include "repair/scan_verdict.h"

#include "repair/log_messages.h"
#include "repair/messages.h"

namespace dtfix {

bool looks_binary(std::uint64_t binary_bytes, std::uint64_t bytes) {
    return binary_bytes >= 16 && binary_bytes * 64 > bytes;
}

ScanVerdict judge_scan(const ScanResult& scan, const RepairOptions& options, bool binary) {
    if (scan.read_failure < 0) return ScanVerdict::read_error;
    if (options.only_dated && scan.lines_repaired == 0) return ScanVerdict::passed_over;
    if (binary && !options.force) return ScanVerdict::not_text;
    // Line ends of CR alone would all be lost: such a log is left alone.
    if (scan.stats.saw_cr && !scan.stats.saw_lf) return ScanVerdict::cr_alone;
    return ScanVerdict::go_on;
}

ScanVerdict judge_scan(const ScanResult& scan, const RepairOptions& options) {
    return judge_scan(scan, options, looks_binary(scan.binary_bytes, scan.bytes));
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
    case ScanVerdict::not_text:
        say(messages, MSG_NOT_A_TEXT_LOG, path);
        break;
    case ScanVerdict::cr_alone:
        say(messages, MSG_LINES_END_IN_CR_ALONE, path);
        break;
    }
}

}  // namespace dtfix
