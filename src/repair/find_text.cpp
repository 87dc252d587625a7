#include "repair/find_text.h"

#include <array>
#include <bit>
#include <cstring>

#include "files/byte_scan.h"
#include "repair/capital_bytes.h"
#include "repair/host_texts.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dtfix {
namespace {

constexpr std::array<std::string_view, KEY_COUNT> KEY_TEXTS = {
    MAIL_PROMPT,         MAIN_PROMPT, BOARD_PROMPT,   USERBOARD_PROMPT, LIBRARY_PROMPT, PROFILE_PROMPT,
    SYSTEM_PROMPT,       BOARD_MENU,  USERBOARD_MENU, MAIL_MARKER,      BOARD_MARKER,   USERBOARD_MARKER,
    MESSAGE_MARKER_TAIL, DATE_KEY,    LOG_LIST_KEY,   LAST_LOGIN_KEY,   NOW_TIME_KEY,   LOGIN_TIME_KEY,
};

// A key is looked for only where the first full-width capital of it (its
// anchor) stands in the line.
struct Anchored {
    Key key;
    std::size_t anchor;  // offset of the capital's lead byte in the key
    // Up to 16 bytes of the key from its anchor on, as two 8-byte loads
    // from the line give them, with the masks of those that belong to the
    // key: a quick test before the whole key is compared, and the whole
    // test for a key that begins with its anchor and has at most 16 bytes.
    std::uint64_t probe[2];
    std::uint64_t probe_mask[2];
    bool probe_is_key;
};

constexpr void add_probe(Anchored& a, std::string_view text) {
    a.probe[0] = a.probe[1] = a.probe_mask[0] = a.probe_mask[1] = 0;
    for (std::size_t j = 0; j < 16 && a.anchor + j < text.size(); ++j) {
        const std::size_t k = j % 8;
        const unsigned shift = std::endian::native == std::endian::little ? 8 * k : 8 * (7 - k);
        a.probe[j / 8] |= std::uint64_t{static_cast<unsigned char>(text[a.anchor + j])} << shift;
        a.probe_mask[j / 8] |= std::uint64_t{0xFF} << shift;
    }
    a.probe_is_key = a.anchor == 0 && text.size() <= 16;
}

struct AnchorTable {
    // For each trail byte, the keys whose anchor has it.
    std::array<std::array<Anchored, KEY_COUNT>, LAST_CAPITAL_TRAIL - FIRST_CAPITAL_TRAIL + 1> keys{};
    std::array<std::size_t, LAST_CAPITAL_TRAIL - FIRST_CAPITAL_TRAIL + 1> count{};
};

constexpr AnchorTable make_anchor_table() {
    AnchorTable table;
    for (unsigned k = 0; k < KEY_COUNT; ++k) {
        const std::string_view text = KEY_TEXTS[k];
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            const auto lead = static_cast<unsigned char>(text[i]);
            const auto trail = static_cast<unsigned char>(text[i + 1]);
            if (is_capital(lead, trail)) {
                const std::size_t slot = trail - FIRST_CAPITAL_TRAIL;
                Anchored& a = table.keys[slot][table.count[slot]++];
                a.key = static_cast<Key>(k);
                a.anchor = i;
                add_probe(a, text);
                break;
            }
        }
    }
    return table;
}

constexpr AnchorTable ANCHORS = make_anchor_table();

static_assert(
    [] {
        std::size_t anchored = 0;
        for (std::size_t n : ANCHORS.count) anchored += n;
        return anchored == KEY_COUNT;
    }(),
    "every key needs a full-width capital to be found by");

// The keys that stand with their anchor's lead byte at `at`, in a line
// readable up to `capacity` bytes. A key holds no NUL, so a key that matches
// lies in front of the line's first NUL when `at` does.
KeySet keys_anchored_at(const char* line, std::size_t capacity, std::size_t at) {
    const auto trail = static_cast<unsigned char>(line[at + 1]);
    if (!is_capital_trail(trail)) return 0;
    const std::size_t slot = trail - FIRST_CAPITAL_TRAIL;
    std::uint64_t here[2] = {};
    std::memcpy(here, line + at, sizeof here);  // within the slack behind the line
    KeySet keys = 0;
    for (std::size_t i = 0; i < ANCHORS.count[slot]; ++i) {
        const Anchored& a = ANCHORS.keys[slot][i];
        if ((here[0] & a.probe_mask[0]) != a.probe[0] || (here[1] & a.probe_mask[1]) != a.probe[1]) continue;
        const std::string_view text = KEY_TEXTS[a.key];
        if (at < a.anchor) continue;
        const std::size_t start = at - a.anchor;
        if (start + text.size() > capacity) continue;
        if (a.probe_is_key || std::memcmp(line + start, text.data(), text.size()) == 0)
            keys |= key_bit(a.key);
    }
    return keys;
}

// One pass over a line for the capitals that anchor keys: up to its first
// NUL when `to_nul` (then at least SCAN_SLACK bytes past that NUL can be
// read), else over its `length` bytes, which hold no NUL and have SCAN_SLACK
// readable bytes behind. A key must lie within the first `capacity` bytes.
template <bool to_nul>
KeySet scan_keys(const char* line, std::size_t length, std::size_t capacity) {
    KeySet keys = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t i = 0; to_nul || i < length; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i + 1));
        auto candidates = static_cast<unsigned>(_mm_movemask_epi8(capital_leads(v, next)));
        unsigned nul = 0;
        if constexpr (to_nul) {
            nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
            if (nul != 0) candidates &= (1u << std::countr_zero(nul)) - 1;
        } else if (length - i < 16) {
            candidates &= (1u << (length - i)) - 1;
        }
        // The rare full-width capital: the keys anchored there are compared.
        while (candidates != 0) {
            keys |=
                keys_anchored_at(line, capacity, i + static_cast<std::size_t>(std::countr_zero(candidates)));
            candidates &= candidates - 1;
        }
        if (to_nul && nul != 0) return keys;
    }
#else
    (void)length;
    for (std::size_t i = 0; to_nul ? line[i] != '\0' : i < length; ++i)
        if (static_cast<unsigned char>(line[i]) == CAPITAL_LEAD) keys |= keys_anchored_at(line, capacity, i);
#endif
    return keys;
}

}  // namespace

std::optional<std::size_t> find_text(std::string_view line, std::string_view key) {
    if (key.empty()) return std::nullopt;
    const std::size_t at = line.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

std::string_view key_text(Key key) { return KEY_TEXTS[key]; }

KeySet find_keys(const TextLine& line) { return scan_keys<true>(line.bytes, 0, sizeof line.bytes); }

KeySet find_keys_in(const char* line, std::size_t length) { return scan_keys<false>(line, length, length); }

KeySet keys_at(const char* line, std::size_t length, std::size_t at) {
    return keys_anchored_at(line, length, at);
}

KeySet find_keys(std::string_view text) {
    TextLine line;
    const std::size_t n = std::min(text.size(), LINE_BUFFER_SIZE - 1);
    std::memcpy(line.bytes, text.data(), n);
    line.bytes[n] = '\0';
    line.length = n;
    return find_keys(line);
}

}  // namespace dtfix
