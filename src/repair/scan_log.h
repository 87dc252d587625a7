// The scan loop: reads a log, follows the host screen and the lines since
// the last start marker, repairs the dated lines and writes the result.
//
// What every way of scanning must keep, byte for byte:
// - The log is read as chunks of at most 1023 bytes by the text rules
//   (read_line): CR dropped, 0x1A ends the text, a long line cut after
//   every 1023 bytes; each chunk is one pass of the per-chunk steps.
// - Per chunk, in this order: the detection step on the chunk as read (up
//   to its first NUL), the count (modulo 65536), the rules, the write of
//   the whole chunk (NUL bytes and all), each LF as CR LF.
// - The screen context and the counter carry from chunk to chunk and
//   change only in the detection and count steps; the rules never change
//   them.
// - Behind the first 0x1A the bytes go out raw, unless they are all 0x1A.
// - The result says whether the copy differs from the log in any byte.
// A log in UTF-8 or EUC-JP (encoding_guess.h) is scanned in its own
// encoding as if it were the Shift-JIS log that it was converted from,
// and its copy is the conversion of that log's copy, but that its line
// ends stay as they are (converted_scanner.h); a UTF-16 log is not scanned.
#pragma once

#include <cstdint>
#include <string_view>

#include "files/text_encoding.h"
#include "files/text_stream.h"
#include "repair/screen_context.h"

namespace dtfix {

// Told of every chunk that the rules rewrite into other bytes.
class RepairListener {
public:
    virtual ~RepairListener() = default;
    // `line` counts the log's lines from 1; `before` is the chunk as read,
    // `after` what it becomes.
    virtual void repaired(std::uint64_t line, std::string_view before, std::string_view after) = 0;
};

struct ScanResult {
    int read_failure = 0;  // a negative error when reading the log failed
    int write_failure = 0;  // the same for writing the copy
    std::uint64_t lines_repaired = 0;  // chunks that the rules changed
    // Bytes changed by the text rules alone: a CR not before an LF dropped,
    // an LF widened to CR LF, a run of end marks dropped.
    bool other_changes = false;
    TextStats stats;
    TextCounts text;  // the bytes of the log, for the text check
    // The encoding that the log was scanned in; UTF-16: not scanned, and
    // nothing written.
    Encoding encoding = Encoding::shift_jis;

    bool changed() const { return lines_repaired > 0 || other_changes; }
};

inline constexpr unsigned MAX_SCAN_WORKERS = 4;

// How a scan may go about it.
struct ScanOptions {
    std::uint64_t size = 0;  // the log's size when it was opened
    // A log of at least `segments_from` bytes is scanned in segments on
    // `workers` threads (0: as scan_workers chooses), reading `batch` bytes
    // at a time. Measured: batches of 4 MiB take about a tenth off the time
    // of 1 MiB ones, for some 11 MiB more of memory, fixed.
    std::uint64_t segments_from = std::uint64_t{8} * 1024 * 1024;
    unsigned workers = 0;
    std::size_t batch = std::size_t{4} * 1024 * 1024;
    // The pump (stream_pump.h) reads and writes for a scan of a log that
    // has at least `pump_from` bytes left, where there are two processors
    // or more. Measured: below 2 MiB the thread costs more than it saves.
    std::uint64_t pump_from = std::uint64_t{2} * 1024 * 1024;
    // The base classification of the block scan, the one that a processor
    // without AVX2 takes, on any processor: for tests, which hold it
    // against the best one.
    bool base_classify = false;
    // The log's encoding, or automatic: as its first part tells.
    Encoding encoding = Encoding::automatic;
};

// Scans the log open at `log` into `copy`, or into nothing when `copy` is
// null (nothing is then written), telling `listener` (when given) of each
// repaired chunk.
ScanResult scan_log(TextStream& log, TextStream* copy, RepairListener* listener,
                    const ScanOptions& options = {});

// The threads that a scan with `options` works on, when the process may run
// on `processors` processors: `options.workers` when that is set, else one
// (a single scan) unless there are enough processors for the workers of a
// scan in segments and for its reader and writer besides, and then never
// more than MAX_SCAN_WORKERS.
unsigned scan_workers(const ScanOptions& options, unsigned processors);

// The per-chunk steps on one chunk: detection, count and rules. True when
// the rules changed its bytes; `before` then holds the chunk as it came.
bool repair_chunk(TextLine& line, ScanState& state, TextLine* before);

}  // namespace dtfix
