// One log repaired without touching it: into a file of its own in another
// folder, or onto standard output as a filter.
#pragma once

#include "files/output_file.h"
#include "files/platform.h"
#include "files/text_stream.h"
#include "repair/process_log.h"

namespace dtfix {

// The log name that stands for standard input.
inline constexpr const char* STANDARD_INPUT_NAME = "-";

// Repairs the log at `path` into a file at `target`, printing the progress
// line and any failure on `messages`. The log is only read. The output gets
// the repaired text, or the log's bytes when nothing needs repair, and the
// log's modification time; it appears whole or not at all, below the
// target's folder and nowhere else (output_file.h). An existing output is
// replaced only with `options.force`, and never when it is the log or
// another of the target's logs. A dry run tells what would be written and
// writes nothing, not even a folder.
LogOutcome repair_into(Platform& platform, TextStream& messages, const char* path, const OutputTarget& target,
                       const RepairOptions& options);

// Repairs the log at `path`, or standard input when `path` is "-", onto
// the platform's standard output, byte for byte what dtfixtmp.log would
// hold; the progress line and any failure go to `messages`. When the text
// check refuses the log, on the way or at its end, nothing more goes out:
// the output ends at the latest before the block that decided it (what
// had been written out before stays), and the result is a failure.
// Standard output that is the log itself is refused before anything is
// read.
LogOutcome repair_to_output(Platform& platform, TextStream& messages, const char* path,
                            const RepairOptions& options);

}  // namespace dtfix
