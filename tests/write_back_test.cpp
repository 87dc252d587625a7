// The copy back over the log: runs with a platform call failing, runs that
// stop for good at any call as a crash would, power cuts at any call with
// text added before the next run, and the runs after them, from any
// directory.
#include "files/write_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "files/run_files.h"
#include "memory_runs.h"
#include "test_support.h"

namespace dtfix {
namespace {

using namespace dtfix::testing;

const char* const STATE = MEMORY_STATE;
const std::string COPY_HOME = std::string(HOME) + "/dtfixtmp.log";
const std::string COPY_AWAY = std::string(AWAY) + "/dtfixtmp.log";
// Another file's text, of a log's form.
const std::string DAMAGED_OTHER = damaged_log(3);

// The records in the state folder of `files`.
std::vector<WriteBackRecord> records_of(const Files& files) {
    MemoryPlatform platform(files);
    std::vector<WriteBackRecord> records;
    list_records(platform, STATE, records);
    return records;
}

// What a crash or a cut may leave: the log whole (the original or the
// repair), or torn with a record of it and the whole copy that the record
// names.
::testing::AssertionResult nothing_lost(const Files& files, const std::string& original,
                                        const std::string& repaired) {
    const auto log = files.find(MemoryPlatform(files).path_key(LOG));
    if (log == files.end()) return ::testing::AssertionFailure() << "no log";
    if (log->second.bytes == original || log->second.bytes == repaired) return ::testing::AssertionSuccess();
    const std::vector<WriteBackRecord> records = records_of(files);
    if (records.size() != 1)
        return ::testing::AssertionFailure() << "a torn log and " << records.size() << " records";
    MemoryPlatform platform(files);
    const MemoryPlatform::File* copy = platform.find(records[0].copy_path);
    if (copy == nullptr || copy->bytes != repaired)
        return ::testing::AssertionFailure() << "a torn log and no whole copy";
    return ::testing::AssertionSuccess();
}

// After the runs: the log is `expected`, no record is left, and without
// text added the log has its old time.
::testing::AssertionResult ends_repaired(const Files& files, const std::string& expected, bool old_time) {
    MemoryPlatform platform(files);
    const MemoryPlatform::File* log = platform.find(LOG);
    if (log == nullptr) return ::testing::AssertionFailure() << "no log";
    if (log->bytes != expected)
        return ::testing::AssertionFailure() << same_bytes(log->bytes, expected).message();
    if (!records_of(files).empty()) return ::testing::AssertionFailure() << "a record is left";
    if (old_time && !(log->modified == LOG_TIME))
        return ::testing::AssertionFailure() << "the old time is lost";
    return ::testing::AssertionSuccess();
}

// Runs after a crash, in one of the orders that users have: from where the
// first run was, from elsewhere, a dry run first. Each goes to its end. The
// files after them, and the status of the last.
enum class Order { same_folder, other_folder, dry_run_first, dry_run_then_other_folder };
constexpr Order ORDERS[] = {Order::same_folder, Order::other_folder, Order::dry_run_first,
                            Order::dry_run_then_other_folder};

Stopped runs_after(const Files& start, Order order, const PlatformSetup& setup = {}) {
    Files files = start;
    if (order == Order::dry_run_first || order == Order::dry_run_then_other_folder) {
        RepairOptions dry;
        dry.dry_run = true;
        const Files before = files;
        files = stopped_after(files, 1000000, AWAY, setup, dry).files;
        // A dry run writes nothing at all.
        EXPECT_EQ(PowerLossPlatform::key(files), PowerLossPlatform::key(before)) << "the dry run wrote";
    }
    const char* directory = order == Order::same_folder || order == Order::dry_run_first ? HOME : AWAY;
    return stopped_after(files, 1000000, directory, setup);
}

// Text that another program adds to the log: `lines` lines that no rule
// rewrites, with CR LF, so that a repair of it leaves it as it is.
std::string added_text(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "added " + std::to_string(1000 + i) + "\r\n";
    return text;
}

struct SweepCase {
    const char* name;
    std::string log;
    PlatformSetup setup;  // the faults of every run
};

// Logs small enough for a run at every call: one whose repair is shorter,
// one whose repair is longer, that one also where the file system cannot
// reserve room; the bytes move in pieces, so that a crash can fall between
// them.
std::vector<SweepCase> sweep_cases() {
    const PlatformSetup pieces = [](FaultPlatform& p) { p.shorten_transfers(); };
    return {
        {"a shorter repair", damaged_log(40), pieces},
        {"a longer repair", damaged_log(40, false), pieces},
        {"a longer repair, no reservation", damaged_log(40, false),
         [](FaultPlatform& p) {
             p.shorten_transfers();
             p.fail_every(Call::reserve, ERR_NOT_SUPPORTED);
         }},
    };
}

TEST(WriteBack, FallsBackWhereTheSystemCannotCopyOrReserve) {
    // Where the copy inside the system or the reservation is not offered,
    // the plain loop and zeros past the end do the same job, also when the
    // system takes the bytes a few at a time; so does a run that can have
    // no helper thread.
    struct Case {
        const char* name;
        PlatformSetup setup;
        bool longer;
    };
    const Case cases[] = {
        {"no copy inside the system",
         [](FaultPlatform& p) { p.fail_every(Call::copy_range, ERR_NOT_SUPPORTED); }, false},
        {"no reservation", [](FaultPlatform& p) { p.fail_every(Call::reserve, ERR_NOT_SUPPORTED); }, false},
        {"no reservation, a longer repair",
         [](FaultPlatform& p) { p.fail_every(Call::reserve, ERR_NOT_SUPPORTED); }, true},
        {"a few bytes at a time",
         [](FaultPlatform& p) {
             p.fail_every(Call::copy_range, ERR_NOT_SUPPORTED);
             p.shorten_transfers();
         },
         false},
        {"no helper thread", [](FaultPlatform& p) { p.refuse_threads(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = damaged_log(3000, !c.longer);
        const auto [files, status, said] = stopped_after(start_with(log), 100000000, HOME, c.setup);
        EXPECT_EQ(status, EXIT_REPAIRED) << said;
        EXPECT_TRUE(ends_repaired(files, repaired_form(log), true));
    }
}

// Failures of the write-back that leave the log whole, and what they say.
TEST(WriteBack, FailuresBeforeTheFirstByteLeaveTheLogWhole) {
    const std::string log = damaged_log(200);
    const std::string repaired = repaired_form(log);
    const std::string state_said = " ... /state/dtfix\r\n";
    struct Case {
        const char* name;
        Call call;  // the nth of these after the copy is complete fails
        long nth;
        int error;
        std::string said;
    };
    // clang-format off
    const Case cases[] = {
        {"the log cannot be opened for writing", Call::open, 1, ERR_ACCESS,
         "Log not written (Permission denied), repaired copy is in dtfixtmp.log ... /logs/session.log\r\n"},
        {"no room for the record", Call::write, 1, ERR_NO_SPACE,
         "Cannot write the write-back record (No space left on device), log not written, set XDG_STATE_HOME to a"
         " folder of your own" + state_said},
        {"the record cannot be flushed", Call::sync, 1, ERR_IO,
         "Cannot write the write-back record (Input/output error), log not written, set XDG_STATE_HOME to a folder"
         " of your own" + state_said},
        {"the state folder cannot be flushed", Call::open, 3, ERR_ACCESS,
         "Cannot write the write-back record (Permission denied), log not written, set XDG_STATE_HOME to a folder"
         " of your own" + state_said},
        {"the record cannot be put in its place", Call::rename, 1, ERR_ACCESS,
         "Cannot write the write-back record (Permission denied), log not written, set XDG_STATE_HOME to a folder"
         " of your own" + state_said},
        {"no room for the copy", Call::reserve, 1, ERR_NO_SPACE,
         "Log not written (No space left on device), repaired copy is in dtfixtmp.log ... /logs/session.log\r\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform files(start_with(log));
        // A copy and a state folder there before: the first flush is the
        // copy's, and the first open after it the log's.
        files.put(COPY_HOME, "an old copy\r\n");
        ASSERT_EQ(make_state_folder(files, STATE), 0);
        FaultPlatform platform(files, 0);
        // After the flush of the copy, the write-back's calls.
        bool copy_done = false;
        bool armed = false;
        platform.before_each_call([&](long) {
            const Call call = platform.log().back();
            if (copy_done && !armed) {
                armed = true;
                platform.fail_nth(c.call, c.nth, c.error);
            }
            if (call == Call::sync) copy_done = true;
        });
        const MemoryRun run = run_in(platform, files, HOME);
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
        EXPECT_EQ(run.said, c.said);
        EXPECT_TRUE(same_bytes(files.find(LOG)->bytes, log));
        EXPECT_EQ(files.find(LOG)->modified, LOG_TIME);
        EXPECT_TRUE(same_bytes(files.find(COPY_HOME)->bytes, repaired));
        EXPECT_EQ(records_in(files), 0u);
    }
}

TEST(WriteBack, ACopyThatCannotBeWrittenWholeLeavesNothingBehind) {
    // The disk fills while the copy is written: no part of it stays, or
    // holds the disk's room.
    const std::string log = damaged_log(20000);
    for (const bool old_copy : {false, true}) {
        SCOPED_TRACE(old_copy ? "a copy there before" : "a new copy");
        MemoryPlatform files(start_with(log));
        if (old_copy) files.put(COPY_HOME, "an old copy\r\n");
        FaultPlatform platform(files, 0);
        platform.fail_nth(Call::write, 2, ERR_NO_SPACE);
        const MemoryRun run = run_in(platform, files, HOME);
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
        EXPECT_EQ(run.said, "Cannot write temporary file (No space left on device) ... dtfixtmp.log\r\n");
        EXPECT_TRUE(same_bytes(files.find(LOG)->bytes, log));
        const MemoryPlatform::File* copy = files.find(COPY_HOME);
        if (old_copy) {
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->bytes, "");
        } else {
            EXPECT_EQ(copy, nullptr);
        }
    }
}

TEST(WriteBack, ALogThatChangedDuringTheRunIsNotOverwritten) {
    // The terminal program writes to the log while the run scans it, or as
    // the record goes to disk; or another file takes the log's name before
    // the run holds its lock.
    const std::string log = damaged_log(200);
    const std::string longer = damaged_log(200, false);
    using When = std::function<bool(FaultPlatform&, MemoryPlatform&)>;
    // Once the copy is on disk.
    const When copy_on_disk = [](FaultPlatform& p, MemoryPlatform&) { return p.log().back() == Call::sync; };
    struct Case {
        const char* name;
        std::string log;
        When when;
        std::function<void(MemoryPlatform&)> change;
        std::string after;
    };
    const Case cases[] = {
        {"text appended", log, copy_on_disk, [](MemoryPlatform& f) { f.append(LOG, "more\r\n"); },
         log + "more\r\n"},
        {"text written over, the size kept", log, copy_on_disk,
         [&log](MemoryPlatform& f) {
             f.put(LOG, "more" + log.substr(4), {2000000001, 0});
         },
         "more" + log.substr(4)},
        // As on a volume that keeps times to two seconds.
        {"text appended, the time kept", log, copy_on_disk,
         [&log](MemoryPlatform& f) { f.put(LOG, log + "more\r\n", LOG_TIME); }, log + "more\r\n"},
        // A longer repair gives the log its new length once the record is
        // on disk: text added before that must not be cut off or written
        // over.
        {"a longer repair, text appended as its record went to disk", longer,
         [](FaultPlatform& p, MemoryPlatform& f) {
             return p.log().back() == Call::status && records_in(f) == 1;
         },
         [](MemoryPlatform& f) { f.append(LOG, "more\r\n"); }, longer + "more\r\n"},
        // The lock is taken on a second handle, which must be the log's.
        {"another file under the log's name before the lock", log,
         [](FaultPlatform& p, MemoryPlatform&) {
             const auto& paths = p.paths();
             return p.log().back() == Call::open && std::count(paths.begin(), paths.end(), LOG) == 2;
         },
         [](MemoryPlatform& f) {
             f.put("/logs/other.log", DAMAGED_OTHER);
             f.rename("/logs/other.log", LOG, true);
         },
         DAMAGED_OTHER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform files(start_with(c.log));
        FaultPlatform platform(files, 0);
        bool changed = false;
        platform.before_each_call([&](long) {
            if (!changed && c.when(platform, files)) {
                changed = true;
                c.change(files);
            }
        });
        const MemoryRun run = run_in(platform, files, HOME);
        EXPECT_TRUE(changed);
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
        EXPECT_EQ(run.said,
                  "Log changed during the run, nothing written, run again ... /logs/session.log\r\n");
        EXPECT_EQ(files.find(LOG)->bytes, c.after);
        EXPECT_EQ(records_in(files), 0u);
    }
}

TEST(WriteBack, AFailedFlushOfTheLogKeepsTheRecordForTheNextRun) {
    // The copy is over the log but may not be on disk: the record stays
    // for the next run, which may start anywhere, and which finds the log
    // whole here (nothing was lost in memory) and goes on in silence.
    const std::string log = damaged_log(200);
    for (const char* directory : {HOME, AWAY}) {
        MemoryPlatform files(start_with(log));
        FaultPlatform platform(files, 0);
        platform.before_each_call([&](long) {
            if (platform.log().back() == Call::truncate && records_in(files) == 1)
                platform.fail_nth(Call::sync, 1, ERR_IO);
        });
        const MemoryRun run = run_in(platform, files, HOME);
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
        EXPECT_EQ(run.said,
                  "Write error on log (Input/output error), repaired copy is in dtfixtmp.log ... "
                  "/logs/session.log\r\n");
        EXPECT_EQ(records_in(files), 1u);
        const MemoryRun next = run_in(files, directory);
        EXPECT_EQ(next.status, EXIT_REPAIRED);
        EXPECT_EQ(next.said, "");
        EXPECT_TRUE(ends_repaired(files.snapshot(), repaired_form(log), true));
    }
}

// Fails every counted call of a run in turn, and checks after each that
// the log is whole or torn with the whole copy under its record, and that
// the next run, from either folder, repairs it.
void sweep(int error) {
    for (const SweepCase& c : sweep_cases()) {
        SCOPED_TRACE(c.name);
        const Files start = start_with(c.log);
        const std::string repaired = repaired_form(c.log);
        const long total = calls_of_a_run(start, c.setup);
        for (long n = 1; n <= total; ++n) {
            SCOPED_TRACE("call " + std::to_string(n) + " fails");
            MemoryPlatform files(start);
            FaultPlatform platform(files, n, error);
            c.setup(platform);
            const MemoryRun run = run_in(platform, files, HOME);
            const Files left = files.snapshot();
            ASSERT_TRUE(nothing_lost(left, c.log, repaired)) << run.said;
            if (run.status == EXIT_REPAIRED) {
                EXPECT_EQ(files.find(LOG)->bytes, repaired) << run.said;
            }
            for (const Order order : {Order::same_folder, Order::other_folder}) {
                const auto [after, status, said] = runs_after(left, order, c.setup);
                ASSERT_EQ(status, EXIT_REPAIRED) << run.said << said;
                // A run whose time could not be set leaves the repair with
                // the time of the run.
                ASSERT_TRUE(ends_repaired(after, repaired, false)) << run.said;
            }
        }
    }
}

TEST(WriteBack, EveryFailingCallLeavesTheLogWholeOrRecoverable) { sweep(ERR_IO); }

TEST(WriteBack, EveryCallRunningOutOfRoomLeavesTheLogWholeOrRecoverable) { sweep(ERR_NO_SPACE); }

TEST(WriteBack, ACrashAtAnyCallAndAnyRunsAfterItLoseNothing) {
    for (const SweepCase& c : sweep_cases()) {
        SCOPED_TRACE(c.name);
        const Files start = start_with(c.log);
        const std::string repaired = repaired_form(c.log);
        const long total = calls_of_a_run(start, c.setup);
        long torn_states = 0;
        for (long n = 0; n <= total; ++n) {
            SCOPED_TRACE("crash after call " + std::to_string(n));
            const Files crashed = stopped_after(start, n, HOME, c.setup).files;
            ASSERT_TRUE(nothing_lost(crashed, c.log, repaired));
            const std::string& log = crashed.at(MemoryPlatform(crashed).path_key(LOG)).bytes;
            const bool torn = log != c.log && log != repaired;
            torn_states += torn ? 1 : 0;
            // A run after it that may crash in turn, at any call when the
            // log was torn, then one more that runs to its end, from
            // either folder.
            for (long m = torn ? 0 : 1000000;; ++m) {
                const auto second = stopped_after(crashed, m, AWAY, c.setup);
                ASSERT_TRUE(nothing_lost(second.files, c.log, repaired))
                    << "second run stopped after call " << m;
                for (const Order order : {Order::same_folder, Order::other_folder}) {
                    const auto [after, status, said] = runs_after(second.files, order, c.setup);
                    ASSERT_EQ(status, EXIT_REPAIRED) << "second run stopped after call " << m << ": " << said;
                    ASSERT_TRUE(ends_repaired(after, repaired, true))
                        << "second run stopped after call " << m;
                }
                if (second.status >= 0) break;  // the second run came to its end
            }
        }
        // The sweep met the states that the record is for.
        EXPECT_GT(torn_states, 0);
    }
}

TEST(WriteBack, APowerCutAtAnyCallLosesNothingWhateverTheWriterAddsBeforeTheNextRun) {
    // What is on disk after a cut is only what was flushed. Before the run
    // after it, the terminal program adds text to the log: none, less than
    // the repair adds or takes away, as much, or more. Every state then
    // ends, after any order of runs from either folder, with the repair
    // followed by all of that text. A run after a cut that left the log
    // torn may be cut in turn.
    for (const SweepCase& c : sweep_cases()) {
        SCOPED_TRACE(c.name);
        const Files start = start_with(c.log);
        const std::string repaired = repaired_form(c.log);
        const long difference = static_cast<long>(repaired.size()) - static_cast<long>(c.log.size());
        const long lines = std::max<long>(1, std::abs(difference) / 12);  // an added line is 12 bytes
        std::set<std::string> torn_seen;
        bool repaired_seen = false;
        for (const auto& [n, state] : power_cuts(start, HOME, c.setup)) {
            SCOPED_TRACE("power cut after call " + std::to_string(n));
            ASSERT_TRUE(nothing_lost(state, c.log, repaired));
            for (const long added_lines : {0L, 1L, lines, lines + 1, 3 * lines + 2}) {
                MemoryPlatform written(state);
                const std::string added = added_text(static_cast<int>(added_lines));
                if (!added.empty()) written.append(LOG, added);
                for (const Order order : ORDERS) {
                    const auto [after, status, said] = runs_after(written.snapshot(), order, c.setup);
                    ASSERT_EQ(status, EXIT_REPAIRED)
                        << added_lines << " lines added, order " << static_cast<int>(order) << ": " << said;
                    ASSERT_TRUE(ends_repaired(after, repaired + added, added.empty()))
                        << added_lines << " lines added";
                }
            }
            const std::string& log = state.at(MemoryPlatform(state).path_key(LOG)).bytes;
            repaired_seen = repaired_seen || log == repaired;
            if (log == c.log || log == repaired) continue;
            if (!torn_seen.insert(PowerLossPlatform::key(state)).second) continue;
            for (const auto& [m, later] : power_cuts(state, AWAY, c.setup)) {
                ASSERT_TRUE(nothing_lost(later, c.log, repaired)) << "second run cut after call " << m;
                const auto [after, status, said] = runs_after(later, Order::same_folder, c.setup);
                ASSERT_EQ(status, EXIT_REPAIRED) << "second run cut after call " << m << ": " << said;
                ASSERT_TRUE(ends_repaired(after, repaired, true)) << "second run cut after call " << m;
            }
        }
        // The sweep met the states that the record is for.
        EXPECT_FALSE(torn_seen.empty());
        EXPECT_TRUE(repaired_seen);
    }
}

// Another program that adds a line to the log before each piece of the
// copy, once the record is there: `lines` in all. Made anew for each run.
Meanwhile writer(int lines) {
    auto added = std::make_shared<int>(0);
    return [lines, added](FaultPlatform& platform, MemoryPlatform& files, long) {
        const Call call = platform.log().back();
        // Text added between the last look at the log and the cut is lost:
        // the system has no cut that spares it.
        if (call == Call::truncate || records_in(files) == 0 || *added >= lines) return;
        if (call != Call::copy_range && call != Call::write_at) return;
        files.append(LOG, added_text(*added + 1).substr(12 * static_cast<std::size_t>(*added)));
        ++*added;
    };
}

TEST(WriteBack, APowerCutWhileAnotherProgramAddsTextKeepsAllOfItThatWasOnDisk) {
    // More is added than the repair takes away: it is kept aside, then put
    // after the repair. After a cut at any call, the runs that follow end
    // with the repair and the text in its order, as much of it as the disk
    // had, with nothing between.
    const std::string log = damaged_log(40);
    const std::string repaired = repaired_form(log);
    const PlatformSetup pieces = [](FaultPlatform& p) { p.shorten_transfers(); };
    const int lines = 30;
    const std::string all = added_text(lines);
    const Files start = start_with(log);
    long kept_aside = 0;
    for (const auto& [n, state] : power_cuts(start, HOME, pieces, writer(lines))) {
        SCOPED_TRACE("power cut after call " + std::to_string(n));
        MemoryPlatform files(state);
        std::vector<DirEntry> kept;
        files.list_directory(MEMORY_STATE, kept);
        kept_aside += std::count_if(kept.begin(), kept.end(),
                                    [](const DirEntry& e) { return e.name.ends_with(".add"); });
        for (const Order order : {Order::same_folder, Order::other_folder}) {
            const auto [after, status, said] = runs_after(state, order, pieces);
            ASSERT_EQ(status, EXIT_REPAIRED) << said;
            const std::string& ended = after.at(MemoryPlatform(after).path_key(LOG)).bytes;
            ASSERT_TRUE(ended.rfind(repaired, 0) == 0) << same_bytes(ended, repaired).message();
            // Each byte is the added text's at its place, or a zero where
            // the other program's unflushed bytes did not reach the disk.
            const std::string text = ended.substr(repaired.size());
            ASSERT_LE(text.size(), all.size()) << same_bytes(text, all).message();
            for (std::size_t i = 0; i < text.size(); ++i)
                ASSERT_TRUE(text[i] == all[i] || text[i] == '\0') << same_bytes(text, all).message();
            ASSERT_TRUE(records_of(after).empty());
        }
    }
    // The sweep met the states with text kept aside.
    EXPECT_GT(kept_aside, 0);
}

TEST(WriteBack, TextAddedDuringTheWriteBackEndsUpAfterTheRepair) {
    struct Case {
        const char* name;
        std::string log;
        int lines;  // how many the writer adds, one before each call of the copy
        const char* said;
    };
    const char* kept =
        "Log repaired, text added meanwhile kept at its end, with its date and time ... /logs/session.log\r\n";
    // clang-format off
    const Case cases[] = {
        {"a shorter repair, less added than it takes away", damaged_log(40), 2, kept},
        {"a shorter repair, more added than it takes away", damaged_log(40), 30, kept},
        {"a longer repair", damaged_log(40, false), 30, kept},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string repaired = repaired_form(c.log);
        MemoryPlatform files(start_with(c.log));
        FaultPlatform platform(files, 0);
        platform.shorten_transfers();
        int added = 0;
        platform.before_each_call([&](long) {
            const Call call = platform.log().back();
            // Text added between the last look at the log and the cut is
            // lost: the system has no cut that spares it.
            if (call == Call::truncate || records_in(files) == 0 || added >= c.lines) return;
            if (call != Call::copy_range && call != Call::write_at) return;
            files.append(LOG, added_text(1 + added).substr(12 * static_cast<std::size_t>(added)));
            ++added;
        });
        const MemoryRun run = run_in(platform, files, HOME);
        EXPECT_EQ(run.said, c.said);
        EXPECT_EQ(run.status, EXIT_REPAIRED);
        EXPECT_TRUE(same_bytes(files.find(LOG)->bytes, repaired + added_text(added)));
        EXPECT_GT(added, 0);
        EXPECT_EQ(records_in(files), 0u);
    }
}

// The files that a run of a longer repair left when it stopped once its
// record was on disk, before it gave the log its new length.
Files stopped_before_the_new_length(const std::string& log) {
    const Files start = start_with(log);
    MemoryPlatform files(start);
    FaultPlatform platform(files, 0);
    long at = 0;
    platform.before_each_call([&](long n) {
        if (at == 0 && platform.log().back() == Call::truncate && records_in(files) == 1) at = n;
    });
    run_in(platform, files, HOME);
    EXPECT_GT(at, 0);
    return stopped_after(start, at - 1, HOME).files;
}

TEST(WriteBack, ALogThatKeepsGrowingStopsTheRunWithItsRecord) {
    // Another program adds a line before every call once the record is
    // there: the run keeps it aside a few times, then gives up with the
    // record in place; so does the run that finishes a longer repair, which
    // keeps aside what came past the old end.
    struct Case {
        const char* name;
        std::string log;
        Files start;
        const char* directory;
    };
    const std::string shorter = damaged_log(40);
    const std::string longer = damaged_log(40, false);
    const Case cases[] = {
        {"a run in place", shorter, start_with(shorter), HOME},
        {"the finish of a longer repair", longer, stopped_before_the_new_length(longer), AWAY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform files(c.start);
        FaultPlatform platform(files, 0);
        platform.shorten_transfers();
        int added = 0;
        platform.before_each_call([&](long) {
            if (records_in(files) == 0 || platform.log().back() == Call::truncate) return;
            files.append(LOG, added_text(1));
            ++added;
        });
        const MemoryRun run = run_in(platform, files, c.directory);
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
        EXPECT_EQ(
            run.said,
            "Log grew too much during the repair, repaired copy is in dtfixtmp.log ... /logs/session.log\r\n");
        EXPECT_EQ(records_in(files), 1u);
        // Once the other program stops, a run finishes it, with all that
        // it added.
        const MemoryRun next = run_in(files, AWAY);
        EXPECT_EQ(next.status, EXIT_REPAIRED) << next.said;
        std::string text;
        for (int i = 0; i < added; ++i) text += added_text(1);
        EXPECT_TRUE(ends_repaired(files.snapshot(), repaired_form(c.log) + text, false));
    }
}

TEST(WriteBack, AFailedRecordOfKeptTextStopsTheRunBeforeTheCut) {
    // Text came during the copy and was kept aside, but the record that
    // puts it after the repair did not reach its place: the cut would take
    // the text away while the record on disk does not know of it.
    const std::string log = damaged_log(40);
    MemoryPlatform files(start_with(log));
    FaultPlatform platform(files, 0);
    platform.shorten_transfers();
    // The first rename puts the record in place; the second, the record
    // with the kept text.
    platform.fail_nth(Call::rename, 2, ERR_IO);
    bool added = false;
    platform.before_each_call([&](long) {
        if (added || records_in(files) == 0 || platform.log().back() != Call::copy_range) return;
        files.append(LOG, added_text(1));
        added = true;
    });
    const MemoryRun run = run_in(platform, files, HOME);
    ASSERT_TRUE(added);
    EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
    EXPECT_EQ(
        run.said,
        "Write error on log (Input/output error), repaired copy is in dtfixtmp.log ... /logs/session.log\r\n");
    EXPECT_EQ(records_in(files), 1u);
    const MemoryRun next = run_in(files, AWAY);
    EXPECT_EQ(next.status, EXIT_REPAIRED) << next.said;
    EXPECT_TRUE(ends_repaired(files.snapshot(), repaired_form(log) + added_text(1), false));
}

TEST(WriteBack, KeptTextThatChangedIsNotWrittenBack) {
    // A run stopped for good while text that came during its copy was kept
    // aside; then the kept text changed, its length kept: the torn log is
    // not finished with it.
    const std::string log = damaged_log(40);
    const Files start = start_with(log);
    const PlatformSetup pieces = [](FaultPlatform& p) { p.shorten_transfers(); };
    Files torn;
    for (long n = 1; torn.empty(); ++n) {
        const Stopped stopped = stopped_after(start, n, HOME, pieces, {}, writer(3));
        ASSERT_LT(stopped.status, 0) << "no state with kept text";
        const std::vector<WriteBackRecord> records = records_of(stopped.files);
        MemoryPlatform files(stopped.files);
        // Not cut yet.
        if (records.size() == 1 && records[0].added > 0 && files.find(LOG)->bytes.size() != records[0].size)
            torn = stopped.files;
    }
    MemoryPlatform files(torn);
    const std::string kept = added_path(PathStyle::posix, STATE, records_of(torn)[0].log);
    std::string bytes = files.find(kept)->bytes;
    bytes[0] = static_cast<char>(bytes[0] ^ 1);
    files.put(kept, bytes);
    const std::string before = files.find(LOG)->bytes;
    const MemoryRun run = run_in(files, AWAY);
    EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
    EXPECT_EQ(run.said,
              "Interrupted repair cannot be finished, dtfixtmp.log no longer holds its copy ... "
              "/logs/session.log\r\n");
    EXPECT_EQ(files.find(LOG)->bytes, before);
    EXPECT_EQ(records_in(files), 1u);
}

TEST(WriteBack, AFailureAfterTheNewLengthGivesTheLogItsLengthAndTimeBack) {
    // A longer copy gives the log its new length before the room for it is
    // had; without the room, the log goes back to its old length and
    // time, and where the time cannot go back, the run says so.
    const std::string log = damaged_log(200, false);
    struct Case {
        const char* name;
        bool time_fails;
        std::string said;
    };
    const Case cases[] = {
        {"no room", false,
         "Log not written (No space left on device), repaired copy is in dtfixtmp.log ... /logs/session.log\r\n"},
        {"no room, and the time cannot be set", true,
         "Log not written but its date and time changed (No space left on device), repaired copy is in "
         "dtfixtmp.log ... /logs/session.log\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform files(start_with(log));
        FaultPlatform platform(files, 0);
        platform.fail_every(Call::reserve, ERR_NO_SPACE);
        if (c.time_fails) platform.fail_every(Call::set_modified, ERR_ACCESS);
        const MemoryRun run = run_in(platform, files, HOME);
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
        EXPECT_EQ(run.said, c.said);
        EXPECT_TRUE(same_bytes(files.find(LOG)->bytes, log));
        EXPECT_EQ(files.find(LOG)->modified == LOG_TIME, !c.time_fails);
        EXPECT_EQ(records_in(files), 0u);
    }
}

TEST(WriteBack, ALogWhoseTimeCannotBeSetIsRepairedAndSaysSo) {
    // As a log of another user's that this one may write: the repair
    // stands, on disk, and the run says that the time is the run's.
    const std::string log = damaged_log(40);
    MemoryPlatform files(start_with(log));
    FaultPlatform platform(files, 0);
    platform.fail_every(Call::set_modified, ERR_ACCESS);
    const MemoryRun run = run_in(platform, files, HOME);
    EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
    EXPECT_EQ(run.said,
              "Log repaired, date and time not restored (Permission denied) ... /logs/session.log\r\n");
    EXPECT_EQ(files.find(LOG)->bytes, repaired_form(log));
    EXPECT_EQ(records_in(files), 0u);
}

// Sees whether interrupts are held at each change of the log.
class InterruptWatch final : public PlatformWrapper {
public:
    using PlatformWrapper::PlatformWrapper;
    int changes = 0;  // of the log
    int unheld = 0;  // of those, made while interrupts could end the run

protected:
    int before(Call call, CallInfo& info) override {
        if (call == Call::hold_interrupts) held_ = true;
        if (call == Call::release_interrupts) held_ = false;
        const bool change = call == Call::write || call == Call::write_at || call == Call::copy_range ||
                            call == Call::truncate || call == Call::reserve || call == Call::set_modified;
        const int handle = call == Call::copy_range ? info.to_handle : info.handle;
        if (change && log_handles_.count(handle) == 1) {
            ++changes;
            if (!held_) ++unheld;
        }
        return 0;
    }
    void after(Call call, const CallInfo& info, long result) override {
        if (call == Call::open && info.kind == OpenKind::write && std::string(info.path) == LOG)
            log_handles_.insert(static_cast<int>(result));
        if (call == Call::close) log_handles_.erase(info.handle);
    }

private:
    bool held_ = false;
    std::set<int> log_handles_;
};

TEST(WriteBack, EveryChangeOfTheLogIsMadeWithInterruptsHeld) {
    // From the record to its removal an interrupt waits, in a write-back
    // and in the finish of an interrupted one: a log is never left torn by
    // Ctrl-C.
    const std::string log = damaged_log(40);
    const Files start = start_with(log);
    Files torn;
    for (long n = calls_of_a_run(start); n > 0 && torn.empty(); --n) {
        const Files left = stopped_after(start, n, HOME).files;
        MemoryPlatform files(left);
        const std::string& bytes = files.find(LOG)->bytes;
        if (records_in(files) == 1 && bytes != log && bytes != repaired_form(log)) torn = left;
    }
    ASSERT_FALSE(torn.empty());
    struct Case {
        const char* name = "";
        Files start;
    };
    for (const Case& c : {Case{"a write-back", start}, Case{"the finish of an interrupted one", torn}}) {
        SCOPED_TRACE(c.name);
        MemoryPlatform files(c.start);
        InterruptWatch watch(files);
        EXPECT_EQ(run_in(watch, files, AWAY).status, EXIT_REPAIRED);
        EXPECT_GT(watch.changes, 0);
        EXPECT_EQ(watch.unheld, 0);
    }
}

// A record that a power cut brought back after the write-back ended: the
// log is whole, and every run treats it so.
TEST(WriteBack, AWholeLogsRecordIsRemovedInSilence) {
    const std::string log = damaged_log(40);
    const std::string repaired = repaired_form(log);
    // The record as it was just before the run removed it.
    Files with_record;
    {
        MemoryPlatform files(start_with(log));
        FaultPlatform platform(files, 0);
        platform.before_each_call([&](long) {
            if (platform.log().back() == Call::remove && records_in(files) == 1 && with_record.empty())
                with_record = files.snapshot();
        });
        ASSERT_EQ(run_in(platform, files, HOME).status, EXIT_REPAIRED);
        ASSERT_FALSE(with_record.empty());
    }
    struct Case {
        const char* name;
        std::function<void(MemoryPlatform&)> meanwhile;
        std::string log;  // the log afterwards
    };
    const std::string other = damaged_log(7);
    const Case cases[] = {
        {"nothing else", [](MemoryPlatform&) {}, repaired},
        {"text added since", [](MemoryPlatform& f) { f.append(LOG, added_text(30)); },
         repaired + added_text(30)},
        {"the copy written over by another log's repair",
         [&other](MemoryPlatform& f) {
             f.put("/logs/other.log", other);
             ASSERT_EQ(run_in(f, f, HOME, {}, "/logs/other.log").status, EXIT_REPAIRED);
         },
         repaired},
        {"the copy removed", [](MemoryPlatform& f) { f.remove(COPY_HOME.c_str()); }, repaired},
    };
    for (const Case& c : cases) {
        for (const char* directory : {HOME, AWAY}) {
            SCOPED_TRACE(std::string(c.name) + ", from " + directory);
            MemoryPlatform files(with_record);
            c.meanwhile(files);
            const MemoryRun run = run_in(files, directory);
            EXPECT_EQ(run.status, EXIT_REPAIRED);
            EXPECT_EQ(run.said, "");
            EXPECT_TRUE(ends_repaired(files.snapshot(), c.log, c.log == repaired));
        }
    }
}

}  // namespace
}  // namespace dtfix
