// End-to-end runs of the built program in scratch directories, on every
// system: what it prints (byte for byte the same on each, but for the
// separator of the paths it joins), and what it does to the log, its stamp
// and dtfixtmp.log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "end_to_end.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace dtfix {
namespace {

using namespace dtfix::testing;

// What the program puts between a folder and a name that it joins.
#if defined(_WIN32)
const std::string SEP = "\\";
#else
const std::string SEP = "/";
#endif

TEST(Main, WithoutArgumentsPrintsBannerAndUsageAndExits1) {
    ScratchDir dir;
    const std::string expected = usage_bytes();
    const auto run = run_dtfix({});
    // The tests tell four exit codes apart: 0 for work done or nothing to do, 1 for a call without
    // arguments, 2 when a name could not be dealt with, and 3 for a dry run that found something
    // to repair.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, expected);
    EXPECT_FALSE(file_exists("dtfixtmp.log"));
}

// Shift-JIS text as a terminal in the C locale shows it: "?" for every
// character that is not ASCII.
TEST(Main, MissingLogIsReportedAndExits2) {
    ScratchDir dir;
    const auto run = run_dtfix({"nope.log"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, banner_bytes() + "File not found ... nope.log\r\n");
    EXPECT_FALSE(file_exists("dtfixtmp.log"));
}

// A folder means the files in it and below, in name order; of those, only
// a file with a dated line to repair is written back.
TEST(Main, AFolderIsItsFilesAndOnlyLogsWithDatesAreWrittenBack) {
    ScratchDir dir;
    std::filesystem::create_directories(fs_path("logs/sub"));
    // The note has no dated line but does have LF ends, so any write-back would turn them into CR
    // LF. Finding the same bytes after the run shows that the file was not written.
    const std::string note = "a note\nwith LF line ends\n";
    // The first literal is split after \x7f because a hex escape takes in every hex digit that
    // follows, and the E of ELF is one. The length of 7 counts \x7f, the three letters and the
    // three bytes behind them.
    const std::string binary = std::string(
                                   "\x7f"
                                   "ELF\x02\x01\x01",
                                   7) +
                               std::string(200, '\0') + "\n";
    const std::string untouched_copy = "a copy in the folder\r\n";
    // The damaged line comes second in the log, so the dry run must show it with the line number
    // 2.
    write_file("logs/b.log", "b\r\n" + DAMAGED);
    write_file("logs/a note.txt", note);
    write_file("logs/data.bin", binary);
    // The LF after "c" gives this log a second kind of change besides the date. The dry run must
    // report it on a line of its own, and the real run must turn it into CR LF.
    write_file("logs/sub/c.log", "c\n" + DAMAGED);
    // A folder walk passes over both dtfixtmp names without a word. Six files lie below logs, yet
    // the summary counts 4 logs: a note.txt, b.log, data.bin and sub/c.log.
    write_file("logs/dtfixtmp.log", untouched_copy);
    write_file("logs/dtfixtmp.rec", "not a record");
    const std::string logs = "logs" + SEP;
    const std::string sub = logs + "sub" + SEP;
    const std::string listed = "Processing ... " + logs + "a note.txt\r\nProcessing ... " + logs +
                               "b.log\r\nProcessing ... " + logs + "data.bin\r\n";
    const auto dry = run_dtfix({"logs", "-n"});
    EXPECT_EQ(dry.status, 3);
    // DAMAGED and REPAIRED bring their own line ends, so "2 - " and "2 + " each make a whole
    // output line. The note gets no remark about its line ends, because a folder run would not
    // write it back.
    EXPECT_EQ(dry.output,
              banner_bytes() + "Processing ... " + logs + "a note.txt\r\n0 lines would be repaired ... " +
                  logs + "a note.txt\r\nProcessing ... " + logs + "b.log\r\n2 - " + DAMAGED + "2 + " +
                  REPAIRED + "1 line would be repaired ... " + logs + "b.log\r\nProcessing ... " + logs +
                  "data.bin\r\n0 lines would be repaired ... " + logs + "data.bin\r\nProcessing ... " + sub +
                  "c.log\r\n2 - " + DAMAGED + "2 + " + REPAIRED + "1 line would be repaired ... " + sub +
                  "c.log\r\nLine ends or end marks would change too ... " + sub +
                  "c.log\r\n4 logs: 2 would be repaired, 2 needed no change\r\n");
    EXPECT_EQ(read_file("logs/b.log"), "b\r\n" + DAMAGED);
    EXPECT_FALSE(file_exists("dtfixtmp.log"));

    // This run relies on the dry run before it having changed nothing: the same two logs must
    // still be there to repair. The status is 0 now, since 3 belongs to the dry run.
    const auto run = run_dtfix({"logs"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, banner_bytes() + listed + "Processing ... " + sub +
                              "c.log\r\n4 logs: 2 repaired, 2 needed no change\r\n");
    EXPECT_EQ(read_file("logs/b.log"), "b\r\n" + REPAIRED);
    EXPECT_EQ(read_file("logs/sub/c.log"), "c\r\n" + REPAIRED);
    EXPECT_EQ(read_file("logs/a note.txt"), note);
    EXPECT_EQ(read_file("logs/data.bin"), binary);
    EXPECT_EQ(read_file("logs/dtfixtmp.log"), untouched_copy);
    EXPECT_EQ(read_file("logs/dtfixtmp.rec"), "not a record");

    // Named one by one, a note gains its CRs as it always did.
    EXPECT_EQ(run_dtfix({"logs/a note.txt"}).status, 0);
    // The same file that the folder run left alone is rewritten when it is named, even though it
    // has no date to repair.
    EXPECT_EQ(read_file("logs/a note.txt"), crlf(note));
}

// An empty name (a script's empty variable) is no file, and never the
// current folder, in every way of running.
TEST(Main, AnEmptyNameIsNotFound) {
    ScratchDir dir;
    write_file("a.log", DAMAGED);
    std::filesystem::create_directory("out");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{""}, std::vector<std::string>{"-n", ""},
          std::vector<std::string>{"-o", "out", ""}}) {
        // The number of arguments tells the three ways of running apart in a failure message: 1
        // for the plain run, 2 for -n and 3 for -o.
        const auto run = run_dtfix(args);
        EXPECT_EQ(run.status, 2) << args.size();
        EXPECT_EQ(run.output, banner_bytes() + "File not found ... \r\n") << args.size();
    }
    // With -c, standard output is kept for the repaired log, so the banner and the messages are
    // looked for in errors, not in output.
    const auto filter = run_dtfix({"-c", ""});
    EXPECT_EQ(filter.status, 2);
    EXPECT_EQ(filter.errors, banner_bytes() + "File not found ... \r\n");
    // Had the empty name been taken for the current folder, a.log would have been found there and
    // repaired, or copied to out.
    EXPECT_EQ(read_file("a.log"), DAMAGED);
    EXPECT_FALSE(file_exists("dtfixtmp.log"));
    EXPECT_TRUE(std::filesystem::is_empty("out"));
}

TEST(Main, DryRunWritesNothing) {
    ScratchDir dir;
    write_file("a.log", "plain\r\n" + DAMAGED);
    write_file("b.log", "plain\r\n");
    set_stamp("a.log");
    write_file("dtfixtmp.log", "an older copy\r\n");
    // The older copy gets a stamp of its own, so that rewriting it with the same bytes would still
    // show in the check below.
    set_stamp("dtfixtmp.log", {1000000000, 0});
    const auto run = run_dtfix({"--dry-run", "a.log", "b.log"});
    // One log that would be repaired is enough for status 3, although b.log needs nothing.
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.output, banner_bytes() + "Processing ... a.log\r\n2 - " + DAMAGED + "2 + " + REPAIRED +
                              "1 line would be repaired ... a.log\r\n"
                              "Processing ... b.log\r\n0 lines would be repaired ... b.log\r\n"
                              "2 logs: 1 would be repaired, 1 needed no change\r\n");
    EXPECT_EQ(read_file("a.log"), "plain\r\n" + DAMAGED);
    EXPECT_TRUE(has_old_stamp("a.log"));
    EXPECT_EQ(read_file("dtfixtmp.log"), "an older copy\r\n");
    EXPECT_EQ(stamp_of("dtfixtmp.log"), (FileTime{1000000000, 0}));

    // With nothing to repair a dry run ends with 0. A missing name makes it 2, whatever the other
    // logs need.
    EXPECT_EQ(run_dtfix({"-n", "b.log"}).status, 0);
    EXPECT_EQ(run_dtfix({"-n", "b.log", "missing.log"}).status, 2);
}

// One log as it is before the run, and the bytes expected after it. Both the log itself and
// dtfixtmp.log are compared with copy; name labels a failure.
struct CopyCase {
    const char* name;
    std::string log;
    std::string copy;
};

// A log named on the command line is rewritten with CR LF ends even when it has no date to repair.
// One or more CRs before an LF become a single CR, a last line without an end gets none, and an
// end mark (\x1a) at the very end is dropped. The case with NUL bytes gives its length, 8, because
// a string built from a plain literal would stop at the first NUL.
TEST(Main, TemporaryFileHoldsTheLogInTextConventions) {
    // Long lines must come through whole, with no break put in and nothing cut off.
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
        // Each case gets a new directory, so a dtfixtmp.log left by the case before cannot pass
        // for the one expected here.
        ScratchDir dir;
        write_file("session.log", c.log);
        const auto run = run_dtfix({"session.log"});
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.output, banner_bytes() + "Processing ... session.log\r\n") << c.name;
        EXPECT_EQ(read_file("session.log"), c.copy) << c.name;
        EXPECT_EQ(read_file("dtfixtmp.log"), c.copy) << c.name;
    }
}

TEST(Main, RepairsTheLogInPlaceAndKeepsItsStamp) {
    ScratchDir dir;
    write_file("session.log", "hello\r\n" + DAMAGED);
    // Without a second argument set_stamp gives the file the old stamp that has_old_stamp looks
    // for. It has to come after write_file, since writing sets a new time.
    set_stamp("session.log");
    const auto run = run_dtfix({"session.log"});
    EXPECT_EQ(run.status, 0);
    // A repair in place says nothing beyond the Processing line, so the rest of the output must be
    // empty.
    EXPECT_EQ(said_after_processing(run, "session.log"), "");
    EXPECT_EQ(read_file("session.log"), "hello\r\n" + REPAIRED);
    EXPECT_EQ(read_file("dtfixtmp.log"), read_file("session.log"));
    EXPECT_TRUE(has_old_stamp("session.log"));
}

TEST(Main, EmptyLogStaysEmptyWithItsStamp) {
    ScratchDir dir;
    write_file("session.log", "");
    // Even a log without a byte goes through the whole run: it gets an empty copy, and its stamp
    // must survive.
    set_stamp("session.log");
    EXPECT_EQ(run_dtfix({"session.log"}).status, 0);
    EXPECT_EQ(read_file("session.log"), "");
    EXPECT_EQ(read_file("dtfixtmp.log"), "");
    EXPECT_TRUE(has_old_stamp("session.log"));
}

TEST(Main, LinesEndingInCrAloneAreLeftAlone) {
    ScratchDir dir;
    // DAMAGED ends in CR LF. Cutting its last byte leaves a CR, so the whole log has no LF in it
    // and cannot be split into lines by one.
    const std::string log = "one\rtwo\r" + DAMAGED.substr(0, DAMAGED.size() - 1);
    write_file("session.log", log);
    const auto run = run_dtfix({"session.log"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(said_after_processing(run, "session.log"),
              "Lines end in CR alone, log left as it was ... session.log\r\n");
    // The damaged date is still in the log: a refused log is not repaired in part.
    EXPECT_EQ(read_file("session.log"), log);
}

// The first \x1a ends the text. If only more marks follow, they are all dropped. If other data
// follows, the mark and everything behind it are copied byte for byte: in the second case the
// DAMAGED line behind the mark stays damaged, and the CR in "x\ry" stays alone. In the third case
// the two CRs behind the mark must not lead to the refusal that a log with CR ends gets.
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

TEST(Main, AJapaneseFileNameOpens) {
    ScratchDir dir;
    const std::string name = "\xe3\x83\xad\xe3\x82\xb0.log";  // ログ.log in UTF-8
    write_file(name, DAMAGED);
    // Into a file or pipe, the name goes out in Shift-JIS from either build,
    // as the rest of the text does (on POSIX under a UTF-8 locale).
    RunOptions options;
#if !defined(_WIN32)
    // The locale tells the program that the bytes of the name are UTF-8. Without it the name could
    // not be turned into Shift-JIS with certainty.
    options.environment = {"LC_ALL=C.UTF-8"};
#endif
    const auto run = run_dtfix({name}, options);
    EXPECT_EQ(run.status, 0);
    const std::string shown = sjis("ログ.log");
    // Two katakana of two bytes each and the four bytes of ".log" make 8; the UTF-8 form has 10.
    // This checks the expected value itself, so that a failed conversion cannot slip into the
    // comparison below.
    EXPECT_EQ(shown.size(), 8u);
    EXPECT_EQ(run.output, banner_bytes() + "Processing ... " + shown + "\r\n");
    EXPECT_EQ(read_file(name), REPAIRED);
}

TEST(Main, ALogInAnotherDirectoryLeavesTheCopyInTheCurrentOne) {
    ScratchDir dir;
    std::filesystem::create_directory("logs");
    write_file("logs/session.log", DAMAGED);
    set_stamp("logs/session.log");
    const auto run = run_dtfix({"logs/session.log"});
    EXPECT_EQ(run.status, 0);
    // The name is shown as it was typed, with "/" on Windows too. SEP stands only where the
    // program joins a folder and a name itself.
    EXPECT_EQ(run.output, banner_bytes() + "Processing ... logs/session.log\r\n");
    EXPECT_EQ(read_file("logs/session.log"), REPAIRED);
    EXPECT_TRUE(has_old_stamp("logs/session.log"));
    EXPECT_EQ(read_file("dtfixtmp.log"), REPAIRED);
    EXPECT_FALSE(file_exists("logs/dtfixtmp.log"));
}

// The second number of a FileTime is nanoseconds, here multiples of 100, the unit of Windows file
// times. 999999900 is the last such step before the next second, where rounding up would carry
// over, and 100 is the smallest step above a whole second.
TEST(Main, TheStampComesBackToTheHundredNanoseconds) {
    for (const FileTime stamp :
         {FileTime{981173106, 123456700}, FileTime{946684799, 999999900}, FileTime{2000000000, 100}}) {
        ScratchDir dir;
        write_file("session.log", DAMAGED);
        set_stamp("session.log", stamp);
        EXPECT_EQ(run_dtfix({"session.log"}).status, 0);
        EXPECT_EQ(stamp_of("session.log"), stamp) << stamp.seconds;
    }
}

TEST(Main, TheTemporaryFileIsNeverTheLog) {
    ScratchDir dir;
    const std::string content = DAMAGED + "more\r\n";
    // The same file is named in three ways: by its bare name, through "./" and by its full path.
    // Comparing the text of the names would catch only the first.
    const std::string absolute = (std::filesystem::current_path() / "dtfixtmp.log").string();
    for (const std::string& form : {std::string("dtfixtmp.log"), std::string("./dtfixtmp.log"), absolute}) {
        // The content is written anew for each form, so one that damaged the file cannot make the
        // next ones fail as well.
        write_file("dtfixtmp.log", content);
        const auto run = run_dtfix({form});
        EXPECT_EQ(run.status, 2) << form;
        // The refusal repeats the name in the form in which it was given, not the full path behind
        // it.
        EXPECT_EQ(said_after_processing(run, form),
                  "Log is the temporary file, nothing done ... " + form + "\r\n");
        EXPECT_EQ(read_file("dtfixtmp.log"), content) << form;
    }
}

#if defined(_WIN32)
TEST(Main, ALogThatCannotBeWrittenKeepsItsContentAndStamp) {
    struct Case {
        // The name is more than a label: the test compares it with "read-only" to choose how the
        // log is blocked, so changing it there means changing it in both places.
        const char* name;
        const char* reason;
    };
    for (const Case c : {Case{"read-only", "Permission denied"},
                         Case{"held by another program", "File in use by another program"}}) {
        ScratchDir dir;
        write_file("session.log", DAMAGED);
        set_stamp("session.log");
        // It stays invalid in the read-only case, which is how the code after the run knows
        // whether there is a handle to close.
        HANDLE held = INVALID_HANDLE_VALUE;
        if (std::string(c.name) == "read-only") {
            ASSERT_TRUE(::SetFileAttributesW(L"session.log", FILE_ATTRIBUTE_READONLY));
            // Wine run by root writes read-only files all the same.
            const HANDLE probe =
                ::CreateFileW(L"session.log", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
            // If the file opens for writing in spite of its attribute, the attribute blocks
            // nothing and the run would succeed. The case is then left out, with the attribute
            // taken off again.
            if (probe != INVALID_HANDLE_VALUE) {
                ::CloseHandle(probe);
                ::SetFileAttributesW(L"session.log", FILE_ATTRIBUTE_NORMAL);
                continue;
            }
        } else {
            // A terminal program that keeps its log open lets others read it.
            held = ::CreateFileW(L"session.log", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
            // The handle shares reading but not writing. As long as it is open, the program can
            // read the log but cannot open it to write.
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        const auto run = run_dtfix({"session.log"});
        // The handle has to stay open until the run has ended, or there would be nothing in the
        // way. It is let go, and the attribute cleared, before the checks.
        if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
        ::SetFileAttributesW(L"session.log", FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_EQ(said_after_processing(run, "session.log"),
                  std::string("Log not written (") + c.reason +
                      "), repaired copy is in dtfixtmp.log ... session.log\r\n")
            << c.name;
        EXPECT_EQ(read_file("session.log"), DAMAGED) << c.name;
        EXPECT_TRUE(has_old_stamp("session.log")) << c.name;
        // The repair is not lost when the log cannot be written: the message points to
        // dtfixtmp.log, which must hold the complete result.
        EXPECT_EQ(read_file("dtfixtmp.log"), REPAIRED) << c.name;
    }
}

// cmd.exe and PowerShell hand a wildcard over as it stands: the program
// expands it, in the last part of the path, as Windows programs do.
TEST(Main, WildcardsAreExpandedAsWindowsProgramsDo) {
    struct Case {
        const char* name;
        // The arguments reach the program with the wildcards still in them; said is all it prints
        // after the banner.
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    // Each of the two characters takes three bytes in UTF-8. The last pattern puts one "?" in
    // place of the first of them, so "?" must match a character and not a byte.
    const std::string japanese = "\xe8\xa8\x98\xe9\x8c\xb2.log";  // 記録.log in UTF-8
    const std::string shown = sjis("記録.log");
    // clang-format off
    const std::vector<Case> cases = {
        {"several, in name order", {"*.log"}, 0,
         "Processing ... a.log\r\nProcessing ... B.LOG\r\nProcessing ... dtfixtmp.log\r\n"
         "Log is the temporary file, nothing done ... dtfixtmp.log\r\n3 logs: 2 repaired, 1 passed over\r\n"},
        {"? and either case", {"?.LOG"}, 0,
         "Processing ... a.log\r\nProcessing ... B.LOG\r\n2 logs: 2 repaired\r\n"},
        {"none", {"*.txt"}, 2, "File not found ... *.txt\r\n"},
        {"in a folder with a space", {"my logs\\*.log"}, 0,
         "Processing ... my logs\\c.log\r\nProcessing ... my logs\\" + shown + "\r\n2 logs: 2 repaired\r\n"},
        {"a Japanese name", {"my logs\\?\xe9\x8c\xb2.log"}, 0, "Processing ... my logs\\" + shown + "\r\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        ScratchDir dir;
        write_file("a.log", DAMAGED);
        write_file("B.LOG", DAMAGED);
        // The pattern *.log also matches the temporary file. Met through a wildcard it is passed
        // over and the status stays 0, whereas naming it outright ends with 2. The order a.log,
        // B.LOG, dtfixtmp.log disregards case.
        write_file("dtfixtmp.log", "");
        // The folder sub.log matches my logs\*.log as well, but the expected output lists two
        // files: folders that match are not taken.
        std::filesystem::create_directories(fs_path("my logs/sub.log"));
        write_file("my logs/c.log", DAMAGED);
        write_file("my logs/" + japanese, DAMAGED);
        const auto run = run_dtfix(c.args);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.output, banner_bytes() + c.said) << c.name;
    }
    ScratchDir dir;
    // "/?" asks for help and must not be expanded as a wildcard for names of one character in the
    // root folder.
    const auto help = run_dtfix({"/?"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--help"), std::string::npos);
}

// A symbolic link or a junction below the output folder is never gone
// through, and one met in a folder walk is passed over; named, a link is
// followed.
TEST(Main, LinksBelowTheFoldersNamedAreNotFollowed) {
    ScratchDir dir;
    std::filesystem::create_directories(fs_path("logs/sub"));
    std::filesystem::create_directories(fs_path("elsewhere"));
    std::filesystem::create_directories(fs_path("out"));
    write_file("logs/sub/a.log", DAMAGED);
    write_file("elsewhere/b.log", DAMAGED);
    // A relative target counts from the folder that holds the link, so "..\elsewhere" in out leads
    // to the folder beside it. The last argument is true for a link to a folder. Where links
    // cannot be made the test is skipped, as there is nothing to check.
    if (!make_symbolic_link("..\\elsewhere", "out\\sub", true) ||
        !make_symbolic_link("..\\elsewhere\\b.log", "logs\\b-link.log", false))
        GTEST_SKIP() << "no symbolic links here";
    // The dry run must give the same refusals as the real one. The second round uses -f, which
    // does not lift them either.
    for (const char* dry : {"-n", "-f"}) {
        const auto run = run_dtfix({dry, "-o", "out", "logs"});
        EXPECT_EQ(run.status, 2) << dry;
        EXPECT_NE(
            run.output.find("Link passed over, name the file itself to repair it ... logs\\b-link.log\r\n"),
            std::string::npos)
            << dry;
        EXPECT_NE(
            run.output.find("Folder below the output folder is a link, nothing done, remove the link or "
                            "choose another output folder ... out\\sub\r\n"),
            std::string::npos)
            << dry;
    }
    // The output for logs/sub/a.log belongs in out\sub. Written through that link, it would have
    // landed here.
    EXPECT_FALSE(file_exists("elsewhere/a.log"));
    EXPECT_EQ(read_file("elsewhere/b.log"), DAMAGED);
    // The link itself stays in place: naming it repairs the file it points to.
    EXPECT_EQ(run_dtfix({"logs\\b-link.log"}).status, 0);
    EXPECT_EQ(read_file("elsewhere/b.log"), REPAIRED);
}
#endif

// Makes a file read-only for everyone, as on a CD-R, or writable again.
void set_read_only(const std::string& path, bool read_only) {
    namespace fs = std::filesystem;
    // Only the write bits are touched. Making a file writable again gives them to owner, group and
    // others alike, whatever it had before.
    const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(fs_path(path), write, read_only ? fs::perm_options::remove : fs::perm_options::add);
}

// The names in a folder, in order.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(fs_path(folder)))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives the names in no set order, so they are sorted to be compared with
    // a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Main, AReadOnlyFolderOfLogsIsRepairedIntoAnother) {
    ScratchDir dir;
    std::filesystem::create_directory("logs");
    std::filesystem::create_directory("out");
    write_file("logs/a.log", "hello\r\n" + DAMAGED);
    write_file("logs/b.log", "nothing to do\r\n");
    for (const char* log : {"logs/a.log", "logs/b.log"}) {
        set_stamp(log);
        set_read_only(log, true);
    }
    // The folder is locked last, after its files are made, stamped and locked, since on POSIX no
    // file can be created in a folder without write permission.
    set_read_only("logs", true);
    const auto run = run_dtfix({"-o", "out", "logs/a.log", "logs/b.log"});
    // Write permission comes back straight after the run, before any check, because on POSIX files
    // cannot be removed from a folder without it.
    set_read_only("logs", false);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, banner_bytes() +
                              "Processing ... logs/a.log\r\nProcessing ... logs/b.log\r\n"
                              "2 logs: 1 repaired, 1 needed no change\r\n");
    EXPECT_EQ(read_file("logs/a.log"), "hello\r\n" + DAMAGED);
    EXPECT_EQ(read_file("logs/b.log"), "nothing to do\r\n");
    EXPECT_EQ(read_file("out/a.log"), "hello\r\n" + REPAIRED);
    // A log that needs no change is still copied, so the output folder ends up with the full set.
    EXPECT_EQ(read_file("out/b.log"), "nothing to do\r\n");
    // The outputs carry the stamp of their logs, and the logs keep their own.
    for (const char* file : {"logs/a.log", "logs/b.log", "out/a.log", "out/b.log"})
        EXPECT_TRUE(has_old_stamp(file)) << file;
    // The exact lists show that no working file is left in either folder. With -o, none is left in
    // the current folder either.
    EXPECT_EQ(names_in("out"), (std::vector<std::string>{"a.log", "b.log"}));
    EXPECT_EQ(names_in("logs"), (std::vector<std::string>{"a.log", "b.log"}));
    EXPECT_FALSE(file_exists("dtfixtmp.log"));
    for (const char* log : {"logs/a.log", "logs/b.log"}) set_read_only(log, false);
}

TEST(Main, AnExistingOutputIsRefusedThenReplacedWithForce) {
    ScratchDir dir;
    std::filesystem::create_directory("out");
    write_file("a.log", DAMAGED);
    write_file("out/a.log", "an older repair\r\n");
    const auto refused = run_dtfix({"-o", "out", "a.log"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(said_after_processing(refused, "a.log"),
              "Output file exists, use -f to replace it ... out" + SEP + "a.log\r\n");
    EXPECT_EQ(read_file("out/a.log"), "an older repair\r\n");
    const auto forced = run_dtfix({"-f", "-o", "out", "a.log"});
    EXPECT_EQ(forced.status, 0);
    // Here -f is what allows the older output to be replaced. The log itself stays damaged,
    // because with -o the repair goes only to the output.
    EXPECT_EQ(read_file("out/a.log"), REPAIRED);
    EXPECT_EQ(read_file("a.log"), DAMAGED);
    EXPECT_EQ(names_in("out"), (std::vector<std::string>{"a.log"}));

    // The log's own folder: the output would be the log.
    const auto itself = run_dtfix({"-f", "-o", ".", "a.log"});
    // -f permits replacing an output, but not the log that is being read.
    EXPECT_EQ(itself.status, 2);
    EXPECT_EQ(said_after_processing(itself, "a.log"),
              "Output file is the log itself, nothing done ... ." + SEP + "a.log\r\n");
    EXPECT_EQ(read_file("a.log"), DAMAGED);
}

// An output into a folder is never one of the run's logs: each stays whole,
// and the refusal is said.
TEST(Main, AnOutputIsNeverOneOfTheLogs) {
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const std::string zz = "logs/zz" + SEP + "a.log";
    // clang-format off
    const std::vector<Case> cases = {
        {{"-f", "-o", "logs/zz", "logs"},
         "Processing ... logs" + SEP + "a.log\r\nOutput file is one of the logs, nothing done ... " + zz + "\r\n"
         "Processing ... logs" + SEP + "zz" + SEP + "a.log\r\n2 logs: 1 repaired, 1 not repaired\r\n"},
        {{"-f", "-o", "b", "a/x.log", "b/x.log"},
         "Processing ... a/x.log\r\nOutput file is one of the logs, nothing done ... b" + SEP + "x.log\r\n"
         "Processing ... b/x.log\r\nOutput file is the log itself, nothing done ... b" + SEP + "x.log\r\n"
         "2 logs: 2 not repaired\r\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        ScratchDir dir;
        std::filesystem::create_directories(fs_path("logs/zz"));
        std::filesystem::create_directories(fs_path("a"));
        std::filesystem::create_directories(fs_path("b"));
        write_file("logs/a.log", DAMAGED);
        write_file("logs/zz/a.log", "zz\r\n" + DAMAGED);
        write_file("a/x.log", DAMAGED);
        write_file("b/x.log", "b\r\n" + DAMAGED);
        const auto run = run_dtfix(c.args);
        // In both cases args[2] is the output folder, which tells them apart in a failure message.
        EXPECT_EQ(run.status, 2) << c.args[2];
        EXPECT_EQ(run.output, banner_bytes() + c.said) << c.args[2];
        EXPECT_EQ(read_file("logs/a.log"), DAMAGED);
        EXPECT_EQ(read_file("logs/zz/a.log"), "zz\r\n" + DAMAGED);
        EXPECT_EQ(read_file("a/x.log"), DAMAGED);
        EXPECT_EQ(read_file("b/x.log"), "b\r\n" + DAMAGED);
    }
}

// Standard output that a redirection made the log itself (dtfix -c a.log
// >> a.log, dtfix - < a.log > a.log) would grow for ever: it is refused
// before anything is read. A limit on the time, and on POSIX systems on
// the file's size, stops a run that would not stop.
TEST(Main, StandardOutputIntoTheLogIsRefused) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool from_log;  // standard input is the log
        bool emptied;  // the shell emptied the log first (">")
    };
    const Case cases[] = {
        {"-c a.log >> a.log", {"-c", "a.log"}, false, false},
        {"- < a.log >> a.log", {"-"}, true, false},
        {"- < a.log > a.log", {"-"}, true, true},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        // The test plays the shell's part for ">": it empties the log before the program starts.
        // An empty log has to be refused too, since it would fill up with the run's own output.
        write_file("a.log", c.emptied ? "" : DAMAGED);
        RunOptions options;
        options.output_file = "a.log";
        if (c.from_log) options.input_file = "a.log";
        options.timeout_seconds = 60;
#if !defined(_WIN32)
        // 1 << 20 bytes is 1 MiB, far more than the log holds, so a correct run never comes near
        // it.
        options.file_size_limit = 1 << 20;
#endif
        const auto run = run_dtfix(c.args, options);
        EXPECT_EQ(run.status, 2) << c.name;
        // Standard input has no file name, so the messages call it "-".
        const std::string log = c.from_log ? "-" : "a.log";
        EXPECT_EQ(run.errors, banner_bytes() + "Processing ... " + log +
                                  "\r\nStandard output is the log itself, nothing done ... " + log + "\r\n")
            << c.name;
        // Comparing the whole file also shows that neither the banner nor a message went into the
        // log.
        EXPECT_EQ(read_file("a.log"), c.emptied ? "" : DAMAGED) << c.name;
    }
}

// The repair in place sets the standard. Each log is first repaired that way and the result kept;
// then the original is put back and run through -c and through "-", and both must give the same
// bytes on standard output.
TEST(Main, TheFilterGivesTheBytesOfTheCopyInPlace) {
    const std::string l3000(3000, 'y');
    // clang-format off
    const std::vector<std::string> logs = {
        "hello\r\n" + DAMAGED,
        "one\ntwo\r\r\n" + l3000 + "\r\n\x1a",
        DAMAGED + "\x1a" + DAMAGED + "x\ry",
        std::string("a\0b\r\n", 5),
        "",
    };
    // clang-format on
    for (const std::string& log : logs) {
        ScratchDir dir;
        write_file("session.log", log);
        set_stamp("session.log");
        ASSERT_EQ(run_dtfix({"session.log"}).status, 0);
        const std::string copy = read_file("session.log");
        // The first run left this file behind. It has to go, or the check at the end could not
        // show that the filter makes none.
        std::filesystem::remove("dtfixtmp.log");
        write_file("session.log", log);
        set_stamp("session.log");

        const auto named = run_dtfix({"-c", "session.log"});
        EXPECT_EQ(named.status, 0);
        EXPECT_TRUE(same_bytes(named.output, copy));
        EXPECT_EQ(named.errors, banner_bytes() + "Processing ... session.log\r\n");

        RunOptions piped;
        piped.with_input = true;
        piped.input = log;
        const auto filtered = run_dtfix({"-"}, piped);
        EXPECT_EQ(filtered.status, 0);
        EXPECT_TRUE(same_bytes(filtered.output, copy));
        EXPECT_EQ(filtered.errors, banner_bytes() + "Processing ... -\r\n");

        // Reading through the filter leaves the log with its old bytes and its stamp.
        EXPECT_EQ(read_file("session.log"), log);
        EXPECT_TRUE(has_old_stamp("session.log"));
        EXPECT_FALSE(file_exists("dtfixtmp.log"));
    }
}

TEST(Main, TheFilterRefusesWhatIsNoTextLog) {
    ScratchDir dir;
    write_file("a.log", DAMAGED);
    RunOptions piped;
    piped.with_input = true;
    // A few NUL bytes in a text are let through, as the cases above show; a stream of nothing but
    // NUL bytes is refused before a single byte goes out.
    piped.input = std::string(4096, '\0');
    const auto binary = run_dtfix({"-"}, piped);
    EXPECT_EQ(binary.status, 2);
    EXPECT_EQ(binary.output, "");
    EXPECT_EQ(binary.errors, banner_bytes() + "Processing ... -\r\nNot a text log, left as it was ... -\r\n");
    EXPECT_EQ(read_file("a.log"), DAMAGED);

    // A long stream stops once a block's worth has been judged: the output
    // is a part of it at most.
    piped.input = "hello\r\n" + std::string(std::size_t{4} << 20, '\0');
    const auto long_binary = run_dtfix({"-"}, piped);
    EXPECT_EQ(long_binary.status, 2);
    EXPECT_LT(long_binary.output.size(), std::size_t{1} << 20);
    // rfind with position 0 looks for a match at the very start only, so a result of 0 means that
    // the output is a prefix of the input. It holds for an empty output too. The text already ends
    // in CR LF, so the filter has nothing to change in it.
    EXPECT_EQ(piped.input.rfind(long_binary.output, 0), 0u);
    EXPECT_EQ(long_binary.errors, binary.errors);
}

}  // namespace
}  // namespace dtfix
