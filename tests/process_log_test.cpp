// Whole logs through the scan loop.
#include "repair/process_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/temp_file.h"
#include "test_support.h"

namespace dtfix {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::sjis;
using testing::write_file;

// UTF-8 lines, each ended with CR LF, as a Shift-JIS log.
std::string log_of(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += sjis(line) + "\r\n";
    return out;
}

struct RunOutput {
    int status = 0;
    std::string messages;
    std::string copy;  // dtfixtmp.log
};

RunOutput run_on(const std::string& log_bytes) {
    write_file("session.log", log_bytes);
    int handle = system_platform().open("messages.txt", OpenKind::temporary);
    TextStream messages;
    attach_stream(messages, system_platform(), handle, StreamMode::write, false);
    RunOutput run;
    run.status = process_log(system_platform(), messages, "session.log");
    close_stream(messages);
    run.messages = read_file("messages.txt");
    run.copy = read_file(TEMP_FILE_NAME);
    return run;
}

const std::string MAIL_DATE = "Ｄate: 100/01/05 09:03:07               Ｄate: 100/01/06 10:00:00";
const std::string MAIL_DATE_FIXED = "Ｄate: 00/01/05 09:03:07               Ｄate: 00/01/06 10:00:00";
const std::string MSG_DATE = "Ｄate: 101/12/31 23:59:59  12line(345byte)";
const std::string MSG_DATE_FIXED = "Ｄate: 01/12/31 23:59:59  12line(345byte)";
const std::string MAIL_MARKER = " ▼ Ｓtart  of Ｍail Ｎo.12";
const std::string BOARD_MARKER = " ▼ [Ｂ3] Ｓtart  of Ｍsg  Ｎo.1024";

struct LogCase {
    const char* name;
    std::vector<std::string> log;
    std::vector<std::string> copy;
};

TEST(ProcessLog, RepairsWholeLogs) {
    // clang-format off
    const std::vector<LogCase> cases = {
        {"mail header, fourth line after the marker",
         {"Ｍail Ｃommand: R", MAIL_MARKER, "From", "To", "Subject", MAIL_DATE, "body"},
         {"Ｍail Ｃommand: R", MAIL_MARKER, "From", "To", "Subject", MAIL_DATE_FIXED, "body"}},
        {"board message header",
         {"Ｂoard Ｃommand: R 3", BOARD_MARKER, "a", "b", "c", MSG_DATE, MSG_DATE},
         {"Ｂoard Ｃommand: R 3", BOARD_MARKER, "a", "b", "c", MSG_DATE_FIXED, MSG_DATE}},
        {"last login in any screen",
         {"Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒"},
         {"Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒"}},
        {"only the fourth line after the marker",
         {MAIL_MARKER, "x", "x", MAIL_DATE, "x", MAIL_DATE},
         {MAIL_MARKER, "x", "x", MAIL_DATE, "x", MAIL_DATE}},
        {"a prompt between marker and header changes the screen, not the count",
         {BOARD_MARKER, "a", "Ｍail Ｃommand: N", "c", MAIL_DATE},
         {BOARD_MARKER, "a", "Ｍail Ｃommand: N", "c", MAIL_DATE_FIXED}},
        {"a main prompt there ends the message screen",
         {BOARD_MARKER, "a", "ＭＡＩＮ Ｃommand:", "c", MSG_DATE},
         {BOARD_MARKER, "a", "ＭＡＩＮ Ｃommand:", "c", MSG_DATE}},
        {"before the first marker the count runs from the first line",
         {"Ｍail Ｃommand: R", "a", "b", "c", MAIL_DATE, MAIL_DATE},
         {"Ｍail Ｃommand: R", "a", "b", "c", MAIL_DATE_FIXED, MAIL_DATE}},
        {"the library rule on every line of the library screen",
         {"Ｌib Ｃommand: L", "  No. 15  dtview.lzh", "Ｄate: 100/03/01 12:00:00", "Ｄate: 99/12/30 8:15:45",
          "Ｄate:", "ＭＡＩＮ Ｃommand:", "Ｄate: 100/03/01 12:00:00"},
         {"Ｌib Ｃommand: L", "  No. 15  dtview.lzh", "Ｄate: 00/03/01 12:00:00", "Ｄate: 99/12/30 08:15:45",
          "Ｄate: 00/00/00 00:00:00", "ＭＡＩＮ Ｃommand:", "Ｄate: 100/03/01 12:00:00"}},
        {"the last login and login time on one line",
         {"Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒  Ｌogin  Ｔime : 19100年 1月 5日 12時 3分 7秒"},
         {"Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒"}},
        {"the three time lines and the log list",
         {"   100年1月4日  3Ｌogin  E:abort", "Ｎow    Ｔime : 19100年 1月 5日  9時 3分 7秒",
          "Ｌogin  Ｔime : 19099年12月31日 23時59分59秒"},
         {"   0年1月4日  3Ｌogin  E:abort", "Ｎow    Ｔime : 2000年 1月 5日  9時 3分 7秒",
          "Ｌogin  Ｔime : 1999年12月31日 23時59分59秒"}},
    };
    // clang-format on
    for (const LogCase& c : cases) {
        ScratchDir dir;
        const RunOutput run = run_on(log_of(c.log));
        EXPECT_EQ(run.status, EXIT_REPAIRED) << c.name;
        EXPECT_EQ(run.messages, "Processing ... session.log\r\n") << c.name;
        EXPECT_EQ(run.copy, log_of(c.copy)) << c.name;
    }
}

TEST(ProcessLog, CountIsFiveAgain65536LinesLater) {
    ScratchDir dir;
    // The marker is line 1 (counted from 0), so line i has the count i
    // modulo 65536.
    std::vector<std::string> lines = {"Ｍail Ｃommand: R", MAIL_MARKER, "a", "b", "c", MAIL_DATE};
    lines.resize(65536 + 5, "x");
    lines.push_back(MAIL_DATE);
    lines.push_back(MAIL_DATE);
    std::vector<std::string> fixed = lines;
    fixed[5] = MAIL_DATE_FIXED;
    fixed[65536 + 5] = MAIL_DATE_FIXED;
    EXPECT_TRUE(testing::same_bytes(run_on(log_of(lines)).copy, log_of(fixed)));
}

TEST(ProcessLog, MatchedLastLineGainsANewline) {
    ScratchDir dir;
    const RunOutput run = run_on(sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒"));
    EXPECT_EQ(run.copy, log_of({"Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒"}));
}

TEST(ProcessLog, LongLineWhoseFirstChunkIsADatedLine) {
    ScratchDir dir;
    // The first 1023 bytes are a chunk of their own; the rule rewrites it
    // and the rest of the line then stands on a line of its own.
    std::string head = sjis("Ｎow    Ｔime : 19100年 1月 5日 12時 3分 7秒");
    std::string rest(1023 - head.size(), 'z');
    std::string tail(100, 'q');
    const RunOutput run = run_on(head + rest + tail + "\r\n");
    EXPECT_EQ(run.copy, sjis("Ｎow    Ｔime : 2000年 1月 5日 12時 3分 7秒") + "\r\n" + tail + "\r\n");
}

TEST(ProcessLog, LinesThatNoRuleRewritesAreByteIdentical) {
    ScratchDir dir;
    // Every byte value but CR, LF and the end mark, in long and short lines,
    // with keys that lead to no rewrite.
    std::string log;
    for (int round = 0; round < 3; ++round) {
        std::string line;
        for (int b = 0; b < 256; ++b)
            if (b != '\r' && b != '\n' && b != 0x1a) line += static_cast<char>(b);
        log += line + line + line + line + line + "\r\n";
        log += line.substr(static_cast<std::size_t>(round) * 50, 60) + "\r\n";
    }
    log += sjis("> Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒") + std::string("\0tail\r\n", 7);
    EXPECT_EQ(run_on(log).copy, log);
}

}  // namespace
}  // namespace dtfix
