// The runs of the whole command, in memory, on logs that are not Shift-JIS:
// a converted log comes out as the conversion of its Shift-JIS repair in
// every way of writing it, a UTF-16 one is refused in every way, and
// --encoding overrides what the log tells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/banner.h"
#include "app/command_line.h"
#include "crlf.h"
#include "files/temp_file.h"
#include "memory_platform.h"
#include "test_support.h"

namespace dtfix {
namespace {

using testing::crlf;
using testing::MemoryPlatform;
using testing::sjis;

// What one run leaves behind, for a test to compare: an exit status, the messages and the data.
// Messages and data stay apart, so a test can show that a refused log puts nothing on standard
// output.
struct Outcome {
    // The tests below expect 0 for a run that went through, 1 for an unknown encoding, 2 for a log
    // refused and 3 for a dry run that found lines to repair.
    int status = 0;
    std::string said;  // after the banner, on whichever stream took the messages
    std::string data;  // standard output
};

// Runs the command on `files`, which keeps its changes, so a test can inspect the logs afterwards
// or run again on the same platform. The two message files are put into that platform as well,
// under names that no test uses for a log.
Outcome run(MemoryPlatform& files, const std::vector<std::string>& args) {
    // Both files are put back to empty before each run, so that a second run on the same platform
    // doesn't report the messages of the first.
    files.put("out.txt", "");
    files.put("errors.txt", "");
    TextStream out;
    TextStream errors;
    out.attach(files, files.open("out.txt", OpenKind::write), StreamMode::write, false);
    errors.attach(files, files.open("errors.txt", OpenKind::write), StreamMode::write, false);
    Outcome result;
    result.status = run_command(files, out, args, &errors, testing::test_options());
    // Both streams are closed before their files are read, so that no text still held in a stream
    // is missed.
    out.close();
    errors.close();
    std::string banner;
    for (std::string_view text : BANNER) banner += crlf(text);
    // Output comes before errors whatever the order in which they were written, so a test can't
    // tell how the two interleave.
    std::string said = files.find("out.txt")->bytes + files.find("errors.txt")->bytes;
    // `rfind(banner, 0)` looks at position 0 only, so this asks whether the text starts with the
    // banner. If it doesn't, the mark put in front makes an exact comparison fail and the failure
    // shows what was said instead.
    result.said = said.rfind(banner, 0) == 0 ? said.substr(banner.size()) : "(no banner) " + said;
    // There may be no entry for standard output when a run wrote no data; that counts as empty.
    const MemoryPlatform::File* data = files.find(MemoryPlatform::STDOUT);
    result.data = data != nullptr ? data->bytes : "";
    return result;
}

// CR LF as LF.
std::string lf_alone(const std::string& text) {
    std::string out;
    // Drops a CR only when an LF follows at once, so "a\r\r\n" becomes "a\r\n", and a CR inside a
    // line or at the very end of the text stays.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

const std::string LOG_UTF8 =
    "Ｍail Ｃommand: R\r\n ▼ Ｓtart  of Ｍail Ｎo.1\r\n差出人 : sysop\r\n宛先 : guest\r\n件名 : 新年\r\n"
    "Ｄate: 100/01/05 09:03:07               Ｄate: 100/01/06 10:00:00\r\n"
    "本文 \xf0\x9f\x98\x80\r\nＬast  Ｌogin : 19100年 1月 5日 12時 3分 7秒\r\n";
const std::string REPAIRED_UTF8 =
    "Ｍail Ｃommand: R\r\n ▼ Ｓtart  of Ｍail Ｎo.1\r\n差出人 : sysop\r\n宛先 : guest\r\n件名 : 新年\r\n"
    "Ｄate: 00/01/05 09:03:07               Ｄate: 00/01/06 10:00:00\r\n"
    "本文 \xf0\x9f\x98\x80\r\nＬast  Ｌogin : 2000年 1月 5日 12時 3分 7秒\r\n";

TEST(ConvertedRuns, EveryWayOfWritingGivesTheConvertedRepair) {
    // UTF-8 with LF, UTF-8 with CR LF and a byte-order mark, EUC-JP (whose
    // log here holds no emoji).
    const std::string euc_log = testing::euc_jp(sjis(LOG_UTF8.substr(0, LOG_UTF8.find("本文"))));
    const std::string euc_repaired =
        testing::euc_jp(sjis(REPAIRED_UTF8.substr(0, REPAIRED_UTF8.find("本文"))));
    const std::vector<std::pair<std::string, std::string>> logs = {
        {lf_alone(LOG_UTF8), lf_alone(REPAIRED_UTF8)},
        {"\xef\xbb\xbf" + LOG_UTF8, "\xef\xbb\xbf" + REPAIRED_UTF8},
        {euc_log, euc_repaired},
    };
    for (const auto& [log, repaired] : logs) {
        // The first bytes are enough to tell the three logs apart in a failure: a full-width
        // letter in UTF-8, the byte-order mark, or a full-width letter in EUC-JP.
        const std::string trace = ::testing::PrintToString(log.substr(0, 8));
        {
            MemoryPlatform files;
            files.put("a.log", log);
            const Outcome in_place = run(files, {"a.log"});
            EXPECT_EQ(in_place.status, 0) << trace;
            EXPECT_EQ(in_place.said, "Processing ... a.log\r\n") << trace;
            EXPECT_EQ(files.find("a.log")->bytes, repaired) << trace;
            // The temporary file is expected to remain after the run, with the whole repair in it.
            EXPECT_EQ(files.find(TEMP_FILE_NAME)->bytes, repaired) << trace;
        }
        {
            // One platform serves both `-c` and `-o`, since neither may change the source; the
            // last check of this block holds for both runs.
            MemoryPlatform files;
            files.put("a.log", log);
            EXPECT_EQ(run(files, {"-c", "a.log"}).data, repaired) << trace;
            files.put(MemoryPlatform::STDIN, log);
            MemoryPlatform piped;
            piped.put(MemoryPlatform::STDIN, log);
            EXPECT_EQ(run(piped, {"-"}).data, repaired) << trace;
            files.make_directory("out");
            EXPECT_EQ(run(files, {"-o", "out", "a.log"}).status, 0) << trace;
            EXPECT_EQ(files.find("out/a.log")->bytes, repaired) << trace;
            EXPECT_EQ(files.find("a.log")->bytes, log) << trace;
        }
        {
            MemoryPlatform files;
            files.put("logs/a.log", log);
            EXPECT_EQ(run(files, {"logs"}).status, 0) << trace;
            EXPECT_EQ(files.find("logs/a.log")->bytes, repaired) << trace;
        }
    }
}

TEST(ConvertedRuns, ADryRunSaysTheEncodingAndShowsTheLinesInShiftJis) {
    MemoryPlatform files;
    files.put("a.log", lf_alone(LOG_UTF8));
    const Outcome dry = run(files, {"-n", "a.log"});
    EXPECT_EQ(dry.status, 3);
    // The changed lines come first, then the encoding, then the count. Lines are numbered from 1,
    // hence 6 and 8, and the messages end in CR LF although the log has LF alone.
    EXPECT_EQ(dry.said, "Processing ... a.log\r\n6 - " +
                            sjis("Ｄate: 100/01/05 09:03:07               Ｄate: 100/01/06 10:00:00") +
                            "\r\n6 + " +
                            sjis("Ｄate: 00/01/05 09:03:07               Ｄate: 00/01/06 10:00:00") +
                            "\r\n8 - " + sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒") + "\r\n8 + " +
                            sjis("Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒") +
                            "\r\nLog is UTF-8 text ... a.log\r\n2 lines would be repaired ... a.log\r\n");
    EXPECT_EQ(files.find("a.log")->bytes, lf_alone(LOG_UTF8));
    // EUC-JP is said too; Shift-JIS is not.
    files.put("b.log", testing::euc_jp(sjis("Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒\n")));
    EXPECT_EQ(
        run(files, {"-n", "b.log"}).said,
        "Processing ... b.log\r\nLog is EUC-JP text ... b.log\r\n0 lines would be repaired ... b.log\r\n");
    files.put("c.log", sjis("Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒\r\n"));
    EXPECT_EQ(run(files, {"-n", "c.log"}).said,
              "Processing ... c.log\r\n0 lines would be repaired ... c.log\r\n");
}

// A converted log with nothing to repair is not written at all: its LF
// line ends stay, and so does its time.
TEST(ConvertedRuns, ALogWithNothingToRepairIsNotWritten) {
    MemoryPlatform files;
    const std::string log = "Ｍail Ｃommand: R\nあけましておめでとう\n";
    files.put("a.log", log);
    const FileTime before = files.find("a.log")->modified;
    EXPECT_EQ(run(files, {"a.log"}).status, 0);
    EXPECT_EQ(files.find("a.log")->bytes, log);
    // Equal bytes alone wouldn't reveal a log written again with the same content; the time is
    // there to catch that.
    EXPECT_EQ(files.find("a.log")->modified, before);
}

TEST(ConvertedRuns, AUtf16LogIsRefusedInEveryWay) {
    const std::string refusal = "Log is UTF-16 text, save it as UTF-8 or Shift-JIS first ... ";
    // One log starts with the byte-order mark and holds Japanese; the other has no mark and is
    // ASCII, so every second byte is zero.
    for (const std::string& log :
         {"\xff\xfe" + testing::utf16le("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒\r\n"),
          testing::utf16le("Mail Command: R\r\nLast Login : 19100\r\n")}) {
        struct Case {
            const char* name;
            std::vector<std::string> args;
            // The log as the messages name it, which is not always the argument: a folder's run
            // names the file found in it.
            std::string name_said;
            std::string summary = "";  // a folder's run ends with its count
        };
        // Neither `-f` nor a given encoding gets past the refusal.
        const Case cases[] = {
            {"in place", {"a.log"}, "a.log"},
            {"a dry run", {"-n", "a.log"}, "a.log"},
            {"-o", {"-o", "out", "a.log"}, "a.log"},
            {"-c", {"-c", "a.log"}, "a.log"},
            {"-", {"-"}, "-"},
            {"a folder", {"logs"}, "logs/b.log", "1 log: 1 not repaired\r\n"},
            {"-o and a folder", {"-o", "out", "logs"}, "logs/b.log", "1 log: 1 not repaired\r\n"},
            {"-f", {"-f", "a.log"}, "a.log"},
            {"given an encoding", {"--encoding=shift-jis", "a.log"}, "a.log"},
        };
        for (const Case& c : cases) {
            // Each case gets the same full set of logs, folder and standard input, so the checks
            // below can also show that nothing was touched in places the case did not name.
            MemoryPlatform files;
            files.put("a.log", log);
            files.put("logs/b.log", log);
            files.make_directory("out");
            files.put(MemoryPlatform::STDIN, log);
            const Outcome refused = run(files, c.args);
            EXPECT_EQ(refused.status, 2) << c.name;
            EXPECT_EQ(refused.said,
                      "Processing ... " + c.name_said + "\r\n" + refusal + c.name_said + "\r\n" + c.summary)
                << c.name;
            EXPECT_EQ(refused.data, "") << c.name;
            EXPECT_EQ(files.find("a.log")->bytes, log) << c.name;
            EXPECT_EQ(files.find("logs/b.log")->bytes, log) << c.name;
            EXPECT_EQ(files.find("out/a.log"), nullptr) << c.name;
            EXPECT_EQ(files.find("out/b.log"), nullptr) << c.name;
        }
    }
}

TEST(ConvertedRuns, TheEncodingGivenOverridesWhatTheLogTells) {
    // Its first 64 KiB are ASCII: taken for Shift-JIS, unless it is given.
    const std::string ascii(70000, 'a');
    // The first Japanese byte is at offset 70001, beyond the 65536 bytes that decide the encoding.
    const std::string late = ascii + "\nＬast  Ｌogin : 19100年 1月 5日 12時 3分 7秒\n";
    const std::string late_repaired = ascii + "\nＬast  Ｌogin : 2000年 1月 5日 12時 3分 7秒\n";
    const std::string utf8 = lf_alone(LOG_UTF8);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string log;
        int status;
        // Where the encoding in force doesn't match the log, the dates stay damaged. Taken as
        // Shift-JIS the log still gets CR LF line ends, hence `crlf(late)`, while taken as EUC-JP
        // it keeps its LF and comes out unchanged.
        std::string result;
        const char* written = "a.log";  // where the result is, "-" for standard output
    };
    // clang-format off
    const Case cases[] = {
        {"not told", {"a.log"}, late, 0, crlf(late)},
        {"given UTF-8", {"--encoding=utf-8", "a.log"}, late, 0, late_repaired},
        {"given UTF-8, -o", {"--encoding=utf-8", "-o", "out", "a.log"}, late, 0, late_repaired, "out/a.log"},
        {"given UTF-8, -c", {"--encoding=utf-8", "-c", "a.log"}, late, 0, late_repaired, "-"},
        {"given Shift-JIS, against the log", {"--encoding", "shift-jis", "a.log"}, utf8, 0, crlf(utf8)},
        {"given EUC-JP, against the log", {"--encoding=EUC-JP", "a.log"}, utf8, 0, utf8},
        {"given auto", {"--encoding=auto", "a.log"}, utf8, 0, lf_alone(REPAIRED_UTF8)},
        {"an encoding that it does not know", {"--encoding=latin1", "a.log"}, utf8, 1, utf8},
    };
    // clang-format on
    for (const Case& c : cases) {
        MemoryPlatform files;
        files.put("a.log", c.log);
        files.make_directory("out");
        const Outcome outcome = run(files, c.args);
        EXPECT_EQ(outcome.status, c.status) << c.name;
        const std::string& result =
            std::string(c.written) == "-" ? outcome.data : files.find(c.written)->bytes;
        EXPECT_TRUE(testing::same_bytes(result, c.result)) << c.name;
        // An unknown encoding ends the run before any log is processed, so its message stands
        // alone, without a "Processing" line.
        if (c.status == 1) {
            EXPECT_EQ(outcome.said, "Unknown encoding, see dtfix --help ... latin1\r\n");
        }
    }
}

TEST(ConvertedRuns, LinesThatEndInCrAloneAreRefused) {
    MemoryPlatform files;
    // The text holds no LF at all, and its damaged date shows that a refusal leaves even a
    // repairable line as it was.
    const std::string log = "Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒\rplain\r";
    files.put("a.log", log);
    const Outcome refused = run(files, {"a.log"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.said,
              "Processing ... a.log\r\nLines end in CR alone, log left as it was ... a.log\r\n");
    EXPECT_EQ(files.find("a.log")->bytes, log);
}

}  // namespace
}  // namespace dtfix
