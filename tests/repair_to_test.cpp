// Logs repaired without being touched: into another folder, and onto
// standard output, in memory.
#include "repair/repair_to.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "fault_platform.h"
#include "files/output_file.h"
#include "files/paths.h"
#include "files/run_files.h"
#include "files/temp_file.h"
#include "files/write_back_record.h"
#include "memory_platform.h"
#include "memory_runs.h"
#include "records.h"
#include "sjis.h"

namespace dtfix {
namespace {

using testing::FaultPlatform;
using testing::MemoryPlatform;
using testing::sjis;

const std::string DAMAGED = sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒") + "\r\n";
const std::string REPAIRED = sjis("Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒") + "\r\n";
const FileTime STAMP{981173106, 123456700};

struct Outcome {
    int status = 0;
    std::string said;
};

// Runs `repair` with its messages in "said.txt".
template <class Repair>
Outcome with_messages(MemoryPlatform& files, Repair repair) {
    files.put("said.txt", "");
    TextStream messages;
    messages.attach(files, files.open("said.txt", OpenKind::write), StreamMode::write, false);
    Outcome outcome;
    outcome.status = exit_status(repair(messages));
    messages.close();
    outcome.said = files.find("said.txt")->bytes;
    return outcome;
}

// The output at the path `output`: its file's name in its folder.
OutputTarget target_at(const std::string& output) {
    return {directory_of(PathStyle::posix, output), {file_name_of(PathStyle::posix, output)}};
}

Outcome into(Platform& platform, MemoryPlatform& files, const char* log, const char* output,
             const RepairOptions& options = {}) {
    return with_messages(files, [&](TextStream& messages) {
        return repair_into(platform, messages, log, target_at(output), options);
    });
}

Outcome onto_output(Platform& platform, MemoryPlatform& files, const char* log,
                    const RepairOptions& options = {}) {
    return with_messages(
        files, [&](TextStream& messages) { return repair_to_output(platform, messages, log, options); });
}

// What an in-place run leaves in dtfixtmp.log for a log of `bytes`.
std::string copy_in_place(const std::string& bytes) {
    MemoryPlatform files;
    files.put("a.log", bytes);
    with_messages(files, [&](TextStream& messages) { return process_log(files, messages, "a.log"); });
    return files.find(TEMP_FILE_NAME)->bytes;
}

TEST(RepairInto, WritesTheRepairAndLeavesTheLogAsItWas) {
    struct Case {
        const char* name;
        std::string log;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"damaged", "hello\r\n" + DAMAGED, "hello\r\n" + REPAIRED},
        {"nothing to repair: a copy", "hello\r\n" + REPAIRED, "hello\r\n" + REPAIRED},
        {"line ends made CR LF", "a\nb\n", "a\r\nb\r\n"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        MemoryPlatform files;
        files.make_directory("out");
        files.put("logs/a.log", c.log, STAMP);
        const Outcome run = into(files, files, "logs/a.log", "out/a.log");
        EXPECT_EQ(run.status, EXIT_REPAIRED) << c.name;
        EXPECT_EQ(run.said, "Processing ... logs/a.log\r\n") << c.name;
        const auto after = files.snapshot();
        EXPECT_EQ(after.at("logs/a.log").bytes, c.log) << c.name;
        EXPECT_EQ(after.at("logs/a.log").modified, STAMP) << c.name;
        EXPECT_EQ(after.at("out/a.log").bytes, c.output) << c.name;
        EXPECT_EQ(after.at("out/a.log").modified, STAMP) << c.name;
        EXPECT_EQ(after.count(TEMP_FILE_NAME), 0u) << c.name;
        EXPECT_EQ(after.size(), 3u) << c.name;  // log, output, messages
    }
}

TEST(RepairInto, Refusals) {
    struct Case {
        const char* name;
        std::string log;
        const char* output;
        bool force;
        std::string said;  // after the progress line
        std::string there;  // what the output holds afterwards, "-" for none
    };
    const std::string binary = "abc" + std::string(20, '\0') + "\r\n";
    const std::vector<Case> cases = {
        {"output there", DAMAGED, "out/old.log", false,
         "Output file exists, use -f to replace it ... out/old.log\r\n", "old"},
        {"output there, -f", DAMAGED, "out/old.log", true, "", REPAIRED},
        {"output is the log", DAMAGED, "a.log", true,
         "Output file is the log itself, nothing done ... ./a.log\r\n", DAMAGED},
        {"output is dtfixtmp.log", DAMAGED, TEMP_FILE_NAME, true,
         "Output file is dtfix's own, nothing done ... ./dtfixtmp.log\r\n", "copy"},
        {"output is a copy that a record names", DAMAGED, "dtfixtmp-1.log", true,
         "Output file is dtfix's own, nothing done ... ./dtfixtmp-1.log\r\n", "kept copy"},
        {"not a text log", binary, "out/a.log", false, "Not a text log, left as it was ... a.log\r\n", "-"},
        {"not a text log, -f", binary, "out/a.log", true, "", binary},
        {"CR alone", "a\rb\r", "out/a.log", false, "Lines end in CR alone, log left as it was ... a.log\r\n",
         "-"},
    };
    for (const Case& c : cases) {
        MemoryPlatform files;
        files.put("a.log", c.log, STAMP);
        files.put("out/old.log", "old");
        files.put(TEMP_FILE_NAME, "copy");
        // The only whole copy of another log, which a record names.
        files.put("dtfixtmp-1.log", "kept copy");
        FileStatus kept;
        files.status_of_path("dtfixtmp-1.log", kept);
        WriteBackRecord record;
        record.log = {1, 999, {}};
        record.copy = file_id(kept);
        record.copy_size = record.size = kept.size;
        ASSERT_EQ(make_state_folder(files, testing::MEMORY_STATE), 0);
        ASSERT_EQ(write_record(files, testing::MEMORY_STATE, record), 0);
        RepairOptions options;
        options.force = c.force;
        const Outcome run = into(files, files, "a.log", c.output, options);
        EXPECT_EQ(run.status, c.said.empty() ? EXIT_REPAIRED : EXIT_NOT_REPAIRED) << c.name;
        EXPECT_EQ(run.said, "Processing ... a.log\r\n" + c.said) << c.name;
        const MemoryPlatform::File* there = files.find(c.output);
        EXPECT_EQ(there != nullptr ? there->bytes : "-", c.there) << c.name;
        if (std::string(c.output) != "a.log") {
            EXPECT_EQ(files.find("a.log")->bytes, c.log) << c.name;
        }
        EXPECT_EQ(files.find(partial_name(c.output, 0)), nullptr) << c.name;
    }
}

// A dry run refuses what a run would refuse.
TEST(RepairInto, ADryRunRefusesTheOutputsThatARunRefuses) {
    struct Case {
        const char* output;
        bool force;
        std::string said;  // the last line
    };
    const std::vector<Case> cases = {
        {"a.log", true, "Output file is the log itself, nothing done ... ./a.log\r\n"},
        {TEMP_FILE_NAME, true, "Output file is dtfix's own, nothing done ... ./dtfixtmp.log\r\n"},
        {"out/old.log", false, "Output file exists, use -f to replace it ... out/old.log\r\n"},
        {"out/old.log", true, "Would write ... out/old.log\r\n"},
    };
    for (const Case& c : cases) {
        MemoryPlatform files;
        files.put("a.log", REPAIRED);
        files.put("out/old.log", "old");
        files.put(TEMP_FILE_NAME, "copy");
        RepairOptions options;
        options.dry_run = true;
        options.force = c.force;
        const Outcome run = into(files, files, "a.log", c.output, options);
        EXPECT_EQ(run.status, c.said.rfind("Would", 0) == 0 ? EXIT_REPAIRED : EXIT_NOT_REPAIRED) << c.output;
        EXPECT_EQ(run.said, "Processing ... a.log\r\n0 lines would be repaired ... a.log\r\n" + c.said)
            << c.output;
        EXPECT_EQ(files.find("out/old.log")->bytes, "old");
        EXPECT_EQ(files.find(TEMP_FILE_NAME)->bytes, "copy");
    }
}

TEST(RepairInto, ADryRunTellsWhatItWouldWrite) {
    MemoryPlatform files;
    files.put("a.log", DAMAGED);
    files.put("out/b.log", "old");
    RepairOptions options;
    options.dry_run = true;
    const Outcome a = into(files, files, "a.log", "out/a.log", options);
    EXPECT_EQ(a.status, EXIT_WOULD_CHANGE);
    EXPECT_EQ(a.said, "Processing ... a.log\r\n1 - " + DAMAGED + "1 + " + REPAIRED +
                          "1 line would be repaired ... a.log\r\nWould write ... out/a.log\r\n");
    files.put("b.log", REPAIRED);
    const Outcome b = into(files, files, "b.log", "out/b.log", options);
    EXPECT_EQ(b.status, EXIT_NOT_REPAIRED);
    EXPECT_EQ(b.said,
              "Processing ... b.log\r\n0 lines would be repaired ... b.log\r\n"
              "Output file exists, use -f to replace it ... out/b.log\r\n");
    EXPECT_EQ(files.find("out/a.log"), nullptr);
    EXPECT_EQ(files.find("out/b.log")->bytes, "old");
}

// A crash at any call leaves the log as it was and the output whole or
// absent; a failure of any call is reported, with no output left.
TEST(RepairInto, AFailureOrACrashAnywhereLeavesTheOutputWholeOrAbsent) {
    const std::string log = "hello\r\n" + DAMAGED;
    for (long k = 1;; ++k) {
        MemoryPlatform files;
        files.make_directory("out");
        files.put("a.log", log, STAMP);
        FaultPlatform failing(files, k);
        failing.before_each_call([&](long) {
            const auto now = files.snapshot();
            EXPECT_EQ(now.at("a.log").bytes, log) << k;
            if (now.count("out/a.log") == 1) {
                EXPECT_EQ(now.at("out/a.log").bytes, "hello\r\n" + REPAIRED) << k;
            }
        });
        const Outcome run = into(failing, files, "a.log", "out/a.log");
        const MemoryPlatform::File* out = files.find("out/a.log");
        if (run.status == EXIT_REPAIRED) {
            ASSERT_NE(out, nullptr) << k;
            EXPECT_EQ(out->bytes, "hello\r\n" + REPAIRED) << k;
        } else {
            EXPECT_EQ(out, nullptr) << k;
            // Never a failure without a word.
            EXPECT_NE(run.said, "Processing ... a.log\r\n") << k;
        }
        EXPECT_EQ(files.find("a.log")->bytes, log) << k;
        if (!failing.failed()) break;
    }
}

// Changes the log at `path` once, in the moment that `when` picks: another
// program that writes the log while a run reads it.
class ChangingLog final : public PlatformWrapper {
public:
    using When = std::function<bool(Call call, const CallInfo& info, long result)>;
    ChangingLog(MemoryPlatform& files, When when, std::function<void(MemoryPlatform&)> change)
        : PlatformWrapper(files), files_(files), when_(std::move(when)), change_(std::move(change)) {}

protected:
    void after(Call call, const CallInfo& info, long result) override {
        if (changed_ || !when_(call, info, result)) return;
        changed_ = true;
        change_(files_);
    }

private:
    MemoryPlatform& files_;
    When when_;
    std::function<void(MemoryPlatform&)> change_;
    bool changed_ = false;
};

TEST(RepairInto, ALogThatChangesDuringTheRunIsNotWritten) {
    // Text added (with a time of its own, or with the old time kept), or
    // the log written over at its length: the output would be of no moment
    // of the log. Whether the log is scanned, or passed over and copied as
    // it stands as a folder's file with no dated line is.
    struct Change {
        const char* name;
        std::function<void(MemoryPlatform&)> change;
    };
    const Change changes[] = {
        {"text added", [](MemoryPlatform& f) { f.append("a.log", "more\r\n"); }},
        {"text added, the time kept",
         [](MemoryPlatform& f) { f.put("a.log", f.find("a.log")->bytes + "more\r\n", STAMP); }},
        {"written over, the length kept",
         [](MemoryPlatform& f) {
             std::string bytes = f.find("a.log")->bytes;
             bytes[0] = 'H';
             f.put("a.log", bytes, FileTime{STAMP.seconds + 1, 0});
         }},
    };
    // When the log has been read to its end; when the output is begun again
    // for a file that goes over as it stands.
    const ChangingLog::When read_to_end = [](Call call, const CallInfo&, long result) {
        return call == Call::read && result == 0;
    };
    struct Read {
        const char* name;
        std::string log;
        bool only_dated;
    };
    const Read reads[] = {
        {"scanned", "hello\r\n" + DAMAGED, false},
        {"copied as it stands", "hello\nworld\n", true},
    };
    for (const Read& read : reads) {
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(read.name) + ", " + c.name);
            MemoryPlatform files;
            files.make_directory("out");
            files.put("a.log", read.log, STAMP);
            int outputs = 0;
            const ChangingLog::When when =
                read.only_dated ? ChangingLog::When([&outputs](Call call, const CallInfo&, long result) {
                    if (call == Call::create_in && result >= 0) ++outputs;
                    return outputs == 2 && call == Call::create_in;
                })
                                : read_to_end;
            ChangingLog changing(files, when, c.change);
            RepairOptions options;
            options.only_dated = read.only_dated;
            const Outcome run = into(changing, files, "a.log", "out/a.log", options);
            EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
            EXPECT_EQ(
                run.said,
                "Processing ... a.log\r\nLog changed during the run, nothing written, run again ... a.log\r\n");
            EXPECT_EQ(files.find("out/a.log"), nullptr);
            EXPECT_EQ(files.find(partial_name("out/a.log", 0)), nullptr);
        }
    }
}

TEST(RepairInto, ALogReplacedBeforeItsLockIsNotRead) {
    // Another file takes the log's name between the open and the lock's
    // open: the lock would keep other runs off the wrong file.
    MemoryPlatform files;
    files.make_directory("out");
    files.put("a.log", "hello\r\n" + DAMAGED, STAMP);
    int opens = 0;
    ChangingLog changing(
        files,
        [&opens](Call call, const CallInfo& info, long result) {
            if (call == Call::open && std::string(info.path) == "a.log" && result >= 0) ++opens;
            return opens == 1;
        },
        [](MemoryPlatform& f) {
            f.put("other.log", DAMAGED);
            f.rename("other.log", "a.log", true);
        });
    const Outcome run = into(changing, files, "a.log", "out/a.log");
    EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
    EXPECT_EQ(run.said,
              "Processing ... a.log\r\nLog changed during the run, nothing written, run again ... a.log\r\n");
    EXPECT_EQ(files.find("out/a.log"), nullptr);
    EXPECT_EQ(files.find("a.log")->bytes, DAMAGED);
}

TEST(RepairToOutput, GivesTheBytesOfTheCopyInPlace) {
    const std::string long_line(3000, 'y');
    // Large enough to be scanned in segments on several cores.
    std::string large;
    while (large.size() < (std::size_t{9} << 20)) large += "text of a line\r\n" + DAMAGED;
    for (const std::string& log : {"hello\r\n" + DAMAGED, std::string("a\nb\r\r\n") + long_line + "\r\n\x1a",
                                   DAMAGED + "\x1a" + DAMAGED, std::string(), large}) {
        for (const char* name : {"a.log", STANDARD_INPUT_NAME}) {
            MemoryPlatform files;
            files.put("a.log", log, STAMP);
            files.put(MemoryPlatform::STDIN, log);
            const Outcome run = onto_output(files, files, name);
            EXPECT_EQ(run.status, EXIT_REPAIRED) << name;
            EXPECT_EQ(run.said, std::string("Processing ... ") + name + "\r\n");
            EXPECT_TRUE(files.find(MemoryPlatform::STDOUT)->bytes == copy_in_place(log)) << name;
            EXPECT_EQ(files.find("a.log")->bytes, log);
            EXPECT_EQ(files.find("a.log")->modified, STAMP);
            EXPECT_EQ(files.find(TEMP_FILE_NAME), nullptr);
        }
    }
}

// Text, then as much binary: with the size known, the stream is refused
// at the first block that settles it, and the output ends before it at
// the latest.
TEST(RepairToOutput, AStreamThatIsNoTextLogEndsWhereTheCheckRefusedIt) {
    std::string text;
    while (text.size() < 2 * STREAM_BUFFER_SIZE) text += std::string(62, 'x') + "\r\n";
    const std::string log = text + std::string(2 * STREAM_BUFFER_SIZE, '\0');
    struct Case {
        const char* name;
        std::string log;
        bool force;
        std::string output;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"refused at once", std::string(100, '\0'), false, "", "Not a text log, left as it was ... -\r\n"},
        {"refused on the way", log, false, text, "Not a text log, left as it was ... -\r\n"},
        {"-f", log, true, log, ""},
        {"CR alone, known at the end", "a\rb\r", false, "ab",
         "Lines end in CR alone, log left as it was ... -\r\n"},
    };
    for (const Case& c : cases) {
        MemoryPlatform files;
        files.put(MemoryPlatform::STDIN, c.log);
        RepairOptions options;
        options.force = c.force;
        const Outcome run = onto_output(files, files, STANDARD_INPUT_NAME, options);
        EXPECT_EQ(run.status, c.said.empty() ? EXIT_REPAIRED : EXIT_NOT_REPAIRED) << c.name;
        EXPECT_EQ(run.said, "Processing ... -\r\n" + c.said) << c.name;
        // What had gone out when the check refused it stays: a part of
        // the text, at most all of it.
        const std::string& output = files.find(MemoryPlatform::STDOUT)->bytes;
        if (c.said.find("Not a text log") != std::string::npos) {
            EXPECT_LE(output.size(), c.output.size()) << c.name;
            EXPECT_TRUE(c.output.rfind(output, 0) == 0) << c.name;
        } else {
            EXPECT_TRUE(output == c.output) << c.name;
        }
    }
}

TEST(RepairToOutput, AFailureIsReported) {
    MemoryPlatform files;
    files.put("a.log", DAMAGED);
    for (const Call call : {Call::read, Call::write}) {
        FaultPlatform failing(files, 0);
        failing.fail_every(call, ERR_IO);
        const Outcome run = onto_output(failing, files, "a.log");
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED) << call;
        EXPECT_EQ(run.said, std::string("Processing ... a.log\r\n") +
                                (call == Call::read ? "Read error" : "Cannot write standard output") +
                                " (Input/output error) ... a.log\r\n")
            << call;
    }
    EXPECT_EQ(files.find("a.log")->bytes, DAMAGED);
}

// A run into a folder, on LOG from HOME, into OUT.
constexpr const char* OUT = "/out/session.log";
int into_folder(Platform& platform, MemoryPlatform& files, const RepairOptions& options = {}) {
    files.set_current_directory(testing::HOME);
    MemoryPlatform out;
    TextStream messages;
    messages.attach(out, out.open("/messages", OpenKind::temporary), StreamMode::write, false);
    const int status = exit_status(repair_into(platform, messages, testing::LOG, target_at(OUT), options));
    messages.close();
    return status;
}

// The log as it was, and under the output's name no file or the whole
// repair with the log's time.
::testing::AssertionResult log_kept_output_whole_or_absent(const testing::Files& files,
                                                           const std::string& log,
                                                           const std::string& repaired, bool present) {
    MemoryPlatform state(files);
    const MemoryPlatform::File* in = state.find(testing::LOG);
    if (in == nullptr || in->bytes != log || !(in->modified == testing::LOG_TIME))
        return ::testing::AssertionFailure() << "the log changed";
    const MemoryPlatform::File* out = state.find(OUT);
    if (out == nullptr)
        return present ? ::testing::AssertionFailure() << "no output" : ::testing::AssertionSuccess();
    if (out->bytes != repaired) return ::testing::AssertionFailure() << "a part of the output under its name";
    if (!(out->modified == testing::LOG_TIME))
        return ::testing::AssertionFailure() << "the output lacks the log's time";
    return ::testing::AssertionSuccess();
}

TEST(RepairInto, APowerCutAtAnyCallLeavesTheOutputWholeOrAbsent) {
    // What is on disk after a cut is what was flushed: the part file, its
    // time, the rename and the folder's entry each reach the disk or not.
    // Then a run again makes the whole output; and a cut after a run that
    // said it was done leaves the whole output.
    using testing::Files;
    const testing::PlatformSetup pieces = [](FaultPlatform& p) { p.shorten_transfers(); };
    for (const bool longer : {false, true}) {
        SCOPED_TRACE(longer ? "a longer repair" : "a shorter repair");
        const std::string log = testing::damaged_log(40, !longer);
        const std::string repaired = testing::repaired_form(log);
        MemoryPlatform made(testing::start_with(log));
        ASSERT_EQ(made.make_directory("/out"), 0);
        const Files start = made.snapshot();
        bool absent_seen = false;
        bool whole_seen = false;
        const auto cuts = testing::power_cuts_of(
            start, [](Platform& platform, MemoryPlatform& files) { into_folder(platform, files); }, pieces);
        for (const auto& [n, state] : cuts) {
            SCOPED_TRACE("power cut after call " + std::to_string(n));
            ASSERT_TRUE(log_kept_output_whole_or_absent(state, log, repaired, false));
            (MemoryPlatform(state).find(OUT) == nullptr ? absent_seen : whole_seen) = true;
            MemoryPlatform again(state);
            RepairOptions force;
            force.force = true;
            ASSERT_EQ(into_folder(again, again, force), EXIT_REPAIRED);
            ASSERT_TRUE(log_kept_output_whole_or_absent(again.snapshot(), log, repaired, true));
        }
        EXPECT_TRUE(absent_seen);
        EXPECT_TRUE(whole_seen);
        // Done: on disk.
        MemoryPlatform files(start);
        testing::PowerLossPlatform power(files);
        ASSERT_EQ(into_folder(power, files), EXIT_REPAIRED);
        for (const Files& state : power.cut_states())
            ASSERT_TRUE(log_kept_output_whole_or_absent(state, log, repaired, true)) << "a cut after the run";
    }
}

// Onto standard output the log is only read: with any call failing, no
// file but standard output changes, the log least of all; from standard
// input no file at all.
TEST(RepairToOutput, NoFaultMakesItWriteAFile) {
    struct Case {
        const char* name;
        const char* path;
    };
    for (const Case& c : {Case{"a log", "a.log"}, Case{"standard input", STANDARD_INPUT_NAME}}) {
        for (long k = 1;; ++k) {
            SCOPED_TRACE(std::string(c.name) + ", call " + std::to_string(k) + " failing");
            MemoryPlatform files;
            files.put("a.log", "hello\r\n" + DAMAGED, STAMP);
            files.put(MemoryPlatform::STDIN, "hello\r\n" + DAMAGED, STAMP);
            ASSERT_EQ(make_state_folder(files, testing::MEMORY_STATE), 0);
            auto others = [&files] {
                MemoryPlatform::Files now = files.snapshot();
                now.erase(MemoryPlatform::STDOUT);
                now.erase(MemoryPlatform::STDERR);
                now.erase("said.txt");
                return testing::PowerLossPlatform::key(now);
            };
            const std::string before = others();
            FaultPlatform failing(files, k);
            failing.before_each_call([&](long) { ASSERT_EQ(others(), before); });
            onto_output(failing, files, c.path);
            EXPECT_EQ(others(), before);
            if (!failing.failed()) break;
        }
    }
}

}  // namespace
}  // namespace dtfix
