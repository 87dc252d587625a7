// Runs of the whole command on files in memory, where a platform call can be
// made to fail in the middle of several logs.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "app/banner.h"
#include "app/progress.h"
#include "crlf.h"
#include "fault_platform.h"
#include "files/temp_file.h"
#include "files/write_back_record.h"
#include "memory_platform.h"
#include "planted_listing.h"
#include "records.h"
#include "sjis.h"
#include "test_support.h"

namespace dtfix {
namespace {

using testing::crlf;
using testing::FaultPlatform;
using testing::MemoryPlatform;
using testing::records_in;
using testing::sjis;

struct RunOutcome {
    int status = 0;
    std::string said;  // after the banner
    std::string bytes;  // all of it
};

RunOutcome run(Platform& platform, MemoryPlatform& files, const std::vector<std::string>& args) {
    files.put("out.txt", "");
    TextStream out;
    out.attach(files, files.open("out.txt", OpenKind::write), StreamMode::write, false);
    RunOutcome result;
    result.status = run_command(platform, out, args);
    out.close();
    std::string banner;
    for (std::string_view text : BANNER) banner += crlf(text);
    const std::string& bytes = files.find("out.txt")->bytes;
    result.said = bytes.rfind(banner, 0) == 0 ? bytes.substr(banner.size()) : "(no banner) " + bytes;
    result.bytes = bytes;
    return result;
}

const std::string DAMAGED = sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒") + "\r\n";
const std::string REPAIRED = sjis("Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒") + "\r\n";
const std::string DAMAGED_LF = DAMAGED.substr(0, DAMAGED.size() - 2) + "\n";

// Options stand anywhere, before or after the logs, and every argument is
// read before anything is opened.
TEST(RunCommand, Options) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string output;
    };
    std::string banner;
    for (std::string_view text : BANNER) banner += crlf(text);
    std::string usage = banner;
    for (std::string_view text : USAGE) usage += crlf(text);
    std::string help = usage;
    for (std::string_view text : OPTIONS) help += crlf(text);
    const std::string version = crlf(BANNER_TITLE) + "dtfix " + std::string(DTFIX_VERSION) + "\r\n";
    const std::string dry_run = banner + "Processing ... a.log\r\n1 - " + DAMAGED + "1 + " + REPAIRED +
                                "1 line would be repaired ... a.log\r\n";
    // clang-format off
    const std::vector<Case> cases = {
        {"--help", {"--help"}, 0, help},
        {"-h", {"-h", "a.log"}, 0, help},
        {"--version", {"--version"}, 0, version},
        {"-V", {"-V"}, 0, version},
        {"an unknown option", {"--frobnicate", "a.log"}, 1,
         banner + "Unknown option, see dtfix --help ... --frobnicate\r\n"},
        {"an unknown short option among known ones", {"-nq", "a.log"}, 1,
         banner + "Unknown option, see dtfix --help ... -nq\r\n"},
        {"options and no log", {"-n"}, 1, usage},
        {"an option after a log", {"a.log", "-n"}, 3, dry_run},
        {"a long option after a log", {"a.log", "--dry-run"}, 3, dry_run},
        {"an unknown option after a log", {"a.log", "--bogus"}, 1,
         banner + "Unknown option, see dtfix --help ... --bogus\r\n"},
        {"an unknown option after a log and an option", {"a.log", "-n", "-x"}, 1,
         banner + "Unknown option, see dtfix --help ... -x\r\n"},
        {"the help wins over the version", {"-V", "-h"}, 0, help},
    };
    // clang-format on
    for (const Case& c : cases) {
        MemoryPlatform files;
        files.put("a.log", DAMAGED);
        const RunOutcome outcome = run(files, files, c.args);
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(outcome.bytes, c.output) << c.name;
        EXPECT_EQ(files.find("a.log")->bytes, DAMAGED) << c.name;
        EXPECT_EQ(files.find(TEMP_FILE_NAME), nullptr) << c.name;
    }
}

TEST(RunCommand, EveryLogIsProcessedInTurn) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string said;  // after the banner
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"three logs", {"a.log", "b.log", "c.log"}, 0,
         "Processing ... a.log\r\nProcessing ... b.log\r\nProcessing ... c.log\r\n3 logs: 3 repaired\r\n"},
        {"three logs, one missing", {"a.log", "missing.log", "c.log"}, 2,
         "Processing ... a.log\r\nFile not found ... missing.log\r\nProcessing ... c.log\r\n"
         "3 logs: 2 repaired, 1 not repaired\r\n"},
        {"the copy among the logs is passed over", {"a.log", "dtfixtmp.log", "c.log"}, 0,
         "Processing ... a.log\r\nProcessing ... dtfixtmp.log\r\n"
         "Log is the temporary file, nothing done ... dtfixtmp.log\r\nProcessing ... c.log\r\n"
         "3 logs: 2 repaired, 1 passed over\r\n"},
        {"the copy alone is a failure", {"dtfixtmp.log"}, 2,
         "Processing ... dtfixtmp.log\r\nLog is the temporary file, nothing done ... dtfixtmp.log\r\n"},
        {"a log whose name begins with -", {"--", "-x.log"}, 0, "Processing ... -x.log\r\n"},
        {"-- ends the options", {"--", "-n"}, 2, "File not found ... -n\r\n"},
        {"a path through a file", {"a.log/x.log"}, 2, "File not found ... a.log/x.log\r\n"},
        {"-f repairs", {"-f", "a.log"}, 0, "Processing ... a.log\r\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        MemoryPlatform files;
        files.put("a.log", DAMAGED);
        files.put("b.log", DAMAGED);
        files.put("c.log", "plain\r\n" + DAMAGED);
        files.put("-x.log", DAMAGED);
        files.put(TEMP_FILE_NAME, "an older copy\r\n");
        const RunOutcome outcome = run(files, files, c.args);
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(outcome.said, c.said) << c.name;
        for (const std::string& log : {std::string("a.log"), std::string("-x.log")}) {
            const bool named = std::find(c.args.begin(), c.args.end(), log) != c.args.end();
            EXPECT_EQ(files.find(log)->bytes, named ? REPAIRED : DAMAGED) << c.name << ", " << log;
        }
    }
}

TEST(RunCommand, AWriteErrorOnALogStopsTheRunAndTheNextRunFinishesIt) {
    MemoryPlatform files;
    files.put("a.log", REPAIRED);  // nothing to write back
    files.put("b.log", "b\r\n" + DAMAGED);
    files.put("c.log", "c\r\n" + DAMAGED);
    FaultPlatform failing(files, 0);
    failing.fail_every(Call::copy_range, ERR_IO);
    const RunOutcome first = run(failing, files, {"a.log", "b.log", "c.log"});
    EXPECT_EQ(first.status, 2);
    EXPECT_EQ(first.said,
              "Processing ... a.log\r\n"
              "Processing ... b.log\r\n"
              "Write error on log (Input/output error), repaired copy is in dtfixtmp.log ... b.log\r\n"
              "Run stopped, logs not processed ... c.log\r\n"
              "3 logs: 1 needed no change, 1 not repaired, 1 not processed\r\n");
    EXPECT_EQ(files.find(TEMP_FILE_NAME)->bytes, "b\r\n" + REPAIRED);
    EXPECT_EQ(records_in(files), 1u);
    EXPECT_EQ(files.find("c.log")->bytes, "c\r\n" + DAMAGED);

    // The copy stays protected until its own log is named.
    const RunOutcome second = run(files, files, {"a.log", "b.log", "c.log"});
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.said,
              "Processing ... a.log\r\n"
              "Repair of another log is unfinished, run dtfix on it first ... /b.log\r\n"
              "Processing ... b.log\r\n"
              "Finished an interrupted repair ... b.log\r\n"
              "Processing ... c.log\r\n"
              "3 logs: 2 repaired, 1 not repaired\r\n");
    EXPECT_EQ(files.find("b.log")->bytes, "b\r\n" + REPAIRED);
    EXPECT_EQ(files.find("c.log")->bytes, "c\r\n" + REPAIRED);
    EXPECT_EQ(records_in(files), 0u);
}

TEST(RunCommand, ADryRunNamesAnUnfinishedRepair) {
    MemoryPlatform files;
    files.put("b.log", "b\r\n" + DAMAGED);
    FaultPlatform failing(files, 0);
    failing.fail_every(Call::copy_range, ERR_IO);
    ASSERT_EQ(run(failing, files, {"b.log"}).status, 2);
    const RunOutcome dry = run(files, files, {"-n", "b.log"});
    EXPECT_EQ(dry.status, 2);
    EXPECT_EQ(dry.said,
              "Processing ... b.log\r\n"
              "Repair interrupted, run dtfix on this log to finish it ... b.log\r\n");
    EXPECT_EQ(records_in(files), 1u);
}

TEST(RunCommand, StatusOfSeveralLogs) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"a failure outweighs a change found", {"-n", "b.log", "missing.log"}, 2,
         "Processing ... b.log\r\n1 - " + DAMAGED + "1 + " + REPAIRED +
         "1 line would be repaired ... b.log\r\nFile not found ... missing.log\r\n"
         "2 logs: 1 would be repaired, 1 would not be repaired\r\n"},
        {"a torn log alone stops nothing", {"b.log"}, 2,
         "Processing ... b.log\r\n"
         "Write error on log (Input/output error), repaired copy is in dtfixtmp.log ... b.log\r\n"},
        {"a dry run passes over the copy as a run does", {"-n", "dtfixtmp.log", "b.log"}, 3,
         "Processing ... dtfixtmp.log\r\nLog is the temporary file, nothing done ... dtfixtmp.log\r\n"
         "Processing ... b.log\r\n1 - " + DAMAGED + "1 + " + REPAIRED + "1 line would be repaired ... b.log\r\n"
         "2 logs: 1 would be repaired, 1 passed over\r\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        MemoryPlatform files;
        files.put("b.log", DAMAGED);
        files.put(TEMP_FILE_NAME, "an older copy\r\n");
        FaultPlatform failing(files, 0);
        failing.fail_every(Call::copy_range, ERR_IO);
        const RunOutcome outcome = run(failing, files, c.args);
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(outcome.said, c.said) << c.name;
    }
}

// A system whose programs expand their own wildcards and may be alone on a
// console of their own, which someone may watch.
class WindowsLike final : public PlatformWrapper {
public:
    using PlatformWrapper::PlatformWrapper;
    bool expands_wildcards() override { return true; }
    bool console_alone() override { return alone; }
    bool console_watched() override { return watched; }
    void wait_for_key() override { ++waits; }
    bool alone = false;
    bool watched = false;
    int waits = 0;
};

TEST(RunCommand, WildcardsMatchFilesInNameOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    const std::string japanese = "\xe8\xa8\x98\xe9\x8c\xb2";  // 記録 in UTF-8, as names are carried
    // clang-format off
    const std::vector<Case> cases = {
        {"several, in name order, either case", {"*.LOG"}, 0,
         "Processing ... A.log\r\nProcessing ... b.log\r\nProcessing ... dtfixtmp.log\r\n"
         "Log is the temporary file, nothing done ... dtfixtmp.log\r\n3 logs: 2 repaired, 1 passed over\r\n"},
        {"?", {"?.log"}, 0, "Processing ... A.log\r\nProcessing ... b.log\r\n2 logs: 2 repaired\r\n"},
        {"none", {"*.dat", "b.log"}, 2,
         "File not found ... *.dat\r\nProcessing ... b.log\r\n2 logs: 1 repaired, 1 not repaired\r\n"},
        {"in a folder with a space, folders left out", {"my logs/*"}, 0,
         "Processing ... my logs/c.log\r\nProcessing ... my logs/" + japanese + ".log\r\n2 logs: 2 repaired\r\n"},
        {"a Japanese name, ? for one character", {"my logs/?" + japanese.substr(3) + ".log"}, 0,
         "Processing ... my logs/" + japanese + ".log\r\n"},
        {"no wildcard: as it stands", {"my logs"}, 0,
         "Processing ... my logs/c.log\r\nProcessing ... my logs/sub/d.log\r\n"
         "Processing ... my logs/" + japanese + ".log\r\n3 logs: 3 repaired\r\n"},
        {"an empty name is none, not the current folder", {""}, 2, "File not found ... \r\n"},
        {"/? is the help", {"/?"}, 0, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        MemoryPlatform files;
        files.put("A.log", DAMAGED);
        files.put("b.log", DAMAGED);
        files.put("dtfixtmp.log", "");
        files.put("my logs/c.log", DAMAGED);
        files.put("my logs/sub/d.log", DAMAGED);
        files.put("my logs/" + japanese + ".log", DAMAGED);
        WindowsLike windows(files);
        const RunOutcome outcome = run(windows, files, c.args);
        EXPECT_EQ(outcome.status, c.status) << c.name;
        if (c.args[0] == "/?")
            EXPECT_NE(outcome.said.find("--help"), std::string::npos) << c.name;
        else
            EXPECT_EQ(outcome.said, c.said) << c.name;
    }
    MemoryPlatform files;
    files.put("a.log", DAMAGED);
    // Where the shell expands, the program takes a name as it stands.
    EXPECT_EQ(run(files, files, {"*.log"}).said, "File not found ... *.log\r\n");
}

// Several files named, or a wildcard's matches, are taken as a folder's
// files: only one with a dated line to repair is written, so that a text
// file named by mistake among them keeps its bytes. Named alone, a file is
// repaired as always.
TEST(RunCommand, SeveralFilesNamedAreTakenAsAFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        bool note_changed;
        std::string log;  // what a.log holds after
        std::string said;
    };
    const std::string note = "#!/bin/sh\necho a script, LF alone\n";
    // clang-format off
    const std::vector<Case> cases = {
        {"two files", {"a.log", "b.sh"}, 0, false, REPAIRED,
         "Processing ... a.log\r\nProcessing ... b.sh\r\n2 logs: 1 repaired, 1 needed no change\r\n"},
        {"the note alone", {"b.sh"}, 0, true, DAMAGED_LF, "Processing ... b.sh\r\n"},
        {"a dry run", {"-n", "b.sh", "a.log"}, 3, false, DAMAGED_LF,
         "Processing ... b.sh\r\n0 lines would be repaired ... b.sh\r\nProcessing ... a.log\r\n"
         "1 - " + DAMAGED + "1 + " + REPAIRED + "1 line would be repaired ... a.log\r\n"
         "Line ends or end marks would change too ... a.log\r\n"
         "2 logs: 1 would be repaired, 1 needed no change\r\n"},
        {"a wildcard", {"?.*"}, 0, false, REPAIRED,
         "Processing ... a.log\r\nProcessing ... b.sh\r\n2 logs: 1 repaired, 1 needed no change\r\n"},
        {"a wildcard that matches one file", {"*.sh"}, 0, true, DAMAGED_LF, "Processing ... b.sh\r\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        MemoryPlatform files;
        files.put("a.log", DAMAGED_LF);
        files.put("b.sh", note);
        WindowsLike windows(files);
        const RunOutcome outcome = run(windows, files, c.args);
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(outcome.said, c.said) << c.name;
        EXPECT_EQ(files.find("b.sh")->bytes, c.note_changed ? crlf(note) : note) << c.name;
        EXPECT_EQ(files.find("a.log")->bytes, c.log) << c.name;
    }
    // Into a folder, such a file goes over as it stands.
    for (const bool alone : {false, true}) {
        MemoryPlatform files;
        files.put("a.log", DAMAGED_LF);
        files.put("b.sh", note);
        files.make_directory("out");
        std::vector<std::string> args = {"-o", "out", "b.sh"};
        if (!alone) args.push_back("a.log");
        EXPECT_EQ(run(files, files, args).status, 0) << alone;
        ASSERT_NE(files.find("out/b.sh"), nullptr) << alone;
        EXPECT_EQ(files.find("out/b.sh")->bytes, alone ? crlf(note) : note) << alone;
    }
}

// A console of its own closes as the run ends: the run waits, but only
// where someone sees the console and can answer (not a service's, a
// scheduled task's, or one that another terminal keeps out of sight).
TEST(RunCommand, AloneOnAConsoleThatSomeoneWatchesItWaitsForAKey) {
    for (const bool alone : {false, true}) {
        for (const bool watched : {false, true}) {
            MemoryPlatform files;
            files.put("a.log", DAMAGED);
            WindowsLike windows(files);
            windows.alone = alone;
            windows.watched = watched;
            const RunOutcome outcome = run(windows, files, {"a.log"});
            const bool waits = alone && watched;
            EXPECT_EQ(outcome.status, 0);
            EXPECT_EQ(outcome.said, std::string("Processing ... a.log\r\n") +
                                        (waits ? "Press any key to close this window\r\n" : ""))
                << alone << watched;
            EXPECT_EQ(windows.waits, waits ? 1 : 0) << alone << watched;
        }
    }
}

// Started by a double-click or a drop, the run works beside each log: the
// copy lies in the log's own folder.
TEST(RunCommand, AloneOnItsConsoleItWorksBesideEachLog) {
    MemoryPlatform files;
    files.put("my logs/b.log", DAMAGED);
    files.put("c.log", DAMAGED);
    WindowsLike windows(files);
    windows.alone = true;
    windows.watched = true;
    FaultPlatform failing(windows, 0);
    failing.fail_every(Call::copy_range, ERR_IO);
    const RunOutcome first = run(failing, files, {"my logs/b.log"});
    EXPECT_EQ(first.status, 2);
    EXPECT_NE(files.find("my logs/" + std::string(TEMP_FILE_NAME)), nullptr);
    EXPECT_EQ(files.find(TEMP_FILE_NAME), nullptr);
    EXPECT_EQ(records_in(files), 1u);

    // The next run finishes from the copy beside its log, and a log
    // elsewhere has a copy of its own.
    const RunOutcome second = run(windows, files, {"my logs/b.log", "c.log"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.said,
              "Processing ... my logs/b.log\r\nFinished an interrupted repair ... my logs/b.log\r\n"
              "Processing ... c.log\r\n2 logs: 2 repaired\r\nPress any key to close this window\r\n");
    EXPECT_EQ(files.find("my logs/b.log")->bytes, REPAIRED);
    EXPECT_EQ(files.find("c.log")->bytes, REPAIRED);
    EXPECT_EQ(records_in(files), 0u);
    EXPECT_NE(files.find(TEMP_FILE_NAME), nullptr);
}

// The three streams of a run whose messages may go to standard error.
struct StreamsOutcome {
    int status = 0;
    std::string out;  // the messages' stream when nothing else
    std::string errors;  // after the banner
    std::string data;  // standard output
};

StreamsOutcome run_with_errors(MemoryPlatform& files, const std::vector<std::string>& args) {
    files.put("out.txt", "");
    files.put("errors.txt", "");
    TextStream out;
    TextStream errors;
    out.attach(files, files.open("out.txt", OpenKind::write), StreamMode::write, false);
    errors.attach(files, files.open("errors.txt", OpenKind::write), StreamMode::write, false);
    StreamsOutcome result;
    result.status = run_command(files, out, args, &errors);
    out.close();
    errors.close();
    std::string banner;
    for (std::string_view text : BANNER) banner += crlf(text);
    result.out = files.find("out.txt")->bytes;
    const std::string& said = files.find("errors.txt")->bytes;
    result.errors = said.rfind(banner, 0) == 0 ? said.substr(banner.size()) : "(no banner) " + said;
    const MemoryPlatform::File* data = files.find(MemoryPlatform::STDOUT);
    result.data = data != nullptr ? data->bytes : "";
    return result;
}

TEST(RunCommand, OntoStandardOutputTheMessagesGoToStandardError) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string errors;  // after the banner
        std::string data;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"-c", {"-c", "a.log"}, 0, "Processing ... a.log\r\n", REPAIRED},
        {"--stdout", {"--stdout", "a.log"}, 0, "Processing ... a.log\r\n", REPAIRED},
        {"-", {"-"}, 0, "Processing ... -\r\n", "in\r\n" + REPAIRED},
        {"-c and -", {"-fc", "-"}, 0, "Processing ... -\r\n", "in\r\n" + REPAIRED},
        {"-c with two logs", {"-c", "a.log", "b.log"}, 1,
         "One log at a time with -c, see dtfix --help ... b.log\r\n", ""},
        {"- with another log", {"a.log", "-"}, 1, "One log at a time with -, see dtfix --help ... -\r\n", ""},
        {"-c and -o", {"-c", "-o", "out", "a.log"}, 1,
         "Options that do not go together, see dtfix --help ... -c -o\r\n", ""},
        {"- and -n", {"-n", "-"}, 1, "Options that do not go together, see dtfix --help ... - -n\r\n", ""},
        {"-c and no log", {"-c"}, 1, std::string("(usage)"), ""},
        {"-c and an empty name", {"-c", ""}, 2, "File not found ... \r\n", ""},
    };
    // clang-format on
    std::string usage;
    for (std::string_view text : USAGE) usage += crlf(text);
    for (const Case& c : cases) {
        MemoryPlatform files;
        files.put("a.log", DAMAGED);
        files.put("b.log", DAMAGED);
        files.put(MemoryPlatform::STDIN, "in\r\n" + DAMAGED);
        const StreamsOutcome run = run_with_errors(files, c.args);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.errors, c.errors == "(usage)" ? usage : c.errors) << c.name;
        EXPECT_EQ(run.data, c.data) << c.name;
        EXPECT_EQ(files.find("a.log")->bytes, DAMAGED) << c.name;
        EXPECT_EQ(files.find(TEMP_FILE_NAME), nullptr) << c.name;
    }
}

TEST(RunCommand, IntoAFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string said;  // after the banner, on the messages' stream
        std::string output;  // what out/a.log holds, "-" for nothing
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"-o DIR", {"-o", "out", "logs/a.log"}, 0, "Processing ... logs/a.log\r\n", REPAIRED},
        {"-oDIR", {"-oout", "logs/a.log"}, 0, "Processing ... logs/a.log\r\n", REPAIRED},
        {"--output-dir DIR", {"--output-dir", "out", "logs/a.log"}, 0, "Processing ... logs/a.log\r\n", REPAIRED},
        {"--output-dir=DIR", {"--output-dir=out", "logs/a.log"}, 0, "Processing ... logs/a.log\r\n", REPAIRED},
        {"among short options", {"-no", "out", "logs/a.log"}, 3,
         "Processing ... logs/a.log\r\n1 - " + DAMAGED + "1 + " + REPAIRED +
         "1 line would be repaired ... logs/a.log\r\nWould write ... out/a.log\r\n", "-"},
        {"no folder", {"-o"}, 1, "Option needs a folder, see dtfix --help ... -o\r\n", "-"},
        {"an empty folder", {"--output-dir=", "logs/a.log"}, 1,
         "Option needs a folder, see dtfix --help ... --output-dir\r\n", "-"},
        {"a missing folder", {"-o", "missing", "logs/a.log"}, 2, "Output folder not found ... missing\r\n", "-"},
    };
    // clang-format on
    for (const Case& c : cases) {
        MemoryPlatform files;
        files.put("logs/a.log", DAMAGED);
        files.make_directory("out");
        const StreamsOutcome run = run_with_errors(files, c.args);
        EXPECT_EQ(run.status, c.status) << c.name;
        std::string banner;
        for (std::string_view text : BANNER) banner += crlf(text);
        EXPECT_EQ(run.out, banner + c.said) << c.name;
        const MemoryPlatform::File* output = files.find("out/a.log");
        EXPECT_EQ(output != nullptr ? output->bytes : "-", c.output) << c.name;
        EXPECT_EQ(files.find("logs/a.log")->bytes, DAMAGED) << c.name;
    }
}

TEST(RunCommand, AFolderIntoAFolderKeepsItsPathsAndItsOtherFiles) {
    // A folder of results is complete: the logs repaired under their paths
    // below the folder named, every other file as it stands.
    MemoryPlatform files;
    const std::string note = "a note with LF alone\n";
    const std::string binary(64, '\0');
    files.put("logs/a.log", DAMAGED);
    files.put("logs/sub/b.log", "b\n" + DAMAGED);
    files.put("logs/note.txt", note);
    files.put("logs/data.bin", binary);
    files.put("logs/dtfixtmp.log", "an older copy\r\n");
    files.make_directory("out");
    const StreamsOutcome run = run_with_errors(files, {"-o", "out", "logs"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(files.find("out/a.log")->bytes, REPAIRED);
    EXPECT_EQ(files.find("out/sub/b.log")->bytes, "b\r\n" + REPAIRED);
    EXPECT_EQ(files.find("out/note.txt")->bytes, note);
    EXPECT_EQ(files.find("out/data.bin")->bytes, binary);
    EXPECT_EQ(files.find("out/dtfixtmp.log"), nullptr);
    EXPECT_EQ(files.find("logs/a.log")->bytes, DAMAGED);
    EXPECT_EQ(files.find("logs/note.txt")->bytes, note);
}

// An output is never one of the run's logs: not one that the run has read,
// nor one that it has yet to read, with -f or without. Each log stays
// whole, and the refusal is said.
TEST(RunCommand, AnOutputIsNeverOneOfTheLogs) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string said;
        const char* made;  // the output that the run makes, or null
    };
    const std::string zz_log = "zz\r\n" + DAMAGED;
    // clang-format off
    const std::vector<Case> cases = {
        {"into a folder of the input, -f", {"-f", "-o", "logs/zz", "logs"},
         "Processing ... logs/a.log\r\nOutput file is one of the logs, nothing done ... logs/zz/a.log\r\n"
         "Processing ... logs/zz/a.log\r\n2 logs: 1 repaired, 1 not repaired\r\n", "logs/zz/zz/a.log"},
        {"onto a later log, -f", {"-f", "-o", "b", "a/x.log", "b/x.log"},
         "Processing ... a/x.log\r\nOutput file is one of the logs, nothing done ... b/x.log\r\n"
         "Processing ... b/x.log\r\nOutput file is the log itself, nothing done ... b/x.log\r\n"
         "2 logs: 2 not repaired\r\n", nullptr},
        {"onto an earlier log, -f", {"-f", "-o", "b", "b/x.log", "a/x.log"},
         "Processing ... b/x.log\r\nOutput file is the log itself, nothing done ... b/x.log\r\n"
         "Processing ... a/x.log\r\nOutput file is one of the logs, nothing done ... b/x.log\r\n"
         "2 logs: 2 not repaired\r\n", nullptr},
        {"onto a later log", {"-o", "b", "a/x.log", "b/x.log"},
         "Processing ... a/x.log\r\nOutput file is one of the logs, nothing done ... b/x.log\r\n"
         "Processing ... b/x.log\r\nOutput file is the log itself, nothing done ... b/x.log\r\n"
         "2 logs: 2 not repaired\r\n", nullptr},
        {"a dry run says so too", {"-n", "-f", "-o", "b", "a/x.log", "b/x.log"},
         "Processing ... a/x.log\r\n1 - " + DAMAGED + "1 + " + REPAIRED + "1 line would be repaired ... a/x.log\r\n"
         "Output file is one of the logs, nothing done ... b/x.log\r\n"
         "Processing ... b/x.log\r\n2 - " + DAMAGED + "2 + " + REPAIRED + "1 line would be repaired ... b/x.log\r\n"
         "Output file is the log itself, nothing done ... b/x.log\r\n2 logs: 2 would not be repaired\r\n", nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        MemoryPlatform files;
        files.put("logs/a.log", DAMAGED);
        files.put("logs/zz/a.log", zz_log);
        files.put("a/x.log", DAMAGED);
        files.put("b/x.log", zz_log);
        const RunOutcome outcome = run(files, files, c.args);
        EXPECT_EQ(outcome.status, 2) << c.name;
        EXPECT_EQ(outcome.said, c.said) << c.name;
        EXPECT_EQ(files.find("logs/a.log")->bytes, DAMAGED) << c.name;
        EXPECT_EQ(files.find("logs/zz/a.log")->bytes, zz_log) << c.name;
        EXPECT_EQ(files.find("a/x.log")->bytes, DAMAGED) << c.name;
        EXPECT_EQ(files.find("b/x.log")->bytes, zz_log) << c.name;
        if (c.made != nullptr) {
            ASSERT_NE(files.find(c.made), nullptr) << c.name;
            EXPECT_EQ(files.find(c.made)->bytes, "zz\r\n" + REPAIRED) << c.name;
        }
    }
}

// What a folder's listing gives is what the output's path is made of, name
// by name below the output folder: a name that no file can have is said and
// passed over, and a backslash is a byte of a name. A dry run makes nothing
// at all, no folder either.
TEST(RunCommand, IntoAFolderNothingIsMadeOutsideIt) {
    const std::string planted = "..\\.ssh\\authorized_keys";  // one name where "\\" is no separator
    for (const bool dry : {false, true}) {
        SCOPED_TRACE(dry ? "a dry run" : "a run");
        MemoryPlatform files;
        files.put("shared/logs/sub/a.log", DAMAGED);
        files.put("shared/logs/" + planted, "ssh-rsa theirs\n");
        files.make_directory("home");
        files.make_directory("home/out");
        testing::PlantedListing listing(files);
        listing.planted["shared/logs"] = {"..", "../.ssh"};
        listing.planted["shared/logs/sub"] = {"."};
        const MemoryPlatform::Files before = files.snapshot();
        std::vector<std::string> args = {"-f", "-o", "home/out", "shared/logs"};
        if (dry) args.insert(args.begin(), "-n");
        const RunOutcome outcome = run(listing, files, args);
        EXPECT_EQ(outcome.status, 2);
        const std::string noted = "Folder lists a name that no file can have, passed over ... ";
        const std::string said =
            outcome.said.substr(0, outcome.said.find("Processing ... shared/logs/" + planted));
        EXPECT_EQ(said, noted + "shared/logs/..\r\n" + noted + "shared/logs/../.ssh\r\n");
        EXPECT_NE(outcome.said.find(noted + "shared/logs/sub/.\r\n"), std::string::npos) << outcome.said;
        // What the run made besides its messages and standard streams.
        MemoryPlatform::Files after = files.snapshot();
        for (auto it = after.begin(); it != after.end();)
            it = it->first == "out.txt" || it->first[0] == '<' ? after.erase(it) : std::next(it);
        if (dry) {
            EXPECT_EQ(after.directories.size(), before.directories.size());
            EXPECT_EQ(after.size(), before.size());
            EXPECT_NE(outcome.said.find("Would write ... home/out/sub/a.log\r\n"), std::string::npos);
            continue;
        }
        EXPECT_EQ(after.at("home/out/sub/a.log").bytes, REPAIRED);
        EXPECT_EQ(after.at("home/out/" + planted).bytes, "ssh-rsa theirs\n");
        for (const auto& [path, file] : after)
            EXPECT_TRUE(path.rfind("shared/", 0) == 0 || path.rfind("home/out/", 0) == 0) << path;
        EXPECT_EQ(after.directories.count("home/.ssh"), 0u);
    }
}

// A folder on the way below the output folder that a link or another
// user could lead elsewhere is refused, in a dry run too; the output
// folder itself may be a link, or a folder that everyone writes into.
TEST(RunCommand, IntoAFolderNoFolderBelowItIsALinkOrAnotherUsers) {
    struct Case {
        const char* name;
        void (*set_up)(MemoryPlatform& files);
        std::string said;  // after the progress line, "" when written
    };
    const std::string link =
        "Folder below the output folder is a link, nothing done, remove the link or "
        "choose another output folder ... out/sub\r\n";
    const std::string foreign =
        "Folder below the output folder is another user's or others may write it, "
        "nothing done, choose another output folder ... out/sub\r\n";
    // clang-format off
    const Case cases[] = {
        {"a link", [](MemoryPlatform& f) { f.put_link("out/sub", "/elsewhere"); }, link},
        {"a link to a folder of the user's", [](MemoryPlatform& f) { f.put_link("out/sub", "mine"); }, link},
        {"another user's", [](MemoryPlatform& f) { f.set_directory_owner("out/sub", 1000, 0700); }, foreign},
        {"writable by the group", [](MemoryPlatform& f) { f.set_directory_owner("out/sub", 0, 0775); }, foreign},
        {"writable by everyone", [](MemoryPlatform& f) { f.set_directory_owner("out/sub", 0, 01777); }, foreign},
        {"the user's own", [](MemoryPlatform& f) { f.set_directory_owner("out/sub", 0, 0755); }, ""},
        {"made by the run", [](MemoryPlatform&) {}, ""},
        {"below an output folder that everyone writes into",
         [](MemoryPlatform& f) { f.set_directory_owner("out", 1000, 01777); }, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (const bool dry : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dry ? ", a dry run" : ""));
            MemoryPlatform files;
            files.put("logs/sub/a.log", DAMAGED);
            files.make_directory("elsewhere");
            files.make_directory("out");
            files.make_directory("out/mine");
            c.set_up(files);
            std::vector<std::string> args = {"-f", "-o", "out", "logs"};
            if (dry) args.insert(args.begin(), "-n");
            const RunOutcome outcome = run(files, files, args);
            const std::string head = "Processing ... logs/sub/a.log\r\n" +
                                     (dry ? "1 - " + DAMAGED + "1 + " + REPAIRED +
                                                "1 line would be repaired ... logs/sub/a.log\r\n"
                                          : std::string());
            const std::string said = c.said.empty() && dry ? "Would write ... out/sub/a.log\r\n" : c.said;
            EXPECT_EQ(outcome.said, head + said +
                                        (dry              ? c.said.empty() ? "1 log: 1 would be repaired\r\n"
                                                                           : "1 log: 1 would not be repaired\r\n"
                                         : c.said.empty() ? "1 log: 1 repaired\r\n"
                                                          : "1 log: 1 not repaired\r\n"));
            EXPECT_EQ(outcome.status, c.said.empty() ? (dry ? 3 : 0) : 2);
            EXPECT_EQ(files.find("elsewhere/a.log"), nullptr);
            EXPECT_EQ(files.find("out/mine/a.log"), nullptr);
            const bool written = !dry && c.said.empty();
            EXPECT_EQ(files.find("out/sub/a.log") != nullptr, written);
        }
    }
}

// Standard output that a shell's redirection made the log itself would
// grow with what the run reads from it: refused before reading.
TEST(RunCommand, StandardOutputOrErrorIntoTheLogIsRefused) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* input;  // the file of standard input, or null
        const char* output;  // the file of standard output, or null
        const char* error;  // the file of standard error, or null
        const char* refusal;  // what the run says, or null where it goes ahead
    };
    const char* out_is_log = "Standard output is the log itself, nothing done ... ";
    const char* error_is_log = "Standard error is the log itself, nothing done ... ";
    // clang-format off
    const std::vector<Case> cases = {
        {"-c a.log >> a.log", {"-c", "a.log"}, nullptr, "a.log", nullptr, out_is_log},
        {"- < a.log >> a.log", {"-"}, "a.log", "a.log", nullptr, out_is_log},
        {"a.log >> a.log", {"a.log"}, nullptr, "a.log", nullptr, out_is_log},
        {"-o out a.log >> a.log", {"-o", "out", "a.log"}, nullptr, "a.log", nullptr, out_is_log},
        {"a.log 2>> a.log", {"a.log"}, nullptr, nullptr, "a.log", error_is_log},
        {"-c a.log 2>> a.log", {"-c", "a.log"}, nullptr, "b.log", "a.log", error_is_log},
        {"-c a.log >> b.log", {"-c", "a.log"}, nullptr, "b.log", nullptr, nullptr},
        {"a.log >> b.log 2>> b.log", {"a.log"}, nullptr, "b.log", "b.log", nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform files;
        files.put("a.log", DAMAGED);
        files.put("b.log", "");
        files.make_directory("out");
        if (c.input != nullptr) files.redirect_input(c.input);
        if (c.output != nullptr) files.redirect_output(c.output);
        if (c.error != nullptr) files.redirect_error(c.error);
        const StreamsOutcome outcome = run_with_errors(files, c.args);
        const bool refused = c.refusal != nullptr;
        const std::string name = c.input != nullptr ? "-" : "a.log";
        EXPECT_EQ(outcome.status, refused ? 2 : 0);
        const std::string said = outcome.out + outcome.errors;
        if (refused) {
            EXPECT_NE(said.find(c.refusal + name + "\r\n"), std::string::npos) << said;
        }
        const bool in_place = c.args.size() == 1 && c.input == nullptr;
        EXPECT_EQ(files.find("a.log")->bytes, refused || !in_place ? DAMAGED : REPAIRED);
        EXPECT_EQ(files.find("out/a.log"), nullptr);
        const bool onto_b = c.args[0] == "-c" && !refused;
        EXPECT_EQ(files.find("b.log")->bytes, onto_b ? REPAIRED : "");
    }
}

// A dry run into a folder says what the run would, and looks at nothing
// that the run does not: the copy in the current folder, even one that
// another log's record claims, is no concern of a run into a folder.
TEST(RunCommand, ADryRunIntoAFolderSaysWhatTheRunWould) {
    for (const bool claimed : {false, true}) {
        SCOPED_TRACE(claimed ? "a copy that a record claims" : "the copy as a log");
        MemoryPlatform files;
        files.put("c.log", DAMAGED);
        files.put(TEMP_FILE_NAME, DAMAGED);
        files.make_directory("out");
        if (claimed) {
            files.put("b.log", "b\r\n" + DAMAGED);
            FaultPlatform failing(files, 0);
            failing.fail_every(Call::copy_range, ERR_IO);
            ASSERT_EQ(run(failing, files, {"b.log"}).status, 2);
            ASSERT_EQ(records_in(files), 1u);
        }
        const std::string log = claimed ? "c.log" : TEMP_FILE_NAME;
        const RunOutcome dry = run(files, files, {"-n", "-o", "out", log});
        EXPECT_EQ(dry.status, 3);
        EXPECT_EQ(dry.said, "Processing ... " + log + "\r\n1 - " + DAMAGED + "1 + " + REPAIRED +
                                "1 line would be repaired ... " + log + "\r\nWould write ... out/" + log +
                                "\r\n");
        EXPECT_EQ(files.find("out/" + log), nullptr);
        const RunOutcome wet = run(files, files, {"-o", "out", log});
        EXPECT_EQ(wet.status, 0);
        EXPECT_EQ(wet.said, "Processing ... " + log + "\r\n");
        EXPECT_EQ(files.find("out/" + log)->bytes, REPAIRED);
    }
}

// A terminal that shows the messages and standard error in the order in
// which they are written, and a clock that moves on with each read.
class Terminal final : public PlatformWrapper {
public:
    Terminal(MemoryPlatform& files, int messages) : PlatformWrapper(files), messages_(messages) {}
    bool is_terminal(int handle) override {
        return (handle == messages_ && messages_on_it) ||
               (handle == inner().standard_error() && errors_on_it);
    }
    int status(int handle, FileStatus& out) override {
        const int r = inner().status(handle, out);
        if (handle == messages_ && messages_in_pipe) out.regular = false;
        return r;
    }
    long read(int handle, void* buffer, std::size_t size) override {
        const long n = inner().read(handle, buffer, std::min(size, piece));
        if (n > 0) now += step;
        return n;
    }
    long write(int handle, const void* data, std::size_t size) override {
        const bool error = handle == inner().standard_error();
        if ((handle == messages_ && messages_on_it) || (error && errors_on_it)) {
            const std::lock_guard<std::mutex> lock(mutex_);
            screen.append(static_cast<const char*>(data), size);
        }
        if (error) {
            const std::lock_guard<std::mutex> lock(mutex_);
            errors.append(static_cast<const char*>(data), size);
        }
        return inner().write(handle, data, size);
    }
    std::uint64_t steady_milliseconds() override { return now; }
    unsigned usable_processors() override { return processors; }

    bool messages_on_it = true;
    bool errors_on_it = true;
    bool messages_in_pipe = false;
    std::size_t piece = std::size_t{64} * 1024;  // the most that a read gives
    std::atomic<std::uint64_t> now{0};
    std::uint64_t step = 0;  // milliseconds that each read takes
    unsigned processors = 1;
    std::string screen;  // what the terminal was given, in order
    std::string errors;  // what went to standard error

private:
    int messages_;
    std::mutex mutex_;
};

// The lines that a terminal shows for `bytes`: CR back to the start of the
// line, LF to a new one, every other byte over what stood there; trailing
// spaces left out. The last line is the one that the cursor is on.
std::vector<std::string> shown_lines(const std::string& bytes) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (const char c : bytes) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (line.size() <= column) line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

// What a run printed, on its own and on a terminal: the messages' bytes,
// and the terminal's.
struct ScreenRun {
    int status = 0;
    std::string said;  // the messages' bytes
    std::string screen;
    std::string errors;
    bool messages_shown = false;  // the messages went to the terminal
    std::uint64_t took = 0;  // milliseconds on the terminal's clock
};

ScreenRun run_on(MemoryPlatform& files, const std::vector<std::string>& args,
                 void (*set_up)(Terminal&) = nullptr) {
    files.put("out.txt", "");
    const int handle = files.open("out.txt", OpenKind::write);
    Terminal terminal(files, handle);
    if (set_up != nullptr) set_up(terminal);
    TextStream out;
    out.attach(terminal, handle, StreamMode::write, true);
    ScreenRun result;
    result.status = run_command(terminal, out, args);
    out.close();
    result.said = files.find("out.txt")->bytes;
    result.screen = terminal.screen;
    result.errors = terminal.errors;
    result.messages_shown = terminal.messages_on_it;
    result.took = terminal.now;
    return result;
}

// A log of about a MiB, a damaged line in every 64 KiB of it.
std::string big_log() {
    std::string log;
    while (log.size() < (std::size_t{1} << 20)) {
        log += DAMAGED;
        while (log.size() % 65536 > 100) log += std::string(99, 'x') + "\r\n";
        log += "tail\r\n";
    }
    return log;
}

// A run that takes longer than a second shows its progress on a terminal,
// and takes it away before each message and at the end: what stays on the
// screen is what the run says without it. Where a person would not see it
// (a run of less than a second, standard error into a file or a pipe, or
// messages into a pipe), nothing goes to standard error.
TEST(RunCommand, OnATerminalTheProgressShowsAndLeavesTheMessagesAsTheyAre) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        void (*set_up)(Terminal&);
        const char* shown;  // the progress that shows, or none
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"several logs", {"a.log", "b.log", "c.log"}, [](Terminal& t) { t.step = 600; }, "Logs done ... 1 of 3"},
        {"a big log among them", {"a.log", "big.log"}, [](Terminal& t) { t.step = 150; },
         "Logs done ... 1 of 2, the next "},
        {"one big log", {"big.log"}, [](Terminal& t) { t.step = 150; }, "Log read ... "},
        {"a dry run's lines as the log is read", {"-n", "big.log"}, [](Terminal& t) { t.step = 150; },
         "Log read ... "},
        {"read on a thread of its own", {"-n", "big.log"}, [](Terminal& t) { t.step = 150; t.processors = 2; },
         "Log read ... "},
        {"onto standard output", {"-c", "big.log"}, [](Terminal& t) { t.step = 150; }, "Log read ... "},
        {"messages into a file", {"a.log", "big.log"},
         [](Terminal& t) { t.step = 150; t.messages_on_it = false; }, "Logs done ... 1 of 2"},
        {"a run of less than a second", {"a.log", "big.log"}, [](Terminal& t) { t.step = 10; }, nullptr},
        {"standard error into a file", {"a.log", "big.log"},
         [](Terminal& t) { t.step = 150; t.errors_on_it = false; }, nullptr},
        {"messages into a pipe", {"a.log", "big.log"},
         [](Terminal& t) { t.step = 150; t.messages_on_it = false; t.messages_in_pipe = true; }, nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        auto files_for = [] {
            MemoryPlatform files;
            files.put("a.log", DAMAGED);
            files.put("b.log", DAMAGED);
            files.put("c.log", DAMAGED);
            files.put("big.log", big_log());
            return files.snapshot();
        };
        MemoryPlatform plain(files_for());
        MemoryPlatform files(files_for());
        const ScreenRun quiet = run_on(plain, c.args, [](Terminal& t) { t.errors_on_it = false; });
        const ScreenRun run = run_on(files, c.args, c.set_up);
        EXPECT_EQ(run.status, quiet.status) << c.name;
        EXPECT_TRUE(testing::same_bytes(run.said, quiet.said)) << c.name;
        if (c.shown == nullptr) {
            EXPECT_EQ(run.errors, "") << c.name;
            continue;
        }
        EXPECT_NE(run.errors.find(c.shown), std::string::npos) << c.name << ": " << run.errors;
        EXPECT_EQ(shown_lines(run.errors).back(), "") << c.name << ": not erased";
        EXPECT_EQ(shown_lines(run.screen), shown_lines(run.messages_shown ? quiet.said : "")) << c.name;
        EXPECT_EQ(files.find("big.log")->bytes, plain.find("big.log")->bytes) << c.name;
    }
}

// Read in small pieces, a log's share changes with every few reads; the
// line shows a new one at most four times a second.
TEST(RunCommand, TheProgressChangesAtMostFourTimesASecond) {
    MemoryPlatform files;
    files.put("big.log", big_log());
    const ScreenRun run = run_on(files, {"big.log"}, [](Terminal& t) {
        t.step = 10;
        t.piece = 4096;
    });
    ASSERT_GT(run.took, 2000u);
    std::size_t draws = 0;
    for (std::size_t at = run.errors.find("Log read"); at != std::string::npos;
         at = run.errors.find("Log read", at + 1))
        ++draws;
    EXPECT_GE(draws, 2u);
    EXPECT_LE(draws, (run.took - PROGRESS_AFTER_MS) / PROGRESS_EVERY_MS + 1) << run.errors;
}

}  // namespace
}  // namespace dtfix
