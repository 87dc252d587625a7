// The copy back over the log: whole runs with a platform call failing, and
// runs that stop for good at any call, as a crash would, with the runs after
// them.
#include "files/write_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "files/temp_file.h"
#include "files/write_back_record.h"
#include "memory_platform.h"
#include "power_loss_platform.h"
#include "write_back_fixture.h"

namespace dtfix {
namespace {

using namespace dtfix::testing;
using testing::FaultPlatform;

TEST(WriteBack, FallsBackWhereTheSystemCannotCopyOrReserve) {
    // Where the copy inside the system or the reservation is not offered,
    // the plain loop and zeros past the end do the same job, also when the
    // system takes the bytes a few at a time.
    // So does a run that can have no helper thread.
    struct Case {
        Call call;  // fails with ERR_NOT_SUPPORTED
        bool short_transfers;
        bool no_threads;
    };
    for (const Case c : {Case{Call::copy_range, false, false}, Case{Call::reserve, false, false},
                         Case{Call::copy_range, true, false}, Case{Call::start_thread, false, true}}) {
        ScratchDir dir;
        place_original_log();
        FaultPlatform platform;
        platform.fail_every(c.call, ERR_NOT_SUPPORTED);
        if (c.short_transfers) platform.shorten_transfers();
        if (c.no_threads) platform.refuse_threads();
        const Outcome outcome = repair(platform);
        SCOPED_TRACE(std::string(call_name(c.call)) + (c.short_transfers ? ", short transfers" : "") +
                     (c.no_threads ? "no threads" : ""));
        EXPECT_EQ(outcome.status, EXIT_REPAIRED) << outcome.messages;
        EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().repaired));
        EXPECT_EQ(stamp_of(LOG), OLD_STAMP);
        EXPECT_FALSE(testing::file_exists(RECORD_FILE_NAME));
    }
}

TEST(WriteBack, ZerosFallbackGrowsALogWhoseCopyIsLonger) {
    ScratchDir dir;
    // LF line ends become CR LF: the copy is longer than the log.
    std::string log;
    for (int i = 0; i < 50000; ++i) log += "line " + std::to_string(i) + "\n";
    write_file(LOG, log);
    FaultPlatform platform;
    platform.fail_every(Call::reserve, ERR_NOT_SUPPORTED);
    ASSERT_EQ(repair(platform).status, EXIT_REPAIRED);
    std::string expected;
    for (int i = 0; i < 50000; ++i) expected += "line " + std::to_string(i) + "\r\n";
    EXPECT_TRUE(testing::same_bytes(read_file(LOG), expected));
}

// Failures of the write-back that leave the log whole, and what they say.
TEST(WriteBack, FailuresBeforeTheFirstByteLeaveTheLogWhole) {
    struct Case {
        const char* name;
        long call;
        int error;
        const char* said;
    };
    const long start = write_back_start();
    // clang-format off
    const Case cases[] = {
        {"the log cannot be opened for writing", start, ERR_ACCESS,
         "Log not written (Permission denied), repaired copy is in dtfixtmp.log ... session.log\r\n"},
        {"no room to write the record", call_after(start, Call::write), ERR_NO_SPACE,
         "Log not written (No space left on device), repaired copy is in dtfixtmp.log ... session.log\r\n"},
        {"no room for the copy", call_number(Call::reserve), ERR_NO_SPACE,
         "Log not written (No space left on device), repaired copy is in dtfixtmp.log ... session.log\r\n"},
        {"the record cannot be flushed", call_after(start, Call::sync), ERR_IO,
         "Log not written (Input/output error), repaired copy is in dtfixtmp.log ... session.log\r\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        ScratchDir dir;
        place_original_log();
        ASSERT_GT(c.call, 0) << c.name;
        FaultPlatform platform(c.call, c.error);
        const Outcome outcome = repair(platform);
        EXPECT_EQ(outcome.status, EXIT_NOT_REPAIRED) << c.name;
        EXPECT_EQ(said(outcome), c.said) << c.name;
        EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().original)) << c.name;
        EXPECT_EQ(stamp_of(LOG), OLD_STAMP) << c.name;
        EXPECT_TRUE(testing::same_bytes(read_file(TEMP_FILE_NAME), fixture().repaired)) << c.name;
        EXPECT_FALSE(testing::file_exists(RECORD_FILE_NAME)) << c.name;
    }
}

TEST(WriteBack, FailuresOfTheCopyAreNeverTakenForSuccess) {
    // A failed cut or sync of the copy: the log is not written over.
    for (const Call call : {Call::truncate, Call::sync}) {
        ScratchDir dir;
        place_original_log();
        FaultPlatform platform(call_number(call), ERR_IO);
        const Outcome outcome = repair(platform);
        EXPECT_EQ(outcome.status, EXIT_NOT_REPAIRED) << call;
        EXPECT_EQ(said(outcome), "Cannot write temporary file (Input/output error) ... dtfixtmp.log\r\n")
            << call;
        EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().original)) << call;
    }
}

TEST(WriteBack, AFailingCloseAfterACompleteWriteBackIsNoFailure) {
    ScratchDir dir;
    place_original_log();
    // The close of the log after its last sync.
    const long close = call_after(call_number(Call::set_modified), Call::close);
    ASSERT_GT(close, 0);
    FaultPlatform platform(close, ERR_IO);
    const Outcome outcome = repair(platform);
    EXPECT_EQ(outcome.status, EXIT_REPAIRED) << outcome.messages;
    EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().repaired));
    EXPECT_EQ(stamp_of(LOG), OLD_STAMP);
    EXPECT_FALSE(testing::file_exists(RECORD_FILE_NAME));
}

TEST(WriteBack, ALogThatChangedDuringTheRunIsNotOverwritten) {
    // The terminal program writes to the log while the run scans it.
    struct Case {
        const char* name;
        void (*change)();
        std::string after;
    };
    // clang-format off
    const Case cases[] = {
        {"text appended", [] { std::ofstream(LOG, std::ios::binary | std::ios::app) << "more\r\n"; },
         fixture().original + "more\r\n"},
        {"text written over, the size kept",
         [] { std::fstream(LOG, std::ios::binary | std::ios::in | std::ios::out) << "more"; },
         "more" + fixture().original.substr(4)},
        // As on a volume that keeps times to two seconds.
        {"text appended, the time kept", [] {
             std::ofstream(LOG, std::ios::binary | std::ios::app) << "more\r\n";
             set_stamp(LOG, OLD_STAMP);
         }, fixture().original + "more\r\n"},
    };
    // clang-format on
    const long start = write_back_start();
    for (const Case& c : cases) {
        ScratchDir dir;
        place_original_log();
        FaultPlatform platform;
        platform.before_each_call([&c, start](long call) {
            if (call == start) c.change();
        });
        const Outcome outcome = repair(platform);
        EXPECT_EQ(outcome.status, EXIT_NOT_REPAIRED) << c.name;
        EXPECT_EQ(said(outcome), "Log changed during the run, nothing written, run again ... session.log\r\n")
            << c.name;
        EXPECT_TRUE(testing::same_bytes(read_file(LOG), c.after)) << c.name;
    }
}

TEST(WriteBack, AFailedFlushOfTheLogKeepsTheRecord) {
    // The copy is over the log but may not be on disk: the record stays
    // for the next run.
    ScratchDir dir;
    place_original_log();
    FaultPlatform platform(call_after(call_after(write_back_start(), Call::truncate), Call::sync), ERR_IO);
    const Outcome outcome = repair(platform);
    EXPECT_EQ(outcome.status, EXIT_NOT_REPAIRED);
    EXPECT_EQ(
        said(outcome),
        "Write error on log (Input/output error), repaired copy is in dtfixtmp.log ... session.log\r\n");
    EXPECT_TRUE(testing::file_exists(RECORD_FILE_NAME));
    EXPECT_TRUE(testing::same_bytes(read_file(TEMP_FILE_NAME), fixture().repaired));
}

TEST(WriteBack, RoomThatRunsOutWhileTheLogGrowsIsGivenBack) {
    // No reservation, and the disk fills while zeros extend the log: the
    // log is cut back to its bytes and its time.
    ScratchDir dir;
    std::string log;
    while (log.size() < std::size_t{600} * 1024) log += "a\n";  // grows by half as CR LF
    write_file(LOG, log);
    set_stamp(LOG, OLD_STAMP);
    FaultPlatform disk;
    FaultPlatform platform(disk, 0);
    platform.fail_every(Call::reserve, ERR_NOT_SUPPORTED);
    // The second block of zeros finds no room.
    platform.before_each_call([&](long) {
        if (platform.log().back() == Call::reserve) disk.fail_nth(Call::write_at, 2, ERR_NO_SPACE);
    });
    const Outcome outcome = repair(platform);
    EXPECT_EQ(outcome.status, EXIT_NOT_REPAIRED);
    EXPECT_EQ(
        said(outcome),
        "Log not written (No space left on device), repaired copy is in dtfixtmp.log ... session.log\r\n");
    EXPECT_TRUE(testing::same_bytes(read_file(LOG), log));
    EXPECT_EQ(stamp_of(LOG), OLD_STAMP);
    EXPECT_FALSE(testing::file_exists(RECORD_FILE_NAME));
}

// Leaves the write-back of the fixture's log interrupted in the current
// directory: the log repaired but not cut, the record and the copy there.
void interrupt_write_back() {
    place_original_log();
    FaultPlatform platform(call_after(write_back_start(), Call::truncate), ERR_IO);
    ASSERT_EQ(repair(platform).status, EXIT_NOT_REPAIRED);
    ASSERT_TRUE(testing::file_exists(RECORD_FILE_NAME));
}

// A run on the log at `path` in the current directory.
Outcome repair_path(Platform& platform, const char* path, const RepairOptions& options = {}) {
    testing::MemoryPlatform out;
    TextStream messages;
    messages.attach(out, out.open("messages", OpenKind::temporary), StreamMode::write, false);
    Outcome outcome;
    outcome.status = exit_status(process_log(platform, messages, path, options));
    close_stream(messages);
    outcome.messages = out.find("messages")->bytes;
    return outcome;
}

TEST(WriteBack, AnInterruptedRepairIsFinishedOnlyFromItsCopy) {
    // The calls of a run that finishes it.
    std::vector<Call> calls;
    std::vector<std::string> paths;
    {
        ScratchDir dir;
        interrupt_write_back();
        FaultPlatform counting;
        ASSERT_EQ(said(repair(counting)), "Finished an interrupted repair ... session.log\r\n");
        calls = counting.log();
        paths = counting.paths();
    }
    const long open = static_cast<long>(std::find(paths.rbegin(), paths.rend(), LOG).base() - paths.begin());
    auto after_open = [&](Call call) {
        return static_cast<long>(std::find(calls.begin() + open, calls.end(), call) - calls.begin()) + 1;
    };
    const std::string cannot =
        "Interrupted repair cannot be finished, dtfixtmp.log no longer holds its copy ... "
        "session.log\r\n";
    struct Case {
        const char* name;
        long call;  // fails with ERR_IO; 0 for none
        bool other_copy;  // dtfixtmp.log holds other bytes of the same length
        std::string said;
    };
    // clang-format off
    const Case cases[] = {
        {"another copy of the same length", 0, true, cannot},
        {"the log cannot be opened", open, false,
         "Write error on log (Input/output error), repaired copy is in dtfixtmp.log ... session.log\r\n"},
        {"the log's status cannot be read", after_open(Call::status), false, cannot},
        {"the copy fails", after_open(Call::copy_range), false,
         "Write error on log (Input/output error), repaired copy is in dtfixtmp.log ... session.log\r\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        ScratchDir dir;
        interrupt_write_back();
        const std::string log = read_file(LOG);
        if (c.other_copy) {
            std::string other = read_file(TEMP_FILE_NAME);
            other[0] = 'X';
            std::fstream(TEMP_FILE_NAME, std::ios::binary | std::ios::in | std::ios::out)
                << other.substr(0, 1);
        }
        FaultPlatform platform(c.call, ERR_IO);
        const Outcome outcome = repair(platform);
        EXPECT_EQ(outcome.status, EXIT_NOT_REPAIRED) << c.name;
        EXPECT_EQ(said(outcome), c.said) << c.name;
        EXPECT_TRUE(testing::same_bytes(read_file(LOG), log)) << c.name;
        EXPECT_TRUE(testing::file_exists(RECORD_FILE_NAME)) << c.name;
    }
}

TEST(WriteBack, TheRecordGoesByTheLogItselfNotItsPath) {
    ScratchDir dir;
    interrupt_write_back();
    const Outcome outcome = repair_path(system_platform(), "./session.log");
    EXPECT_EQ(outcome.status, EXIT_REPAIRED);
    EXPECT_EQ(outcome.messages,
              "Processing ... ./session.log\r\nFinished an interrupted repair ... ./session.log\r\n");
    EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().repaired));
    EXPECT_FALSE(testing::file_exists(RECORD_FILE_NAME));
}

TEST(WriteBack, ADryRunLeavesEvenADamagedRecord) {
    ScratchDir dir;
    place_original_log();
    write_file(RECORD_FILE_NAME, "dtfix write-back record 1\nlog");
    RepairOptions dry;
    dry.dry_run = true;
    const Outcome outcome = repair_path(system_platform(), LOG, dry);
    EXPECT_EQ(outcome.status, EXIT_WOULD_CHANGE);
    EXPECT_EQ(read_file(RECORD_FILE_NAME), "dtfix write-back record 1\nlog");
}

TEST(WriteBack, ShortReadsAndWritesChangeNothing) {
    ScratchDir dir;
    place_original_log();
    FaultPlatform platform;
    platform.shorten_transfers();
    EXPECT_EQ(repair(platform).status, EXIT_REPAIRED);
    EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().repaired));
    EXPECT_EQ(stamp_of(LOG), OLD_STAMP);
}

TEST(WriteBack, AFailedSyncAheadIsAFailedSync) {
    // Long enough for the copy to be put on disk while it grows.
    ScratchDir dir;
    std::string log;
    const std::string line = sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒") + "\r\n";
    while (log.size() < 2 * SYNC_AHEAD) log += line;
    write_file(LOG, log);
    FaultPlatform platform;
    platform.fail_sync_ahead();
    const Outcome outcome = repair(platform);
    EXPECT_EQ(outcome.status, EXIT_NOT_REPAIRED);
    EXPECT_EQ(said(outcome), "Cannot write temporary file (Input/output error) ... dtfixtmp.log\r\n");
    EXPECT_TRUE(testing::same_bytes(read_file(LOG), log));
}

// Fails every platform call of a run in turn, and checks after each that
// the log is untouched, or completely repaired, or torn with the complete
// copy in dtfixtmp.log under the record, which the next run then finishes.
void sweep(int error) {
    const long total = static_cast<long>(fixture().calls.size());
    ASSERT_GT(total, 10);
    for (long k = 1; k <= total; ++k) {
        ScratchDir dir;
        place_original_log();
        FaultPlatform platform(k, error);
        const Outcome outcome = repair(platform);
        const std::string call = call_name(fixture().calls[static_cast<std::size_t>(k - 1)]);
        SCOPED_TRACE("failing call " + std::to_string(k) + " (" + call + "): " + outcome.messages);
        ASSERT_TRUE(platform.failed());

        const std::string log = read_file(LOG);
        const bool stamp_kept = stamp_of(LOG) == OLD_STAMP;
        const bool recorded = testing::file_exists(RECORD_FILE_NAME);
        if (outcome.status == EXIT_REPAIRED) {
            EXPECT_TRUE(testing::same_bytes(log, fixture().repaired));
            EXPECT_TRUE(stamp_kept);
            // A record that stays is named, or the pointer to it, and the
            // next run on the log finishes again what is finished.
            EXPECT_EQ(recorded, said(outcome).find(RECORD_FILE_NAME) != std::string::npos ||
                                    said(outcome).find("write-back pointer") != std::string::npos);
            if (recorded) {
                EXPECT_EQ(said(repair(system_platform())),
                          "Finished an interrupted repair ... session.log\r\n");
                EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().repaired));
                EXPECT_FALSE(testing::file_exists(RECORD_FILE_NAME));
            }
            continue;
        }
        EXPECT_EQ(outcome.status, EXIT_NOT_REPAIRED);
        // One line says what happened.
        const std::string what = said(outcome);
        EXPECT_EQ(std::count(what.begin(), what.end(), '\n'), 1);

        const bool untouched = log == fixture().original && stamp_kept;
        const bool repaired = log == fixture().repaired &&
                              (stamp_kept || what.find("date and time not restored") != std::string::npos);
        const bool copy_named = what.find(TEMP_FILE_NAME) != std::string::npos &&
                                testing::file_exists(TEMP_FILE_NAME) &&
                                read_file(TEMP_FILE_NAME) == fixture().repaired;
        EXPECT_TRUE(untouched || repaired || (copy_named && recorded));
        // A failure during the copy keeps the record even where no byte had
        // changed yet: the run cannot know.
        if ((untouched || repaired) && !recorded) continue;
        EXPECT_TRUE(copy_named && recorded);
        // The next run finishes the write-back from the copy.
        const Outcome again = repair(system_platform());
        EXPECT_EQ(again.status, EXIT_REPAIRED);
        EXPECT_EQ(said(again), "Finished an interrupted repair ... session.log\r\n");
        EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().repaired));
        EXPECT_EQ(stamp_of(LOG), OLD_STAMP);
        EXPECT_FALSE(testing::file_exists(RECORD_FILE_NAME));
    }
}

TEST(WriteBack, EveryFailingCallLeavesTheLogWholeOrRecoverable) { sweep(ERR_IO); }

TEST(WriteBack, EveryCallRunningOutOfRoomLeavesTheLogWholeOrRecoverable) { sweep(ERR_NO_SPACE); }

// A run through `platform`, its messages kept apart.
int run_in_memory(Platform& platform) {
    testing::MemoryPlatform out;
    TextStream messages;
    messages.attach(out, out.open("messages", OpenKind::temporary), StreamMode::write, false);
    return exit_status(process_log(platform, messages, LOG));
}

struct CrashCase {
    const char* name;
    std::string log;
    bool reserve;  // whether the file system can reserve room
    bool stamp_refused = false;  // whether the first run cannot set the log's time
};

const FileTime CRASH_STAMP{981173106, 123456789};

// Logs small enough for a run at every cut: one that keeps its length, one
// that grows.
std::vector<CrashCase> crash_cases() {
    std::string crlf_log;
    std::string lf_log;
    for (int i = 0; i < 40; ++i) {
        crlf_log += "line " + std::to_string(i) + "\r\n" +
                    sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒") + "\r\n";
        lf_log +=
            "line " + std::to_string(i) + "\n" + sjis("Ｎow    Ｔime : 19100年 1月 5日 12時 3分 7秒") + "\n";
    }
    return {
        {"a log that keeps its length", crlf_log, true},
        {"a log that grows", lf_log, true},
        {"a log that grows, no reservation", lf_log, false},
    };
}

// The platform of a run of a case, over `files`.
std::unique_ptr<FaultPlatform> platform_over(const CrashCase& c, Platform& files, bool first_run = false) {
    auto p = std::make_unique<FaultPlatform>(files, 0);
    if (!c.reserve) p->fail_every(Call::reserve, ERR_NOT_SUPPORTED);
    if (c.stamp_refused && first_run) p->fail_every(Call::set_modified, ERR_ACCESS);
    // The bytes move in pieces, so that a crash can fall between them.
    p->shorten_transfers();
    return p;
}

// What a crash may leave: the log whole, repaired, or torn with the whole
// copy under a record.
::testing::AssertionResult nothing_lost(const testing::MemoryPlatform::Files& files,
                                        const std::string& original, const std::string& repaired) {
    const auto log_file = files.find(LOG);
    if (log_file == files.end()) return ::testing::AssertionFailure() << "no log";
    const std::string& log = log_file->second.bytes;
    if (log == original || log == repaired) return ::testing::AssertionSuccess();
    WriteBackRecord record;
    const auto record_file = files.find(RECORD_FILE_NAME);
    const auto copy = files.find(TEMP_FILE_NAME);
    if (record_file == files.end() || !parse_record(record_file->second.bytes, record))
        return ::testing::AssertionFailure() << "a torn log and no record";
    if (copy == files.end() || copy->second.bytes != repaired)
        return ::testing::AssertionFailure() << "a torn log and no whole copy";
    return ::testing::AssertionSuccess();
}

// The files left by a run on `start` that stops for good before call n + 1,
// as a crash would leave them, and its status (-1 when it stopped).
std::pair<testing::MemoryPlatform::Files, int> crash_after(const CrashCase& c,
                                                           const testing::MemoryPlatform::Files& start,
                                                           long n) {
    testing::MemoryPlatform files(start);
    testing::MemoryPlatform::Files left;
    bool stopped = false;
    auto p = platform_over(c, files);
    p->before_each_call([&](long call) {
        if (call == n + 1) {
            left = files.snapshot();
            stopped = true;
        }
    });
    const int status = run_in_memory(*p);
    return std::make_pair(stopped ? left : files.snapshot(), stopped ? -1 : status);
}

// A run from `start` to its end repairs the log and leaves no record.
::testing::AssertionResult rerun_repairs(const CrashCase& c, const testing::MemoryPlatform::Files& start,
                                         const std::string& repaired) {
    const auto after = crash_after(c, start, 1000000);
    if (after.second != EXIT_REPAIRED) return ::testing::AssertionFailure() << "status " << after.second;
    if (after.first.at(LOG).bytes != repaired) return ::testing::AssertionFailure() << "log not repaired";
    if (!c.stamp_refused && !(after.first.at(LOG).modified == CRASH_STAMP))
        return ::testing::AssertionFailure() << "stamp lost";
    if (after.first.count(RECORD_FILE_NAME) != 0) return ::testing::AssertionFailure() << "record left";
    return ::testing::AssertionSuccess();
}

// The log of a case repaired, and the number of calls of a run on it.
std::pair<std::string, long> clean_run(const CrashCase& c) {
    testing::MemoryPlatform clean;
    clean.put(LOG, c.log, CRASH_STAMP);
    auto counting = platform_over(c, clean, true);
    EXPECT_EQ(run_in_memory(*counting), c.stamp_refused ? EXIT_NOT_REPAIRED : EXIT_REPAIRED);
    return {clean.find(LOG)->bytes, counting->calls()};
}

TEST(WriteBack, ACrashAtAnyCallAndAnyRunsAfterItLoseNothing) {
    for (const CrashCase& c : crash_cases()) {
        SCOPED_TRACE(c.name);
        const auto [repaired, total] = clean_run(c);
        ASSERT_NE(repaired, c.log);

        // The run stops for good after call n: what it left is what a crash
        // leaves. Then runs follow, each of which may stop after call m.
        testing::MemoryPlatform first;
        first.put(LOG, c.log, CRASH_STAMP);
        long torn_states = 0;
        for (long n = 0; n <= total; ++n) {
            SCOPED_TRACE("crash after call " + std::to_string(n));
            const auto crashed = crash_after(c, first.snapshot(), n);
            ASSERT_TRUE(nothing_lost(crashed.first, c.log, repaired));
            const bool torn = crashed.first.at(LOG).bytes != c.log && crashed.first.at(LOG).bytes != repaired;
            torn_states += torn ? 1 : 0;
            // A run after it that may crash in turn, at any call when the
            // log was torn, then one more that runs to its end.
            for (long m = torn ? 0 : 1000000;; ++m) {
                const auto second = crash_after(c, crashed.first, m);
                ASSERT_TRUE(nothing_lost(second.first, c.log, repaired))
                    << "second run stopped after call " << m;
                ASSERT_TRUE(rerun_repairs(c, second.first, repaired))
                    << "second run stopped after call " << m;
                if (second.second >= 0) break;  // the second run came to its end
            }
            // The terminal program adds a line before the next run: the
            // runs after it end with the repair followed by that line.
            testing::MemoryPlatform appended(crashed.first);
            appended.append(LOG, "late\r\n");
            auto later = appended.snapshot();
            for (int run = 0; run < 2; ++run) {
                const auto after = crash_after(c, later, 1000000);
                later = after.first;
                if (after.second == EXIT_REPAIRED) break;
            }
            EXPECT_TRUE(testing::same_bytes(later.at(LOG).bytes, repaired + "late\r\n"));
            EXPECT_EQ(later.count(RECORD_FILE_NAME), 0u);
        }
        // The sweep met the states that the record is for.
        EXPECT_GT(torn_states, 0);
    }
}

// The states that a power cut at any call of a run on `start` may leave,
// each once, with the number of the call after which it came (the run's
// last, for the states after its end). The run goes on after each cut, so
// that one run gives the states of a cut at each of its calls.
std::vector<std::pair<long, testing::MemoryPlatform::Files>> power_cuts(
    const CrashCase& c, const testing::MemoryPlatform::Files& start, bool first_run) {
    testing::MemoryPlatform files(start);
    // Blocks as small as these logs are long show the tears that 4 KiB
    // blocks leave in longer logs.
    testing::PowerLossPlatform power(files, 512);
    auto p = platform_over(c, power, first_run);
    std::vector<std::pair<long, testing::MemoryPlatform::Files>> cuts;
    std::set<std::size_t> seen;
    auto cut = [&](long after) {
        for (auto& state : power.cut_states())
            if (seen.insert(testing::PowerLossPlatform::fingerprint(state)).second)
                cuts.emplace_back(after, std::move(state));
    };
    p->before_each_call([&](long call) { cut(call - 1); });
    run_in_memory(*p);
    cut(p->calls());
    return cuts;
}

TEST(WriteBack, APowerCutAtAnyCallLosesNothing) {
    // What is on disk after a cut is only what was flushed: the copy, the
    // record and its name must be there before the log is touched, and the
    // log complete before the record goes, also where its time cannot be
    // set. A run after a cut that left the log torn may be cut in turn.
    std::vector<CrashCase> cases = crash_cases();
    cases.push_back(cases.front());
    cases.back().name = "a log whose time cannot be set";
    cases.back().stamp_refused = true;
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string repaired = clean_run(c).first;
        testing::MemoryPlatform first;
        first.put(LOG, c.log, CRASH_STAMP);
        std::set<std::string> torn_seen;
        // The runs are the same for the same state: each is checked once.
        std::set<std::size_t> checked;
        auto first_time = [&](const testing::MemoryPlatform::Files& state) {
            return checked.insert(testing::PowerLossPlatform::fingerprint(state)).second;
        };
        for (const auto& [n, state] : power_cuts(c, first.snapshot(), true)) {
            SCOPED_TRACE("power cut after call " + std::to_string(n));
            if (first_time(state)) {
                ASSERT_TRUE(nothing_lost(state, c.log, repaired));
                ASSERT_TRUE(rerun_repairs(c, state, repaired));
            }
            const std::string& log = state.at(LOG).bytes;
            if (log == c.log || log == repaired) continue;
            if (!torn_seen.insert(testing::PowerLossPlatform::key(state)).second) continue;
            for (const auto& [m, later] : power_cuts(c, state, false)) {
                if (!first_time(later)) continue;
                ASSERT_TRUE(nothing_lost(later, c.log, repaired)) << "second run cut after call " << m;
                ASSERT_TRUE(rerun_repairs(c, later, repaired)) << "second run cut after call " << m;
            }
        }
        // The sweep met the states that the record is for.
        EXPECT_FALSE(torn_seen.empty());
    }
}

TEST(WriteBack, TextAddedDuringTheWriteBackEndsUpAfterTheRepair) {
    std::string shrinks;
    std::string grows;
    for (int i = 0; i < 40; ++i) {
        shrinks += "line " + std::to_string(i) + "\r\n" +
                   sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒") + "\r\n";
        grows += "line " + std::to_string(i) + "\n";
    }
    struct Case {
        const char* name;
        std::string log;
        bool reserve;
        int lines;  // how many the writer adds, one at each call
        bool from_record;  // from the record on, else from the copy on
        const char* said;
    };
    const char* kept =
        "Log repaired, text added meanwhile kept at its end, with its date and time ... session.log\r\n";
    // clang-format off
    const Case cases[] = {
        {"a copy that is shorter", shrinks, true, 6, false, kept},
        {"a copy that is shorter, from the record on", shrinks, true, 6, true, kept},
        {"a copy that is longer", grows, true, 30, false, kept},
        {"a copy that is longer, no reservation", grows, false, 30, false, kept},
        // Before the log has the copy's length: the log is left whole.
        {"a copy that is longer, from the record on", grows, true, 30, true,
         "Log changed during the run, nothing written, run again ... session.log\r\n"},
        // More than the repair took away: kept aside, then after the repair.
        {"a copy that is shorter, much added", shrinks, true, 30, false, kept},
        {"a copy that is shorter, much added from the record on", shrinks, true, 30, true, kept},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::MemoryPlatform clean;
        clean.put(LOG, c.log);
        ASSERT_EQ(run_in_memory(clean), EXIT_REPAIRED);
        const std::string repaired = clean.find(LOG)->bytes;

        testing::MemoryPlatform files;
        files.put(LOG, c.log);
        FaultPlatform platform(files, 0);
        if (!c.reserve) platform.fail_every(Call::reserve, ERR_NOT_SUPPORTED);
        platform.shorten_transfers();
        std::string added;
        bool copying = false;
        platform.before_each_call([&](long) {
            const Call call = platform.log().back();
            copying = copying || call == Call::copy_range || call == Call::write_at;
            // Text added between the last look at the log and the cut is
            // lost: the system has no cut that spares it.
            if (call == Call::truncate) return;
            if (files.find(RECORD_FILE_NAME) == nullptr || (!c.from_record && !copying) ||
                static_cast<int>(added.size()) >= 6 * c.lines)
                return;
            const std::string line = "w" + std::to_string(added.size() / 6 + 10) + "\r\n";
            ASSERT_EQ(line.size(), 5u);
            files.append(LOG, line + "");
            added += line + " ";
        });
        testing::MemoryPlatform out;
        TextStream messages;
        messages.attach(out, out.open("messages", OpenKind::temporary), StreamMode::write, false);
        const int status = exit_status(process_log(platform, messages, LOG));
        messages.flush();
        std::string text;
        for (std::size_t i = 0; i < added.size(); i += 6) text += added.substr(i, 5);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(out.find("messages")->bytes, "Processing ... session.log\r\n" + std::string(c.said));
        if (status == EXIT_REPAIRED) {
            EXPECT_TRUE(testing::same_bytes(files.find(LOG)->bytes, repaired + text));
            EXPECT_EQ(files.find(RECORD_FILE_NAME), nullptr);
        } else if (files.find(RECORD_FILE_NAME) == nullptr) {
            EXPECT_TRUE(testing::same_bytes(files.find(LOG)->bytes, c.log + text));
        } else {
            // Nothing is lost: the repair is in the copy, and what was added
            // is still in the log.
            EXPECT_EQ(files.find(TEMP_FILE_NAME)->bytes, repaired);
            EXPECT_NE(files.find(LOG)->bytes.find(text), std::string::npos);
            EXPECT_NE(files.find(RECORD_FILE_NAME), nullptr);
        }
    }
}

// Runs in memory from other directories, on reused files, beside other
// runs and other users.
namespace elsewhere {

constexpr const char* FULL_LOG = "/logs/session.log";
constexpr const char* HOME = "/home/a";  // where the first run starts
constexpr const char* AWAY = "/home/b";  // where a later one starts

struct MemoryRun {
    int status = 0;
    std::string said;  // after the progress line
};

// One run on `log` from `directory`, its messages kept apart.
MemoryRun run_at(testing::MemoryPlatform& files, Platform& platform, const char* directory,
                 const char* log = FULL_LOG, bool dry_run = false) {
    files.set_current_directory(directory);
    testing::MemoryPlatform out;
    TextStream messages;
    messages.attach(out, out.open("messages", OpenKind::temporary), StreamMode::write, false);
    RepairOptions options;
    options.dry_run = dry_run;
    MemoryRun run;
    run.status = exit_status(process_log(platform, messages, log, options));
    messages.flush();
    const std::string text = out.find("messages")->bytes;
    const std::string processing = std::string("Processing ... ") + log + "\r\n";
    run.said = text.rfind(processing, 0) == 0 ? text.substr(processing.size()) : "(unexpected) " + text;
    return run;
}
MemoryRun run_at(testing::MemoryPlatform& files, const char* directory, const char* log = FULL_LOG,
                 bool dry_run = false) {
    return run_at(files, files, directory, log, dry_run);
}

std::string small_log() {
    std::string log;
    for (int i = 0; i < 40; ++i)
        log += "line " + std::to_string(i) + "\r\n" + sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒") +
               "\r\n";
    return log;
}

const FileTime STAMP{981173106, 123456789};

// The files after a first run from HOME that stopped for good after call
// `n` (all of it when n is beyond its end).
testing::MemoryPlatform::Files crashed_after(const testing::MemoryPlatform::Files& start, long n) {
    testing::MemoryPlatform files(start);
    testing::MemoryPlatform::Files left;
    bool stopped = false;
    FaultPlatform p(files, 0);
    p.shorten_transfers();
    p.before_each_call([&](long call) {
        if (call == n + 1 && !stopped) {
            left = files.snapshot();
            stopped = true;
        }
    });
    run_at(files, p, HOME);
    return stopped ? left : files.snapshot();
}

struct Start {
    testing::MemoryPlatform::Files files;
    std::string repaired;
    long calls = 0;
};

const Start& start() {
    static const Start made = [] {
        Start s;
        testing::MemoryPlatform files;
        files.put(FULL_LOG, small_log(), STAMP);
        s.files = files.snapshot();
        testing::MemoryPlatform clean(s.files);
        FaultPlatform counting(clean, 0);
        counting.shorten_transfers();
        EXPECT_EQ(run_at(clean, counting, HOME).status, EXIT_REPAIRED);
        s.repaired = clean.find(FULL_LOG)->bytes;
        s.calls = counting.calls();
        EXPECT_EQ(clean.snapshot().size(), 2u) << "only the log and the copy are left";
        return s;
    }();
    return made;
}

bool torn(const testing::MemoryPlatform::Files& files) {
    const std::string& log = files.at("logs/session.log").bytes;
    return log != small_log() && log != start().repaired;
}

// The first call after which the log is torn, or 0.
long first_torn_state() {
    for (long n = 0; n <= start().calls; ++n)
        if (torn(crashed_after(start().files, n))) return n;
    return 0;
}

}  // namespace elsewhere

TEST(WriteBack, AnInterruptedWriteBackIsSeenFromAnyDirectory) {
    using namespace elsewhere;
    long torn_states = 0;
    for (long n = 0; n <= start().calls; ++n) {
        SCOPED_TRACE("crash after call " + std::to_string(n));
        const auto crashed = crashed_after(start().files, n);
        testing::MemoryPlatform files(crashed);
        const std::string before = files.find(FULL_LOG)->bytes;
        // A dry run from another directory never takes a torn log for a
        // log: it names the directory where the run began.
        const MemoryRun dry = run_at(files, AWAY, FULL_LOG, true);
        if (torn(crashed)) {
            ++torn_states;
            EXPECT_EQ(dry.said,
                      "Repair of this log was interrupted, run dtfix in this directory to finish it ... "
                      "/home/a\r\n");
            EXPECT_EQ(files.find(FULL_LOG)->bytes, before);
        }
        // A run from there finishes it from the copy where it lies.
        const MemoryRun away = run_at(files, AWAY);
        EXPECT_EQ(away.status, EXIT_REPAIRED) << away.said;
        if (torn(crashed)) {
            EXPECT_EQ(away.said, "Finished an interrupted repair ... /logs/session.log\r\n");
        }
        EXPECT_EQ(files.find(FULL_LOG)->bytes, start().repaired);
        EXPECT_EQ(files.find(FULL_LOG)->modified, STAMP);
        // And a run from the first directory after it finds all done.
        const MemoryRun home = run_at(files, HOME);
        EXPECT_EQ(home.status, EXIT_REPAIRED) << home.said;
        EXPECT_EQ(files.find(FULL_LOG)->bytes, start().repaired);
        EXPECT_EQ(files.find("/home/a/dtfixtmp.rec"), nullptr);
        EXPECT_EQ(files.find("/home/b/dtfixtmp.rec"), nullptr);
        for (const auto& [path, file] : files.snapshot())
            EXPECT_EQ(path.rfind("state/", 0), std::string::npos) << "a pointer is left: " << path;
    }
    EXPECT_GT(torn_states, 0);
}

TEST(WriteBack, ACopyInUseElsewhereIsNotWaitedFor) {
    using namespace elsewhere;
    const long n = first_torn_state();
    ASSERT_GT(n, 0);
    const auto crashed = crashed_after(start().files, n);
    testing::MemoryPlatform files(crashed);
    // A run in the first directory, on another log, holds the copy's lock.
    const int held = files.open("/home/a/dtfixtmp.log", OpenKind::temporary);
    ASSERT_EQ(files.try_lock(held), 0);
    const MemoryRun away = run_at(files, AWAY);
    EXPECT_EQ(away.status, EXIT_NOT_REPAIRED);
    EXPECT_EQ(
        away.said,
        "Log is in use by another run of dtfix, nothing done, run again later ... /logs/session.log\r\n");
    EXPECT_EQ(files.find(FULL_LOG)->bytes, crashed.at("logs/session.log").bytes);
    files.close(held);
    EXPECT_EQ(run_at(files, AWAY).status, EXIT_REPAIRED);
    EXPECT_EQ(files.find(FULL_LOG)->bytes, start().repaired);
}

TEST(WriteBack, ANewFileUnderTheOldNumberIsNeverWrittenOver) {
    using namespace elsewhere;
    const long n = first_torn_state();
    ASSERT_GT(n, 0);
    struct Case {
        const char* name;
        FileTime old_born;
        FileTime new_born;
        std::string bytes;
        const char* said;
    };
    const std::string fresh = "a new log\r\n" + small_log();
    // clang-format off
    const Case cases[] = {
        {"another birth time", {1, 0}, {2, 0}, fresh,
         "Repair of another log is unfinished, run dtfix on it first ... /logs/session.log\r\n"},
        {"no birth times, longer", {}, {}, fresh + fresh,
         "Log does not begin as its interrupted repair can leave it, nothing written ... /logs/session.log\r\n"},
        {"no birth times, short", {}, {}, "tiny\r\n",
         "Log is shorter than its interrupted repair can leave it, nothing written ... /logs/session.log\r\n"},
        {"no birth times, the same length", {}, {}, std::string(small_log().size(), 'x'),
         "Log does not begin as its interrupted repair can leave it, nothing written ... /logs/session.log\r\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto begin = start().files;
        begin.at("logs/session.log").born = c.old_born;
        auto crashed = crashed_after(begin, n);
        ASSERT_TRUE(torn(crashed));
        // The torn log is deleted and the next file made takes its number.
        auto& file = crashed.at("logs/session.log");
        file.bytes = c.bytes;
        file.born = c.new_born;
        testing::MemoryPlatform files(crashed);
        const MemoryRun run = run_at(files, HOME);
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
        EXPECT_EQ(run.said, c.said);
        EXPECT_EQ(files.find(FULL_LOG)->bytes, c.bytes);
    }
}

TEST(WriteBack, TextAddedAfterAnInterruptionEndsUpAfterTheRepair) {
    // More text than the repair takes away, added to a torn log before the
    // run that finishes it: kept aside, then after the repaired text, also
    // when the power fails at any call of that run and it is run again.
    using namespace elsewhere;
    const long n = first_torn_state();
    ASSERT_GT(n, 0);
    auto crashed = crashed_after(start().files, n);
    const std::string text(2 * small_log().size(), 'n');
    crashed.at("logs/session.log").bytes += text;
    // The finishing run may lose power at any call: what was not flushed
    // may be lost, kept, or kept in part.
    for (long m = 0;; ++m) {
        SCOPED_TRACE("power cut in the finishing run after call " + std::to_string(m));
        testing::MemoryPlatform files(crashed);
        files.set_current_directory(HOME);
        testing::PowerLossPlatform power(files);
        FaultPlatform stopping(power, 0);
        std::vector<testing::MemoryPlatform::Files> states;
        bool cut = false;
        stopping.before_each_call([&](long call) {
            if (call == m + 1 && !cut) {
                states = power.cut_states();
                cut = true;
            }
        });
        testing::MemoryPlatform out;
        TextStream messages;
        messages.attach(out, out.open("messages", OpenKind::temporary), StreamMode::write, false);
        process_log(stopping, messages, FULL_LOG);
        if (!cut) states = {files.snapshot()};
        for (const auto& state : states) {
            testing::MemoryPlatform again(state);
            const MemoryRun run = run_at(again, HOME);
            ASSERT_EQ(run.status, EXIT_REPAIRED) << run.said;
            ASSERT_TRUE(testing::same_bytes(again.find(FULL_LOG)->bytes, start().repaired + text));
            ASSERT_EQ(again.find("/home/a/dtfixtmp.rec"), nullptr);
            // The text kept aside goes with the record; one left by a cut
            // between the two is no record's, and says nothing.
            if (!cut) {
                EXPECT_EQ(again.find("/home/a/dtfixtmp.add"), nullptr);
            }
        }
        if (!cut) break;
    }
}

TEST(WriteBack, TextKeptAsideThatChangedIsNotWritten) {
    // A record that has text kept aside is finished only with that text as
    // it was kept: one byte changed, or the file gone, and nothing is written.
    using namespace elsewhere;
    const long n = first_torn_state();
    ASSERT_GT(n, 0);
    auto crashed = crashed_after(start().files, n);
    crashed.at("logs/session.log").bytes += std::string(2 * small_log().size(), 'n');
    // The finishing run cut short once the record names the text kept aside.
    testing::MemoryPlatform::Files left;
    for (long m = 0; left.empty(); ++m) {
        testing::MemoryPlatform files(crashed);
        files.set_current_directory(HOME);
        FaultPlatform stopping(files, 0);
        bool stopped = false;
        stopping.before_each_call([&](long call) {
            if (call != m + 1 || stopped) return;
            stopped = true;
            WriteBackRecord record;
            const auto* kept = files.find("/home/a/dtfixtmp.rec");
            if (kept != nullptr && parse_record(kept->bytes, record) && record.added > 0)
                left = files.snapshot();
        });
        testing::MemoryPlatform out;
        TextStream messages;
        messages.attach(out, out.open("messages", OpenKind::temporary), StreamMode::write, false);
        process_log(stopping, messages, FULL_LOG);
        ASSERT_TRUE(stopped) << "the record never named the text kept aside";
    }
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "gone" : "a byte changed");
        auto state = left;
        if (gone)
            state.erase("home/a/dtfixtmp.add");
        else
            state.at("home/a/dtfixtmp.add").bytes[0] = 'X';
        testing::MemoryPlatform files(state);
        const std::string before = files.find(FULL_LOG)->bytes;
        const MemoryRun run = run_at(files, HOME);
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
        EXPECT_EQ(run.said,
                  "Interrupted repair cannot be finished, dtfixtmp.log no longer holds its copy ... "
                  "/logs/session.log\r\n");
        EXPECT_EQ(files.find(FULL_LOG)->bytes, before);
    }
}

TEST(WriteBack, TwoRunsOnOneLogFromTwoDirectoriesDoNotOverlap) {
    using namespace elsewhere;
    testing::MemoryPlatform files(start().files);
    FaultPlatform first(files, 0);
    MemoryRun second;
    bool started = false;
    // While the first run writes the log back, a second starts elsewhere.
    first.before_each_call([&](long) {
        if (started || files.find("/home/a/dtfixtmp.rec") == nullptr) return;
        started = true;
        second = run_at(files, AWAY);
        files.set_current_directory(HOME);
    });
    const MemoryRun run = run_at(files, first, HOME);
    ASSERT_TRUE(started);
    EXPECT_EQ(run.status, EXIT_REPAIRED) << run.said;
    EXPECT_EQ(second.status, EXIT_NOT_REPAIRED);
    EXPECT_EQ(
        second.said,
        "Log is in use by another run of dtfix, nothing done, run again later ... /logs/session.log\r\n");
    EXPECT_EQ(files.find(FULL_LOG)->bytes, start().repaired);
}

TEST(WriteBack, AnotherUsersFilesAreNeitherReadNorWritten) {
    using namespace elsewhere;
    const long n = first_torn_state();
    ASSERT_GT(n, 0);
    struct Case {
        const char* path;
        std::uint64_t owner;
        bool others_may_write;
        const char* said;
    };
    // clang-format off
    const Case cases[] = {
        {"home/a/dtfixtmp.log", 7, false,
         "Temporary file is another user's or others may write it, remove it or run elsewhere ... dtfixtmp.log\r\n"},
        {"home/a/dtfixtmp.log", 0, true,
         "Temporary file is another user's or others may write it, remove it or run elsewhere ... dtfixtmp.log\r\n"},
        {"home/a/dtfixtmp.rec", 7, false,
         "Write-back record is another user's or others may write it, remove it or run elsewhere ... dtfixtmp.rec\r\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto crashed = crashed_after(start().files, n);
        auto& file = crashed.at(c.path);
        file.owner = c.owner;
        if (c.others_may_write) file.mode |= 020;
        testing::MemoryPlatform files(crashed);
        const MemoryRun run = run_at(files, HOME);
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
        EXPECT_EQ(run.said, c.said);
        EXPECT_EQ(files.snapshot().at(c.path).bytes, crashed.at(c.path).bytes);
        EXPECT_EQ(files.snapshot().at("logs/session.log").bytes, crashed.at("logs/session.log").bytes);
    }
    // A pointer of another user's.
    auto crashed = crashed_after(start().files, n);
    for (auto& [path, file] : crashed)
        if (path.rfind("state/", 0) == 0) file.owner = 7;
    testing::MemoryPlatform files(crashed);
    const MemoryRun run = run_at(files, AWAY);
    EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
    EXPECT_EQ(
        run.said.rfind(
            "Write-back pointer is another user's or others may write it, remove it ... /state/dtfix/", 0),
        0u)
        << run.said;
}

TEST(WriteBack, APointerWhoseRecordIsGoneStopsTheRun) {
    using namespace elsewhere;
    const long n = first_torn_state();
    ASSERT_GT(n, 0);
    auto crashed = crashed_after(start().files, n);
    crashed.erase("home/a/dtfixtmp.rec");
    testing::MemoryPlatform files(crashed);
    const MemoryRun run = run_at(files, HOME);
    EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
    EXPECT_EQ(
        run.said.rfind("Write-back pointer names a record that is gone, remove it if the log is whole ... "
                       "/state/dtfix/",
                       0),
        0u)
        << run.said;
    EXPECT_EQ(files.find(FULL_LOG)->bytes, crashed.at("logs/session.log").bytes);
}

TEST(WriteBack, AFileSystemWithoutLocksIsNoFailure) {
    using namespace elsewhere;
    struct NoLocks final : PlatformWrapper {
        using PlatformWrapper::PlatformWrapper;
        int try_lock(int) override { return -ERR_NOT_SUPPORTED; }
    };
    testing::MemoryPlatform files(start().files);
    NoLocks platform(files);
    const MemoryRun run = run_at(files, platform, HOME);
    EXPECT_EQ(run.status, EXIT_REPAIRED) << run.said;
    EXPECT_EQ(files.find(FULL_LOG)->bytes, start().repaired);
}

TEST(WriteBack, ARunWaitingInTheSameDirectoryFindsTheLogFree) {
    // The run that waited for dtfixtmp.log gets it the moment the first
    // run closes it: the log's lock must be free by then.
    using namespace elsewhere;
    testing::MemoryPlatform files(start().files);
    struct AtTheCopysClose final : PlatformWrapper {
        AtTheCopysClose(testing::MemoryPlatform& f) : PlatformWrapper(f), files(f) {}
        int close(int handle) override {
            FileStatus closing;
            const auto* copy = files.find("/home/a/dtfixtmp.log");
            const bool copy_closes = !waited && copy != nullptr && files.status(handle, closing) == 0 &&
                                     closing.inode == copy->inode &&
                                     files.find("/home/a/dtfixtmp.rec") == nullptr &&
                                     files.find(FULL_LOG)->bytes == start().repaired;
            const int closed = files.close(handle);
            if (copy_closes) {
                waited = true;
                second = run_at(files, HOME);
            }
            return closed;
        }
        testing::MemoryPlatform& files;
        bool waited = false;
        MemoryRun second;
    } platform(files);
    EXPECT_EQ(run_at(files, platform, HOME).status, EXIT_REPAIRED);
    ASSERT_TRUE(platform.waited);
    EXPECT_EQ(platform.second.status, EXIT_REPAIRED) << platform.second.said;
    EXPECT_EQ(platform.second.said, "");
}

TEST(WriteBack, APathFromARecordIsShownWithItsControlBytes) {
    using namespace elsewhere;
    testing::MemoryPlatform files(start().files);
    files.put("/home/a/other.log", "other\r\n");
    WriteBackRecord record;
    ASSERT_EQ(files.status_of_path("/home/a/other.log", record.log), 0);
    record.path = "\x1b]0;owned\x07other.log";  // a terminal title, set by ESC ] ... BEL
    files.set_current_directory(HOME);
    ASSERT_EQ(write_record(files, record), 0);
    const MemoryRun run = run_at(files, HOME);
    EXPECT_EQ(run.said,
              "Repair of another log is unfinished, run dtfix on it first ... ^[]0;owned^Gother.log\r\n");
    EXPECT_EQ(files.find(FULL_LOG)->bytes, small_log());
}

TEST(WriteBack, NoPointerOrRecordWhereARestartWouldEmptyThem) {
    using namespace elsewhere;
    struct Case {
        const char* volatile_directory;
        const char* said;  // "" for a run that repairs
    };
    const Case cases[] = {
        {"/home/a", "Directory is emptied by a restart, run dtfix in another directory ... /home/a\r\n"},
        {"/state", "Directory is emptied by a restart, run dtfix in another directory ... /state/dtfix\r\n"},
        {"/", ""},  // the log too: the copy lasts as long as the log
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volatile_directory);
        testing::MemoryPlatform files(start().files);
        files.set_volatile(c.volatile_directory);
        const MemoryRun run = run_at(files, HOME);
        EXPECT_EQ(run.said, c.said);
        EXPECT_EQ(files.find(FULL_LOG)->bytes, *c.said == '\0' ? start().repaired : small_log());
    }
    // Without a state directory nothing is done either.
    testing::MemoryPlatform files(start().files);
    files.unset_environment(testing::MemoryPlatform::STATE_VARIABLE);
    const MemoryRun run = run_at(files, HOME);
    EXPECT_EQ(run.said,
              "No home directory to keep the write-back pointer in, nothing done ... /logs/session.log\r\n");
    EXPECT_EQ(files.find(FULL_LOG)->bytes, small_log());
}

}  // namespace
}  // namespace dtfix
