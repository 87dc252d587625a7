// What the whole of a scan decides about a log, the same in every mode:
// a read error, a UTF-16 log, a file that is not a text log, lines that end
// in CR alone, a file of a folder that is passed over as it stands.
#pragma once

#include "files/text_stream.h"
#include "repair/process_log.h"
#include "repair/scan_log.h"

namespace dtfix {

enum class ScanVerdict {
    go_on,  // a log to repair (or that needs nothing)
    read_error,  // reading it failed part-way
    utf_16,  // UTF-16 text, which the rules would corrupt, whatever the options
    passed_over,  // a file of a folder with no dated line to repair: left
                  // as it stands (into another folder: copied as it stands)
    not_text,  // it does not look like a text log
    cr_alone,  // its lines end in CR alone, which the text rules would lose
};

// The verdict on `scan` under `options`; `binary` says whether the text
// check refused it (on the way, or from the scan's counts).
ScanVerdict judge_scan(const ScanResult& scan, const RepairOptions& options, bool binary);
// The same, the text check made from the scan's counts.
ScanVerdict judge_scan(const ScanResult& scan, const RepairOptions& options);

// Says why a log is not repaired for `verdict` (nothing for go_on and
// passed_over, but in a dry run the zero count of a file passed over).
void say_scan_verdict(TextStream& messages, ScanVerdict verdict, const ScanResult& scan, bool dry_run,
                      const char* path);

// Says what a dry run found in a log to go on with: its encoding where it
// was converted, how many lines would be repaired, and whether line ends or
// end marks would change too.
void say_dry_run_count(TextStream& messages, const ScanResult& scan, const char* path);

}  // namespace dtfix
