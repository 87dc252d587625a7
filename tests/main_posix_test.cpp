// End-to-end runs of the built program that only POSIX systems can make:
// terminals, user rights, links, FIFOs, file size limits, signals and runs
// side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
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
        std::string name_shown;
    };
    // clang-format off
    const Case cases[] = {
        {"a pipe under a UTF-8 locale", false, "LC_ALL=C.UTF-8", [](const std::string& b) { return b; },
         sjis("ログ.log")},
        {"a UTF-8 terminal", true, "LC_ALL=C.UTF-8", [](const std::string& b) { return testing::utf8(b); }, name},
        {"a terminal in the C locale", true, "LC_ALL=C", as_ascii, name},
    };
    // clang-format on
    for (const Case& c : cases) {
        testing::RunOptions options;
        options.terminal = c.terminal;
        options.environment = {c.locale};
        EXPECT_EQ(run_dtfix({}, options).output, c.shown(usage)) << c.name;
        // On a terminal the path is shown as given, in the terminal's set
        // already.
        const auto run = run_dtfix({"-n", name}, options);
        EXPECT_EQ(run.status, 3) << c.name;
        const std::size_t at = dry_run.find("Processing");
        EXPECT_EQ(run.output.substr(0, c.shown(dry_run.substr(0, at)).size()), c.shown(dry_run.substr(0, at)))
            << c.name;
        EXPECT_NE(run.output.find("Processing ... " + c.name_shown + "\r\n"), std::string::npos) << c.name;
        EXPECT_NE(run.output.find("1 + " + c.shown(REPAIRED)), std::string::npos) << c.name;
        // The log itself is Shift-JIS whatever the terminal shows.
        EXPECT_EQ(run_dtfix({name}, options).status, 0) << c.name;
        EXPECT_EQ(read_file(name), REPAIRED) << c.name;
        write_file(name, DAMAGED);
    }
}

// Into a file or pipe, a name goes out in Shift-JIS when the locale's set is
// UTF-8 and the name is UTF-8; otherwise as its bytes.
TEST(Main, NamesIntoAPipeAreShiftJisUnderAUtf8Locale) {
    struct Case {
        const char* name;
        const char* locale;
        std::string log;
        std::string shown;
    };
    // clang-format off
    const Case cases[] = {
        {"Japanese", "LC_ALL=C.UTF-8", "\xe8\xa8\x98\xe9\x8c\xb2.log", sjis("記録.log")},  // 記録.log
        {"a character that Shift-JIS lacks", "LC_ALL=C.UTF-8", "\xed\x95\x9c" "a.log", "?a.log"},  // 한a.log
        {"not UTF-8", "LC_ALL=C.UTF-8", "\x8b\x4c.log", "\x8b\x4c.log"},  // 記.log in Shift-JIS
        {"the C locale", "LC_ALL=C", "\xe8\xa8\x98\xe9\x8c\xb2.log", "\xe8\xa8\x98\xe9\x8c\xb2.log"},
    };
    // clang-format on
    EXPECT_EQ(sjis("記録.log").size(), 8u);
    for (const Case& c : cases) {
        ScratchDir dir;
        write_file(c.log, DAMAGED);
        RunOptions options;
        options.environment = {c.locale};
        const auto run = run_dtfix({"-n", c.log}, options);
        EXPECT_EQ(run.status, 3) << c.name;
        EXPECT_EQ(run.output.substr(0, banner_bytes().size() + 15 + c.shown.size() + 2),
                  banner_bytes() + "Processing ... " + c.shown + "\r\n")
            << c.name;
    }
}

// On a terminal a log's control bytes are shown as cat -v shows them, and a
// character that a piece of the console writer would cut stays whole; into
// a pipe the bytes stay as they are.
TEST(Main, ATerminalShowsControlBytesAndWholeCharacters) {
    const std::string line = DAMAGED.substr(0, DAMAGED.size() - 2);
    const std::string fixed = REPAIRED.substr(0, REPAIRED.size() - 2);
    const std::string escapes = "\x1b[2J\x07\tend";
    const std::string ro = "\x83\x8d";  // ロ
    const std::string kana(400, '\xb1');  // ｱ, one byte each, three in UTF-8
    // The lead byte of ロ is byte 511 of its line as shown.
    const std::string padding(510 - line.size(), 'x');
    const std::string log =
        line + escapes + "\r\n" + line + padding + ro + "\r\n" + line + kana + "\r\n" + line + "\x81\r\n";
    auto on_terminal = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            if (c == '\x1b')
                out += "^[";
            else if (c == '\x07')
                out += "^G";
            else if (c == '\x81')  // a lead byte with no trail byte
                out += '?';
            else
                out += c;
        }
        return testing::utf8(out);
    };
    // The repair of a login line keeps its fields alone.
    const std::string pipe = "1 - " + line + escapes + "\r\n1 + " + fixed + "\r\n2 - " + line + padding + ro +
                             "\r\n2 + " + fixed + "\r\n3 - " + line + kana + "\r\n3 + " + fixed + "\r\n4 - " +
                             line + "\x81\r\n4 + " + fixed + "\r\n";
    ScratchDir dir;
    write_file("a.log", log);
    RunOptions options;
    options.environment = {"LC_ALL=C.UTF-8"};
    const std::string head = banner_bytes() + "Processing ... a.log\r\n";
    const auto piped = run_dtfix({"-n", "a.log"}, options);
    EXPECT_EQ(piped.status, 3);
    EXPECT_TRUE(same_bytes(piped.output, head + pipe + "4 lines would be repaired ... a.log\r\n"));
    options.terminal = true;
    const auto shown = run_dtfix({"-n", "a.log"}, options);
    EXPECT_EQ(shown.status, 3);
    EXPECT_TRUE(same_bytes(
        shown.output, testing::utf8(head) + on_terminal(pipe) + "4 lines would be repaired ... a.log\r\n"));
}

// In a folder, a link to a folder is not followed (a loop back to the
// folder would never end), a FIFO is passed over without waiting, and a
// link to a log is that log.
TEST(Main, AFolderWalkFollowsNoLinkToAFolderAndPassesOverFifos) {
    ScratchDir dir;
    std::filesystem::create_directories(fs_path("logs"));
    std::filesystem::create_directories(fs_path("elsewhere"));
    write_file("logs/a.log", DAMAGED);
    write_file("elsewhere/b.log", DAMAGED);
    write_file("elsewhere/c.log", DAMAGED);
    ASSERT_EQ(::symlink("..", "logs/up"), 0);
    ASSERT_EQ(::symlink("../elsewhere", "logs/there"), 0);
    ASSERT_EQ(::symlink("../elsewhere/c.log", "logs/c-link.log"), 0);
    ASSERT_EQ(::mkfifo("logs/pipe", 0600), 0);
    const auto run = run_dtfix({"logs"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, banner_bytes() +
                              "Processing ... logs/a.log\r\nProcessing ... logs/c-link.log\r\n"
                              "2 logs: 2 repaired\r\n");
    EXPECT_EQ(read_file("logs/a.log"), REPAIRED);
    EXPECT_EQ(read_file("elsewhere/b.log"), DAMAGED);
    EXPECT_EQ(read_file("elsewhere/c.log"), REPAIRED);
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
    EXPECT_EQ(read_file("dtfixtmp.log"), "");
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
        // A dry run says what the run would.
        for (const char* dry : {"-n", "--"}) {
            const auto run = run_dtfix({dry, "session.log"});
            EXPECT_EQ(run.status, 2) << c.name << " " << dry;
            EXPECT_EQ(said_after_processing(run, "session.log"),
                      "Temporary file is not a regular file ... dtfixtmp.log\r\n")
                << c.name << " " << dry;
        }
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

// Permission refusals need a user that root's rights do not cover; that
// user gets a state directory of its own.
testing::RunOptions unprivileged() {
    testing::RunOptions options;
    if (::geteuid() != 0) return options;
    options.uid = testing::NOBODY;
    const char* own = std::getenv("XDG_STATE_HOME");  // set by ScratchDir
    if (own == nullptr) {
        ADD_FAILURE() << "no state directory";
        return options;
    }
    const std::string state = std::string(own) + "-nobody";
    ::mkdir(state.c_str(), 0700);
    if (::chown(state.c_str(), testing::NOBODY, testing::NOBODY) != 0) ADD_FAILURE() << "chown " << state;
    options.environment.push_back("XDG_STATE_HOME=" + state);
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
    // The user's own, so that only its mode stands in the way.
    const auto options = unprivileged();
    if (options.uid >= 0) {
        ASSERT_EQ(::chown("dtfixtmp.log", NOBODY, NOBODY), 0);
    }
    const auto run = run_dtfix({"session.log"}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(said_after_processing(run, "session.log"),
              "Cannot create temporary file (Permission denied), run dtfix in a folder where it can write, "
              "or use -o or -c ... dtfixtmp.log\r\n");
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

TEST(Main, AnotherUsersRunFilesAreRefusedAndLeftAlone) {
    // In a directory that everyone may write, as /tmp: a copy that the user
    // did not make, or that others may write, is neither read nor written;
    // nor is a state folder that could lead the records astray.
    const bool root = ::geteuid() == 0;
    const std::string copy_refused =
        "Temporary file is another user's or others may write it, remove it or run elsewhere ... dtfixtmp.log\r\n";
    struct Case {
        const char* name;
        bool foreign;  // made by another user than the one who runs dtfix
        // Plants the file or folder in the state folder's parent `state`.
        void (*plant)(const std::string& state);
        std::string said;  // with STATE for the state folder
    };
    // clang-format off
    const Case cases[] = {
        {"dtfixtmp.log, another user's", true,
         [](const std::string&) { write_file("dtfixtmp.log", "planted\r\n"); ::chmod("dtfixtmp.log", 0600); },
         copy_refused},
        {"dtfixtmp.log, writable by others", false,
         [](const std::string&) { write_file("dtfixtmp.log", "planted\r\n"); ::chmod("dtfixtmp.log", 0666); },
         copy_refused},
        {"state folder, another user's", true,
         [](const std::string& state) { ::mkdir((state + "/dtfix").c_str(), 0700); },
         "State folder is another user's or others may write it, set XDG_STATE_HOME to a folder of your own"
         " ... STATE\r\n"},
        {"state folder, writable by others", false,
         [](const std::string& state) {
             ::mkdir((state + "/dtfix").c_str(), 0700);
             ::chmod((state + "/dtfix").c_str(), 0777);
         },
         "State folder is another user's or others may write it, set XDG_STATE_HOME to a folder of your own"
         " ... STATE\r\n"},
        {"state folder, a link", false,
         [](const std::string& state) {
             if (::symlink(".", (state + "/dtfix").c_str()) != 0) ADD_FAILURE() << "symlink";
         },
         "State folder is not a folder, set XDG_STATE_HOME to a folder of your own ... STATE\r\n"},
        {"state folder, a file", false,
         [](const std::string& state) { write_file(state + "/dtfix", "a file"); },
         "State folder is not a folder, set XDG_STATE_HOME to a folder of your own ... STATE\r\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        if (c.foreign && !root) continue;  // only root can make files for another user
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
        write_file("session.log", DAMAGED);
        set_stamp("session.log");
        const auto options = unprivileged();
        std::string state = std::getenv("XDG_STATE_HOME");
        for (const std::string& setting : options.environment)
            if (setting.rfind("XDG_STATE_HOME=", 0) == 0) state = setting.substr(15);
        c.plant(state);
        if (options.uid >= 0) {
            // The log and the directory's other files are the user's own.
            ASSERT_EQ(::chown("session.log", NOBODY, NOBODY), 0);
            if (!c.foreign) {
                // Whichever of the two the case planted.
                const bool copy = ::lchown("dtfixtmp.log", NOBODY, NOBODY) == 0;
                const bool folder = ::lchown((state + "/dtfix").c_str(), NOBODY, NOBODY) == 0;
                EXPECT_TRUE(copy || folder);
            }
        }
        const auto run = run_dtfix({"session.log"}, options);
        EXPECT_EQ(run.status, 2);
        std::string said = c.said;
        if (const std::size_t at = said.rfind("STATE"); at != std::string::npos)
            said.replace(at, 5, state + "/dtfix");
        EXPECT_EQ(said_after_processing(run, "session.log"), said);
        EXPECT_EQ(read_file("session.log"), DAMAGED);
        EXPECT_TRUE(has_old_stamp("session.log"));
    }
}

TEST(Main, ADirectoryThatCannotBeFlushedStopsTheRunBeforeTheLog) {
    // Mode 0300: names can be made in it, but it cannot be opened to flush
    // them, so the copy's name might not survive a power cut.
    ScratchDir dir;
    ASSERT_EQ(::mkdir("work", 0700), 0);
    write_file("work/session.log", DAMAGED);
    set_stamp("work/session.log");
    const auto options = unprivileged();
    if (options.uid >= 0) {
        ASSERT_EQ(::chown("work", NOBODY, NOBODY), 0);
        ASSERT_EQ(::chown("work/session.log", NOBODY, NOBODY), 0);
    }
    ASSERT_EQ(::chmod("work", 0300), 0);
    ASSERT_EQ(::chdir("work"), 0);
    const auto run = run_dtfix({"session.log"}, options);
    ASSERT_EQ(::chdir(".."), 0);
    ASSERT_EQ(::chmod("work", 0700), 0);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(said_after_processing(run, "session.log"),
              "Cannot write temporary file (Permission denied) ... dtfixtmp.log\r\n");
    EXPECT_EQ(read_file("work/session.log"), DAMAGED);
    EXPECT_TRUE(has_old_stamp("work/session.log"));
}

TEST(Main, ALogOfAnotherOwnerIsRepairedButKeepsTheTimeOfTheRun) {
    // Only the owner may set a file's time.
    if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    write_file("session.log", DAMAGED);
    ASSERT_EQ(::chmod("session.log", 0666), 0);
    const auto run = run_dtfix({"session.log"}, unprivileged());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(said_after_processing(run, "session.log"),
              "Log repaired, date and time not restored (Permission denied) ... session.log\r\n");
    EXPECT_EQ(read_file("session.log"), REPAIRED);
}

TEST(Main, APathThroughAFileIsNotFound) {
    ScratchDir dir;
    write_file("session.log", DAMAGED);
    const auto run = run_dtfix({"session.log/x.log"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, banner_bytes() + "File not found ... session.log/x.log\r\n");
}

TEST(Main, ALogOnAnotherFileSystemIsRepaired) {
    // The copy then goes from one file system to the other. /dev/shm is a
    // file system in memory on most Linux systems.
    ScratchDir dir;
    char other[] = "/dev/shm/dtfix-XXXXXX";
    struct stat here {};
    struct stat there {};
    if (::mkdtemp(other) == nullptr) GTEST_SKIP() << "no /dev/shm";
    const std::string log = std::string(other) + "/session.log";
    ASSERT_EQ(::stat(".", &here), 0);
    ASSERT_EQ(::stat(other, &there), 0);
    if (here.st_dev == there.st_dev) {
        ::rmdir(other);
        GTEST_SKIP() << "/dev/shm is on the same file system";
    }
    write_file(log, DAMAGED);
    const auto run = run_dtfix({log});
    const std::string repaired = read_file(log);
    ::unlink(log.c_str());
    ::rmdir(other);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(repaired, REPAIRED);
}

TEST(Main, ALogLockedByAnotherProcessIsLeftAlone) {
    // Another run on the same log from another directory holds its lock:
    // this one says so at once and changes nothing, a dry run too.
    ScratchDir dir;
    write_file("session.log", DAMAGED);
    set_stamp("session.log");
    const int held = ::open("session.log", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"session.log"}, std::vector<std::string>{"-n", "session.log"}}) {
        const auto run = run_dtfix(args);
        EXPECT_EQ(run.status, 2) << args.size();
        EXPECT_EQ(said_after_processing(run, "session.log"),
                  "Log is in use by another run of dtfix, nothing done, run again later ... session.log\r\n");
    }
    EXPECT_EQ(read_file("session.log"), DAMAGED);
    EXPECT_TRUE(has_old_stamp("session.log"));
    ::close(held);
    EXPECT_EQ(run_dtfix({"session.log"}).status, 0);
    EXPECT_EQ(read_file("session.log"), REPAIRED);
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
