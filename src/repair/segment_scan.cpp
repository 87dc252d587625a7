#include "repair/segment_scan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "files/batch_reader.h"
#include "files/worker_pool.h"
#include "repair/block_scanner.h"

namespace dtfix {
namespace {

// Room in front of a batch for the part of a line that the batch before
// left (or the bytes that the stream read before the first batch); a
// longer part goes the way of a single scan.
constexpr std::size_t CARRY_ROOM = std::size_t{64} * 1024;
// A context that no line sets: the state before a segment is not known yet.
constexpr ScreenContext UNKNOWN_CONTEXT = -1;

// Gives a stream bytes in memory, then, when told, the batches that follow.
class SpanMover final : public BlockMover {
public:
    explicit SpanMover(std::string_view span, BatchReader* rest = nullptr) : span_(span), rest_(rest) {}

    long next_read(const char*& data) override {
        if (!span_.empty()) {
            data = span_.data();
            const auto n = static_cast<long>(span_.size());
            span_ = {};
            return n;
        }
        while (rest_ != nullptr && !done_) {
            Batch& batch = rest_->next();
            done_ = batch.last;
            if (batch.size > 0) {
                // A failure is told once the bytes before it are read.
                failure_ = batch.failure;
                data = batch.data();
                return static_cast<long>(batch.size);
            }
            if (batch.failure < 0) return batch.failure;
        }
        return failure_;
    }
    int next_write(char*&, std::size_t, std::size_t&) override { return -ERR_INVALID; }

private:
    std::string_view span_;
    BatchReader* rest_;
    bool done_ = false;
    int failure_ = 0;
};

// Keeps what a stream writes in memory, growing as it must.
class GrowingBuffer final : public BlockMover {
public:
    // The least room that it gives a stream to write into.
    static constexpr std::size_t ROOM = std::size_t{64} * 1024;

    void clear() { used_ = 0; }
    std::string_view bytes() const { return {bytes_.data(), used_}; }

    long next_read(const char*&) override { return -ERR_INVALID; }
    int next_write(char*& data, std::size_t size, std::size_t& capacity) override {
        used_ += size;
        const std::size_t wanted = used_ + ROOM + SCAN_SLACK;
        if (bytes_.size() < wanted) bytes_.resize(wanted + wanted / 8);
        data = bytes_.data() + used_;
        capacity = bytes_.size() - used_ - SCAN_SLACK;
        return 0;
    }

private:
    std::vector<char> bytes_;
    std::size_t used_ = 0;
};

struct Segment {
    std::string_view text;
    ScanState effect;  // what the segment does to a state, from UNKNOWN_CONTEXT and 0
    bool text_ends = false;  // 0x1A ends the text in it
    ScanState start;
    GrowingBuffer output;
    ScanResult result;
    TextStats stats;
    std::size_t mark = 0;  // where the end mark stands, when the text ends here
};

// The state after a segment whose effect is `effect`, from `before`.
ScanState chained(const ScanState& before, const ScanState& effect) {
    ScanState after = before;
    if (effect.context != UNKNOWN_CONTEXT) after.context = effect.context;
    after.lines_since_marker =
        effect.marker_seen
            ? effect.lines_since_marker
            : static_cast<std::uint16_t>(before.lines_since_marker + effect.lines_since_marker);
    if (effect.line_end != LineEnd::none) after.line_end = effect.line_end;
    return after;
}

// Cuts `text` (whole lines) into at most `count` segments, each ending just
// after an LF but the last.
std::vector<std::string_view> cut(std::string_view text, std::size_t count) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (std::size_t i = 1; i < count && from < text.size(); ++i) {
        const std::size_t target = std::max(from, text.size() * i / count);
        const std::size_t lf = text.find('\n', target);
        if (lf == std::string_view::npos || lf + 1 >= text.size()) break;
        pieces.push_back(text.substr(from, lf + 1 - from));
        from = lf + 1;
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

class SegmentScan {
public:
    SegmentScan(TextStream& log, TextStream& copy, ScanResult& result, unsigned workers,
                const ScanOptions& options)
        : log_(log), copy_(copy), result_(result), options_(options), pool_(log.platform(), workers - 1) {
        segments_.resize(pool_.size());
    }

    bool start(std::size_t batch) {
        if (pool_.size() < 2) return false;
        carry_.reset(new (std::nothrow) char[CARRY_ROOM]);
        return carry_ && reader_.start(log_, batch, CARRY_ROOM);
    }

    void run(const ScanState& start) {
        state_ = start;
        // What the stream read before, in front of the first batch.
        const std::string_view read_before = log_.unread();
        std::size_t carried = read_before.size();
        std::memcpy(carry_.get(), read_before.data(), carried);
        log_.consume(carried);
        for (;;) {
            Batch& batch = reader_.next();
            char* begin = batch.data() - carried;
            std::memcpy(begin, carry_.get(), carried);
            const std::string_view text(begin, carried + batch.size);
            if (batch.failure < 0 && batch.size == 0) return fail(batch.failure);
            // Whole lines only, but at the end of the file.
            std::size_t whole = text.size();
            if (!batch.last) {
                const std::size_t lf = text.rfind('\n');
                whole = lf == std::string_view::npos ? 0 : lf + 1;
                if (text.size() - whole > CARRY_ROOM) return single_scan(text);
            }
            if (whole > 0 && !scan_lines(text.substr(0, whole), text.substr(whole), batch.last)) return;
            if (batch.failure < 0) return fail(batch.failure);
            if (batch.last) return;
            carried = text.size() - whole;
            std::memcpy(carry_.get(), text.data() + whole, carried);
        }
    }

    void stop() { reader_.stop(); }

private:
    void fail(int error) {
        log_.fail(error);
        log_.set_end();
    }

    // The rest of the log, from `text` on, the way of a single scan.
    void single_scan(std::string_view text) {
        SpanMover mover(text, &reader_);
        TextStream rest;
        rest.attach_blocks(mover, StreamMode::read);
        BlockScanner scanner(rest, &copy_, nullptr, result_, options_);
        scanner.set_state(state_);
        scanner.run();
        finish_with_tail(rest);
    }

    // After the text has ended in `rest`, the bytes behind the mark.
    void finish_with_tail(TextStream& rest) {
        log_.add_stats(rest.stats());
        bool dropped = false;
        if (!copy_.error()) copy_raw_tail(rest, &copy_, dropped);
        tail_dropped_ = dropped;
        if (rest.failure() < 0) fail(rest.failure());
        log_.set_end();
    }

    // Scans whole lines, `after` being the rest of the batch behind them.
    // False when the scan has ended.
    bool scan_lines(std::string_view text, std::string_view after, bool last) {
        const std::vector<std::string_view> pieces = cut(text, segments_.size());
        const std::size_t count = pieces.size();
        for (std::size_t i = 0; i < count; ++i) segments_[i].text = pieces[i];
        // What each segment does to the state.
        pool_.run(count, [this](std::size_t i) {
            Segment& segment = segments_[i];
            SpanMover mover(segment.text);
            TextStream in;
            in.attach_blocks(mover, StreamMode::read);
            ScanResult ignored;
            BlockScanner scanner(in, nullptr, nullptr, ignored, options_, BlockScanner::Mode::detect_only);
            scanner.set_state({UNKNOWN_CONTEXT, 0, false, LineEnd::none});
            scanner.run();
            segment.effect = scanner.state();
            segment.text_ends = in.stats().eof_mark;
        });
        // The states chained in order, up to the segment in which the text
        // ends.
        std::size_t used = 0;
        while (used < count) {
            segments_[used].start = state_;
            state_ = chained(state_, segments_[used].effect);
            if (segments_[used++].text_ends) break;
        }
        pool_.run(used, [this](std::size_t i) {
            Segment& segment = segments_[i];
            SpanMover mover(segment.text);
            TextStream in;
            in.attach_blocks(mover, StreamMode::read);
            segment.output.clear();
            TextStream out;
            out.attach_blocks(segment.output, StreamMode::write);
            segment.result = ScanResult{};
            BlockScanner scanner(in, &out, nullptr, segment.result, options_);
            scanner.set_state(segment.start);
            scanner.run();
            out.close();
            segment.stats = in.stats();
            segment.mark = static_cast<std::size_t>(in.unread().data() - segment.text.data());
        });
        for (std::size_t i = 0; i < used; ++i) {
            Segment& segment = segments_[i];
            result_.lines_repaired += segment.result.lines_repaired;
            const std::string_view bytes = segment.output.bytes();
            if (write_raw(copy_, bytes.data(), bytes.size()) < 0) return false;
            if (segment.text_ends) {
                // Behind the mark: this segment's rest, the batch's, and the
                // batches that follow.
                const std::string_view tail = segment.text.substr(segment.mark);
                const std::string_view rest(
                    tail.data(), static_cast<std::size_t>(after.data() + after.size() - tail.data()));
                SpanMover mover(rest, last ? nullptr : &reader_);
                TextStream behind;
                behind.attach_blocks(mover, StreamMode::read);
                behind.add_stats(segment.stats);
                finish_with_tail(behind);
                return false;
            }
            log_.add_stats(segment.stats);
        }
        return true;
    }

    TextStream& log_;
    TextStream& copy_;
    ScanResult& result_;
    const ScanOptions& options_;
    WorkerPool pool_;
    BatchReader reader_;
    std::unique_ptr<char[]> carry_;
    std::vector<Segment> segments_;
    ScanState state_;

public:
    bool tail_dropped_ = false;
};

}  // namespace

bool scan_in_segments(TextStream& log, TextStream& copy, ScanResult& result, unsigned workers,
                      const ScanOptions& options, const ScanState& start) {
    if (log.unread().size() > CARRY_ROOM) return false;
    SegmentScan scan(log, copy, result, workers, options);
    if (!scan.start(options.batch)) return false;
    scan.run(start);
    scan.stop();
    result.other_changes = result.other_changes || scan.tail_dropped_;
    return true;
}

}  // namespace dtfix
