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

#include "files/redo_record.h"
#include "files/temp_file.h"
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
        const char* call;
        bool short_transfers;
        bool no_threads;
    };
    for (const Case c : {Case{"copy_range", false, false}, Case{"reserve", false, false},
                         Case{"copy_range", true, false}, Case{"", false, true}}) {
        ScratchDir dir;
        place_original_log();
        FaultPlatform platform;
        platform.fail_every(c.call, ERR_NOT_SUPPORTED);
        if (c.short_transfers) platform.shorten_transfers();
        if (c.no_threads) platform.refuse_threads();
        const Outcome outcome = repair(platform);
        SCOPED_TRACE(std::string(c.call) + (c.short_transfers ? ", short transfers" : "") +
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
    platform.fail_every("reserve", ERR_NOT_SUPPORTED);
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
        {"no room to write the record", call_after(start, "write"), ERR_NO_SPACE,
         "Log not written (No space left on device), repaired copy is in dtfixtmp.log ... session.log\r\n"},
        {"no room for the copy", call_number("reserve"), ERR_NO_SPACE,
         "Log not written (No space left on device), repaired copy is in dtfixtmp.log ... session.log\r\n"},
        {"the record cannot be flushed", call_after(start, "sync"), ERR_IO,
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
    for (const char* call : {"truncate", "sync"}) {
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
    const long close = call_after(call_number("set_modified"), "close");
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
    FaultPlatform platform(call_after(call_after(write_back_start(), "truncate"), "sync"), ERR_IO);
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
    platform.fail_every("reserve", ERR_NOT_SUPPORTED);
    // The second block of zeros finds no room.
    platform.before_each_call([&](long) {
        if (platform.log().back() == "reserve") disk.fail_nth("write_at", 2, ERR_NO_SPACE);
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
    FaultPlatform platform(call_after(write_back_start(), "truncate"), ERR_IO);
    ASSERT_EQ(repair(platform).status, EXIT_NOT_REPAIRED);
    ASSERT_TRUE(testing::file_exists(RECORD_FILE_NAME));
}

// A run on the log at `path` in the current directory.
Outcome repair_path(Platform& platform, const char* path, const RepairOptions& options = {}) {
    testing::MemoryPlatform out;
    TextStream messages;
    messages.attach(out, out.open("messages", OpenKind::temporary), StreamMode::write, false);
    Outcome outcome;
    outcome.status = process_log(platform, messages, path, options).status;
    close_stream(messages);
    outcome.messages = out.find("messages")->bytes;
    return outcome;
}

TEST(WriteBack, AnInterruptedRepairIsFinishedOnlyFromItsCopy) {
    // The calls of a run that finishes it.
    std::vector<std::string> calls;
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
    auto after_open = [&](const char* name) {
        return static_cast<long>(std::find(calls.begin() + open, calls.end(), name) - calls.begin()) + 1;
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
        {"the log's status cannot be read", after_open("status"), false, cannot},
        {"the copy fails", after_open("copy_range"), false,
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
        const std::string call = fixture().calls[static_cast<std::size_t>(k - 1)];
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
    return process_log(platform, messages, LOG).status;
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
    if (!c.reserve) p->fail_every("reserve", ERR_NOT_SUPPORTED);
    if (c.stamp_refused && first_run) p->fail_every("set_modified", ERR_ACCESS);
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
    RedoRecord record;
    const auto record_file = files.find(RECORD_FILE_NAME);
    const auto copy = files.find(TEMP_FILE_NAME);
    if (record_file == files.end() || !parse_redo_record(record_file->second.bytes, record))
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
        }
        // The sweep met the states that the record is for.
        EXPECT_GT(torn_states, 0);
    }
}

// The states that a power cut before call n + 1 of a run on `start` may
// leave (after its end, when it has fewer calls), and whether the run came
// to its end first.
std::pair<std::vector<testing::MemoryPlatform::Files>, bool> power_cut_after(
    const CrashCase& c, const testing::MemoryPlatform::Files& start, long n, bool first_run) {
    testing::MemoryPlatform files(start);
    testing::PowerLossPlatform power(files);
    auto p = platform_over(c, power, first_run);
    std::vector<testing::MemoryPlatform::Files> states;
    bool cut = false;
    p->before_each_call([&](long call) {
        if (call != n + 1) return;
        states = power.cut_states();
        cut = true;
    });
    run_in_memory(*p);
    if (!cut) states = power.cut_states();
    return {states, !cut};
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
        const auto [repaired, total] = clean_run(c);
        testing::MemoryPlatform first;
        first.put(LOG, c.log, CRASH_STAMP);
        std::set<std::string> torn_seen;
        for (long n = 0; n <= total; ++n) {
            SCOPED_TRACE("power cut after call " + std::to_string(n));
            const auto cut = power_cut_after(c, first.snapshot(), n, true);
            ASSERT_FALSE(cut.first.empty());
            for (const auto& state : cut.first) {
                ASSERT_TRUE(nothing_lost(state, c.log, repaired));
                ASSERT_TRUE(rerun_repairs(c, state, repaired));
                const std::string& log = state.at(LOG).bytes;
                if (log == c.log || log == repaired) continue;
                if (!torn_seen.insert(testing::PowerLossPlatform::key(state)).second) continue;
                for (long m = 0;; ++m) {
                    const auto again = power_cut_after(c, state, m, false);
                    for (const auto& later : again.first) {
                        ASSERT_TRUE(nothing_lost(later, c.log, repaired))
                            << "second run cut after call " << m;
                        ASSERT_TRUE(rerun_repairs(c, later, repaired)) << "second run cut after call " << m;
                    }
                    if (again.second) break;
                }
            }
        }
        // The sweep met the states that the record is for.
        EXPECT_FALSE(torn_seen.empty());
    }
}

}  // namespace
}  // namespace dtfix
