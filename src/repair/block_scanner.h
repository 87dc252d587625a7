// The scan of a stretch of text block by block: whole plain lines straight
// from the block, every other line through the exact line reader, chunk by
// chunk. The invariants that it keeps are those of scan_log.h.
#pragma once

#include <cstdint>

#include "files/text_stream.h"
#include "repair/scan_log.h"
#include "repair/screen_context.h"

namespace dtfix {

// What the scan sees in 64 bytes, one bit a byte.
struct ClassifiedGroup {
    std::uint64_t lf = 0;
    // NUL, 0x1A, and a CR that does not stand directly before an LF: a line
    // that holds one goes the exact way.
    std::uint64_t stop = 0;
    // The lead byte of a full-width capital, which every key holds.
    std::uint64_t capital = 0;
    // Clears the bits of the bytes outside `bits`.
    void keep(std::uint64_t bits) {
        lf &= bits;
        stop &= bits;
        capital &= bits;
    }
    friend bool operator==(const ClassifiedGroup&, const ClassifiedGroup&) = default;
};

// The classification of the 64 bytes at `p`, read with the byte behind
// them: by the base path that every processor has, or by the best one
// that this processor has. The scan takes the best, or the base one when
// its options ask for it (ScanOptions::base_classify).
ClassifiedGroup classify_group(const char* p, bool base);

class BlockScanner {
public:
    enum class Mode {
        repair,  // detection, count, rules and write
        detect_only,  // detection and count: what a stretch does to the state
    };

    // Scans the text of `log` into `copy` (none: nothing is written), telling
    // `listener` (when given) of each repaired chunk, adding to `result`.
    BlockScanner(TextStream& log, TextStream* copy, RepairListener* listener, ScanResult& result,
                 const ScanOptions& options, Mode mode = Mode::repair);

    // The state and line number to start from, and where they stand after.
    // A log in UTF-8 or EUC-JP (ScanOptions::encoding) is scanned by the
    // ConvertedScanner.
    void set_state(const ScanState& state) { state_ = state; }
    const ScanState& state() const { return state_; }
    void set_line_number(std::uint64_t line) { line_number_ = line; }

    // Until the end of the text (0x1A, the end of the data, a failure):
    // true. With `until_written`, stops sooner, at the end of a block once
    // the copy is written to (no longer held back as the log's own bytes,
    // TextStream::hold_while_same), in front of the part of a line that
    // the block ends in, and returns false; a later run goes on from there.
    bool run(bool until_written = false);

private:
    bool failed() const { return copy_ != nullptr && copy_->error(); }
    bool ends_block_unwritten(std::string_view rest) const;
    void write_raw_bytes(const char* data, std::size_t size);
    void chunk(TextLine& line, bool ends_line);
    bool exact_line();
    void plain_line(const char* base, std::size_t s, std::size_t e, KeySet keys);
    std::size_t plain_lines(const char* base, std::size_t n);
    // plain_lines with the classification `classify`, called directly.
    template <void (*classify)(const char*, std::size_t, ClassifiedGroup*)>
    std::size_t plain_lines_by(const char* base, std::size_t n);

    TextStream& log_;
    TextStream* copy_;
    RepairListener* listener_;
    ScanResult& result_;
    Mode mode_;
    void (*classify_)(const char*, std::size_t, ClassifiedGroup*);
    Encoding encoding_;
    bool base_classify_;
    ScanState state_;
    std::uint64_t line_number_ = 1;
    std::size_t span_ = 0;  // the first byte of the block not yet written out
    TextLine line_;
    TextLine before_;
};

}  // namespace dtfix
