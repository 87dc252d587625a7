// End-to-end runs of the built program in scratch directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "app/banner.h"
#include "test_support.h"

namespace dtfix {
namespace {

using testing::file_exists;
using testing::read_file;
using testing::run_dtfix;
using testing::ScratchDir;
using testing::sjis;
using testing::write_file;

std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string banner_bytes() {
    std::string out;
    for (std::string_view text : BANNER) out += crlf(text);
    return out;
}

const timespec OLD_STAMP = {981173106, 123456789};

void set_stamp(const char* path) {
    timespec times[2] = {{0, UTIME_OMIT}, OLD_STAMP};
    ASSERT_EQ(::utimensat(AT_FDCWD, path, times, 0), 0);
}

bool has_old_stamp(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && st.st_mtim.tv_sec == OLD_STAMP.tv_sec &&
           st.st_mtim.tv_nsec == OLD_STAMP.tv_nsec;
}

const std::string DAMAGED = sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒") + "\r\n";
const std::string REPAIRED = sjis("Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒") + "\r\n";

std::string said_after_processing(const testing::RunResult& run, const std::string& log) {
    const std::string head = banner_bytes() + "Processing ... " + log + "\r\n";
    if (run.output.rfind(head, 0) != 0) return "(unexpected) " + run.output;
    return run.output.substr(head.size());
}

TEST(Main, WithoutArgumentsPrintsBannerAndUsageAndExits1) {
    ScratchDir dir;
    std::string expected = banner_bytes();
    for (std::string_view text : USAGE) expected += crlf(text);
    const auto run = run_dtfix({});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, expected);
    EXPECT_FALSE(file_exists("dtfixtmp.log"));
}

// Shift-JIS text as a terminal in the C locale shows it: "?" for every
// character that is not ASCII.
std::string as_ascii(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        out += '?';
        if ((c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc)) ++i;
    }
    return out;
}

TEST(Main, OnATerminalTheTextIsInItsCharacterSet) {
    ScratchDir dir;
    const std::string name = "\xe3\x83\xad\xe3\x82\xb0.log";  // ログ.log, in UTF-8 as the shell gives it
    write_file(name, DAMAGED);
    const std::string usage = [] {
        std::string text = banner_bytes();
        for (std::string_view line : USAGE) text += crlf(line);
        return text;
    }();
    const std::string dry_run = banner_bytes() + "Processing ... " + name + "\r\n1 - " + DAMAGED + "1 + " +
                                REPAIRED + "1 line would be repaired ... " + name + "\r\n";
    struct Case {
        const char* name;
        bool terminal;
        const char* locale;
        std::string (*shown)(const std::string&);
    };
    // clang-format off
    const Case cases[] = {
        {"a pipe under a UTF-8 locale", false, "LC_ALL=C.UTF-8", [](const std::string& b) { return b; }},
        {"a UTF-8 terminal", true, "LC_ALL=C.UTF-8", [](const std::string& b) { return testing::utf8(b); }},
        {"a terminal in the C locale", true, "LC_ALL=C", as_ascii},
    };
    // clang-format on
    for (const Case& c : cases) {
        testing::RunOptions options;
        options.terminal = c.terminal;
        options.environment = {c.locale};
        EXPECT_EQ(run_dtfix({}, options).output, c.shown(usage)) << c.name;
        // The path is shown as given, in the terminal's set already.
        const auto run = run_dtfix({"-n", name}, options);
        EXPECT_EQ(run.status, 3) << c.name;
        const std::size_t at = dry_run.find("Processing");
        EXPECT_EQ(run.output.substr(0, c.shown(dry_run.substr(0, at)).size()), c.shown(dry_run.substr(0, at)))
            << c.name;
        EXPECT_NE(run.output.find("Processing ... " + name + "\r\n"), std::string::npos) << c.name;
        EXPECT_NE(run.output.find("1 + " + c.shown(REPAIRED)), std::string::npos) << c.name;
    }
}

TEST(Main, MissingLogIsReportedAndExits2) {
    ScratchDir dir;
    const auto run = run_dtfix({"nope.log"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, banner_bytes() + "File not found ... nope.log\r\n");
    EXPECT_FALSE(file_exists("dtfixtmp.log"));
}

TEST(Main, DirectoryAsLogIsRefusedAndExits2) {
    ScratchDir dir;
    const auto run = run_dtfix({"."});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, banner_bytes() + "Not a regular file ... .\r\n");
    EXPECT_FALSE(file_exists("dtfixtmp.log"));
}

TEST(Main, EveryLogIsProcessedInTurn) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string said;  // after the banner
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"three logs", {"a.log", "b.log", "c.log"}, 0,
         "Processing ... a.log\r\nProcessing ... b.log\r\nProcessing ... c.log\r\n"},
        {"three logs, one missing", {"a.log", "missing.log", "c.log"}, 2,
         "Processing ... a.log\r\nFile not found ... missing.log\r\nProcessing ... c.log\r\n"},
        {"the copy among the logs is passed over", {"a.log", "dtfixtmp.log", "c.log"}, 0,
         "Processing ... a.log\r\nProcessing ... dtfixtmp.log\r\n"
         "Log is the temporary file, nothing done ... dtfixtmp.log\r\nProcessing ... c.log\r\n"},
        {"the copy alone is a failure", {"dtfixtmp.log"}, 2,
         "Processing ... dtfixtmp.log\r\nLog is the temporary file, nothing done ... dtfixtmp.log\r\n"},
        {"a log whose name begins with -", {"--", "-x.log"}, 0, "Processing ... -x.log\r\n"},
        {"options go before the logs", {"a.log", "-n"}, 2, "Processing ... a.log\r\nFile not found ... -n\r\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        ScratchDir dir;
        write_file("a.log", DAMAGED);
        write_file("b.log", DAMAGED);
        write_file("c.log", "plain\r\n" + DAMAGED);
        write_file("-x.log", DAMAGED);
        write_file("dtfixtmp.log", "an older copy\r\n");
        const auto run = run_dtfix(c.args);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.output, banner_bytes() + c.said) << c.name;
        for (const std::string& log : {std::string("a.log"), std::string("-x.log")}) {
            const bool named = std::find(c.args.begin(), c.args.end(), log) != c.args.end();
            EXPECT_EQ(read_file(log), named ? REPAIRED : DAMAGED) << c.name << ", " << log;
        }
    }
}

TEST(Main, Options) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string output;
    };
    std::string help = banner_bytes();
    for (std::string_view text : USAGE) help += crlf(text);
    for (std::string_view text : OPTIONS) help += crlf(text);
    const std::string version = crlf(BANNER_TITLE) + "dtfix " + std::string(DTFIX_VERSION) + "\r\n";
    // clang-format off
    const std::vector<Case> cases = {
        {"--help", {"--help"}, 0, help},
        {"-h", {"-h", "a.log"}, 0, help},
        {"--version", {"--version"}, 0, version},
        {"-V", {"-V"}, 0, version},
        {"an unknown option", {"--frobnicate", "a.log"}, 1,
         banner_bytes() + "Unknown option, see dtfix --help ... --frobnicate\r\n"},
        {"an unknown short option among known ones", {"-nq", "a.log"}, 1,
         banner_bytes() + "Unknown option, see dtfix --help ... -nq\r\n"},
        {"options and no log", {"-n"}, 1, [] {
             std::string usage = banner_bytes();
             for (std::string_view text : USAGE) usage += crlf(text);
             return usage;
         }()},
    };
    // clang-format on
    for (const Case& c : cases) {
        ScratchDir dir;
        write_file("a.log", DAMAGED);
        const auto run = run_dtfix(c.args);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.output, c.output) << c.name;
        EXPECT_EQ(read_file("a.log"), DAMAGED) << c.name;
        EXPECT_FALSE(file_exists("dtfixtmp.log")) << c.name;
    }
}

TEST(Main, DryRunWritesNothing) {
    ScratchDir dir;
    write_file("a.log", "plain\r\n" + DAMAGED);
    write_file("b.log", "plain\r\n");
    set_stamp("a.log");
    write_file("dtfixtmp.log", "an older copy\r\n");
    struct stat copy_before {};
    ASSERT_EQ(::stat("dtfixtmp.log", &copy_before), 0);
    const auto run = run_dtfix({"--dry-run", "a.log", "b.log"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.output, banner_bytes() + "Processing ... a.log\r\n2 - " + DAMAGED + "2 + " + REPAIRED +
                              "1 line would be repaired ... a.log\r\n"
                              "Processing ... b.log\r\n0 lines would be repaired ... b.log\r\n");
    EXPECT_EQ(read_file("a.log"), "plain\r\n" + DAMAGED);
    EXPECT_TRUE(has_old_stamp("a.log"));
    EXPECT_EQ(read_file("dtfixtmp.log"), "an older copy\r\n");
    struct stat copy_after {};
    ASSERT_EQ(::stat("dtfixtmp.log", &copy_after), 0);
    EXPECT_EQ(copy_after.st_mtim.tv_nsec, copy_before.st_mtim.tv_nsec);

    EXPECT_EQ(run_dtfix({"-n", "b.log"}).status, 0);
    EXPECT_EQ(run_dtfix({"-n", "b.log", "missing.log"}).status, 2);
}

struct CopyCase {
    const char* name;
    std::string log;
    std::string copy;
};

TEST(Main, TemporaryFileHoldsTheLogInTextConventions) {
    const std::string l1023(1023, 'x');
    const std::string l3000(3000, 'y');
    // clang-format off
    const std::vector<CopyCase> cases = {
        {"CR LF", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"LF alone", "one\ntwo\n", "one\r\ntwo\r\n"},
        {"CR CR LF", "abc\r\r\n", "abc\r\n"},
        {"trailing end mark", "last\r\n\x1a", "last\r\n"},
        {"no line end at the end", "a\r\nb", "a\r\nb"},
        {"empty log", "", ""},
        {"line of 1023 bytes", l1023 + "\r\n", l1023 + "\r\n"},
        {"line of 3000 bytes", l3000 + "\r\n", l3000 + "\r\n"},
        {"NUL bytes", std::string("a\0b\r\n\0\r\n", 8), std::string("a\0b\r\n\0\r\n", 8)},
        {"Shift-JIS text", "\x82\xb1\x82\xf1\r\n", "\x82\xb1\x82\xf1\r\n"},
    };
    // clang-format on
    for (const CopyCase& c : cases) {
        ScratchDir dir;
        write_file("session.log", c.log);
        const auto run = run_dtfix({"session.log"});
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.output, banner_bytes() + "Processing ... session.log\r\n") << c.name;
        EXPECT_EQ(read_file("dtfixtmp.log"), c.copy) << c.name;
    }
}

TEST(Main, RepairsTheLogInPlaceAndKeepsItsStamp) {
    ScratchDir dir;
    write_file("session.log", "hello\r\n" + DAMAGED);
    set_stamp("session.log");
    const auto run = run_dtfix({"session.log"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(said_after_processing(run, "session.log"), "");
    EXPECT_EQ(read_file("session.log"), "hello\r\n" + REPAIRED);
    EXPECT_EQ(read_file("dtfixtmp.log"), read_file("session.log"));
    EXPECT_TRUE(has_old_stamp("session.log"));
}

TEST(Main, EmptyLogStaysEmptyWithItsStamp) {
    ScratchDir dir;
    write_file("session.log", "");
    set_stamp("session.log");
    EXPECT_EQ(run_dtfix({"session.log"}).status, 0);
    EXPECT_EQ(read_file("session.log"), "");
    EXPECT_EQ(read_file("dtfixtmp.log"), "");
    EXPECT_TRUE(has_old_stamp("session.log"));
}

TEST(Main, TemporaryFileStaysInTheCurrentDirectory) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir("logs", 0755), 0);
    write_file("logs/session.log", DAMAGED);
    write_file("dtfixtmp.log", std::string(5000, 'o'));  // an older copy
    ASSERT_EQ(::chmod("dtfixtmp.log", 0644), 0);
    EXPECT_EQ(run_dtfix({"logs/session.log"}).status, 0);
    EXPECT_EQ(read_file("logs/session.log"), REPAIRED);
    EXPECT_EQ(read_file("dtfixtmp.log"), REPAIRED);
    EXPECT_FALSE(file_exists("logs/dtfixtmp.log"));
    struct stat st {};
    ASSERT_EQ(::stat("dtfixtmp.log", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(Main, TheTemporaryFileItselfIsNeverTheLog) {
    ScratchDir dir;
    const std::string content = DAMAGED + "more\r\n";
    const std::string name = dir.path().substr(dir.path().rfind('/') + 1);
    const std::vector<std::string> forms = {
        "dtfixtmp.log",  "./dtfixtmp.log",   "../" + name + "/dtfixtmp.log", dir.path() + "/dtfixtmp.log",
        "hard-link.log", "symbolic-link.log"};
    for (const std::string& form : forms) {
        write_file("dtfixtmp.log", content);
        ::unlink("hard-link.log");
        ::unlink("symbolic-link.log");
        ASSERT_EQ(::link("dtfixtmp.log", "hard-link.log"), 0);
        ASSERT_EQ(::symlink("dtfixtmp.log", "symbolic-link.log"), 0);
        const auto run = run_dtfix({form});
        EXPECT_EQ(run.status, 2) << form;
        EXPECT_EQ(said_after_processing(run, form),
                  "Log is the temporary file, nothing done ... " + form + "\r\n");
        EXPECT_EQ(read_file("dtfixtmp.log"), content) << form;
    }
}

TEST(Main, TemporaryNameThatIsNoRegularFileIsRefusedWithoutWaiting) {
    struct Case {
        const char* name;
        void (*make)();
    };
    // clang-format off
    const Case cases[] = {
        {"symbolic link", [] { ASSERT_EQ(::symlink("victim.txt", "dtfixtmp.log"), 0); }},
        {"FIFO", [] { ASSERT_EQ(::mkfifo("dtfixtmp.log", 0600), 0); }},
        {"directory", [] { ASSERT_EQ(::mkdir("dtfixtmp.log", 0700), 0); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        ScratchDir dir;
        write_file("victim.txt", "keep\n");
        write_file("session.log", DAMAGED);
        c.make();
        const auto run = run_dtfix({"session.log"});
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_EQ(said_after_processing(run, "session.log"),
                  "Temporary file is not a regular file ... dtfixtmp.log\r\n")
            << c.name;
        EXPECT_EQ(read_file("session.log"), DAMAGED) << c.name;
        EXPECT_EQ(read_file("victim.txt"), "keep\n") << c.name;
    }
}

TEST(Main, FileSizeLimitLeavesTheLogUntouched) {
    ScratchDir dir;
    std::string log;
    while (log.size() < 300000) log += DAMAGED;
    write_file("session.log", log);
    set_stamp("session.log");
    testing::RunOptions options;
    options.file_size_limit = 100000;
    const auto run = run_dtfix({"session.log"}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(said_after_processing(run, "session.log"),
              "Cannot write temporary file (File too large) ... dtfixtmp.log\r\n");
    EXPECT_TRUE(testing::same_bytes(read_file("session.log"), log));
    EXPECT_TRUE(has_old_stamp("session.log"));
}

// Permission refusals need a user that root's rights do not cover.
testing::RunOptions unprivileged() {
    testing::RunOptions options;
    if (::geteuid() == 0) options.uid = testing::NOBODY;
    return options;
}

TEST(Main, ReadOnlyLogKeepsContentAndStampAndNamesTheCopy) {
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    write_file("session.log", DAMAGED);
    ASSERT_EQ(::chmod("session.log", 0444), 0);
    set_stamp("session.log");
    const auto run = run_dtfix({"session.log"}, unprivileged());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(said_after_processing(run, "session.log"),
              "Log not written (Permission denied), repaired copy is in dtfixtmp.log ... session.log\r\n");
    EXPECT_EQ(read_file("session.log"), DAMAGED);
    EXPECT_TRUE(has_old_stamp("session.log"));
    EXPECT_EQ(read_file("dtfixtmp.log"), REPAIRED);
}

TEST(Main, TemporaryFileThatCannotBeOverwrittenLeavesTheLogUntouched) {
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    write_file("session.log", DAMAGED);
    ASSERT_EQ(::chmod("session.log", 0666), 0);
    write_file("dtfixtmp.log", "old copy\r\n");
    ASSERT_EQ(::chmod("dtfixtmp.log", 0444), 0);
    const auto run = run_dtfix({"session.log"}, unprivileged());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(said_after_processing(run, "session.log"),
              "Cannot create temporary file (Permission denied) ... dtfixtmp.log\r\n");
    EXPECT_EQ(read_file("session.log"), DAMAGED);
    EXPECT_EQ(read_file("dtfixtmp.log"), "old copy\r\n");
}

TEST(Main, ALogThatCannotBeReadSaysWhy) {
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    write_file("session.log", DAMAGED);
    ASSERT_EQ(::chmod("session.log", 0200), 0);
    const auto run = run_dtfix({"session.log"}, unprivileged());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, banner_bytes() + "Cannot read log (Permission denied) ... session.log\r\n");
    EXPECT_FALSE(file_exists("dtfixtmp.log"));
}

TEST(Main, LinesEndingInCrAloneAreLeftAlone) {
    ScratchDir dir;
    const std::string log = "one\rtwo\r" + DAMAGED.substr(0, DAMAGED.size() - 1);
    write_file("session.log", log);
    const auto run = run_dtfix({"session.log"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(said_after_processing(run, "session.log"),
              "Lines end in CR alone, log left as it was ... session.log\r\n");
    EXPECT_EQ(read_file("session.log"), log);
}

TEST(Main, DataBehindTheEndMarkIsCarriedRaw) {
    // clang-format off
    const std::vector<CopyCase> cases = {
        {"only marks behind the text", DAMAGED + "\x1a\x1a", REPAIRED},
        {"a later session behind the mark", DAMAGED + "\x1a" + DAMAGED + "x\ry",
         REPAIRED + "\x1a" + DAMAGED + "x\ry"},
        {"CR alone after the mark does not count", "a\r\n\x1a\r\r", "a\r\n\x1a\r\r"},
    };
    // clang-format on
    for (const CopyCase& c : cases) {
        ScratchDir dir;
        write_file("session.log", c.log);
        EXPECT_EQ(run_dtfix({"session.log"}).status, 0) << c.name;
        EXPECT_EQ(read_file("session.log"), c.copy) << c.name;
        EXPECT_EQ(read_file("dtfixtmp.log"), c.copy) << c.name;
    }
}

// A log of `lines` lines in which every line is damaged and tagged with `tag`.
std::string big_log(int lines, const std::string& tag) {
    std::string log;
    for (int i = 0; i < lines; ++i) log += tag + std::to_string(i) + "\r\n" + DAMAGED;
    return log;
}

std::string big_repaired(int lines, const std::string& tag) {
    std::string log;
    for (int i = 0; i < lines; ++i) log += tag + std::to_string(i) + "\r\n" + REPAIRED;
    return log;
}

TEST(Main, RunsAtOnceInOneDirectoryWaitForEachOther) {
    ScratchDir dir;
    const int runs = 4;
    const int lines = 60000;  // a few MB each, so that the runs overlap
    for (int r = 0; r < runs; ++r)
        write_file("log" + std::to_string(r) + ".log", big_log(lines, "run " + std::to_string(r) + " "));
    std::vector<int> pids;
    for (int r = 0; r < runs; ++r) pids.push_back(testing::start_dtfix({"log" + std::to_string(r) + ".log"}));
    for (int r = 0; r < runs; ++r) {
        EXPECT_EQ(testing::wait_for(pids[static_cast<std::size_t>(r)]), 0) << r;
        EXPECT_TRUE(testing::same_bytes(read_file("log" + std::to_string(r) + ".log"),
                                        big_repaired(lines, "run " + std::to_string(r) + " ")))
            << "run " << r;
    }
}

TEST(Main, SignalMidRunLeavesTheLogUntouchedOrRepaired) {
    const int lines = 150000;
    const std::string original = big_log(lines, "");
    const std::string repaired = big_repaired(lines, "");
    for (int delay_ms : {0, 5, 20, 50, 100, 150, 200, 300, 400}) {
        ScratchDir dir;
        write_file("session.log", original);
        set_stamp("session.log");
        const int pid = testing::start_dtfix({"session.log"});
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        ::kill(pid, SIGTERM);
        const int status = testing::wait_for(pid);
        const std::string log = read_file("session.log");
        const bool untouched = log == original;
        const bool whole = log == repaired && has_old_stamp("session.log");
        EXPECT_TRUE(untouched || whole) << "signal after " << delay_ms << " ms, status " << status;
        EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status;
    }
}

}  // namespace
}  // namespace dtfix
