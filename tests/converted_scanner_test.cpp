// A log converted from Shift-JIS to UTF-8 or EUC-JP: its repair is the
// conversion of the repair of the Shift-JIS log, byte for byte, whatever its
// blocks and threads, and the dry run tells the same lines; its line ends and
// what Shift-JIS lacks stay as they are.
#include "repair/converted_scanner.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "files/text_encoding.h"
#include "log_generator.h"
#include "scan_fixture.h"
#include "test_support.h"

namespace dtfix {
namespace {

using testing::by_blocks;
using testing::Scanned;
using testing::sjis;

// CR LF as LF.
std::string lf_alone(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// A conversion of a whole Shift-JIS log, as a converter that the users have
// makes it.
struct Conversion {
    const char* name;
    Encoding encoding;
    std::function<std::string(const std::string&)> convert;
};

const std::vector<Conversion>& conversions() {
    static const std::vector<Conversion> all = {
        {"UTF-8 with LF", Encoding::utf_8, [](const std::string& s) { return lf_alone(testing::utf8(s)); }},
        {"UTF-8 with CR LF and a byte-order mark", Encoding::utf_8,
         [](const std::string& s) { return "\xef\xbb\xbf" + testing::utf8(s); }},
        {"EUC-JP", Encoding::euc_jp, [](const std::string& s) { return testing::euc_jp(s); }},
        {"EUC-JP with LF", Encoding::euc_jp,
         [](const std::string& s) { return lf_alone(testing::euc_jp(s)); }},
    };
    return all;
}

const std::vector<std::size_t> PIECES = {0, 13, 64, 4096};
const std::vector<std::size_t> BATCHES = {100, 1500, 70000};

// The repair of `log` (Shift-JIS, CR LF line ends, no CR else), and of each
// conversion of it, on one and two processors, in reads of every size and in
// segments: the conversion of the one is the other, and the same lines are
// told in Shift-JIS.
void expect_contract(const std::string& log, const std::string& what,
                     const std::vector<std::size_t>& pieces = PIECES,
                     const std::vector<std::size_t>& batches = BATCHES) {
    const Scanned original = by_blocks(log, 0, false);
    for (const Conversion& conversion : conversions()) {
        const std::string converted = conversion.convert(log);
        const std::string expected = conversion.convert(original.copy);
        for (const unsigned processors : {1u, 2u}) {
            for (const std::size_t piece : pieces) {
                const Scanned got = by_blocks(converted, piece, false, {}, processors);
                const std::string trace = what + ", " + conversion.name + ", reads of " +
                                          std::to_string(piece) + " on " + std::to_string(processors);
                ASSERT_TRUE(testing::same_bytes(got.copy, expected)) << trace;
                ASSERT_EQ(got.repaired, original.repaired) << trace;
                ASSERT_EQ(got.result.encoding, conversion.encoding) << trace;
                ASSERT_EQ(got.result.changed(), expected != converted) << trace;
                ASSERT_EQ(got.result.stats.saw_cr && !got.result.stats.saw_lf,
                          original.result.stats.saw_cr && !original.result.stats.saw_lf)
                    << trace;
            }
        }
        EXPECT_EQ(by_blocks(converted, 0, true).repaired, original.repaired)
            << what << ", " << conversion.name;
        for (const std::size_t batch : batches) {
            for (const unsigned workers : {2u, 3u}) {
                ScanOptions segments;
                segments.segments_from = 0;
                segments.workers = workers;
                segments.batch = batch;
                const Scanned got = by_blocks(converted, batch == 100 ? 37 : 0, false, segments);
                const std::string trace = what + ", " + conversion.name + ", batches of " +
                                          std::to_string(batch) + " on " + std::to_string(workers) +
                                          " threads";
                ASSERT_TRUE(testing::same_bytes(got.copy, expected)) << trace;
                ASSERT_EQ(got.result.lines_repaired, original.result.lines_repaired) << trace;
            }
        }
    }
}

TEST(ConvertedScanner, RepairsGeneratedLogsAsTheirShiftJisOriginals) {
    testing::ScratchDir dir;
    // What each rule makes of a line, as it shows in the line that it gives.
    const std::vector<std::pair<const char*, std::string>> rules = {
        {"mail", sjis("               Ｄate: ")},      {"message", "line("},
        {"log list", sjis("Ｌogin  E:abort")},         {"last login", sjis("Ｌast  Ｌogin : 200")},
        {"current time", sjis("Ｎow    Ｔime : 200")}, {"login time", sjis("Ｌogin  Ｔime : 200")},
    };
    std::vector<bool> seen(rules.size() + 1, false);
    bool long_line = false;
    for (const bench::Density density : {bench::Density::dense, bench::Density::sparse}) {
        for (const std::uint32_t seed : {1u, 2u}) {
            ASSERT_TRUE(bench::generate_log("session.log", 150000, seed, density, true));
            const std::string log = testing::read_file("session.log");
            const Scanned original = by_blocks(log, 0, false);
            for (const std::string& line : original.repaired) {
                const std::string after = line.substr(line.find(" -> ") + 4);
                bool other = false;
                for (std::size_t r = 0; r < rules.size(); ++r) {
                    const bool is = after.find(rules[r].second) != std::string::npos;
                    seen[r] = seen[r] || is;
                    other = other || is;
                }
                // The library's: a date alone.
                seen[rules.size()] = seen[rules.size()] || (!other && after.rfind(sjis("Ｄate: "), 0) == 0);
            }
            long_line = long_line || log.find(std::string(1023, 'x')) != std::string::npos;
            ASSERT_NE(log.find('\x1a'), std::string::npos);
            const std::string what = std::string(density == bench::Density::dense ? "dense" : "sparse") +
                                     " log " + std::to_string(seed);
            expect_contract(log, what, {0, 13}, {1500, 70000});
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    for (std::size_t r = 0; r < rules.size(); ++r) EXPECT_TRUE(seen[r]) << rules[r].first;
    EXPECT_TRUE(seen[rules.size()]) << "library";
    EXPECT_TRUE(long_line);
}

TEST(ConvertedScanner, RepairsHandMadeLogsAsTheirShiftJisOriginals) {
    const std::string last = sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒");
    const std::string marker = sjis(" ▼ Ｓtart  of Ｍail Ｎo.1") + "\r\n";
    const std::string header =
        sjis("Ｄate: 100/01/05 09:03:07               Ｄate: 100/01/06 10:00:00") + "\r\n";
    const std::string mail_screen = sjis("Ｍail Ｃommand: R") + "\r\n";
    const std::string library = sjis("Ｌib Ｃommand: L") + "\r\n";
    // Japanese of `bytes` Shift-JIS bytes (an odd count ends in ASCII).
    auto japanese = [](std::size_t bytes) {
        std::string text;
        while (text.size() + 2 <= bytes) text += sjis("あ");
        if (text.size() < bytes) text += "a";
        return text;
    };
    std::string kana_line;
    for (int i = 0; i < 1100; ++i) kana_line += sjis("ｱ");
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a header after a line of 1022 Shift-JIS bytes, more in UTF-8",
            mail_screen + marker + japanese(1022) + "\r\na\r\nb\r\n" + header},
        {"a header pushed down by a line of 1023 bytes, two chunks",
            mail_screen + marker + japanese(1023) + "\r\na\r\nb\r\n" + header + "c\r\n" + header},
        {"and by one of 1024",
            mail_screen + marker + japanese(1024) + "\r\na\r\n" + header},
        {"a line of half-width katakana, 1100 bytes, 3300 in UTF-8",
            mail_screen + marker + kana_line + "\r\na\r\n" + header},
        {"a start marker behind more full-width characters than the fast path keeps",
            mail_screen + sjis("０１２３４５６７８９０１２３４５６７８９０１２３４５６７８９０１２３４５６７８９") +
            marker + "a\r\nb\r\nc\r\n" + header},
        {"a key that begins at a character's second byte",
            mail_screen + sjis("   100年1月5日  3モkogin  E:abort") + "\r\n"},
        {"a dated line with a long tail, the rest of it a line of its own",
            "a\r\n" + last + "  " + std::string(2000, 'x') + "\r\n" + last + "\r\n"},
        {"a dated last line without its line end", "a\r\n" + last},
        {"the library screen", library + sjis("Ｄate: 100/03/01 12:00:00") + "\r\n" +
            sjis("  ＤＡＴＥ 100/03/01") + "\r\n" + "  \t" + sjis("Ｄate: 1/2/3 4:5:6") + "\r\n"},
        {"a library date line without the date key", library + sjis("Ｄate:100/03/01 12:00:00") + "\r\n"},
        // ゾ is 0x83 0x5D: its second byte makes the "]" of the marker.
        {"a key that begins at the second byte of ゾ",
            sjis("Ｂoard Ｃommand: R") + "\r\n" + sjis(" ▼ [Ｂ3ゾ Ｓtart  of Ｍsg  Ｎo.1") + "\r\na\r\nb\r\nc\r\n" +
            sjis("Ｄate: 101/12/31 23:59:59  12line(345byte)") + "\r\n"},
        // Longer than 16 bytes in UTF-8 and EUC-JP: the end of the key
        // decides.
        {"a prompt but for its last byte in the library screen",
            library + sjis("Ｍail Ｃommand; R") + "\r\n" + sjis("Ｄate: 100/03/01 12:00:00") + "\r\n"},
        // The last byte of あ comes before a letter, and a capital two bytes
        // on begins the prompt that leaves the library screen.
        {"a prompt two bytes behind a character's end before a letter",
            library + sjis("あaＭail Ｃommand: R") + "\r\n" + sjis("Ｄate: 100/03/01 12:00:00") + "\r\n"},
        {"an end mark, then a later session", last + "\r\n\x1a" + last + "\r\n"},
        {"end marks only at the end", last + "\r\n\x1a\x1a"},
        {"an end mark inside a dated line", "a\r\n" + last.substr(0, 20) + "\x1a" + last.substr(20)},
        {"NULs in a dated line", last + std::string("\0junk", 5) + "\r\n"},
        {"already repaired", sjis("Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒") + "\r\n"},
        {"nothing to repair", mail_screen + sjis("あいう\r\nplain\r\n")},
    };
    // clang-format on
    for (const auto& [what, log] : cases) {
        expect_contract(log, what);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// What the scan of `input` (in the encoding that it tells) gives, in reads of
// every size and in segments: `expected`.
void expect_scan(const std::string& input, const std::string& expected, const std::string& what,
                 Encoding encoding = Encoding::utf_8) {
    for (const std::size_t piece : PIECES) {
        const Scanned got = by_blocks(input, piece, false, {}, 1);
        ASSERT_TRUE(testing::same_bytes(got.copy, expected)) << what << ", reads of " << piece;
        ASSERT_EQ(got.result.encoding, encoding) << what;
        ASSERT_EQ(got.result.changed(), expected != input) << what;
    }
    ScanOptions segments;
    segments.segments_from = 0;
    segments.workers = 3;
    segments.batch = 100;
    ASSERT_TRUE(testing::same_bytes(by_blocks(input, 37, false, segments).copy, expected)) << what;
}

TEST(ConvertedScanner, KeepsWhatShiftJisLacksAndRepairsOnlyWhereThatIsExact) {
    const std::string damaged = "Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒";
    const std::string repaired = "Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒";
    const std::string emoji = "\xf0\x9f\x98\x80";
    const std::string mail = "Ｍail Ｃommand: R\n ▼ Ｓtart  of Ｍail Ｎo.1\n";
    const std::string header = "Ｄate: 100/01/05 09:03:07               Ｄate: 100/01/06 10:00:00\n";
    const std::string header_repaired = "Ｄate: 00/01/05 09:03:07               Ｄate: 00/01/06 10:00:00\n";
    const std::string library = "Ｌib Ｃommand: L\n";
    // A dated line whose first chunk ends in the first byte of a character:
    // the line, then ASCII up to byte 1022, then あ.
    const std::string cut_line = damaged + std::string(1022 - sjis(damaged).size(), 'x') + "あああ";
    // A library date line whose chunk begins with the second byte of モ:
    // 0x83 0x82, then "cate: " make "Ｄate: " for the chunk.
    const std::string cut_at_start = std::string(1022, 'a') + "モcate: 100/03/01 12:00:00";
    // A dated line with a long tail: its first chunk is rewritten, and the
    // line end that the rule adds is the one of the line before.
    const std::string long_tail = damaged + "  " + std::string(2000, 'x');
    const std::string tail_left = std::string(2000 - (1023 - sjis(damaged).size() - 2), 'x');
    std::string crs = damaged;
    crs.insert(crs.find(" 3"), std::string(9000, '\r'));
    // clang-format off
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> cases = {
        {"in plain lines", {"a" + emoji + "b\n" + damaged + "\n" + emoji + "\n",
                            "a" + emoji + "b\n" + repaired + "\n" + emoji + "\n"}},
        {"in a mail body", {mail + "x" + emoji + "\ny\nz\n" + header, mail + "x" + emoji + "\ny\nz\n" + header_repaired}},
        // The rule rewrites the line from its first byte on, as it does with
        // any character behind its fields.
        {"behind a dated line's fields", {damaged + " " + emoji + "\n", repaired + "\n"}},
        {"before the rest of a key: left as it stands",
            {library + "Ｄate: 100/03/01 12:00:00 " + emoji + "kast  Ｌogin : \n" + "Ｄate: 100/03/01 12:00:00\n",
             library + "Ｄate: 100/03/01 12:00:00 " + emoji + "kast  Ｌogin : \n" + "Ｄate: 00/03/01 12:00:00\n"}},
        {"a byte that begins no character: left as it stands",
            {damaged + "\xff\n" + damaged + "\n", damaged + "\xff\n" + repaired + "\n"}},
        {"a chunk that ends inside a character: left as it stands",
            {cut_line + "\n" + damaged + "\n", cut_line + "\n" + repaired + "\n"}},
        {"a chunk that begins inside a character: left as it stands",
            {library + cut_at_start + "\n", library + cut_at_start + "\n"}},
        {"CRs beyond what a chunk keeps: left as it stands", {crs + "\n", crs + "\n"}},
        {"line ends of every kind, and a CR inside a line",
            {"a\rb\n" + damaged + "\r\n" + damaged + "\nc\r\r\n", "a\rb\n" + repaired + "\r\n" + repaired + "\nc\r\r\n"}},
        {"a line end that a rule adds is the one of the line before",
            {"a\r\nb\n" + long_tail + "\r\nc\r\n" + long_tail + "\n",
             "a\r\nb\n" + repaired + "\n" + tail_left + "\r\nc\r\n" + repaired + "\r\n" + tail_left + "\n"}},
        // The scan in segments cuts this log in the line of y, so that the
        // long line begins a segment.
        {"and where it begins a segment of the scan",
            {"a\r\n" + std::string(2200, 'y') + "\n" + long_tail + "\n",
             "a\r\n" + std::string(2200, 'y') + "\n" + repaired + "\n" + tail_left + "\n"}},
        {"nothing to repair", {"あ\nい\r\n" + emoji + "\n", "あ\nい\r\n" + emoji + "\n"}},
    };
    // clang-format on
    for (const auto& [what, io] : cases) {
        expect_scan(io.first, io.second, what);
        if (::testing::Test::HasFatalFailure()) return;
    }
    // JIS X 0212 in EUC-JP, which Shift-JIS lacks, in a plain line and
    // behind a dated line's fields.
    const std::string euc_damaged = testing::euc_jp(sjis(damaged));
    const std::string euc_repaired = testing::euc_jp(sjis(repaired));
    expect_scan("\x8f\xb0\xa1\n" + euc_damaged + "\n" + euc_damaged + " \x8f\xb0\xa1\n",
                "\x8f\xb0\xa1\n" + euc_repaired + "\n" + euc_repaired + "\n", "JIS X 0212", Encoding::euc_jp);
    // The bytes of "Ｍail Ｃommand:" from the second byte of a character
    // on: no prompt, so the header four lines on is no mail's.
    const std::string misaligned =
        "\xb0\xa3\xcd"
        "ail \xa3\xc3ommand: R\na\nb\nc\n" +
        testing::euc_jp(sjis(header.substr(0, header.size() - 1))) + "\n";
    expect_scan(misaligned, misaligned, "a prompt's bytes where no character begins", Encoding::euc_jp);
}

// A dry run tells the lines in Shift-JIS, "?" for what Shift-JIS lacks.
TEST(ConvertedScanner, ADryRunTellsTheLinesInShiftJis) {
    const Scanned told = by_blocks("Ｌib Ｃommand: L\nＤate: 100/03/01 12:00:00 \xf0\x9f\x98\x80\n", 0, true);
    ASSERT_EQ(told.repaired.size(), 1u);
    EXPECT_EQ(told.repaired[0], "2: " + sjis("Ｄate: 100/03/01 12:00:00 ") + "?\n -> " +
                                    sjis("Ｄate: 00/03/01 12:00:00") + "\n");
}

// The group classification of the base path sees what the best one sees,
// in both encodings.
TEST(ConvertedScanner, TheBaseClassificationSeesWhatTheBestOneSees) {
    const std::string alphabet =
        std::string("\n\r\x1a\xef\xbc\xa1\xb5\xa3\xc1\xd5\xe2\x82\x60\x74\x75\x5f a\xa0\xb6\xc0\xd6\x80\x7f",
                    24) +
        std::string(1, '\0');
    std::mt19937 random(28);
    std::string bytes(64 + 32, ' ');
    for (int round = 0; round < 50000; ++round) {
        for (char& c : bytes) c = alphabet[random() % alphabet.size()];
        for (const Encoding encoding : {Encoding::utf_8, Encoding::euc_jp})
            ASSERT_EQ(ConvertedScanner::classify(bytes.data(), encoding, true),
                      ConvertedScanner::classify(bytes.data(), encoding, false))
                << "round " << round;
    }
}

}  // namespace
}  // namespace dtfix
