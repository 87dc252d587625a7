// What the whole of a scan decides about a log, the same in every mode:
// a read error, a file that is not a text log, lines that end in CR alone,
// a file of a folder that is passed over as it stands.
#pragma once

#include <cstdint>

#include "files/text_stream.h"
#include "repair/process_log.h"
#include "repair/scan_log.h"

namespace dtfix {

enum class ScanVerdict {
    go_on,  // a log to repair (or that needs nothing)
    read_error,  // reading it failed part-way
    passed_over,  // a file of a folder with no dated line to repair: left
                  // as it stands (into another folder: copied as it stands)
    not_text,  // it does not look like a text log
    cr_alone,  // its lines end in CR alone, which the text rules would lose
};

// The rule by which a file is taken for something other than a text log:
// at least 16 bytes that no Shift-JIS text holds, and more than one in 64.
bool looks_binary(std::uint64_t binary_bytes, std::uint64_t bytes);

// The verdict on `scan` under `options`; `binary` says whether the text
// check refused it (on the way, or from the scan's counts).
ScanVerdict judge_scan(const ScanResult& scan, const RepairOptions& options, bool binary);
// The same, the text check made from the scan's counts.
ScanVerdict judge_scan(const ScanResult& scan, const RepairOptions& options);

// Says why a log is not repaired for `verdict` (nothing for go_on and
// passed_over, but in a dry run the zero count of a file passed over).
void say_scan_verdict(TextStream& messages, ScanVerdict verdict, const ScanResult& scan, bool dry_run,
                      const char* path);

}  // namespace dtfix
