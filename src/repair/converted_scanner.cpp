#include "repair/converted_scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "files/character_bytes.h"
#include "files/processor.h"
#include "repair/encoded_keys.h"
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
// How far past its group the classification reads: the two bytes after
// the last (the third byte of a capital in UTF-8).
constexpr std::size_t READ_PAST = 2;
// The longest line that is one chunk whatever it holds: 1022 bytes and its
// LF, since no character has more bytes in Shift-JIS than in UTF-8 or
// EUC-JP.
constexpr std::size_t LONGEST_CHUNK_TEXT = LINE_BUFFER_SIZE - 2;
constexpr std::size_t CHUNK_BYTES = LINE_BUFFER_SIZE - 1;
// How many of the bytes that classify marks in a line the fast path keeps
// before it looks at every byte of the line.
constexpr std::size_t MARKS = 32;

// The bytes that begin a key where a character ends: 0x82 as the second
// byte of a character, before a byte from 0x60 to 0x74 (the capitals' second
// bytes); in UTF-8 the last byte of a sequence, in EUC-JP the second byte
// 0xE2 that the characters with that Shift-JIS second byte have. And the
// first two bytes of a full-width capital: UTF-8 EF BC (A1 to B5 follow),
// EUC-JP A3 and C1 to D5.
constexpr unsigned char UTF8_CAPITAL_FIRST = 0xef;
constexpr unsigned char UTF8_CAPITAL_SECOND = 0xbc;
constexpr unsigned char UTF8_FIRST_CAPITAL_THIRD = 0xa1;
constexpr unsigned char UTF8_LAST_CAPITAL_THIRD = 0xb5;
constexpr unsigned char EUC_CAPITAL_FIRST = 0xa3;
constexpr unsigned char EUC_FIRST_CAPITAL_SECOND = 0xc1;
constexpr unsigned char EUC_CAPITAL_SPAN = 0x14;  // to D5
constexpr unsigned char EUC_SECOND_FOR_0X82 = 0xe2;
constexpr unsigned char FIRST_CAPITAL_TRAIL = 0x60;
constexpr unsigned char CAPITAL_TRAIL_SPAN = 0x14;  // to 0x74

constexpr bool in_span(unsigned char c, unsigned char first, unsigned char span) {
    return static_cast<unsigned char>(c - first) <= span;
}

// Whether a key may begin at the byte `c`, with `next` and `after` behind
// it.
constexpr bool maybe_key_at(unsigned char c, unsigned char next, unsigned char after, Encoding encoding) {
    const bool before_capital_trail = in_span(next, FIRST_CAPITAL_TRAIL, CAPITAL_TRAIL_SPAN);
    if (encoding == Encoding::euc_jp)
        return (c == EUC_SECOND_FOR_0X82 && before_capital_trail) ||
               (c == EUC_CAPITAL_FIRST && in_span(next, EUC_FIRST_CAPITAL_SECOND, EUC_CAPITAL_SPAN));
    return (c >= 0x80 && before_capital_trail) ||
           (c == UTF8_CAPITAL_FIRST && next == UTF8_CAPITAL_SECOND &&
            in_span(after, UTF8_FIRST_CAPITAL_THIRD, UTF8_LAST_CAPITAL_THIRD - UTF8_FIRST_CAPITAL_THIRD));
}

using Group = ConvertedScanner::Group;

template <Encoding encoding>
[[maybe_unused]] void classify_scalar(const char* p, std::size_t count, Group* out) {
    for (std::size_t n = 0; n < count; ++n, p += GROUP) {
        Group m;
        for (unsigned i = 0; i < GROUP; ++i) {
            const auto c = static_cast<unsigned char>(p[i]);
            const auto next = static_cast<unsigned char>(p[i + 1]);
            const std::uint64_t bit = std::uint64_t{1} << i;
            if (c == LF) m.lf |= bit;
            if (c == 0 || c == EOF_MARK || (c == CR && next != LF)) m.stop |= bit;
            if (maybe_key_at(c, next, static_cast<unsigned char>(p[i + 2]), encoding)) m.maybe_key |= bit;
        }
        out[n] = m;
    }
}

#if defined(__SSE2__)
// 16 bytes: all ones in the lanes of `v` from `first` to `first` + `span`.
inline __m128i lanes_in_span(__m128i v, unsigned char first, unsigned char span) {
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(first)));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(span))), d);
}

// The `count` groups at `p` into `out`, 16 bytes a step.
template <Encoding encoding>
void classify_sse2(const char* p, std::size_t count, Group* out) {
    const __m128i lf = _mm_set1_epi8(LF);
    constexpr bool euc = encoding == Encoding::euc_jp;
    const __m128i first = _mm_set1_epi8(static_cast<char>(euc ? EUC_CAPITAL_FIRST : UTF8_CAPITAL_FIRST));
    const __m128i e2 = _mm_set1_epi8(static_cast<char>(EUC_SECOND_FOR_0X82));
    const __m128i second = _mm_set1_epi8(static_cast<char>(UTF8_CAPITAL_SECOND));
    for (std::size_t n = 0; n < count; ++n, p += GROUP) {
        Group m;
        for (unsigned k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::size_t{16} * k));
            const __m128i next =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::size_t{16} * k + 1));
            const __m128i is_lf = _mm_cmpeq_epi8(v, lf);
            const __m128i stop = stop_lanes(v, next);
            const __m128i before_trail = lanes_in_span(next, FIRST_CAPITAL_TRAIL, CAPITAL_TRAIL_SPAN);
            __m128i key;
            if constexpr (euc) {
                key = _mm_or_si128(
                    _mm_and_si128(_mm_cmpeq_epi8(v, e2), before_trail),
                    _mm_and_si128(_mm_cmpeq_epi8(v, first),
                                  lanes_in_span(next, EUC_FIRST_CAPITAL_SECOND, EUC_CAPITAL_SPAN)));
            } else {
                // The top bit of `v` marks a byte from 0x80 on, which may end
                // a sequence.
                const __m128i after =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::size_t{16} * k + 2));
                const __m128i capital =
                    _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(v, first), _mm_cmpeq_epi8(next, second)),
                                  lanes_in_span(after, UTF8_FIRST_CAPITAL_THIRD,
                                                UTF8_LAST_CAPITAL_THIRD - UTF8_FIRST_CAPITAL_THIRD));
                key = _mm_or_si128(_mm_and_si128(v, before_trail), capital);
            }
            const unsigned shift = 16 * k;
            m.lf |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(is_lf))} << shift;
            m.stop |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(stop))} << shift;
            m.maybe_key |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(key))} << shift;
        }
        out[n] = m;
    }
}
#endif

#if defined(DTFIX_AVX2_DISPATCH)
// classify_sse2 with 32 bytes a step, for processors that have AVX2. A span
// of 0x15 bytes from `first` is tested as one signed compare: after adding
// 0x80 - `first`, the bytes of the span are those up to -0x80 + 0x14. The
// spans of the tests are all that wide.
template <Encoding encoding>
__attribute__((target("avx2"))) void classify_avx2(const char* p, std::size_t count, Group* out) {
    static_assert(CAPITAL_TRAIL_SPAN == 0x14 && EUC_CAPITAL_SPAN == 0x14 &&
                  UTF8_LAST_CAPITAL_THIRD - UTF8_FIRST_CAPITAL_THIRD == 0x14);
    constexpr bool euc = encoding == Encoding::euc_jp;
    constexpr auto bias = [](unsigned char first) { return static_cast<char>(0x80 - first); };
    const __m256i lf = _mm256_set1_epi8(LF);
    const __m256i last = _mm256_set1_epi8(static_cast<char>(-0x80 + 0x14));
    const __m256i trail_bias = _mm256_set1_epi8(bias(FIRST_CAPITAL_TRAIL));
    // EUC-JP: the byte 0xE2 before a trail, and A3 before C1 to D5. UTF-8:
    // a byte from 0x80 on before a trail, and EF BC before A1 to B5.
    const __m256i lead = _mm256_set1_epi8(static_cast<char>(euc ? EUC_SECOND_FOR_0X82 : UTF8_CAPITAL_FIRST));
    const __m256i capital_first =
        _mm256_set1_epi8(static_cast<char>(euc ? EUC_CAPITAL_FIRST : UTF8_CAPITAL_SECOND));
    const __m256i capital_bias =
        _mm256_set1_epi8(bias(euc ? EUC_FIRST_CAPITAL_SECOND : UTF8_FIRST_CAPITAL_THIRD));
    for (std::size_t n = 0; n < count; ++n, p += GROUP) {
        Group m;
        for (unsigned k = 0; k < 2; ++k) {
            const char* at = p + std::size_t{32} * k;
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
            const __m256i is_lf = _mm256_cmpeq_epi8(v, lf);
            const __m256i stop = stop_lanes_avx2(v, next);
            const __m256i not_before_trail = _mm256_cmpgt_epi8(_mm256_add_epi8(next, trail_bias), last);
            __m256i key;
            if constexpr (euc) {
                const __m256i not_capital = _mm256_cmpgt_epi8(_mm256_add_epi8(next, capital_bias), last);
                key = _mm256_or_si256(_mm256_andnot_si256(not_before_trail, _mm256_cmpeq_epi8(v, lead)),
                                      _mm256_andnot_si256(not_capital, _mm256_cmpeq_epi8(v, capital_first)));
            } else {
                // The top bit of `v` marks a byte from 0x80 on, which may end
                // a sequence.
                const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2));
                const __m256i not_capital = _mm256_cmpgt_epi8(_mm256_add_epi8(after, capital_bias), last);
                const __m256i capital = _mm256_andnot_si256(
                    not_capital,
                    _mm256_and_si256(_mm256_cmpeq_epi8(v, lead), _mm256_cmpeq_epi8(next, capital_first)));
                key = _mm256_or_si256(_mm256_andnot_si256(not_before_trail, v), capital);
            }
            const unsigned shift = 32 * k;
            m.lf |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(is_lf))} << shift;
            m.stop |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(stop))} << shift;
            m.maybe_key |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(key))} << shift;
        }
        out[n] = m;
    }
}
#endif

using Classify = void (*)(const char*, std::size_t, Group*);

template <Encoding encoding>
Classify base_classify() {
#if defined(__SSE2__)
    return classify_sse2<encoding>;
#else
    return classify_scalar<encoding>;
#endif
}

template <Encoding encoding>
Classify best_classify() {
#if defined(DTFIX_AVX2_DISPATCH)
    if (has_avx2()) return classify_avx2<encoding>;
#endif
    return base_classify<encoding>();
}

// The classification of a scan in `encoding`: the base one or the best.
Classify classify_for(Encoding encoding, bool base) {
    if (encoding == Encoding::euc_jp)
        return base ? base_classify<Encoding::euc_jp>() : best_classify<Encoding::euc_jp>();
    return base ? base_classify<Encoding::utf_8>() : best_classify<Encoding::utf_8>();
}

// The code point of the three-byte UTF-8 sequence at `p` (a lead byte from
// E0 to EF and two continuation bytes, neither an overlong form nor a
// surrogate), or 0 where the bytes are no such sequence.
inline unsigned three_byte_code_point(const unsigned char* p) {
    if ((p[0] & 0xf0) != 0xe0 || (p[1] & 0xc0) != 0x80 || (p[2] & 0xc0) != 0x80) return 0;
    const unsigned code_point = (p[0] & 0x0fu) << 12 | (p[1] & 0x3fu) << 6 | (p[2] & 0x3fu);
    return code_point >= 0x800 && (code_point < 0xd800 || code_point > 0xdfff) ? code_point : 0;
}

// The white space that the rules' scans skip.
constexpr bool is_blank(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }

}  // namespace

ConvertedScanner::Group ConvertedScanner::classify(const char* p, Encoding encoding, bool base) {
    Group m;
    classify_for(encoding, base)(p, 1, &m);
    return m;
}

ConvertedScanner::ConvertedScanner(TextStream& log, TextStream* copy, RepairListener* listener,
                                   ScanResult& result, Encoding encoding, bool detect_only,
                                   bool base_classify)
    : log_(log),
      copy_(copy),
      listener_(listener),
      result_(result),
      encoding_(encoding),
      detect_only_(detect_only),
      classify_(classify_for(encoding, base_classify)),
      keys_(encoded_keys(encoding)) {}

bool ConvertedScanner::run(bool until_written) {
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
        // The line at hand may hold a key, or is not plain, or does not end
        // in this block.
        if (taken < block.size()) {
            // At the end of a block, in front of the part of a line there.
            if (until_written && copy_ != nullptr && !copy_->holding() &&
                block.substr(taken).find(LF) == std::string_view::npos)
                return false;
            if (!exact_line()) return true;
        }
    }
}

// The log's own bytes, or bytes copied from it: a copy held back while it
// is the log (TextStream::hold_while_same) only counts those of the block.
void ConvertedScanner::write_out(const char* data, std::size_t size) {
    if (copy_ != nullptr && size > 0) write_same(*copy_, data, size);
}

// Adds the keys whose first full-width capital, the `capital`th from Ａ,
// begins at `at` in the `length` bytes at `line`. False when the line must
// go the exact way: a key's first byte, which is no capital, could be the
// second byte of the character before (the "]" of the message marker's
// "] Ｓtart", after a character in place of "]").
[[gnu::always_inline]] inline bool ConvertedScanner::anchored_keys(const char* line, std::size_t length,
                                                                   std::size_t at, unsigned capital,
                                                                   KeySet& keys) const {
    std::uint64_t here[2] = {};
    std::memcpy(here, line + at, sizeof here);  // within the slack behind the line
    for (const EncodedKey& k : keys_.by_capital[capital]) {
        const bool probed =
            (here[0] & k.probe_mask[0]) == k.probe[0] && (here[1] & k.probe_mask[1]) == k.probe[1];
        if (!probed || at < k.anchor) continue;
        const std::size_t start = at - k.anchor;
        if (start + k.text.size() > length) continue;
        if (k.probe_is_key || std::memcmp(line + start, k.text.data(), k.text.size()) == 0) {
            keys |= key_bit(k.key);
        } else if (k.anchor > 0 && start > 0 && is_sjis_trail(static_cast<unsigned char>(k.text[0])) &&
                   std::memcmp(line + start + 1, k.text.data() + 1, k.text.size() - 1) == 0) {
            return false;
        }
    }
    return true;
}

// What the UTF-8 byte at `at` of the `length` bytes at `line`, which
// classify marked, says of the keys: adds the keys anchored at a capital
// that begins there; false when the line must go the exact way, as the
// character that ends there has 0x82 for its second Shift-JIS byte.
// A capital's last byte, marked as well where a capital's second Shift-JIS
// byte follows it ("Ｍail"), ends a character whose second Shift-JIS byte
// is the capital's own (0x60 to 0x74), not 0x82: `capital_end` is set to
// it, for the caller to pass over.
inline bool ConvertedScanner::utf8_keys_at(const char* line, std::size_t length, std::size_t at, KeySet& keys,
                                           std::size_t& capital_end) const {
    const auto b = static_cast<unsigned char>(line[at]);
    if (b == UTF8_CAPITAL_FIRST && static_cast<unsigned char>(line[at + 1]) == UTF8_CAPITAL_SECOND) {
        const auto third = static_cast<unsigned char>(line[at + 2]);
        if (at + 2 < length && third >= UTF8_FIRST_CAPITAL_THIRD && third <= UTF8_LAST_CAPITAL_THIRD) {
            capital_end = at + 2;
            return anchored_keys(line, length, at, third - UTF8_FIRST_CAPITAL_THIRD, keys);
        }
    }
    // Most characters here are three bytes, the last of them at `at`.
    if (at >= 2) {
        if (const unsigned code_point =
                three_byte_code_point(reinterpret_cast<const unsigned char*>(line) + at - 2);
            code_point != 0) {
            const std::uint16_t code = to_sjis_[code_point];
            return !(code >= 0x100 && (code & 0xff) == 0x82);
        }
    }
    // The sequence that ends here: back over its continuation bytes.
    std::size_t start = at;
    while (start > 0 && at - start < 3 && (static_cast<unsigned char>(line[start]) & 0xc0) == 0x80) --start;
    const Utf8Sequence sequence = read_utf8(std::string_view(line + start, at + 1 - start));
    if (sequence.length != at + 1 - start || sequence.code > 0xffff) return true;
    const std::uint16_t code = to_sjis_[sequence.code];
    return !(code >= 0x100 && (code & 0xff) == 0x82);
}

// Whether a character of EUC-JP begins at `at` in `line`, as to_sjis_char
// reads its characters from the line's start: the bytes from 0x80 on in
// front of it, back to an ASCII byte or the line's start, make whole
// characters.
bool ConvertedScanner::euc_jp_starts_at(const char* line, std::size_t at) const {
    const auto* p = reinterpret_cast<const unsigned char*>(line);
    const auto euc = [](unsigned char b) { return b >= 0xa1 && b <= 0xfe; };
    std::size_t i = at;
    bool pairs_only = true;
    while (i > 0 && p[i - 1] >= 0x80) {
        pairs_only = pairs_only && euc(p[i - 1]);
        --i;
    }
    if (pairs_only) return (at - i) % 2 == 0;
    // Half-width katakana, JIS X 0212 or bytes that begin nothing in the
    // run: character by character from its start.
    while (i < at) {
        const unsigned char c = p[i];
        if ((euc(c) && euc(p[i + 1])) || (c == 0x8e && is_sjis_kana(p[i + 1]))) {
            i += 2;
        } else if (c == 0x8f && euc(p[i + 1]) && euc(p[i + 2])) {
            i += 3;
        } else {
            ++i;
        }
    }
    return i == at;
}

// What the EUC-JP byte at `at` of the `length` bytes at `line`, which
// classify marked, says of the keys: adds the keys anchored at a capital
// that begins there; false when the line must go the exact way, as the
// character that ends there has 0x82 for its second Shift-JIS byte (the
// 66th cell of an odd row) before a byte that could make a capital of it.
bool ConvertedScanner::euc_jp_keys_at(const char* line, std::size_t length, std::size_t at,
                                      KeySet& keys) const {
    const auto c = static_cast<unsigned char>(line[at]);
    const auto second = static_cast<unsigned char>(line[at + 1]);
    if (c == EUC_CAPITAL_FIRST && at + 1 < length &&
        in_span(second, EUC_FIRST_CAPITAL_SECOND, EUC_CAPITAL_SPAN)) {
        // Where a key stands, whether a character begins there: a key's
        // bytes rarely stand where none does.
        KeySet found = 0;
        const bool plain = anchored_keys(line, length, at, second - EUC_FIRST_CAPITAL_SECOND, found);
        if ((found == 0 && plain) || !euc_jp_starts_at(line, at)) return true;
        keys |= found;
        return plain;
    }
    if (c == EUC_SECOND_FOR_0X82 && at > 0 && at + 1 < length) {
        const auto first = static_cast<unsigned char>(line[at - 1]);
        if (first >= 0xa1 && first <= 0xfe && (first - 0xa0) % 2 == 1 && euc_jp_starts_at(line, at - 1))
            return false;
    }
    return true;
}

// The keys of the `length` bytes at `line` from the bytes that classify
// marked in it: `marked` of them (offsets in the line), and those of `here`
// (bit k the byte `here_from` + k); with `every_byte`, from all of its
// bytes. False when the line must go the exact way.
bool ConvertedScanner::line_keys(const char* line, std::size_t length, const std::uint16_t* marked,
                                 std::size_t count, std::uint64_t here, std::size_t here_from,
                                 bool every_byte, KeySet& keys) const {
    // One loop for each encoding, so that the test of a byte is inlined.
    const auto each = [&](auto&& keys_at) {
        if (every_byte) {
            for (std::size_t at = 0; at < length; ++at)
                if (maybe_key_at(static_cast<unsigned char>(line[at]),
                                 static_cast<unsigned char>(line[at + 1]),
                                 static_cast<unsigned char>(line[at + 2]), encoding_) &&
                    !keys_at(at))
                    return false;
            return true;
        }
        for (std::size_t i = 0; i < count; ++i)
            if (!keys_at(marked[i])) return false;
        for (; here != 0; here &= here - 1)
            if (!keys_at(here_from + static_cast<std::size_t>(std::countr_zero(here)))) return false;
        return true;
    };
    if (encoding_ == Encoding::euc_jp)
        return each([&](std::size_t at) { return euc_jp_keys_at(line, length, at, keys); });
    // The bytes come in order, so a capital's last byte comes after it.
    std::size_t capital_end = length;
    return each([&](std::size_t at) {
        return at == capital_end || utf8_keys_at(line, length, at, keys, capital_end);
    });
}

// Whether the first character of `line` but white space is "Ｄ", as a line
// that the library rule rewrites begins.
bool ConvertedScanner::begins_with_date_capital(const char* line, std::size_t length) const {
    std::size_t i = 0;
    while (i < length && is_blank(static_cast<unsigned char>(line[i]))) ++i;
    const std::string_view d =
        encoding_ == Encoding::euc_jp ? std::string_view("\xa3\xc4", 2) : std::string_view("\xef\xbc\xa4", 3);
    return std::string_view(line + i, length - i).starts_with(d);
}

// Works through the whole plain lines at the start of the `n` bytes at
// `base`, which have SCAN_SLACK readable bytes behind them; returns how
// many bytes they took. A line without a key passes through as it stands;
// one whose keys no rule needs only changes the screen; one that a rule
// may rewrite goes the exact way from the block (exact_in_block).
std::size_t ConvertedScanner::plain_lines(const char* base, std::size_t n) {
    std::size_t s = 0;  // where the line at hand begins
    std::size_t span = 0;  // the first byte not yet written out
    // Where a key may begin in the line at hand, in the groups before this
    // one (its offsets in the line), and whether there were more of them
    // than that keeps.
    std::uint16_t marked[MARKS];
    std::size_t marks = 0;
    bool too_many = false;
    std::uint64_t lines = 0;  // lines passed through since line_number_
    bool last_cr = false;  // the last line passed ended in CR LF
    bool took_cr_lf = false;
    bool took_lf = false;
    GroupBatches<Group, READ_PAST, Classify> groups(base, n, classify_);
    for (std::size_t g = 0; g < n; g += GROUP) {
        const Group& m = groups.at(g);
        bool stopped = false;
        for (std::uint64_t lf = m.lf; lf != 0; lf &= lf - 1) {
            const std::size_t e = g + static_cast<std::size_t>(std::countr_zero(lf));
            const std::uint64_t range = bits_from(s > g ? s - g : 0) & ((std::uint64_t{1} << (e - g)) - 1);
            const bool cr = e > s && base[e - 1] == CR;
            const std::size_t length = e - s - (cr ? 1 : 0);
            if ((m.stop & range) != 0 || length > LONGEST_CHUNK_TEXT) {
                stopped = true;
                break;
            }
            const std::uint64_t here = m.maybe_key & range;
            last_cr = cr;
            if (marks == 0 && !too_many && here == 0 && (detect_only_ || state_.context != CTX_LIBRARY)) {
                // Most lines: no key, so no screen change and no rule.
                count_line(state_);
                ++lines;
            } else {
                KeySet keys = 0;
                const bool straddle =
                    !line_keys(base + s, length, marked, marks, here, g - s, too_many, keys);
                bool exact = straddle;
                ScanState after = state_;
                if (!exact) {
                    detect_screen(keys, after);
                    count_line(after);
                    // The library rule needs no key, but the line that it
                    // rewrites begins (white space aside) with "Ｄ".
                    exact = !detect_only_ &&
                            (holds_rule_key(keys) ||
                             (after.context == CTX_LIBRARY && begins_with_date_capital(base + s, length)));
                }
                if (exact) {
                    write_out(base + span, s - span);
                    line_number_ += lines;
                    lines = 0;
                    state_.line_end = cr ? LineEnd::cr_lf : LineEnd::lf;
                    // The keys are known, but where one may begin at a
                    // character's second byte.
                    exact_in_block(base + s, length, e + 1 - s, straddle ? nullptr : &keys);
                    if (failed()) return e + 1;
                    span = e + 1;
                } else {
                    state_ = after;
                    ++lines;
                }
            }
            took_cr_lf = took_cr_lf || cr;
            took_lf = took_lf || !cr;
            s = e + 1;
            marks = 0;
            too_many = false;
        }
        if (stopped) break;
        // The line at hand holds a byte that makes it go the exact way, or
        // is too long to be one chunk.
        const std::uint64_t rest = bits_from(s > g ? s - g : 0);
        if ((m.stop & rest) != 0 || g + GROUP - s > LONGEST_CHUNK_TEXT + 1) break;
        for (std::uint64_t b = m.maybe_key & rest; b != 0 && !too_many; b &= b - 1) {
            if (marks == MARKS)
                too_many = true;
            else
                marked[marks++] =
                    static_cast<std::uint16_t>(g + static_cast<std::size_t>(std::countr_zero(b)) - s);
        }
    }
    line_number_ += lines;
    if (took_cr_lf || took_lf) state_.line_end = last_cr ? LineEnd::cr_lf : LineEnd::lf;
    if (took_cr_lf) log_.took_line(true);
    if (took_lf) log_.took_line(false);
    write_out(base + span, s - span);
    return s;
}

// A line of the block, one chunk (it has at most 1022 bytes before its line
// end), through the per-chunk steps: its `length` bytes of text at `line`,
// its `size` bytes with the line end.
void ConvertedScanner::exact_in_block(const char* line, std::size_t length, std::size_t size,
                                      const KeySet* known) {
    const auto* p = reinterpret_cast<const unsigned char*>(line);
    const unsigned char* const end = p + length;
    std::size_t n = 0;
    while (p < end) {
        // ASCII up to eight bytes at a time where it can: no character is
        // shorter in Shift-JIS, so the chunk has room for the eight.
        if (end - p >= 8) {
            if (const std::size_t ascii = copy_ascii_of_eight(p, chunk_.bytes + n); ascii > 0) {
                n += ascii;
                p += ascii;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            chunk_.bytes[n++] = static_cast<char>(c);
            ++p;
            continue;
        }
        // The three bytes of most Japanese characters in UTF-8 in one step.
        if (encoding_ == Encoding::utf_8 && end - p >= 3) {
            const unsigned code_point = three_byte_code_point(p);
            const std::uint16_t code = code_point != 0 ? to_sjis_[code_point] : 0;
            if (code != 0) {
                if (code >= 0x100) chunk_.bytes[n++] = static_cast<char>(code >> 8);
                chunk_.bytes[n++] = static_cast<char>(code & 0xff);
                p += 3;
                continue;
            }
        }
        SjisChar ch = to_sjis_char(
            encoding_, std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)));
        if (ch.length == 0) {
            // Cut short by the line end: a byte that begins no character.
            ch.length = ch.sjis_length = 1;
            ch.sjis[0] = BROKEN_BYTE;
            ch.lacking = true;
        }
        if (ch.lacking) {
            lacking_.set(n);
            any_lacking_ = true;
            broken_ = broken_ || ch.sjis_length == 1;
        }
        for (std::size_t k = 0; k < ch.sjis_length; ++k) chunk_.bytes[n++] = static_cast<char>(ch.sjis[k]);
        p += ch.length;
    }
    chunk_.bytes[n++] = LF;
    chunk_.length = n;
    view_ = std::string_view(line, size);
    finish_chunk(true, known);
    view_ = {};
}

// The chunks of one line, from the stream: false when the text has ended.
bool ConvertedScanner::exact_line() {
    for (;;) {
        std::string_view block = log_.unread();
        if (block.empty()) {
            if (log_.at_end() || log_.fill() <= 0) {
                log_.set_end();
                text_ended();
                return false;
            }
            continue;
        }
        bool line_done = false;
        const std::size_t taken = take(block.data(), block.size(), line_done);
        log_.consume(taken);
        if (failed()) return false;
        if (line_done) return true;
        if (taken < block.size()) {
            // 0x1A: the text ends, the mark stays for the raw tail.
            TextStats mark;
            mark.eof_mark = true;
            log_.add_stats(mark);
            log_.set_end();
            text_ended();
            return false;
        }
    }
}

// Takes bytes of the line at hand: up to and with its LF (`line_done`),
// or up to an end mark, or all of them. Returns how many it took.
std::size_t ConvertedScanner::take(const char* data, std::size_t size, bool& line_done) {
    std::size_t i = 0;
    while (i < size) {
        const auto c = static_cast<unsigned char>(data[i]);
        const bool continues = encoding_ == Encoding::euc_jp ? c >= 0x80 : (c & 0xc0) == 0x80;
        if (pending_size_ > 0 && !continues) flush_pending();
        if (c >= 0x80) {
            if (cr_before_lf_) {
                TextStats stray;
                stray.stray_cr = true;
                log_.add_stats(stray);
                cr_before_lf_ = false;
            }
            pending_[pending_size_++] = data[i++];
            while (pending_size_ > 0) {
                const SjisChar ch = to_sjis_char(encoding_, std::string_view(pending_, pending_size_));
                if (ch.length == 0) break;  // more bytes to come
                take_char(pending_, ch);
                pending_size_ -= ch.length;
                std::memmove(pending_, pending_ + ch.length, pending_size_);
            }
            continue;
        }
        if (c == static_cast<unsigned char>(EOF_MARK)) return i;
        if (c == CR) {
            TextStats seen;
            seen.saw_cr = true;
            seen.stray_cr = cr_before_lf_;
            log_.add_stats(seen);
            cr_before_lf_ = true;
            add_source(data + i, 1);
            ++i;
            continue;
        }
        if (c == LF) {
            TextStats seen;
            seen.saw_lf = true;
            seen.bare_lf = !cr_before_lf_;
            log_.add_stats(seen);
            state_.line_end = cr_before_lf_ ? LineEnd::cr_lf : LineEnd::lf;
            cr_before_lf_ = false;
            add_source(data + i, 1);
            // The chunk has room: a full one was finished at once.
            chunk_.bytes[chunk_.length++] = LF;
            finish_chunk(true);
            line_done = true;
            return i + 1;
        }
        if (cr_before_lf_) {
            TextStats stray;
            stray.stray_cr = true;
            log_.add_stats(stray);
            cr_before_lf_ = false;
        }
        // A run of other ASCII bytes, as far as the chunk has room.
        std::size_t j = i;
        const std::size_t room = CHUNK_BYTES - chunk_.length;
        while (j < size && j - i < room) {
            const auto b = static_cast<unsigned char>(data[j]);
            if (b >= 0x80 || b == CR || b == LF || b == static_cast<unsigned char>(EOF_MARK)) break;
            ++j;
        }
        add_source(data + i, j - i);
        std::memcpy(chunk_.bytes + chunk_.length, data + i, j - i);
        chunk_.length += j - i;
        if (chunk_.length == CHUNK_BYTES) finish_chunk(false);
        i = j;
    }
    return i;
}

void ConvertedScanner::add_source(const char* data, std::size_t size) {
    if (copy_ == nullptr) return;
    if (source_gone_) {
        write_out(data, size);
        return;
    }
    if (source_size_ + size > SOURCE_ROOM) {
        write_out(source_, source_size_);
        write_out(data, size);
        source_size_ = 0;
        source_gone_ = true;
        return;
    }
    std::memcpy(source_ + source_size_, data, size);
    source_size_ += size;
}

void ConvertedScanner::take_char(const char* bytes, const SjisChar& ch) {
    add_source(bytes, ch.length);
    if (ch.lacking) {
        lacking_.set(chunk_.length);
        any_lacking_ = true;
        if (ch.sjis_length == 1) broken_ = true;
    }
    chunk_.bytes[chunk_.length++] = static_cast<char>(ch.sjis[0]);
    if (ch.sjis_length == 2) {
        if (chunk_.length == CHUNK_BYTES) {
            ends_cut_ = true;
            finish_chunk(false);
            starts_cut_ = true;
        }
        chunk_.bytes[chunk_.length++] = static_cast<char>(ch.sjis[1]);
    }
    if (chunk_.length == CHUNK_BYTES) finish_chunk(false);
}

// The bytes of a character begun and not finished, each a byte that
// begins none.
void ConvertedScanner::flush_pending() {
    const std::size_t n = pending_size_;
    pending_size_ = 0;
    for (std::size_t k = 0; k < n; ++k) {
        SjisChar ch;
        ch.length = 1;
        ch.sjis_length = 1;
        ch.sjis[0] = BROKEN_BYTE;
        ch.lacking = true;
        take_char(pending_ + k, ch);
    }
}

// The text has ended in the line at hand: its last chunk, and the CRs
// behind the last chunk, which make none.
void ConvertedScanner::text_ended() {
    flush_pending();
    if (cr_before_lf_) {
        TextStats stray;
        stray.stray_cr = true;
        log_.add_stats(stray);
        cr_before_lf_ = false;
    }
    if (chunk_.length > 0) {
        finish_chunk(false);
    } else if (!source_gone_) {
        write_out(source_, source_size_);
        source_size_ = 0;
    }
}

// Whether a rewrite of the chunk at hand, which holds `keys`, is exact (see
// the header).
bool ConvertedScanner::exact_rewrite(KeySet keys) const {
    if (source_gone_ || starts_cut_ || ends_cut_ || broken_) return false;
    if (!any_lacking_) return true;
    for (std::size_t p = 0; p + 2 <= chunk_.length; ++p) {
        if (!lacking_.test(p)) continue;
        for (unsigned k = 0; k < KEY_COUNT; ++k) {
            const std::string_view key = key_text(static_cast<Key>(k));
            if (!is_sjis_trail(static_cast<unsigned char>(key[0])) || has_key(keys, static_cast<Key>(k)))
                continue;
            if (p + 2 + key.size() - 1 <= chunk_.length &&
                std::memcmp(chunk_.bytes + p + 2, key.data() + 1, key.size() - 1) == 0)
                return false;
        }
    }
    return true;
}

// The chunk as it came, for the messages: "?" for each character that
// Shift-JIS lacks.
std::string ConvertedScanner::shown_before() const {
    const std::string_view seen = before_.visible();
    std::string shown;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (!lacking_.test(i)) {
            shown += seen[i];
            continue;
        }
        shown += '?';
        if (static_cast<unsigned char>(seen[i]) == LACKING_BYTE) ++i;
    }
    return shown;
}

// The per-chunk steps on the chunk at hand, and its bytes out.
void ConvertedScanner::finish_chunk(bool ends_line, const KeySet* known) {
    chunk_.bytes[chunk_.length] = '\0';
    const KeySet keys = known != nullptr ? *known : find_keys(chunk_);
    detect_screen(keys, state_);
    count_line(state_);
    bool rewritten = false;
    if (!detect_only_ && rules_may_apply(state_, keys)) {
        const bool exact = exact_rewrite(keys);
        if (apply_rules(chunk_, state_, keys, listener_ != nullptr ? &before_ : nullptr) && exact) {
            // The rules' text ends in the line end that they add.
            std::string_view text(chunk_.bytes, chunk_.length);
            const bool adds_end = !text.empty() && text.back() == LF;
            if (adds_end) text.remove_suffix(1);
            std::size_t size = from_sjis_into(encoding_, text, rewritten_);
            if (size != NOT_CONVERTED) {
                if (adds_end && state_.line_end != LineEnd::lf) rewritten_[size++] = CR;
                if (adds_end) rewritten_[size++] = LF;
                rewritten = true;
                ++result_.lines_repaired;
                if (listener_ != nullptr) listener_->repaired(line_number_, shown_before(), chunk_.visible());
                if (copy_ != nullptr) write_raw(*copy_, rewritten_, size);
            }
        }
    }
    if (!rewritten && !view_.empty()) {
        write_out(view_.data(), view_.size());
    } else if (!rewritten && !source_gone_) {
        write_out(source_, source_size_);
    }
    if (ends_line) ++line_number_;
    chunk_.length = 0;
    source_size_ = 0;
    source_gone_ = starts_cut_ = ends_cut_ = broken_ = false;
    if (any_lacking_) lacking_.reset();
    any_lacking_ = false;
}

}  // namespace dtfix
