// Which encoding the first part of a log tells.
#include "repair/encoding_guess.h"

#include <gtest/gtest.h>

#include <string>

#include "sjis.h"

namespace dtfix {
namespace {

using testing::sjis;

// Each row gives guess_encoding the head of a log, whether that head is the whole log, and the
// encoding the user named, then checks what comes back. A given encoding wins over the bytes,
// except that UTF-16 is still reported as UTF-16.
TEST(EncodingGuess, FromTheMarkTheHostsTextsOrTheBytes) {
    const std::string session_utf8 = "Ｍail Ｃommand: R\n ▼ Ｓtart  of Ｍail Ｎo.1\n差出人 : sysop\n";
    const std::string session = sjis(session_utf8);
    const std::string body_utf8 = "あけましておめでとうございます。\n";
    // EUC-JP whose bytes make no Shift-JIS (here a second byte 0xFE after a
    // lead from 0xE0 on), and EUC-JP whose bytes do (as half-width
    // katakana).
    const std::string euc_only = testing::euc_jp(sjis("管理人さん、いつもありがとう。\n")) + "\xe3\xfe\n";
    // The bytes are A4 A2 A4 A4, each of them a half-width katakana in Shift-JIS. Both readings
    // hold, and the row below expects Shift-JIS to win.
    const std::string euc_also_sjis = testing::euc_jp(sjis("あい\n"));
    // ASCII in UTF-16LE has a NUL as the second byte of each pair, so the NULs all stand at odd
    // offsets. That is the only hint here, as there is no mark.
    const std::string utf16_ascii = testing::utf16le("Mail Command: R\r\nplain text\r\n");
    // An x at 0, 3, 6 and so on falls on even and odd offsets in turn, which leaves NULs in both
    // halves of the pairs. Such a head must not pass for UTF-16.
    std::string nuls_everywhere(64, '\0');
    for (std::size_t i = 0; i < nuls_everywhere.size(); i += 3) nuls_everywhere[i] = 'x';
    struct Case {
        const char* name;
        // Kept as a std::string because the UTF-16 rows hold NULs. They pass the length 4
        // explicitly, since a plain literal would end at its first NUL.
        std::string head;
        // Decides how a cut character at the end counts: the same trailing E3 81 leaves the head
        // UTF-8 when false, but rules UTF-8 out when true.
        bool whole;
        Encoding given;
        Encoding encoding;
        // Bytes of mark before the text: 3 for EF BB BF read as UTF-8, and 0 when Shift-JIS is
        // given, as the mark is then text. UTF-16 rows expect 0 even with a mark.
        std::size_t mark;
        LineEnd first_line_end;
    };
    const Encoding automatic = Encoding::automatic;
    // clang-format off
    const Case cases[] = {
        {"nothing", "", true, automatic, Encoding::shift_jis, 0, LineEnd::none},
        {"ASCII", "plain\r\ntext\n", true, automatic, Encoding::shift_jis, 0, LineEnd::cr_lf},
        {"the host's texts in Shift-JIS", session, true, automatic, Encoding::shift_jis, 0, LineEnd::lf},
        {"the host's texts in UTF-8", session_utf8, true, automatic, Encoding::utf_8, 0, LineEnd::lf},
        {"the host's texts in EUC-JP", testing::euc_jp(session), true, automatic, Encoding::euc_jp, 0, LineEnd::lf},
        {"more of them in Shift-JIS than in UTF-8", session + "Ｄate: ", true, automatic, Encoding::shift_jis, 0, LineEnd::lf},
        {"a byte-order mark", "\xef\xbb\xbf" "plain\r\n", true, automatic, Encoding::utf_8, 3, LineEnd::cr_lf},
        {"valid UTF-8 beyond ASCII", body_utf8, true, automatic, Encoding::utf_8, 0, LineEnd::lf},
        {"UTF-8 cut short by the end of the part read", body_utf8 + "\xe3\x81", false, automatic, Encoding::utf_8, 0, LineEnd::lf},
        {"UTF-8 cut short at the end of the log", body_utf8 + "\xe3\x81", true, automatic, Encoding::shift_jis, 0, LineEnd::lf},
        {"Shift-JIS text", sjis(body_utf8), true, automatic, Encoding::shift_jis, 0, LineEnd::lf},
        {"EUC-JP that is not Shift-JIS", euc_only, true, automatic, Encoding::euc_jp, 0, LineEnd::lf},
        {"EUC-JP that is Shift-JIS too", euc_also_sjis, true, automatic, Encoding::shift_jis, 0, LineEnd::lf},
        {"UTF-16, little-endian mark", std::string("\xff\xfe" "a\0", 4), true, automatic, Encoding::utf_16, 0, LineEnd::none},
        {"UTF-16, big-endian mark", std::string("\xfe\xff\0a", 4), true, automatic, Encoding::utf_16, 0, LineEnd::none},
        {"UTF-16 without a mark", utf16_ascii, true, automatic, Encoding::utf_16, 0, LineEnd::none},
        {"NULs in both halves of the pairs", nuls_everywhere, true, automatic, Encoding::shift_jis, 0, LineEnd::none},
        {"given Shift-JIS for UTF-8", session_utf8, true, Encoding::shift_jis, Encoding::shift_jis, 0, LineEnd::lf},
        {"given EUC-JP for UTF-8", session_utf8, true, Encoding::euc_jp, Encoding::euc_jp, 0, LineEnd::lf},
        {"given UTF-8 for Shift-JIS", session, true, Encoding::utf_8, Encoding::utf_8, 0, LineEnd::lf},
        {"given UTF-8, with its mark", "\xef\xbb\xbf" "a\n", true, Encoding::utf_8, Encoding::utf_8, 3, LineEnd::lf},
        {"given Shift-JIS, the mark is text", "\xef\xbb\xbf" "a\n", true, Encoding::shift_jis, Encoding::shift_jis, 0, LineEnd::lf},
        {"given anything, UTF-16 is UTF-16", std::string("\xff\xfe" "a\0", 4), true, Encoding::shift_jis, Encoding::utf_16, 0, LineEnd::none},
    };
    // clang-format on
    for (const Case& c : cases) {
        const EncodingGuess guess = guess_encoding(c.head, c.whole, c.given);
        EXPECT_EQ(guess.encoding, c.encoding) << c.name;
        EXPECT_EQ(guess.mark, c.mark) << c.name;
        // The line end is not compared for UTF-16, so LineEnd::none in those rows only fills the
        // column.
        if (c.encoding != Encoding::utf_16) {
            EXPECT_EQ(guess.first_line_end, c.first_line_end) << c.name;
        }
    }
}

}  // namespace
}  // namespace dtfix
