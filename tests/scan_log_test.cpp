// The scan loop works on whole blocks where it can; whatever the log holds
// and wherever its blocks end, it must give what the exact line reader
// gives, line by line.
#include "repair/scan_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fault_platform.h"
#include "memory_platform.h"
#include "repair/block_scanner.h"
#include "repair/host_texts.h"
#include "repair/segment_scan.h"
#include "scan_fixture.h"
#include "test_support.h"

namespace dtfix {
namespace {

using testing::by_blocks;
using testing::by_lines;
using testing::FaultPlatform;
using testing::MemoryPlatform;
using testing::Scanned;
using testing::sjis;

// Reads of the whole block, and reads cut short at a few sizes.
const std::vector<std::size_t> ALL_PIECES = {0, 1, 7, 63, 64, 65, 1000, 1023, 4096};
const std::vector<std::size_t> SOME_PIECES = {0, 13, 64, 4096};

// Batches for a scan in segments: from a byte each to more than a carry
// takes.
const std::vector<std::size_t> ALL_BATCHES = {1, 100, 1500, 70000};
const std::vector<std::size_t> SOME_BATCHES = {100, 1500};

void expect_same(const std::string& log, const std::string& what,
                 const std::vector<std::size_t>& pieces = ALL_PIECES,
                 const std::vector<std::size_t>& batches = ALL_BATCHES) {
    const Scanned expected = by_lines(log);
    // On one processor the scan reads and writes by itself, on more a
    // second thread does it, however small the log. A copy that holds back
    // the log's own bytes gets them at the first change or at the end, and
    // on more processors gets the thread from the block after its first
    // change.
    ScanOptions pumped;
    pumped.pump_from = 0;
    for (const unsigned processors : {1u, 2u}) {
        for (const bool hold : {false, true}) {
            for (std::size_t piece : pieces) {
                const Scanned got = by_blocks(log, piece, false, pumped, processors, nullptr, hold);
                const std::string trace = what + ", reads of " + std::to_string(piece) + " on " +
                                          std::to_string(processors) + (hold ? ", held" : "");
                ASSERT_TRUE(testing::same_bytes(got.copy, expected.copy)) << trace;
                ASSERT_EQ(got.repaired, expected.repaired) << trace;
                const TextStats& a = got.result.stats;
                const TextStats& b = expected.result.stats;
                ASSERT_EQ(std::vector<bool>({a.saw_cr, a.saw_lf, a.stray_cr, a.bare_lf, a.eof_mark}),
                          std::vector<bool>({b.saw_cr, b.saw_lf, b.stray_cr, b.bare_lf, b.eof_mark}))
                    << trace;
                ASSERT_EQ(got.result.changed(), expected.copy != log) << trace;
            }
        }
    }
    // A dry run is told the same.
    EXPECT_EQ(by_blocks(log, 0, true, pumped).repaired, expected.repaired) << what;
    // In segments on several threads, in batches small enough that lines,
    // end marks and batch ends meet in every way.
    // Into a held copy, the segments begin at the block after the first
    // change.
    for (const std::size_t batch : batches) {
        for (const unsigned workers : {2u, 3u}) {
            const bool hold = workers == 3;
            ScanOptions segments;
            segments.segments_from = 0;
            segments.workers = workers;
            segments.batch = batch;
            const Scanned got = by_blocks(log, batch == 100 ? 37 : 0, false, segments, 2, nullptr, hold);
            const std::string trace = what + ", batches of " + std::to_string(batch) + " on " +
                                      std::to_string(workers) + " threads" + (hold ? ", held" : "");
            ASSERT_TRUE(testing::same_bytes(got.copy, expected.copy)) << trace;
            ASSERT_EQ(got.result.lines_repaired, expected.result.lines_repaired) << trace;
            const TextStats& a = got.result.stats;
            const TextStats& b = expected.result.stats;
            ASSERT_EQ(std::vector<bool>({a.saw_cr, a.saw_lf, a.stray_cr, a.bare_lf, a.eof_mark}),
                      std::vector<bool>({b.saw_cr, b.saw_lf, b.stray_cr, b.bare_lf, b.eof_mark}))
                << trace;
            ASSERT_EQ(got.result.changed(), expected.copy != log) << trace;
        }
    }
}

TEST(ScanLog, GivesWhatTheExactReaderGivesOnAwkwardLogs) {
    const std::string last = sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒");
    const std::string library =
        sjis("Ｌib Ｃommand: L") + "\r\n" + sjis("Ｄate: 100/03/01 12:00:00") + "\r\n";
    const std::string mail = sjis("Ｍail Ｃommand: R\r\n ▼ Ｓtart  of Ｍail Ｎo.1\r\na\r\nb\r\nc\r\n") +
                             sjis("Ｄate: 100/01/05 09:03:07               Ｄate: 100/01/06 10:00:00") +
                             "\r\n";
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"one line, no LF", last},
        {"CR LF", last + "\r\n" + library + mail},
        {"LF alone", "a\n" + last + "\nb\n"},
        {"CR inside a line", "a\rb\r\n" + last + "\r\r\n"},
        {"NUL bytes", std::string("a\0b\r\n", 5) + last + std::string("\0\r\n", 3)},
        {"end mark then a tail", last + "\r\n\x1a" + last + "\r\n"},
        {"end marks only", last + "\r\n\x1a\x1a"},
        {"end mark inside a line", "ab\x1a" "cd"},
        {"a line of 1022 bytes", std::string(1022, 'x') + "\r\n" + last + "\r\n"},
        {"a line of 1023 bytes", std::string(1023, 'x') + "\r\n" + last + "\r\n"},
        {"a line of 1023 bytes is two chunks to the counter", sjis(" ▼ Ｓtart  of Ｍail Ｎo.1\r\n") +
            std::string(1023, 'x') + "\r\na\r\nb\r\n" + mail.substr(mail.rfind("\x82\x63"))},
        {"a line of 1022 bytes and LF alone", std::string(1022, 'x') + "\n" + std::string(1023, 'y') + "\n"},
        {"a long dated line", last + std::string(3000, 'z') + "\r\n" + last + "\r\n"},
        {"a CR at the end", last + "\r"},
        {"library lines with blanks first", library + "  \t" + sjis("Ｄate: 1/2/3 4:5:6") + "\r\n\x82 \x63" "ate: 9/9/9 9:9:9\r\n"},
        {"already repaired", sjis("Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒") + "\r\n"},
        {"a key two groups before its line's end", last + std::string(200, 'z') + "\r\n"},
        {"a key's lead byte last in its group, near the end",
            [] {
                // The Ｌ of "Ｌogin  E:abort" at byte 127, the last of the
                // second group, its line the last of the log.
                const std::string line = sjis("   100年1月5日  3Ｌogin  E:abort") + "\r\n";
                return std::string(127 - line.find("\x82\x6b") - 2, 'p') + "\r\n" + line;
            }()},
        {"an end mark alone at the end", "plain\r\n\x1a"},
    };
    // clang-format on
    for (const auto& [what, log] : cases) expect_same(log, what);
    // A line longer than a segmented scan can carry from batch to batch:
    // the rest goes the way of a single scan.
    expect_same(last + "\r\n" + std::string(70000, 'c') + "\r\n" + last + "\r\n" + library,
                "a line of 70000 bytes", SOME_PIECES, SOME_BATCHES);
}

TEST(ScanLog, GivesWhatTheExactReaderGivesOnRandomLogs) {
    // Logs made of host texts, pieces of them, line ends of every kind, NULs,
    // end marks and long runs, so that every kind of line meets every kind
    // of block end.
    std::mt19937 random(2000);
    std::vector<std::string> pieces = {"\r\n",
                                       "\n",
                                       "\r",
                                       std::string(1, '\0'),
                                       "\x1a",
                                       "\x82",
                                       "x",
                                       " ",
                                       "\t",
                                       "\x82\x60",
                                       "100/01/05 09:03:07",
                                       "19100",
                                       "\x94\x4e",
                                       std::string(500, 'q'),
                                       std::string(1021, 'w'),
                                       "1",
                                       "12:00:00"};
    for (const std::string_view text :
         {MAIL_PROMPT, MAIN_PROMPT, BOARD_PROMPT, USERBOARD_PROMPT, LIBRARY_PROMPT, PROFILE_PROMPT,
          SYSTEM_PROMPT, BOARD_MENU, USERBOARD_MENU, MAIL_MARKER, BOARD_MARKER, USERBOARD_MARKER,
          MESSAGE_MARKER_TAIL, DATE_KEY, LOG_LIST_KEY, LAST_LOGIN_KEY, NOW_TIME_KEY, LOGIN_TIME_KEY}) {
        pieces.emplace_back(text);
        pieces.emplace_back(text.substr(0, text.size() / 2));
    }
    for (int round = 0; round < 300; ++round) {
        std::string log;
        const int count = static_cast<int>(random() % 200);
        for (int i = 0; i < count; ++i) {
            std::string piece = pieces[random() % pieces.size()];
            // End marks are rare, or the logs would all end early.
            if (piece == "\x1a" && random() % 8 != 0) piece = "\r\n";
            log += piece;
        }
        expect_same(log, "random log " + std::to_string(round), SOME_PIECES, SOME_BATCHES);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// No thread that would only take turns with the scan: none on one
// processor, the pump's from two, and a scan in segments only where its
// workers, reader and writer all find a processor. None either for a log
// too small for a thread to pay, nor, into a copy that holds back the
// log's own bytes, for a log that needs no change, or for what is left of
// it after its first change when that is too small. The bytes the same.
TEST(ScanLog, StartsThreadsOnlyWhereTheyPay) {
    const std::string damaged = sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒\r\nplain text\r\n");
    const std::string sound = sjis("Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒\r\nplain text\r\n");
    std::string small;
    while (small.size() < 20000) small += damaged;
    // Larger than the pump's least, and the same with the change last.
    std::string large;
    std::string large_sound;
    while (large.size() < ScanOptions{}.pump_from + 500000) {
        large += damaged;
        large_sound += sound;
    }
    const std::string late_change = large_sound + damaged;
    struct Case {
        const char* name;
        const std::string& log;
        unsigned processors;
        bool defaults;  // else the pump from any size, segments from any size
        bool hold;
        unsigned least_threads;
        unsigned most_threads;
    };
    const Case cases[] = {
        {"one processor", small, 1, false, false, 0, 0},
        {"the pump from two", small, 2, false, false, 1, 1},
        {"the pump up to five", small, 5, false, false, 1, 1},
        {"segments from six", small, 6, false, false, 3, 8},
        {"segments on many", small, 64, false, false, 3, 8},
        {"a small log on two", small, 2, true, false, 0, 0},
        {"a small log on many", small, 64, true, false, 0, 0},
        {"a large log on two", large, 2, true, false, 1, 1},
        {"a large log that needs no change, held", large_sound, 2, true, true, 0, 0},
        {"the same on many", large_sound, 64, false, true, 0, 0},
        {"a large log, held", large, 2, true, true, 1, 1},
        {"a large log, held, on many", large, 64, false, true, 3, 8},
        {"a large log whose first change comes last, held", late_change, 2, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        const Scanned expected = by_lines(c.log);
        ScanOptions options;
        options.size = c.log.size();
        if (!c.defaults) {
            options.pump_from = 0;
            options.segments_from = 0;
        }
        unsigned threads = 0;
        const Scanned got = by_blocks(c.log, 0, false, options, c.processors, &threads, c.hold);
        EXPECT_TRUE(testing::same_bytes(got.copy, expected.copy)) << c.name;
        EXPECT_GE(threads, c.least_threads) << c.name;
        EXPECT_LE(threads, c.most_threads) << c.name;
    }
}

TEST(ScanLog, TheBaseClassificationSeesWhatTheBestOneSees) {
    // Bytes that the classification tells apart, and a few that it must
    // not take for them, at every place in a group and the bytes behind it.
    const std::string alphabet =
        std::string("\n\r\x1a\x82\x60\x74\x75\x5f\x81\xe2 a", 12) + std::string(1, '\0');
    std::mt19937 random(18);
    std::string bytes(64 + 32, ' ');
    for (int round = 0; round < 100000; ++round) {
        for (char& c : bytes) c = alphabet[random() % alphabet.size()];
        ASSERT_EQ(classify_group(bytes.data(), true), classify_group(bytes.data(), false))
            << "round " << round;
    }
    // A known group: an LF, a CR before it, a stray CR, a NUL, an end mark
    // and a capital whose trail byte lies behind the group.
    std::string group(64 + 32, 'x');
    group[0] = '\r';
    group[1] = '\n';
    group[5] = '\r';
    group[9] = '\0';
    group[20] = '\x1a';
    group[63] = '\x82';
    group[64] = '\x6b';
    const ClassifiedGroup seen = classify_group(group.data(), true);
    EXPECT_EQ(seen.lf, std::uint64_t{1} << 1);
    EXPECT_EQ(seen.stop, (std::uint64_t{1} << 5) | (std::uint64_t{1} << 9) | (std::uint64_t{1} << 20));
    EXPECT_EQ(seen.capital, std::uint64_t{1} << 63);
}

// A scan in segments takes what the stream read before it in front of its
// first batch, as far as that has room; with more it does not start.
TEST(ScanLog, ASegmentedScanTakesWhatWasReadBeforeItAsFarAsItHasRoom) {
    std::string lines;
    while (lines.size() < 300000) lines += sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒\r\nplain\r\n");
    for (const std::size_t read_before : {std::size_t{1000}, std::size_t{65536}, std::size_t{70000}}) {
        MemoryPlatform files;
        files.put("log", lines);
        TextStream in;
        FileStatus status;
        ASSERT_EQ(open_stream(in, files, "log", status), 0);
        TextStream out;
        out.attach(files, files.open("copy", OpenKind::temporary), StreamMode::write, false);
        ASSERT_EQ(in.peek(read_before, read_before), read_before);
        ScanOptions segments;
        segments.segments_from = 0;
        segments.batch = 10000;
        ScanResult result;
        const bool started = scan_in_segments(in, out, result, 3, segments, ScanState{});
        out.close();
        EXPECT_EQ(started, read_before <= 65536) << read_before;
        if (started) {
            EXPECT_TRUE(testing::same_bytes(files.find("copy")->bytes, by_lines(lines).copy)) << read_before;
        } else {
            EXPECT_EQ(in.unread().size(), read_before);
            EXPECT_EQ(files.find("copy")->bytes, "");
        }
    }
}

TEST(ScanLog, FailuresInASegmentedScanAreReported) {
    std::string lines;
    while (lines.size() < 300000)
        lines += sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒\r\nplain text\r\n");
    // A line longer than a batch's carry: the rest goes the way of a single
    // scan.
    const std::string long_line = std::string(70000, 'l') + "\r\n" + lines;
    for (const std::string& log : {lines, long_line})
        for (const Call call : {Call::read, Call::write}) {
            for (const long nth : {1L, 2L, 7L, 30L}) {
                MemoryPlatform files;
                files.put("log", log);
                FaultPlatform platform(files, 0);
                platform.cap_transfers(4096);
                TextStream in;
                FileStatus status;
                ASSERT_EQ(open_stream(in, platform, "log", status), 0);
                TextStream out;
                out.attach(platform, platform.open("copy", OpenKind::temporary), StreamMode::write, false);
                platform.fail_nth(call, nth, ERR_IO);
                ScanOptions segments;
                segments.segments_from = 0;
                segments.workers = 3;
                segments.batch = 10000;
                segments.base_classify = testing::base_classify();
                const ScanResult result = scan_log(in, &out, nullptr, segments);
                out.close();
                const int failure = call == Call::read ? result.read_failure : result.write_failure;
                EXPECT_EQ(failure, -ERR_IO) << call << " " << nth << ", " << log.size() << " bytes";
            }
        }
}

}  // namespace
}  // namespace dtfix
