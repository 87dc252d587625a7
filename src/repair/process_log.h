// One log, from opening it to its write-back: the scan into the temporary
// file, the checks, and the copy back over the log.
#pragma once

#include "files/platform.h"
#include "files/text_stream.h"

namespace dtfix {

inline constexpr int EXIT_REPAIRED = 0;
inline constexpr int EXIT_USAGE = 1;
inline constexpr int EXIT_NOT_REPAIRED = 2;
inline constexpr int EXIT_WOULD_CHANGE = 3;  // a dry run found something to repair

struct RepairOptions {
    bool dry_run = false;  // read and tell, write nothing
    bool force = false;  // repair what does not look like a text log too
    // A file found in a folder: written back only when a dated line is
    // repaired, since a folder of logs also holds notes and other text; a
    // file with nothing to repair is left as it is, whatever it holds (into
    // another folder: copied as it stands).
    bool only_dated = false;
};

struct LogResult {
    // EXIT_REPAIRED when the run did its job, else EXIT_NOT_REPAIRED; in a
    // dry run EXIT_WOULD_CHANGE when the log would change.
    int status = EXIT_REPAIRED;
    // The log may be incomplete, and dtfixtmp.log holds its only complete
    // copy: nothing else may run before that is mended.
    bool torn = false;
    // The log was dtfixtmp.log itself.
    bool temp_file = false;
};

// Repairs the log at `path`, printing the progress line and any failure on
// `messages`; the message printed says what happened.
LogResult process_log(Platform& platform, TextStream& messages, const char* path,
                      const RepairOptions& options = {});

// The rule by which a file is taken for something other than a text log:
// at least 16 bytes that no Shift-JIS text holds, and more than one in 64.
bool looks_binary(std::uint64_t binary_bytes, std::uint64_t bytes);

}  // namespace dtfix
