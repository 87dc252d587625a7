// One log repaired without touching it: into a file of its own in another
// folder, or onto standard output as a filter.
#pragma once

#include "files/platform.h"
#include "files/text_stream.h"
#include "repair/process_log.h"

namespace dtfix {

// The log name that stands for standard input.
inline constexpr const char* STANDARD_INPUT_NAME = "-";

// Repairs the log at `path` into `output` (a path), printing the progress
// line and any failure on `messages`. The log is only read. `output` gets
// the repaired text, or the log's bytes when nothing needs repair, and the
// log's modification time; it appears whole or not at all. An existing
// `output` is replaced only with `options.force`, and never when it is
// the log. A dry run tells what would be written and writes nothing.
LogOutcome repair_into(Platform& platform, TextStream& messages, const char* path, const char* output,
                       const RepairOptions& options);

// Repairs the log at `path`, or standard input when `path` is "-", onto
// the platform's standard output, byte for byte what dtfixtmp.log would
// hold; the progress line and any failure go to `messages`. When the text
// check refuses the log, on the way or at its end, nothing more goes out:
// the output ends at the latest before the block that decided it (what
// had been written out before stays), and the result is a failure.
LogOutcome repair_to_output(Platform& platform, TextStream& messages, const char* path,
                            const RepairOptions& options);

}  // namespace dtfix
