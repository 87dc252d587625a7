/*
 * Converts characters and whole texts between Shift-JIS and UTF-8 or EUC-JP, and checks bytes for
 * valid Shift-JIS or EUC-JP. UTF-8 goes through the tables: sjis_code_point reads them forwards,
 * sjis_code through a reverse table built on first use. EUC-JP goes by arithmetic on rows and
 * cells instead. Into Shift-JIS, to_sjis_char gives one character and the caller moves on by its
 * `length`, where 0 asks for more bytes. Out of Shift-JIS, from_sjis_into fills the caller's
 * buffer and gives up at the first character it cannot convert.
 */
#include "files/text_encoding.h"

#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "files/character_bytes.h"
#include "files/sjis_table.h"

namespace dtfix {
namespace {

// The index of a lead or trail byte in the table, or -1.
int lead_index(unsigned char c) {
    // The two lead ranges are joined without a gap: 0x81 to 0x9F give 0 to 30, and 0xE0 to 0xFC go
    // on from 31 to 59.
    if (c >= 0x81 && c <= 0x9f) return c - 0x81;
    if (c >= 0xe0 && c <= 0xfc) return c - 0xe0 + 31;
    return -1;
}
int trail_index(unsigned char c) {
    // 0x7F is no trail byte, so 0x7E gives 62 and 0x80 gives 63.
    if (c >= 0x40 && c <= 0x7e) return c - 0x40;
    if (c >= 0x80 && c <= 0xfc) return c - 0x80 + 63;
    return -1;
}

// Undoes lead_index: 30 gives 0x9F and 31 gives 0xE0. The index is not checked, so it must come
// from a loop bounded by the table's size.
unsigned char lead_of(std::size_t index) {
    return static_cast<unsigned char>(index < 31 ? 0x81 + index : 0xe0 + index - 31);
}
unsigned char trail_of(std::size_t index) {
    return static_cast<unsigned char>(index < 63 ? 0x40 + index : 0x80 + index - 63);
}

// Code point to Shift-JIS, for the whole Basic Multilingual Plane (code
// page 932 has nothing beyond it): built once from the table, 0 for none.
struct FromUnicode {
    // The `()` sets every entry to 0, which the constructor's tests for a code point not yet taken
    // rely on.
    std::unique_ptr<std::uint16_t[]> codes{new std::uint16_t[0x10000]()};
    FromUnicode() {
        for (std::uint16_t c = 1; c < 0x80; ++c) codes[c] = c;
        // An entry is filled only while it is 0, so the first code to claim a code point keeps it.
        // Single bytes come before the pairs for that reason: a character that has both forms gets
        // the one-byte code.
        for (std::size_t b = 0; b < 128; ++b)
            if (const std::uint16_t c = SJIS_HIGH_SINGLE[b]; c != 0 && codes[c] == 0)
                codes[c] = static_cast<std::uint16_t>(0x80 + b);
        // The leads 0xED and 0xEE (NEC's copy of IBM's characters) after
        // all others, as scripts/make-sjis-table takes them.
        for (const bool late : {false, true}) {
            for (std::size_t l = 0; l < SJIS_LEADS; ++l) {
                const unsigned char lead = lead_of(l);
                // The first pass skips the two late leads and the second takes only them, so they
                // fill just the code points that no other lead has claimed.
                if ((lead == 0xed || lead == 0xee) != late) continue;
                for (std::size_t t = 0; t < SJIS_TRAILS; ++t)
                    if (const std::uint16_t c = SJIS_DOUBLE[l][t]; c != 0 && codes[c] == 0)
                        codes[c] = static_cast<std::uint16_t>(lead << 8 | trail_of(t));
            }
        }
        // These overwrite whatever the passes chose, so they have to come last.
        for (std::size_t i = 0; i < SJIS_EXCEPTION_COUNT; ++i)
            codes[SJIS_EXCEPTIONS[i].code_point] = SJIS_EXCEPTIONS[i].code;
    }
};

const FromUnicode& from_unicode() {
    // Built by the first call; C++ makes that initialisation happen once even when threads race
    // for it, and afterwards the table is only read.
    static const FromUnicode table;
    return table;
}

constexpr bool is_euc_byte(unsigned char c) { return c >= 0xa1 && c <= 0xfe; }

SjisChar one_byte(unsigned char c, bool lacking = false) {
    SjisChar ch;
    ch.length = 1;
    ch.sjis_length = 1;
    ch.sjis[0] = c;
    ch.lacking = lacking;
    return ch;
}

// Takes a single byte, so that reading resumes at the very next one, which may begin a good
// character.
SjisChar broken() { return one_byte(BROKEN_BYTE, true); }

SjisChar lacking(std::size_t length) {
    SjisChar ch;
    ch.length = static_cast<std::uint8_t>(length);
    ch.sjis_length = 2;
    ch.sjis[0] = ch.sjis[1] = LACKING_BYTE;
    ch.lacking = true;
    return ch;
}

// A code below 0x100 is one byte and any other is lead and trail: 0x82A0 becomes 0x82, 0xA0.
// `length` is independent of this, as a half-width katakana has three bytes in UTF-8 and one here.
SjisChar from_code(unsigned code, std::size_t length) {
    SjisChar ch;
    ch.length = static_cast<std::uint8_t>(length);
    if (code < 0x100) {
        ch.sjis_length = 1;
        ch.sjis[0] = static_cast<unsigned char>(code);
    } else {
        ch.sjis_length = 2;
        ch.sjis[0] = static_cast<unsigned char>(code >> 8);
        ch.sjis[1] = static_cast<unsigned char>(code & 0xff);
    }
    return ch;
}

SjisChar utf8_char(std::string_view text) {
    const auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x80) return one_byte(c);
    const Utf8Sequence sequence = read_utf8(text);
    if (sequence.length == 0) {
        // Cut short by the end of the text, or no sequence at all.
        const std::size_t wanted = utf8_length(c);
        // 0xC0, 0xC1 and bytes above 0xF4 begin no UTF-8 sequence, so waiting for more would not
        // help them. With 0xE3 0x81 at the end the answer is length 0; with 0xE3 0x41 the 0xE3 is
        // broken and 0x41 is read next.
        if (wanted > 1 && text.size() < wanted && c >= 0xc2 && c <= 0xf4) {
            bool so_far = true;
            for (std::size_t k = 1; k < text.size(); ++k)
                so_far = so_far && (static_cast<unsigned char>(text[k]) & 0xc0) == 0x80;
            if (so_far) return {};
        }
        return broken();
    }
    const int code = sjis_code(sequence.code);
    return code < 0 ? lacking(sequence.length) : from_code(static_cast<unsigned>(code), sequence.length);
}

SjisChar euc_jp_char(std::string_view text) {
    const auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x80) return one_byte(c);
    const std::size_t wanted = c == 0x8f ? 3 : 2;
    if (c != 0x8e && c != 0x8f && !is_euc_byte(c)) return broken();
    // Each byte is judged as soon as it is there: 0x8F 0x41 is broken at once, though a third byte
    // is still to come, while 0x8F 0xA2 at the end asks for more.
    for (std::size_t k = 1; k < wanted; ++k) {
        if (k >= text.size()) return {};
        const auto next = static_cast<unsigned char>(text[k]);
        if (c == 0x8e ? !is_sjis_kana(next) : !is_euc_byte(next)) return broken();
    }
    // Half-width katakana, one byte; JIS X 0212, which Shift-JIS lacks.
    if (c == 0x8e) {
        // The second byte is already the Shift-JIS code; only `length` must count the 0x8E before
        // it.
        SjisChar ch = one_byte(static_cast<unsigned char>(text[1]));
        ch.length = 2;
        return ch;
    }
    if (c == 0x8f) return lacking(3);
    // JIS X 0208, row and cell from 1 to 94, onto the leads 0x81 to 0x9F and
    // 0xE0 to 0xEF, two rows a lead.
    const unsigned row = c - 0xa0u;
    const unsigned cell = static_cast<unsigned char>(text[1]) - 0xa0u;
    // For 0xA4 0xA2, row 4 and cell 2 give lead 1 + 0x81 = 0x82 and, the row being even, trail 2 +
    // 0x9E = 0xA0. Row 63 is the first on lead 0xE0. In an odd row, cells from 64 on move up by
    // one to step over 0x7F.
    const unsigned lead = (row - 1) / 2 + (row <= 62 ? 0x81u : 0xc1u);
    const unsigned trail = row % 2 == 1 ? cell + 0x3fu + (cell >= 64 ? 1u : 0u) : cell + 0x9eu;
    return from_code(lead << 8 | trail, 2);
}

// The EUC-JP bytes of the Shift-JIS character at the start of `sjis`, at
// `out`: how many bytes it took (`taken`) and wrote, 0 for none.
std::size_t euc_jp_of(std::string_view sjis, std::size_t& taken, char* out) {
    const auto c = static_cast<unsigned char>(sjis[0]);
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        taken = 1;
        return 1;
    }
    if (is_sjis_kana(c)) {
        out[0] = '\x8e';
        out[1] = static_cast<char>(c);
        taken = 1;
        return 2;
    }
    // Leads above 0xEF have no place in the 94 rows: 0xF0 would give row 95. `taken` is left unset
    // when the result is 0.
    if (sjis.size() < 2 || !is_sjis_lead(c) || c > 0xef) return 0;
    const auto t = static_cast<unsigned char>(sjis[1]);
    if (!is_sjis_trail(t)) return 0;
    // The reverse of the sum in euc_jp_char: 0x82A0 gives pair 1 and so row 3; the trail is at
    // least 0x9F, which makes it row 4, cell 2, written as 0xA4 0xA2.
    const unsigned pair = c <= 0x9f ? c - 0x81u : c - 0xc1u;
    unsigned row = pair * 2 + 1;
    unsigned cell = 0;
    if (t >= 0x9f) {
        ++row;
        cell = t - 0x9eu;
    } else {
        cell = t - 0x3fu - (t >= 0x80 ? 1u : 0u);
    }
    out[0] = static_cast<char>(row + 0xa0);
    out[1] = static_cast<char>(cell + 0xa0);
    taken = 2;
    return 2;
}

// The UTF-8 bytes of the Shift-JIS character at the start of `sjis`, at
// `out`: how many bytes it took (`taken`) and wrote, 0 for none.
std::size_t utf8_of(std::string_view sjis, std::size_t& taken, char* out) {
    const auto c = static_cast<unsigned char>(sjis[0]);
    char32_t code_point = 0;
    if (c < 0x80) {
        code_point = c;
        taken = 1;
    } else if (is_sjis_lead(c) && sjis.size() >= 2) {
        code_point = sjis_code_point(c << 8 | static_cast<unsigned char>(sjis[1]));
        taken = 2;
    } else {
        code_point = sjis_code_point(c);
        taken = 1;
    }
    // Code point 0 means no character except for NUL itself, which the test on `c` lets through.
    if (c >= 0x80 && code_point == 0) return 0;
    if (code_point < 0x80) {
        out[0] = static_cast<char>(code_point);
        return 1;
    }
    if (code_point < 0x800) {
        out[0] = static_cast<char>(0xc0 | (code_point >> 6));
        out[1] = static_cast<char>(0x80 | (code_point & 0x3f));
        return 2;
    }
    // Three bytes are enough, as the table ends at U+FFFF: U+3042 becomes 0xE3 0x81 0x82.
    out[0] = static_cast<char>(0xe0 | (code_point >> 12));
    out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3f));
    return 3;
}

// Whether `text` is made of characters that are either one byte for which
// `single` holds, or as many bytes as `longer` says from their first one (0
// for bytes that make none); one cut short by the end counts when `cut`.
template <class Single, class Longer>
bool valid_characters(std::string_view text, bool cut, Single&& single, Longer&& longer) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = single(c) ? 1 : longer(text.substr(i));
        if (n == 0) return false;
        // `longer` may ask for more bytes than are left, having checked those that are there. Such
        // a character is the last, so `cut` alone decides. An empty text is valid.
        if (i + n > text.size()) return cut;
        i += n;
    }
    return true;
}

}  // namespace

const char* encoding_name(Encoding encoding) {
    switch (encoding) {
    case Encoding::automatic:
        return "auto";
    case Encoding::shift_jis:
        return "Shift-JIS";
    case Encoding::utf_8:
        return "UTF-8";
    case Encoding::euc_jp:
        return "EUC-JP";
    case Encoding::utf_16:
        return "UTF-16";
    }
    return "";
}

bool encoding_named(std::string_view name, Encoding& encoding) {
    std::string folded;
    for (char c : name) {
        // Dropped wherever they stand, so "Shift_JIS" and "shift-jis" both fold to "shiftjis".
        if (c == '-' || c == '_') continue;
        folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // UTF-16 has no entry, so it cannot be asked for by name; `encoding` is left as it was when
    // nothing matches.
    constexpr std::pair<std::string_view, Encoding> NAMES[] = {{"auto", Encoding::automatic},
                                                               {"shiftjis", Encoding::shift_jis},
                                                               {"utf8", Encoding::utf_8},
                                                               {"eucjp", Encoding::euc_jp}};
    for (const auto& [known, value] : NAMES) {
        if (folded != known) continue;
        encoding = value;
        return true;
    }
    return false;
}

char32_t sjis_code_point(unsigned code) {
    if (code < 0x80) return code;
    if (code < 0x100) return SJIS_HIGH_SINGLE[code - 0x80];
    const int l = lead_index(static_cast<unsigned char>(code >> 8));
    const int t = trail_index(static_cast<unsigned char>(code & 0xff));
    // The casts above drop high bits, so `code` itself is tested too: 0x182A0 would otherwise pass
    // for 0x82A0.
    if (code > 0xffff || l < 0 || t < 0) return 0;
    return SJIS_DOUBLE[l][t];
}

int sjis_code(char32_t code_point) {
    // Answered before the table, where the 0 for NUL would read as none.
    if (code_point < 0x80) return static_cast<int>(code_point);
    if (code_point > 0xffff) return -1;
    const std::uint16_t code = from_unicode().codes[code_point];
    return code == 0 ? -1 : code;
}

// The table keeps ownership: the pointer is good until the program ends and must not be freed.
const std::uint16_t* sjis_code_table() { return from_unicode().codes.get(); }

SjisChar to_sjis_char(Encoding encoding, std::string_view text) {
    // Any encoding but EUC-JP is read as UTF-8, so the caller must sort out the others first.
    return encoding == Encoding::euc_jp ? euc_jp_char(text) : utf8_char(text);
}

std::size_t from_sjis_into(Encoding encoding, std::string_view sjis, char* out) {
    char* p = out;
    for (std::size_t i = 0; i < sjis.size();) {
        // ASCII, which both encodings share, as it stands: up to eight
        // bytes at a time where it can (`out` has room for the eight).
        if (sjis.size() - i >= 8) {
            if (const std::size_t ascii = copy_ascii_of_eight(sjis.data() + i, p); ascii > 0) {
                p += ascii;
                i += ascii;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(sjis[i]);
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t taken = 0;
        const std::size_t made = encoding == Encoding::euc_jp ? euc_jp_of(sjis.substr(i), taken, p)
                                                              : utf8_of(sjis.substr(i), taken, p);
        // What was written before this character stays in `out`; the caller has to discard it.
        if (made == 0) return NOT_CONVERTED;
        p += made;
        i += taken;
    }
    return static_cast<std::size_t>(p - out);
}

bool from_sjis(Encoding encoding, std::string_view sjis, std::string& out) {
    const std::size_t before = out.size();
    // Grown to the worst case first and cut to the true length afterwards; on failure the cut also
    // removes the part already converted. `sjis` must not point into `out`, whose bytes may move
    // here.
    out.resize(before + MAX_CONVERTED_GROWTH * sjis.size());
    const std::size_t made = from_sjis_into(encoding, sjis, out.data() + before);
    out.resize(made == NOT_CONVERTED ? before : before + made);
    return made != NOT_CONVERTED;
}

std::string sjis_for_messages(Encoding encoding, std::string_view text) {
    if (encoding != Encoding::utf_8 && encoding != Encoding::euc_jp) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const SjisChar ch = to_sjis_char(encoding, text.substr(i));
        if (ch.length == 0 || ch.lacking) {
            out += '?';
            // A character cut short by the end gives one "?" for all that is left; moving on by
            // its length of 0 would loop for ever.
            i += ch.length == 0 ? text.size() - i : ch.length;
            continue;
        }
        out.append(reinterpret_cast<const char*>(ch.sjis), ch.sjis_length);
        i += ch.length;
    }
    return out;
}

bool valid_sjis(std::string_view text, bool cut) {
    return valid_characters(
        text, cut, [](unsigned char c) { return c < 0x80 || is_sjis_kana(c); },
        [](std::string_view at) -> std::size_t {
            if (!is_sjis_lead(static_cast<unsigned char>(at[0]))) return 0;
            // Two is more than the one byte left, which makes valid_characters answer with `cut`.
            if (at.size() < 2) return 2;
            return is_sjis_trail(static_cast<unsigned char>(at[1])) ? 2 : 0;
        });
}

bool valid_euc_jp(std::string_view text, bool cut) {
    return valid_characters(
        text, cut, [](unsigned char c) { return c < 0x80; },
        [](std::string_view at) -> std::size_t {
            const auto c = static_cast<unsigned char>(at[0]);
            if (c != 0x8e && c != 0x8f && !is_euc_byte(c)) return 0;
            const std::size_t n = c == 0x8f ? 3 : 2;
            // Stops at the end of the text, so a character cut short still reports its full length
            // if the bytes present fit.
            for (std::size_t k = 1; k < n && k < at.size(); ++k) {
                const auto next = static_cast<unsigned char>(at[k]);
                if (c == 0x8e ? !is_sjis_kana(next) : !is_euc_byte(next)) return 0;
            }
            return n;
        });
}

}  // namespace dtfix
