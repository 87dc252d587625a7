// The scan of a large log on several cores. The rules never change the
// screen context or the counter, so a batch of the log is cut into segments
// at line ends, each segment is scanned for what it does to the state (in
// parallel), the states are chained in order, and the segments are repaired
// from their states (in parallel) and written in order: byte for byte what
// one scan from the start gives.
#pragma once

#include "files/text_stream.h"
#include "repair/scan_log.h"

namespace dtfix {

// Scans the text of `log` into `copy` as scan_log does, from `start`, with
// `workers` threads in all, reading `options.batch` bytes at a time; the
// bytes that `log` holds unread (at most 64 KiB) come first. False when no
// thread or no memory could be had; nothing has been read then.
bool scan_in_segments(TextStream& log, TextStream& copy, ScanResult& result, unsigned workers,
                      const ScanOptions& options, const ScanState& start);

}  // namespace dtfix
