/*
 * Tells a log's encoding from its first bytes by tests in a fixed order, where the first that
 * decides ends the search. guess_encoding tests for UTF-16 even when the caller names an encoding,
 * then takes the given one, a UTF-8 mark, or the answer of told_encoding. That function counts the
 * distinct keys that texts_in finds in each encoding, and asks which encodings the bytes are valid
 * in only when no key was found.
 */
#include "repair/encoding_guess.h"

#include <algorithm>
#include <bit>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "files/character_bytes.h"
#include "repair/encoded_keys.h"
#include "repair/find_text.h"

namespace dtfix {
namespace {

constexpr std::string_view UTF8_MARK = "\xef\xbb\xbf";

bool is_utf16(std::string_view head) {
    if (head.starts_with("\xff\xfe") || head.starts_with("\xfe\xff")) return true;
    // NULs in every other byte: many at one parity, next to none at the
    // other (a character such as U+3000 puts one there now and then).
    std::size_t nuls[2] = {0, 0};
    for (std::size_t at = head.find('\0'); at != std::string_view::npos; at = head.find('\0', at + 1))
        ++nuls[at % 2];
    const std::size_t most = std::max(nuls[0], nuls[1]);
    const std::size_t least = std::min(nuls[0], nuls[1]);
    // A head of 1000 bytes needs 125 NULs at one parity (125 * 4 >= 500), a quarter of the places
    // there, and then at most 7 at the other (7 * 16 = 112). The floor of 4 makes an empty or very
    // short head fail.
    return most >= 4 && most * 4 >= head.size() / 2 && least * 16 <= most;
}

// The host's texts that stand in `head` in each encoding, each counted
// once: the keys found from every full-width capital of the encoding.
struct TextsFound {
    KeySet sjis = 0;
    KeySet utf8 = 0;
    KeySet euc_jp = 0;
};

void keys_at(Encoding encoding, std::string_view head, std::size_t at, unsigned capital, KeySet& found) {
    for (const EncodedKey& key : keys_by_capital(encoding, capital)) {
        // A key with more bytes before its capital than the head has there cannot match, and
        // testing this first keeps the unsigned subtraction below from wrapping.
        if (at < key.anchor || (found & key_bit(key.key)) != 0) continue;
        const std::size_t start = at - key.anchor;
        // substr stops at the end of the head, so a key cut off there compares unequal.
        if (head.substr(start, key.text.size()) == key.text) found |= key_bit(key.key);
    }
}

TextsFound texts_in(std::string_view head) {
    TextsFound found;
    const auto* p = reinterpret_cast<const unsigned char*>(head.data());
    const std::size_t n = head.size();
    // The span of 0x14 admits 21 values, so the index passed to keys_at stays within 0 to 20: the
    // pair 0x82 0x74 gives 0x74 - 0x60 = 20.
    const auto in = [](unsigned char c, unsigned char first) { return c >= first && c <= first + 0x14; };
    // Where a capital may begin, 16 bytes at a time where the processor
    // offers it: 0x82, 0xEF and 0xA3 (SJIS, UTF-8 and EUC-JP).
    const auto look = [&](std::size_t i) {
        // Character boundaries are not tracked: a pair may straddle two characters, and the
        // compare of the whole key decides.
        const unsigned char c = p[i];
        if (c == 0x82 && in(p[i + 1], 0x60)) {
            keys_at(Encoding::shift_jis, head, i, p[i + 1] - 0x60u, found.sjis);
        } else if (c == 0xef && i + 2 < n && p[i + 1] == 0xbc && in(p[i + 2], 0xa1)) {
            keys_at(Encoding::utf_8, head, i, p[i + 2] - 0xa1u, found.utf8);
        } else if (c == 0xa3 && in(p[i + 1], 0xc1)) {
            keys_at(Encoding::euc_jp, head, i, p[i + 1] - 0xc1u, found.euc_jp);
        }
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lead_sjis = _mm_set1_epi8(static_cast<char>(0x82));
    const __m128i lead_utf8 = _mm_set1_epi8(static_cast<char>(0xef));
    const __m128i lead_euc = _mm_set1_epi8(static_cast<char>(0xa3));
    // One byte beyond the 16 is required because look reads p[i + 1]: with n = 17, a hit at byte
    // 15 still reads byte 16.
    for (; i + 17 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        auto hits = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lead_sjis), _mm_cmpeq_epi8(v, lead_utf8)),
                         _mm_cmpeq_epi8(v, lead_euc))));
        for (; hits != 0; hits &= hits - 1) look(i + static_cast<std::size_t>(std::countr_zero(hits)));
    }
#endif
    // Takes what the blocks left, or the whole head without SSE2. The last byte is not tried,
    // since a capital needs at least two.
    for (; i + 1 < n; ++i) look(i);
    return found;
}

bool has_multibyte(std::string_view head) {
    return std::any_of(head.begin(), head.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

LineEnd first_line_end(std::string_view head) {
    const std::size_t lf = head.find('\n');
    if (lf == std::string_view::npos) return LineEnd::none;
    // The test of lf comes first because a head that begins with an LF has no byte before it.
    return lf > 0 && head[lf - 1] == '\r' ? LineEnd::cr_lf : LineEnd::lf;
}

Encoding told_encoding(std::string_view head, bool whole) {
    const TextsFound found = texts_in(head);
    const auto in_sjis = static_cast<unsigned>(std::popcount(found.sjis));
    const auto in_utf8 = static_cast<unsigned>(std::popcount(found.utf8));
    const auto in_euc = static_cast<unsigned>(std::popcount(found.euc_jp));
    const unsigned most = std::max({in_sjis, in_utf8, in_euc});
    if (most > 0) {
        // Ties go to Shift-JIS, then to UTF-8: counts of 2, 2 and 1 give Shift-JIS.
        if (in_sjis == most) return Encoding::shift_jis;
        return in_utf8 == most ? Encoding::utf_8 : Encoding::euc_jp;
    }
    if (!has_multibyte(head)) return Encoding::shift_jis;
    // A character cut short by the end of the part read is no fault.
    std::string_view whole_characters = head;
    // Steps back over at most three continuation bytes to the lead byte and drops the character
    // from there. An end of E3 81 loses both bytes; a complete E3 81 82 goes too, which only
    // leaves one character fewer to test.
    if (!whole) {
        std::size_t back = 0;
        while (back < 3 && back < whole_characters.size() &&
               (static_cast<unsigned char>(whole_characters[whole_characters.size() - 1 - back]) & 0xc0) ==
                   0x80)
            ++back;
        if (back < whole_characters.size() &&
            static_cast<unsigned char>(whole_characters[whole_characters.size() - 1 - back]) >= 0xc0)
            whole_characters.remove_suffix(back + 1);
    }
    if (valid_utf8(whole_characters)) return Encoding::utf_8;
    // EUC-JP is chosen only when Shift-JIS is ruled out; bytes valid in both, or in neither, fall
    // to Shift-JIS.
    if (valid_euc_jp(head, !whole) && !valid_sjis(head, !whole)) return Encoding::euc_jp;
    return Encoding::shift_jis;
}

}  // namespace

EncodingGuess guess_encoding(std::string_view head, bool whole, Encoding given) {
    EncodingGuess guess;
    // A UTF-16 guess returns at once, with mark left at 0 and first_line_end at none.
    if (is_utf16(head)) {
        guess.encoding = Encoding::utf_16;
        return guess;
    }
    const bool marked = head.starts_with(UTF8_MARK);
    if (given == Encoding::automatic) given = marked ? Encoding::utf_8 : told_encoding(head, whole);
    guess.encoding = given;
    // Where the caller names another encoding, the three mark bytes are not set apart and mark
    // stays 0.
    if (given == Encoding::utf_8 && marked) guess.mark = UTF8_MARK.size();
    guess.first_line_end = first_line_end(head);
    return guess;
}

}  // namespace dtfix
