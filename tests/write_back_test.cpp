// The copy back over the log: whole runs with a platform call failing, and
// runs that stop for good at any call, as a crash would, with the runs after
// them.
#include "files/write_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "files/redo_record.h"
#include "files/temp_file.h"
#include "memory_platform.h"
#include "write_back_fixture.h"

namespace dtfix {
namespace {

using namespace dtfix::testing;
using testing::FaultPlatform;

TEST(WriteBack, FallsBackWhereTheSystemCannotCopyOrReserve) {
    // Where the copy inside the system or the reservation is not offered,
    // the plain loop and zeros past the end do the same job, also when the
    // system takes the bytes a few at a time.
    struct Case {
        const char* call;
        bool short_transfers;
    };
    for (const Case c : {Case{"copy_range", false}, Case{"reserve", false}, Case{"copy_range", true}}) {
        ScratchDir dir;
        place_original_log();
        FaultPlatform platform;
        platform.fail_every(c.call, ERR_NOT_SUPPORTED);
        if (c.short_transfers) platform.shorten_transfers();
        const Outcome outcome = repair(platform);
        SCOPED_TRACE(std::string(c.call) + (c.short_transfers ? ", short transfers" : ""));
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
    ScratchDir dir;
    place_original_log();
    FaultPlatform platform;
    const long start = write_back_start();
    // The terminal program appends to the log while the run scans it.
    platform.before_each_call([start](long call) {
        if (call != start) return;
        std::ofstream(LOG, std::ios::binary | std::ios::app) << "more\r\n";
    });
    const Outcome outcome = repair(platform);
    EXPECT_EQ(outcome.status, EXIT_NOT_REPAIRED);
    EXPECT_EQ(said(outcome), "Log changed during the run, nothing written, run again ... session.log\r\n");
    EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().original + "more\r\n"));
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
};

// What a crash may leave: the log whole, repaired, or torn with the whole
// copy under a record.
::testing::AssertionResult nothing_lost(const testing::MemoryPlatform::Files& files,
                                        const std::string& original, const std::string& repaired) {
    const std::string& log = files.at(LOG).bytes;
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

TEST(WriteBack, ACrashAtAnyCallAndAnyRunsAfterItLoseNothing) {
    const FileTime stamp{981173106, 123456789};
    std::string crlf_log;
    std::string lf_log;
    for (int i = 0; i < 40; ++i) {
        crlf_log += "line " + std::to_string(i) + "\r\n" +
                    sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒") + "\r\n";
        lf_log +=
            "line " + std::to_string(i) + "\n" + sjis("Ｎow    Ｔime : 19100年 1月 5日 12時 3分 7秒") + "\n";
    }
    const CrashCase cases[] = {
        {"a log that keeps its length", crlf_log, true},
        {"a log that grows", lf_log, true},
        {"a log that grows, no reservation", lf_log, false},
    };
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto platform_over = [&c](testing::MemoryPlatform& files) {
            auto p = std::make_unique<FaultPlatform>(files, 0);
            if (!c.reserve) p->fail_every("reserve", ERR_NOT_SUPPORTED);
            // The bytes move in pieces, so that a crash can fall between them.
            p->shorten_transfers();
            return p;
        };
        testing::MemoryPlatform clean;
        clean.put(LOG, c.log, stamp);
        auto counting = platform_over(clean);
        ASSERT_EQ(run_in_memory(*counting), EXIT_REPAIRED);
        const std::string repaired = clean.find(LOG)->bytes;
        ASSERT_NE(repaired, c.log);
        const long total = counting->calls();

        // The run stops for good after call n: what it left is what a crash
        // leaves. Then runs follow, each of which may stop after call m.
        auto crash_after = [&](const testing::MemoryPlatform::Files& start, long n) {
            testing::MemoryPlatform files(start);
            testing::MemoryPlatform::Files left;
            bool stopped = false;
            auto p = platform_over(files);
            p->before_each_call([&](long call) {
                if (call == n + 1) {
                    left = files.snapshot();
                    stopped = true;
                }
            });
            const int status = run_in_memory(*p);
            return std::make_pair(stopped ? left : files.snapshot(), stopped ? -1 : status);
        };
        testing::MemoryPlatform first;
        first.put(LOG, c.log, stamp);
        long torn_states = 0;
        for (long n = 0; n <= total; ++n) {
            SCOPED_TRACE("crash after call " + std::to_string(n));
            const auto crashed = crash_after(first.snapshot(), n);
            ASSERT_TRUE(nothing_lost(crashed.first, c.log, repaired));
            const bool torn = crashed.first.at(LOG).bytes != c.log && crashed.first.at(LOG).bytes != repaired;
            torn_states += torn ? 1 : 0;
            // A run after it that may crash in turn, at any call when the
            // log was torn, then one more that runs to its end.
            for (long m = torn ? 0 : 1000000;; ++m) {
                const auto second = crash_after(crashed.first, m);
                ASSERT_TRUE(nothing_lost(second.first, c.log, repaired))
                    << "second run stopped after call " << m;
                const auto third = crash_after(second.first, 1000000);
                ASSERT_EQ(third.second, EXIT_REPAIRED) << "second run stopped after call " << m;
                EXPECT_EQ(third.first.at(LOG).bytes, repaired);
                EXPECT_EQ(third.first.at(LOG).modified, stamp);
                EXPECT_EQ(third.first.count(RECORD_FILE_NAME), 0u);
                if (second.second >= 0) break;  // the second run came to its end
            }
        }
        // The sweep met the states that the record is for.
        EXPECT_GT(torn_states, 0);
    }
}

}  // namespace
}  // namespace dtfix
