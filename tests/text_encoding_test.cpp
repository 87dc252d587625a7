// The conversions between Shift-JIS and the encodings that a converted log
// is in, held against the system's own converter.
#include "files/text_encoding.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "files/character_bytes.h"
#include "sjis.h"

namespace dtfix {
namespace {

// The code point of the UTF-8 text `text`, which holds one character.
char32_t only_code_point(const std::string& text) {
    const Utf8Sequence sequence = read_utf8(text);
    return sequence.length == text.size() ? sequence.code : 0;
}

// Every two-byte code of the table stands for what the system's converter
// makes of it (the C library's CP932, or Windows' code page 932), and the
// way back gives the code again, or for a code point that several codes
// stand for, one that stands for it too.
TEST(TextEncoding, TheTableIsTheSystemsCodePage932) {
    int compared = 0;
    for (unsigned lead = 0x81; lead <= 0xfc; ++lead) {
        if (!is_sjis_lead(static_cast<unsigned char>(lead))) continue;
        for (unsigned trail = 0x40; trail <= 0xfc; ++trail) {
            if (!is_sjis_trail(static_cast<unsigned char>(trail))) continue;
            const unsigned code = lead << 8 | trail;
            const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
            char32_t system = 0;
            try {
                system = only_code_point(testing::utf8(bytes));
            } catch (const std::runtime_error&) {
            }
            ASSERT_EQ(sjis_code_point(code), system) << std::hex << code;
            if (system == 0) continue;
            ++compared;
            const int back = sjis_code(system);
            ASSERT_GT(back, 0) << std::hex << code;
            EXPECT_EQ(sjis_code_point(static_cast<unsigned>(back)), system) << std::hex << code;
        }
    }
    EXPECT_GT(compared, 7000);
    // Half-width katakana stand alone; ASCII is itself.
    EXPECT_EQ(sjis_code_point(0xb1), U'\uff71');
    EXPECT_EQ(sjis_code_point('A'), U'A');
    EXPECT_EQ(sjis_code(U'\uff71'), 0xb1);
    EXPECT_EQ(sjis_code(U'\u3042'), 0x82a0);
    // The full-width capitals Ａ to Ｕ, in order from 0x8260: no second byte
    // of theirs is 0x82, which the converted scan counts on.
    for (char32_t k = 0; k <= 0x14; ++k) EXPECT_EQ(sjis_code(U'\uff21' + k), 0x8260 + static_cast<int>(k));
    // What code page 932 writes for the code points that stand for a
    // character in other tables: the wave dash and the minus sign.
    EXPECT_EQ(sjis_code(U'\u301c'), 0x8160);
    EXPECT_EQ(sjis_code(U'\u2212'), 0x817c);
    // What it lacks.
    EXPECT_EQ(sjis_code(U'\U0001f600'), -1);
    EXPECT_EQ(sjis_code(U'\u00e9'), -1);
}

#if !defined(_WIN32)
// JIS X 0208 in EUC-JP by its arithmetic, as the C library converts it.
TEST(TextEncoding, EucJpIsJisX0208ByItsArithmetic) {
    for (unsigned lead = 0x81; lead <= 0xef; ++lead) {
        if (!is_sjis_lead(static_cast<unsigned char>(lead))) continue;
        for (unsigned trail = 0x40; trail <= 0xfc; ++trail) {
            if (!is_sjis_trail(static_cast<unsigned char>(trail))) continue;
            const std::string sjis{static_cast<char>(lead), static_cast<char>(trail)};
            std::string system;
            try {
                system = testing::euc_jp(sjis);
            } catch (const std::runtime_error&) {
                continue;
            }
            // Only the codes that the C library writes as JIS X 0208, and
            // that are the one code of their character (it writes NEC's
            // copies of row 2's characters in row 13, say).
            const char32_t code_point = sjis_code_point(lead << 8 | trail);
            if (system.size() != 2 || sjis_code(code_point) != static_cast<int>(lead << 8 | trail)) continue;
            std::string ours;
            ASSERT_TRUE(from_sjis(Encoding::euc_jp, sjis, ours)) << std::hex << lead << trail;
            ASSERT_EQ(ours, system) << std::hex << lead << trail;
            const SjisChar back = to_sjis_char(Encoding::euc_jp, system);
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(back.sjis), back.sjis_length), sjis);
            EXPECT_FALSE(back.lacking);
        }
    }
}
#endif

TEST(TextEncoding, OneCharacterAtATime) {
    struct Case {
        const char* name;
        Encoding encoding;
        std::string text;
        std::size_t length;  // 0: more bytes to come
        std::string sjis;
        bool lacking;
    };
    // clang-format off
    const Case cases[] = {
        {"ASCII", Encoding::utf_8, "a", 1, "a", false},
        {"a capital", Encoding::utf_8, "\xef\xbc\xa4", 3, "\x82\x63", false},  // Ｄ
        {"a character cut short", Encoding::utf_8, "\xef\xbc", 0, "", false},
        {"an emoji", Encoding::utf_8, "\xf0\x9f\x98\x80", 4, "\xfc\xfc", true},
        {"a stray continuation byte", Encoding::utf_8, "\x80" "a", 1, "\xff", true},
        {"an overlong form", Encoding::utf_8, "\xc0\xaf", 1, "\xff", true},
        {"a surrogate", Encoding::utf_8, "\xed\xa0\x80", 1, "\xff", true},
        {"a lead before ASCII", Encoding::utf_8, "\xe3" "a", 1, "\xff", true},
        {"EUC-JP capital", Encoding::euc_jp, "\xa3\xc4", 2, "\x82\x63", false},  // Ｄ
        {"EUC-JP half-width katakana", Encoding::euc_jp, "\x8e\xb1", 2, "\xb1", false},  // ｱ
        {"EUC-JP JIS X 0212", Encoding::euc_jp, "\x8f\xb0\xa1", 3, "\xfc\xfc", true},
        {"EUC-JP cut short", Encoding::euc_jp, "\x8f\xb0", 0, "", false},
        {"EUC-JP lead before ASCII", Encoding::euc_jp, "\xb0" "a", 1, "\xff", true},
        {"EUC-JP stray byte", Encoding::euc_jp, "\x80", 1, "\xff", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        const SjisChar ch = to_sjis_char(c.encoding, c.text);
        EXPECT_EQ(ch.length, c.length) << c.name;
        if (c.length == 0) continue;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ch.sjis), ch.sjis_length), c.sjis) << c.name;
        EXPECT_EQ(ch.lacking, c.lacking) << c.name;
    }
}

TEST(TextEncoding, ShiftJisOutInEitherEncoding) {
    const std::string text = testing::sjis("Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒 ｱ");
    std::string utf8;
    ASSERT_TRUE(from_sjis(Encoding::utf_8, text, utf8));
    EXPECT_EQ(utf8, "Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒 ｱ");
    std::string euc;
    ASSERT_TRUE(from_sjis(Encoding::euc_jp, text, euc));
    EXPECT_EQ(euc, testing::euc_jp(text));
    // A lead byte without its trail, and a code that the table lacks.
    std::string kept = "x";
    EXPECT_FALSE(from_sjis(Encoding::utf_8, "a\x82", kept));
    EXPECT_FALSE(from_sjis(Encoding::utf_8, "\x85\x40", kept));
    EXPECT_FALSE(from_sjis(Encoding::euc_jp, "\xf0\x40", kept));
    EXPECT_EQ(kept, "x");
}

TEST(TextEncoding, TextForTheMessagesIsShiftJisWithMarksForWhatItLacks) {
    EXPECT_EQ(sjis_for_messages(Encoding::utf_8, "Ｄate \xf0\x9f\x98\x80!\xff"),
              testing::sjis("Ｄate ") + "?!?");
    EXPECT_EQ(sjis_for_messages(Encoding::euc_jp, "\xa3\xc4\x8f\xb0\xa1"), "\x82\x63?");
    EXPECT_EQ(sjis_for_messages(Encoding::shift_jis, "\x82\x63"), "\x82\x63");
}

TEST(TextEncoding, ValidityWithAndWithoutACutAtTheEnd) {
    struct Case {
        std::string text;
        bool sjis, sjis_cut, euc, euc_cut;
    };
    const Case cases[] = {
        {"plain", true, true, true, true},
        {"\x82\xa0", true, true, false, false},  // あ
        {"\x82", false, true, false, false},
        {"\xa4\xa2\xfe\xfe", false, false, true, true},  // EUC-JP that no Shift-JIS has
        {"\x8f\xb0", true, true, false, true},
        {"\x80", false, false, false, false},
        {"\xa0", false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(valid_sjis(c.text, false), c.sjis) << ::testing::PrintToString(c.text);
        EXPECT_EQ(valid_sjis(c.text, true), c.sjis_cut) << ::testing::PrintToString(c.text);
        EXPECT_EQ(valid_euc_jp(c.text, false), c.euc) << ::testing::PrintToString(c.text);
        EXPECT_EQ(valid_euc_jp(c.text, true), c.euc_cut) << ::testing::PrintToString(c.text);
    }
}

TEST(TextEncoding, NamesThatTheOptionTakes) {
    struct Case {
        const char* name;
        bool known;
        Encoding encoding;
    };
    const Case cases[] = {
        {"auto", true, Encoding::automatic},      {"shift-jis", true, Encoding::shift_jis},
        {"Shift_JIS", true, Encoding::shift_jis}, {"UTF-8", true, Encoding::utf_8},
        {"utf8", true, Encoding::utf_8},          {"euc-jp", true, Encoding::euc_jp},
        {"EUCJP", true, Encoding::euc_jp},        {"utf-16", false, Encoding::automatic},
        {"", false, Encoding::automatic},         {"latin1", false, Encoding::automatic},
    };
    for (const Case& c : cases) {
        Encoding encoding = Encoding::automatic;
        EXPECT_EQ(encoding_named(c.name, encoding), c.known) << c.name;
        EXPECT_EQ(encoding, c.encoding) << c.name;
    }
}

}  // namespace
}  // namespace dtfix
