// Whole logs through the scan loop.
#include "repair/process_log.h"
#include "repair/scan_verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fault_platform.h"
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

// What one run left behind. An empty copy means either an empty temporary file or none at all, so
// a test that must tell these apart asks file_exists itself.
struct RunOutput {
    int status = 0;
    std::string messages;
    std::string copy;  // dtfixtmp.log
    std::string log;  // session.log after the run
};

// A run on session.log as it stands.
RunOutput run_in_place(const RepairOptions& options = {}) {
    // Messages go through a real file in the working directory. The truncate drops what an earlier
    // run in the same directory wrote there, so that messages holds the text of this run alone.
    int handle = system_platform().open("messages.txt", OpenKind::temporary);
    system_platform().truncate(handle, 0);
    TextStream messages;
    messages.attach(system_platform(), handle, StreamMode::write, false);
    RunOutput run;
    run.status =
        exit_status(process_log(system_platform(), messages, "session.log", testing::test_options(options)));
    // Closed before messages.txt is read back, so that the read sees all that the run wrote.
    close_stream(messages);
    run.messages = read_file("messages.txt");
    // The copy is taken as found, even if this run did not write it: the dry run test puts one
    // there beforehand and expects it back unchanged.
    if (testing::file_exists(TEMP_FILE_NAME)) run.copy = read_file(TEMP_FILE_NAME);
    run.log = read_file("session.log");
    return run;
}

// Writes the log, then runs on it. File names are relative, so every caller here makes a
// ScratchDir first.
RunOutput run_on(const std::string& log_bytes, const RepairOptions& options = {}) {
    write_file("session.log", log_bytes);
    return run_in_place(options);
}

// Header dates with the year counted on past 99: 100 has to become 00 and 101 has to become 01.
// The mail line holds two dates and both must be repaired; the message line holds one, and the
// text after it must survive.
const std::string MAIL_DATE = "Ｄate: 100/01/05 09:03:07               Ｄate: 100/01/06 10:00:00";
const std::string MAIL_DATE_FIXED = "Ｄate: 00/01/05 09:03:07               Ｄate: 00/01/06 10:00:00";
const std::string MSG_DATE = "Ｄate: 101/12/31 23:59:59  12line(345byte)";
const std::string MSG_DATE_FIXED = "Ｄate: 01/12/31 23:59:59  12line(345byte)";
// The lines that start the count: a header date is repaired only on the fourth line after one of
// these.
const std::string MAIL_MARKER = " ▼ Ｓtart  of Ｍail Ｎo.12";
const std::string BOARD_MARKER = " ▼ [Ｂ3] Ｓtart  of Ｍsg  Ｎo.1024";

// Lines in UTF-8 without their line ends, which log_of adds. The copy member is compared with
// session.log after the run, not with the temporary file.
struct LogCase {
    const char* name;
    std::vector<std::string> log;
    std::vector<std::string> copy;
};

// Cases that expect no change matter as much as the repairs: dates on the third and fifth lines
// after a marker stay as they are, and a main prompt ends the rule of the screen before it. Such a
// run still returns EXIT_REPAIRED, so only the bytes of the log tell the two kinds apart.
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
        // A new directory for each case, so that no log or temporary copy of the case before can
        // be taken for this one's.
        ScratchDir dir;
        const RunOutput run = run_on(log_of(c.log));
        EXPECT_EQ(run.status, EXIT_REPAIRED) << c.name;
        EXPECT_EQ(run.messages, "Processing ... session.log\r\n") << c.name;
        EXPECT_EQ(run.log, log_of(c.copy)) << c.name;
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

// The log ends without a line end, yet the expected copy, built with log_of, has CR LF: a
// rewritten line is written out with its own line end.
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
    // Fills the first chunk to exactly 1023 bytes. The head is measured after the conversion to
    // Shift-JIS, where a kana or kanji takes two bytes.
    std::string rest(1023 - head.size(), 'z');
    std::string tail(100, 'q');
    // The filling is gone from the expected copy, since the rule writes the line anew from its
    // fields. The tail, read as the next chunk, follows the new CR LF untouched.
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
        // The line has 253 bytes, so five of them make 1265, more than the 1023 bytes of one
        // chunk: the pieces of a split line must join again without a byte added or lost.
        log += line + line + line + line + line + "\r\n";
        log += line.substr(static_cast<std::size_t>(round) * 50, 60) + "\r\n";
    }
    // The "> " in front keeps the key from the start of the line, so no rule applies although the
    // date is damaged. The length 7 is given because the literal starts with a NUL, which would
    // otherwise end it.
    log += sjis("> Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒") + std::string("\0tail\r\n", 7);
    RepairOptions force;
    // Without this, the many control bytes could have the log refused as not being text before any
    // line is copied.
    force.force = true;
    const RunOutput run = run_on(log, force);
    EXPECT_EQ(run.status, EXIT_REPAIRED) << run.messages;
    EXPECT_EQ(run.copy, log);
    EXPECT_EQ(run.log, log);
}

// Bytes that look like compressed data, from a fixed seed.
std::string noise(std::size_t size, std::uint32_t seed) {
    std::string bytes;
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < size; ++i) {
        // A seed of 0 would stay 0 through each of these steps and give nothing but NULs, so
        // callers must pass another value. The shifts are on an unsigned 32-bit value, so bits
        // pushed out at the top are simply dropped.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes += static_cast<char>(x >> 24);
    }
    return bytes;
}

// Lowest byte first, whatever the machine's own order: 0x5a3c1e77 gives the bytes 77 1e 3c 5a.
std::string u32le(std::uint32_t v) {
    std::string b;
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xff);
    return b;
}

// The refusal is looked at only where is_log is false; the default is the general one, and UTF-16
// text has its own.
struct FileCase {
    const char* name;
    std::string bytes;
    bool is_log;
    const char* refusal = "Not a text log, left as it was";
};

std::vector<FileCase> binary_and_noisy_files() {
    // Holds a damaged login line, so that each file accepted as a log is also changed by its
    // repair, which the test checks.
    const std::string session = sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒") + "\r\n" +
                                sjis("ＭＡＩＮ Ｃommand: あけましておめでとう") + "\r\n";
    std::string long_session;
    while (long_session.size() < 20000) long_session += session;
    // Only nine control bytes besides the CR are put in, fewer than the sixteen that looks_binary
    // asks for. The text is at least 20000 bytes long, so the positions below are all within it.
    std::string noisy = long_session;
    // Line noise from the modem: a few stray control bytes, NULs, a lone CR.
    for (std::size_t at : {100u, 2000u, 7000u, 9000u, 15000u}) noisy[at] = '\0';
    for (std::size_t at : {300u, 4000u, 12000u}) noisy[at] = '\x07';
    noisy[5000] = '\x08';
    noisy[6000] = '\r';
    // Pieces that hold NULs are given with their length, as a plain literal would end at the first
    // one. The literal is split after \x7f because the E of ELF is a hex digit and would be read
    // as part of the escape.
    std::string elf = std::string(
                          "\x7f"
                          "ELF\x02\x01\x01\0",
                          8) +
                      std::string(8, '\0') + std::string("\x02\0\x3e\0", 4) + u32le(1) +
                      std::string(48, '\0');
    while (elf.size() < 8192) elf += std::string("\x48\x89\xe5\x48\x83\xec\x10\0\0\0\xe8\0\0\0\0\xc3", 16);
    std::string zip = "PK\x03\x04" + std::string("\x14\0\0\0\x08\0", 6) + u32le(0x5a3c1e77) +
                      u32le(0x1234abcd) + u32le(3000) + u32le(20000) + std::string("\x0b\0\0\0", 4) +
                      "session.log" + noise(3000, 11) + "PK\x01\x02" + std::string(42, '\0') + "session.log" +
                      "PK\x05\x06" + std::string(18, '\0');
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + u32le(0x40000000) +
                            u32le(0x30000000) + std::string("\x08\x02\0\0\0", 5) + u32le(0x9a768270) +
                            u32le(0x00100000) + "IDAT" + noise(4096, 13) + std::string(4, '\0') + "IEND" +
                            "\xae\x42\x60\x82";
    // A chat in which the user corrected typos (each echoed as x BS SP BS),
    // and a manual page as a terminal draws it (bold and underline by
    // overstrike), with BEL, SO and SI besides: what a terminal capture
    // holds, with either line end.
    std::string chat;
    // Each round adds fifteen control bytes to a short text, far more than one in 64. The capture
    // can pass as a log only because backspaces and the like do not count as signs of a binary
    // file.
    while (chat.size() < 20000) {
        for (char c : session)
            if (c != '\r') chat += c;
        chat += "hello wp\b \borld, I mean\x07 tpe\b \b\b \bype\x0e\x0f\nN\bNA\bAM\bME\bE _\bl_\bs\n";
    }
    std::string chat_crlf;
    for (char c : chat) chat_crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Control bytes that no terminal capture holds, one in 63 bytes of text
    // besides the line ends: the same share with LF and with CR LF.
    std::string controls_lf;
    std::string controls_crlf;
    // With LF a line has 63 bytes, one of them a control byte, which is more than one in 64. With
    // CR LF it has 64, exactly one in 64, and would pass as text if the CR were counted. Both must
    // be refused, and 318 lines give far more than sixteen such bytes.
    while (controls_lf.size() < 20000) {
        controls_lf += std::string(61, 'a') + "\x01\n";
        controls_crlf += std::string(61, 'a') + "\x01\r\n";
    }
    // clang-format off
    return {
        {"gzip", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + noise(5000, 7) + u32le(99) + u32le(20000), false},
        {"zip", zip, false},
        {"PNG", png, false},
        {"ELF executable", elf, false},
        {"UTF-16 text", testing::utf16le("Ｌast  Ｌogin : 19100年 1月 5日\r\nhello, world\r\n") + testing::utf16le(std::string(500, 'x')), false,
         "Log is UTF-16 text, save it as UTF-8 or Shift-JIS first"},
        {"random bytes", noise(1000, 3), false},
        {"a log", long_session, true},
        {"a log with line noise", noisy, true},
        {"a log with a captured escape sequence", "\x1b[2J\x1b[0m" + long_session, true},
        {"a terminal capture, LF", chat, true},
        {"a terminal capture, CR LF", chat_crlf, true},
        {"control bytes, LF", controls_lf, false},
        {"control bytes, CR LF", controls_crlf, false},
    };
    // clang-format on
}

// A refused file must keep every byte and be named in the message with the reason; an accepted one
// must come out changed.
TEST(ProcessLog, FilesThatAreNotLogsAreLeftAsTheyWere) {
    for (const FileCase& c : binary_and_noisy_files()) {
        ScratchDir dir;
        const RunOutput run = run_on(c.bytes);
        if (c.is_log) {
            EXPECT_EQ(run.status, EXIT_REPAIRED) << c.name << ": " << run.messages;
            EXPECT_NE(read_file("session.log"), c.bytes) << c.name;
            continue;
        }
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED) << c.name;
        EXPECT_EQ(run.messages,
                  "Processing ... session.log\r\n" + std::string(c.refusal) + " ... session.log\r\n")
            << c.name;
        EXPECT_TRUE(testing::same_bytes(read_file("session.log"), c.bytes)) << c.name;
    }
}

TEST(ProcessLog, ForceRepairsWhatDoesNotLookLikeALog) {
    ScratchDir dir;
    // A session that captured a binary transfer, and a damaged line after it.
    std::string transfer = noise(2000, 5);
    // An end mark among the noise could end the log before the damaged line is reached.
    std::replace(transfer.begin(), transfer.end(), '\x1a', '\x1b');  // no end mark in it
    const std::string log = transfer + "\r\n" + sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒") + "\r\n";
    RepairOptions force;
    force.force = true;
    const RunOutput run = run_on(log, force);
    EXPECT_EQ(run.status, EXIT_REPAIRED) << run.messages;
    // Only the repaired line is looked for. The noise may hold lone CRs or LFs, which the text
    // rules change, so the whole file cannot be compared with what went in.
    EXPECT_NE(read_file("session.log").find(sjis("Ｌast  Ｌogin : 2000年")), std::string::npos);
}

TEST(LooksBinary, AtLeastSixteenAndMoreThanOneIn64OfTheBytesButCRs) {
    struct Case {
        std::uint64_t binary, bytes, cr;
        bool binary_file;
    };
    // The limits are tried from both sides: 16 times 64 is 1024, so 16 in 1023 bytes is binary and
    // 16 in 1024 is not. CRs are taken off first: 1100 less 77 is 1023, less 76 is 1024. In the
    // last case nothing is left after the CRs, and sixteen is still too many.
    const Case cases[] = {
        {0, 0, 0, false},       {15, 15, 0, false},   {16, 16, 0, true},        {16, 1023, 0, true},
        {16, 1024, 0, false},   {17, 1088, 0, false}, {17, 1087, 0, true},      {1000, 64000, 0, false},
        {1001, 64000, 0, true}, {10, 100, 0, false},  {30000, 100000, 0, true}, {16, 1100, 77, true},
        {16, 1100, 76, false},  {16, 16, 16, true},
    };
    // The verdict's input takes the byte count first and the binary count second, the other way
    // round from the table.
    for (const Case& c : cases)
        EXPECT_EQ(looks_binary({c.bytes, c.binary, c.cr}), c.binary_file)
            << c.binary << "/" << c.bytes << " with " << c.cr << " CRs";
}

TEST(ProcessLog, ALogThatNeedsNoChangeIsNotRewritten) {
    ScratchDir dir;
    const std::string log = log_of({"Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒", "plain", MAIL_MARKER});
    write_file("session.log", log);
    // Whether the run wrote to the log, or even only set its time, shows
    // in the calls that it made on it.
    testing::FaultPlatform platform;
    // The messages go through the system platform and not the recording one, so that writing them
    // does not show among the calls checked below.
    int handle = system_platform().open("messages.txt", OpenKind::temporary);
    TextStream messages;
    messages.attach(system_platform(), handle, StreamMode::write, false);
    EXPECT_EQ(exit_status(process_log(platform, messages, "session.log", testing::test_options())),
              EXIT_REPAIRED);
    messages.close();
    EXPECT_EQ(read_file("messages.txt"), "Processing ... session.log\r\n");
    // The copy is the log as it stands.
    EXPECT_EQ(read_file(TEMP_FILE_NAME), log);
    // Opened to be read and to hold its lock, never to be written.
    EXPECT_EQ(std::count(platform.paths().begin(), platform.paths().end(), "session.log"), 2);
    // Every call of the run is checked, whatever file it was made on, so a temporary copy made
    // with one of these calls would fail the test as well.
    for (const Call call : platform.log()) {
        EXPECT_NE(call, Call::set_modified);
        EXPECT_NE(call, Call::write_at);
        EXPECT_NE(call, Call::copy_range);
    }
}

// No line here has a date to repair. The status is the same as for a log left alone, so the change
// shows only in the bytes: the log must equal the copy and differ from what was written.
TEST(ProcessLog, TextRulesAloneAreAChange) {
    // clang-format off
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"LF alone", "a\nb\n"},
        {"a CR inside a line", "a\rb\r\n"},
        {"a trailing end mark", "a\r\n\x1a"},
    };
    // clang-format on
    for (const auto& [name, log] : cases) {
        ScratchDir dir;
        const RunOutput run = run_on(log);
        EXPECT_EQ(run.status, EXIT_REPAIRED) << name;
        EXPECT_EQ(read_file("session.log"), run.copy) << name;
        EXPECT_NE(run.copy, log) << name;
    }
}

TEST(ProcessLog, DryRunShowsTheChangesAndWritesNothing) {
    ScratchDir dir;
    // An older copy is put in place to show that a dry run does not overwrite it.
    write_file(TEMP_FILE_NAME, "an older copy\r\n");
    RepairOptions dry;
    dry.dry_run = true;
    const std::string log = log_of({"Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒", "plain",
                                    "Ｎow    Ｔime : 2000年 1月 5日  9時 3分 7秒", "Ｎow    Ｔime : 100年"});
    const RunOutput run = run_on(log, dry);
    EXPECT_EQ(run.status, EXIT_WOULD_CHANGE);
    EXPECT_EQ(run.messages,
              "Processing ... session.log\r\n" +
                  log_of({"1 - Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒",
                          "1 + Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒", "4 - Ｎow    Ｔime : 100年",
                          "4 + Ｎow    Ｔime : 0年 0月 0日  0時 0分 0秒"}) +
                  "2 lines would be repaired ... session.log\r\n");
    EXPECT_EQ(read_file("session.log"), log);
    EXPECT_EQ(run.copy, "an older copy\r\n");

    // A second directory, without an older copy, shows that a dry run does not create one either.
    // With nothing to change the status is EXIT_REPAIRED, not EXIT_WOULD_CHANGE.
    ScratchDir other;
    const RunOutput nothing = run_on(log_of({"plain"}), dry);
    EXPECT_EQ(nothing.status, EXIT_REPAIRED);
    EXPECT_EQ(nothing.messages,
              "Processing ... session.log\r\n0 lines would be repaired ... session.log\r\n");
    EXPECT_FALSE(testing::file_exists(TEMP_FILE_NAME));

    // Line ends alone are a change too, and are told apart.
    ScratchDir line_ends;
    // The LF would become CR LF. The count of repaired lines stays 0, yet the status is
    // EXIT_WOULD_CHANGE, so a caller must not judge by the count alone.
    const RunOutput lf = run_on("plain\n", dry);
    EXPECT_EQ(lf.status, EXIT_WOULD_CHANGE);
    EXPECT_EQ(lf.messages,
              "Processing ... session.log\r\n0 lines would be repaired ... session.log\r\n"
              "Line ends or end marks would change too ... session.log\r\n");
}

}  // namespace
}  // namespace dtfix
