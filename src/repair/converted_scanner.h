// The scan of a log that was converted from Shift-JIS to UTF-8 or EUC-JP,
// in its own encoding: its repair is the conversion of the repair of the
// Shift-JIS log that it came from, byte for byte.
//
// Every line is cut into chunks of 1023 Shift-JIS bytes, counted and
// searched as the Shift-JIS scan does (scan_log.h). A line that no key can
// be in, as its bytes show (it holds no full-width capital and no
// character whose Shift-JIS second byte is 0x82 before a byte that could
// make a capital of it), and that no rule can rewrite (the library rule's
// line begins with a capital too) passes through as it stands and is only
// counted: as one chunk when it has at most 1022 bytes, since no character
// has more bytes in Shift-JIS than here. Every other line is taken to
// Shift-JIS chunk by chunk and goes through the per-chunk steps. A chunk that the rules leave alone goes out
// as its own bytes; one that they rewrite goes out as the rewritten text (host texts and digits, which every
// encoding has) in the log's encoding, and the line end that the rules add is the line's own (LF or CR LF),
// or the one of the line before where the chunk does not end its line. Line ends are never widened and CRs
// never dropped, but in a rewritten chunk.
//
// A rewrite is made only where it is exact, that is where the Shift-JIS
// repair would give it whatever Shift-JIS bytes stood for the characters
// that Shift-JIS lacks. Such a character stands in the Shift-JIS text as
// two bytes that no host text or format holds and that are no white space,
// digit or sign; the scans of the rules then stop at it whatever its bytes
// were, so a rewrite depends on it only through the keys: one of them
// could begin at its second byte. A chunk is left as it stands when that
// could be (the rest of a key follows the character and the chunk lacks
// that key), when it holds a byte that begins no character (which could
// have been any byte), when it begins or ends inside a character (its
// rewrite would leave half of one), or when CRs make it too long to keep
// (thousands of them). The screen and the counter see such characters and
// bytes as ones that begin no key.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/text_encoding.h"
#include "files/text_stream.h"
#include "repair/encoded_keys.h"
#include "repair/scan_log.h"
#include "repair/screen_context.h"

namespace dtfix {

class ConvertedScanner {
public:
    // Scans the text of `log`, in `encoding` (UTF-8 or EUC-JP), into `copy`
    // (none: nothing is written), telling `listener` (when given) of each
    // repaired chunk in Shift-JIS, adding to `result`; with `detect_only`
    // only the detection and the count are made.
    ConvertedScanner(TextStream& log, TextStream* copy, RepairListener* listener, ScanResult& result,
                     Encoding encoding, bool detect_only, bool base_classify);

    void set_state(const ScanState& state) { state_ = state; }
    const ScanState& state() const { return state_; }
    void set_line_number(std::uint64_t line) { line_number_ = line; }
    std::uint64_t line_number() const { return line_number_; }

    // Until the end of the text (0x1A, the end of the data, a failure):
    // true; with `until_written`, as BlockScanner::run.
    bool run(bool until_written = false);

    // The bytes of a 64-byte group that the fast path cares about, one bit
    // each: LFs, the bytes that send a line the exact way (NUL, 0x1A, a CR
    // not before an LF), and where a key may begin (a byte that may end a
    // character whose second Shift-JIS byte is 0x82 before a byte that
    // could make a capital of it, or the first two bytes of a full-width
    // capital), read with the byte behind them.
    struct Group {
        std::uint64_t lf = 0;
        std::uint64_t stop = 0;
        std::uint64_t maybe_key = 0;
        // Clears the bits of the bytes outside `bits`.
        void keep(std::uint64_t bits) {
            lf &= bits;
            stop &= bits;
            maybe_key &= bits;
        }
        friend bool operator==(const Group&, const Group&) = default;
    };
    static Group classify(const char* p, Encoding encoding, bool base);

private:
    bool failed() const { return copy_ != nullptr && copy_->error(); }
    void write_out(const char* data, std::size_t size);
    std::size_t plain_lines(const char* base, std::size_t n);
    bool anchored_keys(const char* line, std::size_t length, std::size_t at, unsigned capital,
                       KeySet& keys) const;
    bool utf8_keys_at(const char* line, std::size_t length, std::size_t at, KeySet& keys,
                      std::size_t& capital_end) const;
    bool euc_jp_starts_at(const char* line, std::size_t at) const;
    bool euc_jp_keys_at(const char* line, std::size_t length, std::size_t at, KeySet& keys) const;
    bool line_keys(const char* line, std::size_t length, const std::uint16_t* marked, std::size_t count,
                   std::uint64_t here, std::size_t here_from, bool every_byte, KeySet& keys) const;
    bool begins_with_date_capital(const char* line, std::size_t length) const;
    void exact_in_block(const char* line, std::size_t length, std::size_t size, const KeySet* known);
    bool exact_line();
    std::size_t take(const char* data, std::size_t size, bool& line_done);
    void take_char(const char* bytes, const SjisChar& ch);
    void add_source(const char* data, std::size_t size);
    void flush_pending();
    void text_ended();
    void finish_chunk(bool ends_line, const KeySet* known = nullptr);
    bool exact_rewrite(KeySet keys) const;
    std::string shown_before() const;

    TextStream& log_;
    TextStream* copy_;
    RepairListener* listener_;
    ScanResult& result_;
    Encoding encoding_;
    bool detect_only_;
    void (*classify_)(const char* p, std::size_t count, Group* out);  // groups of 64 bytes
    const EncodedKeyTable& keys_;
    ScanState state_;
    std::uint64_t line_number_ = 1;

    // The chunk at hand of a line on the exact way: its Shift-JIS bytes,
    // and its bytes in the log's encoding (CRs included), kept until the
    // rules have decided.
    static constexpr std::size_t SOURCE_ROOM = 8192;
    TextLine chunk_;
    TextLine before_;
    char source_[SOURCE_ROOM] = {};
    std::size_t source_size_ = 0;
    bool source_gone_ = false;  // too long to keep: written out as it came
    bool starts_cut_ = false;  // its first byte ends a character of the chunk before
    bool ends_cut_ = false;  // its last byte begins a character of the next one
    bool broken_ = false;  // it holds a byte that begins no character
    std::bitset<LINE_BUFFER_SIZE> lacking_;  // where the stand-ins of lacking characters begin
    bool any_lacking_ = false;
    char pending_[4] = {};  // a character begun in the bytes so far
    std::size_t pending_size_ = 0;
    bool cr_before_lf_ = false;  // the CR just taken may stand before an LF
    // A rewritten chunk in the log's encoding, and its line end.
    char rewritten_[MAX_CONVERTED_GROWTH * LINE_BUFFER_SIZE + 2] = {};
    std::string_view view_;  // the bytes of a chunk that stands whole in the block
    const std::uint16_t* to_sjis_ = sjis_code_table();
};

}  // namespace dtfix
