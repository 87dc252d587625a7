#include "repair/scan_log.h"

#include <algorithm>

#include "files/stream_pump.h"
#include "repair/block_scanner.h"
#include "repair/encoding_guess.h"
#include "repair/find_text.h"
#include "repair/rules.h"
#include "repair/segment_scan.h"

namespace dtfix {

bool repair_chunk(TextLine& line, ScanState& state, TextLine* before) {
    const KeySet keys = find_keys(line);
    detect_screen(keys, state);
    count_line(state);
    return apply_rules(line, state, keys, before);
}

namespace {

// The pump's thread pays only with a processor of its own to copy on while
// the scan goes on: on one processor it and the scan would take turns.
constexpr unsigned PUMP_FROM_PROCESSORS = 2;
// A scan in segments costs half as much again in all, and besides its
// workers keeps a reader and a writer busy: it pays only where all of them
// find a processor.
constexpr unsigned SEGMENTS_FROM_PROCESSORS = 6;
constexpr unsigned NON_WORKER_THREADS = 2;

}  // namespace

unsigned scan_workers(const ScanOptions& options, unsigned processors) {
    if (options.workers > 0) return options.workers;
    if (processors < SEGMENTS_FROM_PROCESSORS) return 1;
    return std::min(processors - NON_WORKER_THREADS, MAX_SCAN_WORKERS);
}

ScanResult scan_log(TextStream& log, TextStream* copy, RepairListener* listener, const ScanOptions& given) {
    ScanResult result;
    // The first part of the log tells its encoding; a UTF-16 one is not
    // read further. The first read is one of a whole buffer, as every
    // later one, but for a scan in segments, which takes at most
    // GUESS_BYTES read before it.
    const unsigned processors = log.platform().usable_processors();
    const unsigned workers = scan_workers(given, processors);
    const bool in_segments =
        copy != nullptr && listener == nullptr && workers > 1 && given.size >= given.segments_from;
    const std::size_t head = log.peek(GUESS_BYTES, in_segments ? GUESS_BYTES : STREAM_BUFFER_SIZE);
    const EncodingGuess guess =
        guess_encoding(log.unread().substr(0, GUESS_BYTES), head < GUESS_BYTES, given.encoding);
    result.encoding = guess.encoding;
    ScanOptions options = given;
    options.encoding = guess.encoding;
    ScanState start;
    start.line_end = guess.first_line_end;
    if (guess.encoding == Encoding::utf_16) {
        log.set_end();
    } else {
        // A byte-order mark goes out as it stands, before the text.
        if (copy != nullptr && guess.mark > 0) {
            write_raw(*copy, log.unread().data(), guess.mark);
            copy->flush();
        }
        log.consume(guess.mark);
        // The writing (and in a single scan the reading) goes on in a second
        // thread while the lines are worked on, where there is a processor
        // for it; without one the streams do it themselves.
        StreamPump pump;
        // Large logs on several cores, when the changes need not be told in
        // order as they are met.
        if (in_segments) pump.start(nullptr, copy);
        if (!in_segments || !scan_in_segments(log, *copy, result, workers, options, start)) {
            if (in_segments) pump.stop();
            if (processors >= PUMP_FROM_PROCESSORS) pump.start(&log, copy);
            BlockScanner scanner(log, copy, listener, result, options);
            scanner.set_state(start);
            scanner.run();
            bool tail_dropped = false;
            if (copy == nullptr || !copy->error()) copy_raw_tail(log, copy, tail_dropped);
            result.other_changes = tail_dropped;
        }
        pump.stop();
        // Only a Shift-JIS log gets its line ends made CR LF.
        if (guess.encoding == Encoding::shift_jis)
            result.other_changes = result.other_changes || log.stats().stray_cr || log.stats().bare_lf;
    }
    result.read_failure = log.failure();
    if (copy != nullptr) result.write_failure = copy->failure();
    result.stats = log.stats();
    result.text = log.text_counts();
    return result;
}

}  // namespace dtfix
