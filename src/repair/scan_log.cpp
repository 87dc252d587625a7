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

namespace {

// How a scan goes about it on this machine.
struct ScanPlan {
    unsigned processors = 1;
    unsigned workers = 1;
    // In segments from the start: a copy that is not held back, a large
    // log, processors for the workers.
    bool segments_at_once = false;
};

ScanPlan plan_scan(const TextStream& log, const TextStream* copy, const RepairListener* listener,
                   const ScanOptions& options) {
    ScanPlan plan;
    plan.processors = log.platform().usable_processors();
    plan.workers = scan_workers(options, plan.processors);
    plan.segments_at_once = copy != nullptr && !copy->holding() && listener == nullptr && plan.workers > 1 &&
                            options.size >= options.segments_from;
    return plan;
}

// The scan of the text from where `scanner` stands (the stream's block at
// hand read through, or what scan_log peeked at), `rest` bytes of it or
// about, on as many threads as pay: in segments, with the pump, or alone.
void scan_rest(TextStream& log, TextStream* copy, RepairListener* listener, ScanResult& result,
               const ScanOptions& options, const ScanPlan& plan, BlockScanner& scanner, std::uint64_t rest) {
    StreamPump pump;
    // A mover starts with nothing in the copy's buffer.
    if (copy != nullptr) copy->flush();
    if (copy != nullptr && listener == nullptr && plan.workers > 1 && rest >= options.segments_from) {
        pump.start(nullptr, copy);
        if (scan_in_segments(log, *copy, result, plan.workers, options, scanner.state())) return;
        pump.stop();
    }
    if (plan.processors >= PUMP_FROM_PROCESSORS && rest >= options.pump_from) pump.start(&log, copy);
    scanner.run();
    bool tail_dropped = false;
    if (copy == nullptr || !copy->error()) copy_raw_tail(log, copy, tail_dropped);
    result.other_changes = result.other_changes || tail_dropped;
}

}  // namespace

ScanResult scan_log(TextStream& log, TextStream* copy, RepairListener* listener, const ScanOptions& given) {
    ScanResult result;
    const ScanPlan plan = plan_scan(log, copy, listener, given);
    // The first part of the log tells its encoding; a UTF-16 one is not
    // read further. The first read is one of a whole buffer, as every
    // later one, but for a scan in segments from the start, which takes at
    // most GUESS_BYTES read before it.
    const std::size_t head = log.peek(GUESS_BYTES, plan.segments_at_once ? GUESS_BYTES : STREAM_BUFFER_SIZE);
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
        if (copy != nullptr && guess.mark > 0) write_same(*copy, log.unread().data(), guess.mark);
        log.consume(guess.mark);
        BlockScanner scanner(log, copy, listener, result, options);
        scanner.set_state(start);
        // A copy held back as the log's own bytes (TextStream::hold_while_
        // same) is scanned alone until it is written to, and then to the
        // end of a block: a log that needs no change starts no thread. The
        // rest goes on the threads that pay for what is left of it.
        bool ended = false;
        if (copy != nullptr && copy->holding() && plan.processors >= PUMP_FROM_PROCESSORS)
            ended = scanner.run(true);
        if (ended) {
            bool tail_dropped = false;
            if (!copy->error()) copy_raw_tail(log, copy, tail_dropped);
            result.other_changes = tail_dropped;
        } else {
            const std::uint64_t at = log.offset_of(log.unread().data());
            scan_rest(log, copy, listener, result, options, plan, scanner,
                      given.size > at ? given.size - at : 0);
        }
        // Only a Shift-JIS log gets its line ends made CR LF.
        if (guess.encoding == Encoding::shift_jis)
            result.other_changes = result.other_changes || log.stats().stray_cr || log.stats().bare_lf;
        // What the copy still holds back is written while the log is at
        // hand: the copy is whole, also for a log that needs no change.
        if (copy != nullptr && copy->holding()) copy->release();
    }
    result.read_failure = log.failure();
    if (copy != nullptr) result.write_failure = copy->failure();
    result.stats = log.stats();
    result.text = log.text_counts();
    return result;
}

}  // namespace dtfix
