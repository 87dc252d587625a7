// One log in place, from opening it to its write-back: the scan into the
// temporary file, the checks, and the copy back over the log.
#pragma once

#include "files/platform.h"
#include "files/run_files.h"
#include "files/text_encoding.h"
#include "files/text_stream.h"
#include "repair/scan_log.h"

namespace dtfix {

struct RepairOptions {
    bool dry_run = false;  // read and tell, write nothing
    bool force = false;  // repair what does not look like a text log too
    // A file found in a folder: written back only when a dated line is
    // repaired, since a folder of logs also holds notes and other text; a
    // file with nothing to repair is left as it is, whatever it holds (into
    // another folder: copied as it stands).
    bool only_dated = false;
    // Where the copy goes: the current directory, or beside the log.
    WorkFolder work;
    // More logs follow in this run: a copy that stays behind for the user
    // is kept under a name of its own, so that the next log's does not go
    // over it.
    bool more_logs = false;
    // The log's encoding (shift_jis, utf_8, euc_jp), or automatic: as the
    // log tells.
    Encoding encoding = Encoding::automatic;
    // The scan's base classification on any processor (ScanOptions), for
    // the tests; no option of the command line sets it.
    bool base_classify = false;
};

// What a log's run came to; the message printed says why.
enum class LogOutcome {
    repaired,  // the log holds the repair (into a folder: its output)
    // The log needed no change (in a dry run: would need none) and is as it
    // was; into a folder, copied as it stands.
    unchanged,
    would_change,  // a dry run: a run would change the log
    not_repaired,  // the log is as it was, or as a failed step left it whole
    // The log may be incomplete, and the copy holds its only whole form:
    // nothing else may run before that is mended.
    copy_only_whole,
    is_temporary_file,  // the log was dtfixtmp.log itself
};

// Whether the log was not repaired (in a dry run: would not be).
constexpr bool failed(LogOutcome outcome) {
    return outcome != LogOutcome::repaired && outcome != LogOutcome::unchanged &&
           outcome != LogOutcome::would_change;
}

// Repairs the log at `path` in place, printing the progress line and any
// failure on `messages`; the message printed says what happened.
LogOutcome process_log(Platform& platform, TextStream& messages, const char* path,
                       const RepairOptions& options = {});

}  // namespace dtfix
