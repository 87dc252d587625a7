#include "repair/block_scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "files/processor.h"
#include "repair/capital_bytes.h"
#include "repair/converted_scanner.h"
#include "repair/find_text.h"
#include "repair/group_batches.h"
#include "repair/rules.h"
#include "repair/stop_bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DTFIX_AVX2_DISPATCH 1
#endif

namespace dtfix {
namespace {

constexpr std::size_t GROUP = GROUP_BYTES;
// How far past its group classify reads: the byte after the last one tells
// a CR before an LF and the lead byte of a capital.
constexpr std::size_t READ_PAST = 1;
// The longest line that is one chunk: 1022 bytes and its LF.
constexpr std::size_t LONGEST_CHUNK_TEXT = LINE_BUFFER_SIZE - 2;

#if defined(DTFIX_AVX2_DISPATCH)
// classify_base with 32 bytes a step, for processors that have AVX2; chosen
// when the program starts, so that the same program runs everywhere. The
// `count` groups at `p` into `out`.
__attribute__((target("avx2"))) void classify_avx2(const char* p, std::size_t count, ClassifiedGroup* out) {
    const __m256i lf = _mm256_set1_epi8(LF);
    for (std::size_t i = 0; i < count; ++i, p += GROUP) {
        ClassifiedGroup m;
        for (unsigned k = 0; k < 2; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + std::size_t{32} * k));
            const __m256i next =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + std::size_t{32} * k + 1));
            const __m256i is_lf = _mm256_cmpeq_epi8(v, lf);
            const __m256i stop = stop_lanes_avx2(v, next);
            const __m256i capital = capital_leads_avx2(v, next);
            const unsigned shift = 32 * k;
            m.lf |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(is_lf))} << shift;
            m.stop |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(stop))} << shift;
            m.capital |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(capital))} << shift;
        }
        out[i] = m;
    }
}
#endif

// Reads the 64 bytes of each of the `count` groups at `p` and READ_PAST
// behind the last.
void classify_base(const char* p, std::size_t count, ClassifiedGroup* out) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8(LF);
#endif
    for (std::size_t n = 0; n < count; ++n, p += GROUP) {
        ClassifiedGroup m;
#if defined(__SSE2__)
        for (unsigned k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::size_t{16} * k));
            const __m128i next =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::size_t{16} * k + 1));
            const __m128i is_lf = _mm_cmpeq_epi8(v, lf);
            const __m128i stop = stop_lanes(v, next);
            const __m128i capital = capital_leads(v, next);
            const unsigned shift = 16 * k;
            m.lf |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(is_lf))} << shift;
            m.stop |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(stop))} << shift;
            m.capital |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(capital))} << shift;
        }
#else
        for (unsigned i = 0; i < GROUP; ++i) {
            const auto c = static_cast<unsigned char>(p[i]);
            const auto next = static_cast<unsigned char>(p[i + 1]);
            const std::uint64_t bit = std::uint64_t{1} << i;
            if (c == LF) m.lf |= bit;
            if (c == 0 || c == EOF_MARK || (c == CR && next != LF)) m.stop |= bit;
            if (is_capital(c, next)) m.capital |= bit;
        }
#endif
        out[n] = m;
    }
}

using Classify = void (*)(const char*, std::size_t, ClassifiedGroup*);

Classify best_classify() {
#if defined(DTFIX_AVX2_DISPATCH)
    if (has_avx2()) return classify_avx2;
#endif
    return classify_base;
}

}  // namespace

ClassifiedGroup classify_group(const char* p, bool base) {
    ClassifiedGroup m;
    (base ? classify_base : best_classify())(p, 1, &m);
    return m;
}

BlockScanner::BlockScanner(TextStream& log, TextStream* copy, RepairListener* listener, ScanResult& result,
                           const ScanOptions& options, Mode mode)
    : log_(log),
      copy_(copy),
      listener_(listener),
      result_(result),
      mode_(mode),
      classify_(options.base_classify ? classify_base : best_classify()),
      encoding_(options.encoding),
      base_classify_(options.base_classify) {}

bool BlockScanner::run(bool until_written) {
    if (encoding_ == Encoding::utf_8 || encoding_ == Encoding::euc_jp) {
        ConvertedScanner scanner(log_, copy_, listener_, result_, encoding_, mode_ == Mode::detect_only,
                                 base_classify_);
        scanner.set_state(state_);
        scanner.set_line_number(line_number_);
        const bool ended = scanner.run(until_written);
        state_ = scanner.state();
        line_number_ = scanner.line_number();
        return ended;
    }
    for (;;) {
        std::string_view block = log_.unread();
        if (block.empty()) {
            if (log_.at_end()) return true;
            if (until_written && copy_ != nullptr && !copy_->holding()) return false;
            if (log_.fill() <= 0) {
                log_.set_end();
                return true;
            }
            continue;
        }
        const std::size_t taken = plain_lines(block.data(), block.size());
        log_.consume(taken);
        if (failed()) return true;
        // The line at hand is not plain, or does not end in this block.
        if (taken < block.size()) {
            if (until_written && ends_block_unwritten(block.substr(taken))) return false;
            if (!exact_line()) return true;
        }
    }
}

// Whether a run until the copy is written stops before `rest`, the part of
// a line that the block ends in: the scan that goes on takes it first.
bool BlockScanner::ends_block_unwritten(std::string_view rest) const {
    return copy_ != nullptr && !copy_->holding() && rest.find(LF) == std::string_view::npos;
}

// Bytes of the block as they stand: a copy held back while it is the log
// (TextStream::hold_while_same) only counts them.
void BlockScanner::write_raw_bytes(const char* data, std::size_t size) {
    if (copy_ != nullptr && size > 0) write_same(*copy_, data, size);
}

// One chunk as the exact line reader gives it: detection, count, rules,
// write.
void BlockScanner::chunk(TextLine& line, bool ends_line) {
    if (mode_ == Mode::detect_only) {
        detect_screen(find_keys(line), state_);
        count_line(state_);
    } else {
        if (repair_chunk(line, state_, listener_ ? &before_ : nullptr)) {
            ++result_.lines_repaired;
            if (listener_ != nullptr) listener_->repaired(line_number_, before_.visible(), line.visible());
        }
        if (copy_ != nullptr) write_line(*copy_, line);
    }
    if (ends_line) ++line_number_;
}

// The chunks of one line through the exact line reader. False when the text
// has ended.
bool BlockScanner::exact_line() {
    for (;;) {
        if (!read_line(line_, log_)) return false;
        const bool ends_line = line_.bytes[line_.length - 1] == LF;
        chunk(line_, ends_line);
        if (failed()) return false;
        if (ends_line) return !log_.at_end();
        if (log_.at_end()) return false;
    }
}

// A plain line [s, e) with its LF at e: no NUL, no 0x1A, no CR but one before
// the LF, one chunk. Written out as a span of the block unless it changes.
void BlockScanner::plain_line(const char* base, std::size_t s, std::size_t e, KeySet keys) {
    const bool cr = e > s && base[e - 1] == CR;
    const std::size_t length = e - s - (cr ? 1 : 0);
    log_.took_line(cr);
    detect_screen(keys, state_);
    count_line(state_);
    const std::uint64_t number = line_number_++;
    if (mode_ == Mode::detect_only) return;
    if (rules_may_apply(state_, keys, std::string_view(base + s, length))) {
        std::memcpy(line_.bytes, base + s, length);
        line_.bytes[length] = LF;
        line_.bytes[length + 1] = '\0';
        line_.length = length + 1;
        if (apply_rules(line_, state_, keys, listener_ ? &before_ : nullptr)) {
            ++result_.lines_repaired;
            if (listener_ != nullptr) listener_->repaired(number, before_.visible(), line_.visible());
            write_raw_bytes(base + span_, s - span_);
            if (copy_ != nullptr) write_line(*copy_, line_);
            span_ = e + 1;
            return;
        }
    }
    if (!cr) {
        // An LF alone goes out as the text stream writes it.
        write_raw_bytes(base + span_, e - span_);
        if (copy_ != nullptr) write_text(*copy_, base + e, 1);
        span_ = e + 1;
    }
}

// Works through the whole plain lines at the start of the `n` bytes at
// `base`, which have SCAN_SLACK readable bytes behind them; returns how many
// bytes they took.
std::size_t BlockScanner::plain_lines(const char* base, std::size_t n) {
#if defined(DTFIX_AVX2_DISPATCH)
    if (classify_ == classify_avx2) return plain_lines_by<classify_avx2>(base, n);
#endif
    return plain_lines_by<classify_base>(base, n);
}

template <void (*classify)(const char*, std::size_t, ClassifiedGroup*)>
std::size_t BlockScanner::plain_lines_by(const char* base, std::size_t n) {
    std::size_t s = 0;  // where the line at hand begins
    span_ = 0;
    // The capitals of the line at hand in the group just before this one,
    // and whether it has any in groups before that.
    std::uint64_t earlier_capitals = 0;
    bool far_capital = false;
    // A line of the fast path has been told to the stream.
    bool plain_crlf = false;
    // A call of `classify` itself, not through a pointer.
    const auto classify_groups = [](const char* p, std::size_t count, ClassifiedGroup* out) {
        classify(p, count, out);
    };
    GroupBatches<ClassifiedGroup, READ_PAST, decltype(classify_groups)> groups(base, n, classify_groups);
    for (std::size_t g = 0; g < n; g += GROUP) {
        const ClassifiedGroup& m = groups.at(g);
        for (std::uint64_t lf = m.lf; lf != 0; lf &= lf - 1) {
            const std::size_t e = g + static_cast<std::size_t>(std::countr_zero(lf));
            const std::uint64_t range = bits_from(s > g ? s - g : 0) & ((std::uint64_t{1} << (e - g)) - 1);
            const bool cr = e > s && base[e - 1] == CR;
            const std::size_t length = e - s - (cr ? 1 : 0);
            if ((m.stop & range) != 0 || length > LONGEST_CHUNK_TEXT) break;
            // The keys, from the capitals that the masks found.
            KeySet keys = 0;
            if (far_capital) {
                keys = find_keys_in(base + s, length);
            } else {
                for (std::uint64_t c = earlier_capitals; c != 0; c &= c - 1)
                    keys |= keys_at(base + s, length,
                                    g - GROUP + static_cast<std::size_t>(std::countr_zero(c)) - s);
                for (std::uint64_t c = m.capital & range; c != 0; c &= c - 1)
                    keys |= keys_at(base + s, length, g + static_cast<std::size_t>(std::countr_zero(c)) - s);
            }
            if (keys == 0 && cr && (mode_ == Mode::detect_only || state_.context != CTX_LIBRARY)) {
                // Most lines: no key, so no screen change and no rule, and a
                // CR LF end that goes out as it stands.
                count_line(state_);
                ++line_number_;
                if (!plain_crlf) {
                    log_.took_line(true);
                    plain_crlf = true;
                }
            } else {
                plain_line(base, s, e, keys);
                if (failed()) return e + 1;
            }
            s = e + 1;
            earlier_capitals = 0;
            far_capital = false;
        }
        // The line at hand holds a byte that makes it go the exact way, or
        // is too long to be one chunk.
        const std::uint64_t rest = bits_from(s > g ? s - g : 0);
        if ((m.stop & rest) != 0 || g + GROUP - s > LONGEST_CHUNK_TEXT + 1) break;
        far_capital = far_capital || earlier_capitals != 0;
        earlier_capitals = m.capital & rest;
    }
    write_raw_bytes(base + span_, s - span_);
    return s;
}

}  // namespace dtfix
