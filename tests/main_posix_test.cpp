// End-to-end runs of the built program that only POSIX systems can make:
// terminals, user rights, links, FIFOs, file size limits, signals and runs
// side by side.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end.h"

namespace dtfix {
namespace {

using namespace dtfix::testing;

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

TEST(Main, ALogThatNeedsNoChangeKeepsItsChangeTime) {
    ScratchDir dir;
    write_file("session.log", "plain\r\n" + REPAIRED);
    struct stat before {};
    ASSERT_EQ(::stat("session.log", &before), 0);
    // A write now would show in the change time.
    ::usleep(20000);
    const auto run = run_dtfix({"session.log"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, banner_bytes() + "Processing ... session.log\r\n");
    struct stat after {};
    ASSERT_EQ(::stat("session.log", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(read_file("dtfixtmp.log"), "plain\r\n" + REPAIRED);
}

TEST(Main, AnOlderCopyIsOverwrittenInPlaceKeepingItsMode) {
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

TEST(Main, TheTemporaryFileIsNeverTheLogUnderAnyLinkOrPath) {
    ScratchDir dir;
    const std::string content = DAMAGED + "more\r\n";
    const std::string name = dir.path().substr(dir.path().rfind('/') + 1);
    const std::vector<std::string> forms = {"../" + name + "/dtfixtmp.log", "hard-link.log",
                                            "symbolic-link.log"};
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

// Killed at any moment of its write, a run into a folder leaves the whole
// output or none under its name; the next run makes it.
TEST(Main, AKillWhileTheOutputIsWrittenLeavesNoPartOfItUnderItsName) {
    const int lines = 150000;
    const std::string original = big_log(lines, "");
    const std::string repaired = big_repaired(lines, "");
    bool cut_off_while_writing = false;
    for (int after_ms : {0, 1, 3, 10, 30}) {
        ScratchDir dir;
        std::filesystem::create_directory("out");
        write_file("session.log", original);
        const int pid = testing::start_dtfix({"-o", "out", "session.log"});
        // From the moment the new file is there.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!file_exists("out/session.log.dtfix-part") && !file_exists("out/session.log") &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
        ::kill(pid, SIGKILL);
        const int status = testing::wait_for(pid);
        const bool whole = file_exists("out/session.log") && read_file("out/session.log") == repaired;
        EXPECT_TRUE(!file_exists("out/session.log") || whole) << "killed " << after_ms << " ms in";
        EXPECT_EQ(read_file("session.log"), original);
        if (status == 128 + SIGKILL && !file_exists("out/session.log")) cut_off_while_writing = true;
        const auto again = run_dtfix({"-f", "-o", "out", "session.log"});
        EXPECT_EQ(again.status, 0) << after_ms;
        EXPECT_TRUE(same_bytes(read_file("out/session.log"), repaired)) << after_ms;
    }
    EXPECT_TRUE(cut_off_while_writing) << "no kill came while the output was written";
}

TEST(Main, IntoAFolderTheLogIsOnlyRead) {
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    std::filesystem::create_directory("logs");
    std::filesystem::create_directory("out");
    ASSERT_EQ(::chmod("out", 0777), 0);
    write_file("logs/a.log", DAMAGED);
    set_stamp("logs/a.log");
    ASSERT_EQ(::chmod("logs/a.log", 0444), 0);
    ASSERT_EQ(::chmod("logs", 0555), 0);
    const auto run = run_dtfix({"-o", "out", "logs/a.log"}, unprivileged());
    ASSERT_EQ(::chmod("logs", 0755), 0);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(read_file("out/a.log"), REPAIRED);
    EXPECT_EQ(read_file("logs/a.log"), DAMAGED);
    EXPECT_TRUE(has_old_stamp("logs/a.log"));
    EXPECT_TRUE(has_old_stamp("out/a.log"));
}

}  // namespace
}  // namespace dtfix
