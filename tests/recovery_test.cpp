// What a record proves of the log it names, state by state: each state
// that a write-back can leave (and some that it cannot), with text that
// another program added since.
#include "files/recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/checksum.h"
#include "files/run_files.h"
#include "memory_platform.h"
#include "memory_runs.h"
#include "repair/repair_to.h"
#include "test_support.h"

namespace dtfix {
namespace {

using testing::MemoryPlatform;

// Goes to judge_log as the state folder's name. Scene writes no record file there: the record
// under test is the one in memory.
constexpr const char* SCENE_STATE = "/state/dtfix";
constexpr const char* SCENE_LOG = "/logs/a.log";
constexpr const char* SCENE_COPY = "/sessions/dtfixtmp.log";
// The log's time before the write-back, as the record keeps it. It must differ from the default
// time of log_is, or the test of stamp_due could not tell a time that was put back from one that
// was not.
const FileTime OLD_TIME{981173106, 0};

// A log's text: `size` bytes of lines of `letter`.
std::string text_of(char letter, std::size_t size) {
    // A line is 42 bytes, so a size that is no multiple of 42 ends inside a line: text_of('o',
    // 100) grows to 126 bytes and is cut to two whole lines and 16 letters. Two texts of different
    // letters have their line ends at the same offsets and differ in the letters between them.
    std::string text;
    while (text.size() < size) text += std::string(40, letter) + "\r\n";
    text.resize(size);
    return text;
}

// A log, its repair and the record of a write-back between them, the copy
// in the work folder.
struct Scene {
    // The original and the repair stay at hand beside the platform, because a test may put other
    // bytes in the log and still needs both texts to build its next state.
    std::string original;
    std::string repaired;
    MemoryPlatform files;
    WriteBackRecord record;

    // Fills the record by hand as a write-back from `before` to `after` would need it, without
    // running one. The files are put first, since the record takes their ids and the copy's size
    // and time from the platform.
    Scene(std::string before, std::string after) : original(std::move(before)), repaired(std::move(after)) {
        files.put(SCENE_LOG, original, OLD_TIME);
        files.put(SCENE_COPY, repaired);
        FileStatus log;
        FileStatus copy;
        files.status_of_path(SCENE_LOG, log);
        files.status_of_path(SCENE_COPY, copy);
        // The log is known by its file id as well as by its path, so both go into the record.
        record.log = file_id(log);
        record.log_size = original.size();
        record.log_modified = OLD_TIME;
        record.log_path = SCENE_LOG;
        record.size = repaired.size();
        record.copy_path = SCENE_COPY;
        record.copy = file_id(copy);
        // Size, time and hash together pin the copy down. A test that puts other bytes in the copy
        // has to set these again, as the one with text kept aside does.
        record.copy_size = copy.size;
        record.copy_modified = copy.modified;
        record.copy_hash = checksum_of(repaired);
        record.log_head = original.substr(0, RECORD_HEAD);
        record.copy_head = repaired.substr(0, RECORD_HEAD);
        // The tail is what the cut takes: the original from the repair's length on. With 500 bytes
        // before and 400 after, it is the last 100. A repair of the same length or longer cuts
        // nothing, so the field keeps its default.
        if (repaired.size() < original.size())
            record.tail_hash = checksum_of(std::string_view(original).substr(repaired.size()));
    }

    // Puts `bytes` in the log in place, as a write-back leaves it.
    void log_is(const std::string& bytes, FileTime time = {2000000000, 0}) {
        files.put(SCENE_LOG, bytes, time);
    }

    // Judges the log as it lies now. The status is read from the same handle that judge_log gets,
    // so size, time and bytes belong to one file. The check on the result is an EXPECT, since an
    // ASSERT cannot stand in a function that returns a value.
    Judgement judge() {
        const int handle = files.open(SCENE_LOG, OpenKind::read);
        FileStatus now;
        files.status(handle, now);
        Judgement judgement;
        EXPECT_EQ(judge_log(files, SCENE_STATE, record, handle, now, judgement), 0);
        files.close(handle);
        return judgement;
    }
};

// One state of the log and what the judgement must say of it. `stopped` counts only for the
// verdicts torn and whole; for the other verdicts its value is a filler that check() passes over.
struct JudgeCase {
    const char* name;
    std::string log;  // the log as the write-back left it, text added since
    RecordVerdict verdict;
    StoppedAt stopped;
};

// Puts the case's bytes over whatever the last case left, so one Scene serves a whole table. The
// record stays the same throughout, and only the log changes.
void check(Scene& scene, const JudgeCase& c) {
    scene.log_is(c.log);
    const Judgement judgement = scene.judge();
    EXPECT_EQ(judgement.verdict, c.verdict) << c.name;
    // Where the log does not fit the record at all, there is no stopping point to compare.
    if (c.verdict == RecordVerdict::torn || c.verdict == RecordVerdict::whole) {
        EXPECT_EQ(judgement.stopped, c.stopped) << c.name;
    }
}

// The step in which the cases mix old and new bytes. The texts below run over several blocks and
// end inside one, so a state can have whole blocks copied and others not.
constexpr std::size_t BLOCK = 4096;

// The repair has 12388 bytes and the log had 12788. If the 400 bytes after offset 12388 are still
// the original's tail, the cut has not happened; if not, it has, whatever the length. So the
// repair with 2000 added bytes, 14388 in all, is whole though it is longer than the log ever was,
// while the repair with its old tail and 300 bytes more is torn.
TEST(Recovery, AShorterCopyIsCutOrNotByTheTailThatTheCutTakes) {
    const std::string o = text_of('o', 3 * BLOCK + 500);
    const std::string r = text_of('r', 3 * BLOCK + 100);
    // The 400 bytes from offset 12388 on, the same ones that Scene hashes into tail_hash.
    const std::string tail = o.substr(r.size());
    const std::string added = text_of('a', 300);
    // Longer than the 400 bytes of the tail, so that the log's length alone would suggest that no
    // cut was made.
    const std::string long_added = text_of('a', 2000);
    // The record is made once from the two texts. A state with the right head but old blocks
    // behind it is torn, because the bytes up to the new length are not the copy's; a wrong byte
    // in the head makes it another log's text instead.
    Scene scene(o, r);
    // clang-format off
    const JudgeCase cases[] = {
        {"nothing copied yet", o, RecordVerdict::torn, StoppedAt::before_cut},
        {"the first block copied", r.substr(0, BLOCK) + o.substr(BLOCK), RecordVerdict::torn, StoppedAt::before_cut},
        {"the middle block copied", o.substr(0, BLOCK) + r.substr(BLOCK, BLOCK) + o.substr(2 * BLOCK),
         RecordVerdict::torn, StoppedAt::before_cut},
        {"copied, not cut", r + tail, RecordVerdict::torn, StoppedAt::before_cut},
        {"copied, not cut, text added since", r + tail + added, RecordVerdict::torn, StoppedAt::before_cut},
        {"cut", r, RecordVerdict::whole, StoppedAt::at_new_length},
        {"cut, text added since", r + added, RecordVerdict::whole, StoppedAt::at_new_length},
        {"cut, more text added since than the cut took", r + long_added, RecordVerdict::whole,
         StoppedAt::at_new_length},
        {"cut before the copy was on disk", o.substr(0, r.size()), RecordVerdict::torn, StoppedAt::at_new_length},
        {"cut before a part of the copy was on disk, text added since",
         r.substr(0, BLOCK) + o.substr(BLOCK, r.size() - BLOCK) + long_added, RecordVerdict::torn,
         StoppedAt::at_new_length},
        {"shorter than the write-back can leave it", r.substr(0, r.size() - 1), RecordVerdict::other_length,
         StoppedAt::at_new_length},
        {"another first byte", "X" + r.substr(1), RecordVerdict::other_bytes, StoppedAt::at_new_length},
        {"another byte among the first", r.substr(0, 5) + "X" + r.substr(6), RecordVerdict::other_bytes,
         StoppedAt::at_new_length},
        {"another last byte of the head", r.substr(0, RECORD_HEAD - 1) + "X" + r.substr(RECORD_HEAD),
         RecordVerdict::other_bytes, StoppedAt::at_new_length},
        // A zero stands for a byte not yet on disk only past the old end.
        {"a zero where the log had text", std::string(1, '\0') + r.substr(1), RecordVerdict::other_bytes,
         StoppedAt::at_new_length},
    };
    // clang-format on
    for (const JudgeCase& c : cases) check(scene, c);
}

// Here the log grows from 8292 to 13188 bytes before the copy goes in. A log with the old text
// followed by zeros up to the new length has had that step; one that ends at 8292, or goes on with
// other text from there, has not. The difference decides from which point the repair can be
// finished and where added text begins.
TEST(Recovery, ALongerCopyIsLongOnlyWhenItsNewLengthReachedTheDisk) {
    const std::string o = text_of('o', 2 * BLOCK + 100);
    const std::string r = text_of('r', 3 * BLOCK + 900);
    const std::string added = text_of('a', 300);
    // At 8192 bytes it takes the log to 16484, beyond the new length of 13188. A judgement by
    // length alone would take this for a log that had been lengthened.
    const std::string long_added = text_of('a', 2 * BLOCK);
    Scene scene(o, r);
    // The 4896 bytes between the old end and the new one, as they read when the length is set but
    // nothing is written there. The case with the last block copied has 3996 of them, up to offset
    // 12288, and then the copy's last 900 bytes.
    const std::string zeros(r.size() - o.size(), '\0');
    // clang-format off
    const JudgeCase cases[] = {
        {"nothing done yet", o, RecordVerdict::torn, StoppedAt::before_length},
        {"nothing done, text added since", o + added, RecordVerdict::torn, StoppedAt::before_length},
        // The text added at the old end is longer than the new length, and
        // not the copy's: the new length never reached the disk.
        {"nothing done, more text added since than the copy adds", o + long_added, RecordVerdict::torn,
         StoppedAt::before_length},
        {"the new length on disk, nothing copied", o + zeros, RecordVerdict::torn, StoppedAt::at_new_length},
        {"the new length, the last block copied", o + std::string(3 * BLOCK - o.size(), '\0') + r.substr(3 * BLOCK),
         RecordVerdict::torn, StoppedAt::at_new_length},
        {"the new length, text added beyond it", o + zeros + added, RecordVerdict::torn,
         StoppedAt::at_new_length},
        {"copied", r, RecordVerdict::whole, StoppedAt::at_new_length},
        {"copied, text added since", r + added, RecordVerdict::whole, StoppedAt::at_new_length},
        {"shorter than the log was", o.substr(0, o.size() - 1), RecordVerdict::other_length,
         StoppedAt::at_new_length},
    };
    // clang-format on
    for (const JudgeCase& c : cases) check(scene, c);
}

// stamp_due asks for the old time to be put back. It is set when the log is whole, has exactly the
// new length and bears another time than the record's. Each of the three steps changes one of
// these conditions.
TEST(Recovery, AWholeLogAtItsNewLengthGetsItsTimeBack) {
    // The texts are 500 and 400 bytes long, so the log is whole at 400. The last step has 406
    // bytes, which is enough to show that text came since.
    Scene scene(text_of('o', 500), text_of('r', 400));
    scene.log_is(scene.repaired, OLD_TIME);
    EXPECT_FALSE(scene.judge().stamp_due);
    scene.log_is(scene.repaired);
    // log_is gives its default time here, which is not the record's, so the time is due.
    EXPECT_TRUE(scene.judge().stamp_due);
    // Text added since: the log keeps that text's time.
    scene.log_is(scene.repaired + "more\r\n");
    EXPECT_FALSE(scene.judge().stamp_due);
}

TEST(Recovery, TextKeptAsideCountsAsThePartOfTheRepairThatItIs) {
    // A record of text that came during the write-back: kept aside, then
    // written after the copy.
    const std::string o = text_of('o', 1000);
    // The copy holds only these 900 bytes. The repaired log is the copy followed by the 150 kept
    // bytes, 1050 in all, so the two parts are proved by two hashes.
    const std::string r = text_of('r', 900);
    const std::string kept = text_of('k', 150);
    // Both sides carry the kept text: the log had 1150 bytes when the write-back began its end,
    // and is to have 1050. The tail that the cut takes is therefore the last 100 bytes of the kept
    // text itself, not of the old log.
    Scene scene(o + kept, r + kept);
    // Scene put the repair with the kept text into the copy. The real copy lacks that text, so the
    // file and the fields that describe it are set anew.
    scene.files.put(SCENE_COPY, r);
    FileStatus copy;
    scene.files.status_of_path(SCENE_COPY, copy);
    scene.record.copy_size = r.size();
    scene.record.copy_modified = copy.modified;
    scene.record.copy_hash = checksum_of(r);
    // With `added` set, copy_size and added make up the record's size: 900 + 150 = 1050.
    scene.record.added = kept.size();
    scene.record.added_hash = checksum_of(kept);
    check(scene, {"cut", r + kept, RecordVerdict::whole, StoppedAt::at_new_length});
    // The log still has its old length of 1150: the copy's 900 bytes, then the original from
    // offset 900 on. Bytes 900 to 1050 are not the kept text yet, and the last 100 are the old
    // tail, so the log is torn and not cut. The two substr calls join into one unbroken rest of
    // the original.
    check(scene, {"the kept text not written yet",
                  r + (o + kept).substr(r.size(), kept.size()) + (o + kept).substr(r.size() + kept.size()),
                  RecordVerdict::torn, StoppedAt::before_cut});
}

// Runs that meet the record of an unfinished write-back: from any folder,
// by any name, beside other runs and other logs, in every way in.
namespace runs {

using namespace dtfix::testing;

// The files as a run that stops in the middle of the copy leaves them: the
// log torn, its record and its copy in HOME.
Files torn_write_back(const std::string& log) {
    Files start = start_with(log);
    // The copy has to go in pieces: written in one transfer, the log could go from old to new with
    // no state between them to stop in. The same setup serves the count and the stopped runs, so
    // that the call numbers agree.
    const PlatformSetup pieces = [](FaultPlatform& p) { p.shorten_transfers(); };
    const long total = calls_of_a_run(start, pieces);
    for (long n = total; n > 0; --n) {
        Files left = stopped_after(start, n, HOME, pieces).files;
        MemoryPlatform files(left);
        const std::string& bytes = files.find(LOG)->bytes;
        // One record alone is not enough, since it is there before the copy starts and still there
        // once the log is whole. The two comparisons leave those ends out.
        if (records_in(files) == 1 && bytes != log && bytes != repaired_form(log)) return left;
    }
    // Fails the test without ending it, because this function must return something. The checks
    // that follow in the caller will then fail too.
    ADD_FAILURE() << "no torn state";
    return start;
}

// The 40 comes back in the message of the dry run further down, "40 lines would be repaired".
const std::string DAMAGED = damaged_log(40);
// The path follows as the user gave it, not as the record has it. It is a plain pointer, so one
// side of each + has to be a std::string.
const char* const FINISHED = "Finished an interrupted repair ... ";

// The record is found by the log and not by the folder or the spelling of the path. The copy lies
// in HOME, so the runs from elsewhere have to reach it through the path in the record.
TEST(RecoveryRuns, ATornLogIsFinishedFromAnyFolderAndUnderAnyName) {
    struct Case {
        const char* directory;
        const char* path;
    };
    for (const Case& c : {Case{HOME, LOG}, Case{AWAY, LOG}, Case{AWAY, "../../logs/session.log"},
                          Case{"/logs", "session.log"}}) {
        // Each way gets a torn log of its own, since the run before has finished the last one and
        // removed its record.
        SCOPED_TRACE(std::string(c.directory) + " " + c.path);
        MemoryPlatform files(torn_write_back(DAMAGED));
        const MemoryRun run = run_in(files, files, c.directory, {}, c.path);
        EXPECT_EQ(run.status, EXIT_REPAIRED);
        EXPECT_EQ(run.said, FINISHED + std::string(c.path) + "\r\n");
        EXPECT_EQ(files.find(LOG)->bytes, repaired_form(DAMAGED));
        // The run that finishes the log also gives it back the time from before the first run,
        // which the torn log need not have any more.
        EXPECT_EQ(files.find(LOG)->modified, LOG_TIME);
        EXPECT_EQ(records_in(files), 0u);
    }
}

// Rewrites the one record in `files` as a run of format 3 left it, with
// its hashes of the lanes kind.
void as_format_3(MemoryPlatform& files) {
    std::vector<WriteBackRecord> records;
    ASSERT_EQ(list_records(files, MEMORY_STATE, records), 0);
    ASSERT_EQ(records.size(), 1u);
    WriteBackRecord record = records[0];
    // Only the hashes of the copy and of the tail are made again below. A record with added text
    // would keep a hash of the other kind and no longer fit together.
    ASSERT_EQ(record.added, 0u);
    record.hash = HashKind::lanes;
    // The hash kind holds for the record as a whole, so it changes together with the hashes it
    // describes. Changing one without the other would make a good copy look altered.
    record.copy_hash = checksum_of(files.find(std::string(HOME) + "/dtfixtmp.log")->bytes, HashKind::lanes);
    if (record.size < record.log_size)
        record.tail_hash = checksum_of(std::string_view(DAMAGED).substr(record.size), HashKind::lanes);
    // The tail was hashed from DAMAGED and not from the log in `files`, which is torn and may have
    // lost those bytes.
    ASSERT_EQ(write_record(files, MEMORY_STATE, record), 0);
}

// The copy can be proved only with the kind of hash that the record names. A run that used its own
// kind for an older record would refuse the copy and leave the log torn.
TEST(RecoveryRuns, ARecordOfTheFormatBeforeIsFinishedByItsOwnHash) {
    MemoryPlatform files(torn_write_back(DAMAGED));
    as_format_3(files);
    const MemoryRun run = run_in(files, files, AWAY, {}, LOG);
    EXPECT_EQ(run.status, EXIT_REPAIRED);
    EXPECT_EQ(run.said, FINISHED + std::string(LOG) + "\r\n");
    EXPECT_EQ(files.find(LOG)->bytes, repaired_form(DAMAGED));
    EXPECT_EQ(records_in(files), 0u);
}

TEST(RecoveryRuns, AWholeLogsRecordOfTheFormatBeforeStopsNoWayIn) {
    // The record's removal was lost once the log was whole.
    MemoryPlatform files(start_with(DAMAGED));
    FaultPlatform platform(files, 0);
    Files with_record;
    // The hook sees the call in the log before it is carried out. At the first removal with a
    // record still there, the snapshot is the state that a run leaves when the log is whole and
    // just the removal was lost. The run itself then goes on to its normal end.
    platform.before_each_call([&](long) {
        if (platform.log().back() == Call::remove && records_in(files) == 1 && with_record.empty())
            with_record = files.snapshot();
    });
    ASSERT_EQ(run_in(platform, files, HOME).status, EXIT_REPAIRED);
    // Without this check an empty snapshot would let the cases below run on a platform that holds
    // no log.
    ASSERT_FALSE(with_record.empty());
    struct Case {
        const char* name;
        std::function<LogOutcome(Platform&, TextStream&)> run;
    };
    // The ways into the program that read a log. They start from the same snapshot, and for each
    // of them the log needs nothing, so the outcome is `unchanged` throughout.
    const Case cases[] = {
        {"in place", [](Platform& p, TextStream& m) { return process_log(p, m, LOG, {}); }},
        {"a dry run",
         [](Platform& p, TextStream& m) {
             RepairOptions dry;
             dry.dry_run = true;
             return process_log(p, m, LOG, dry);
         }},
        {"into a folder",
         [](Platform& p, TextStream& m) {
             return repair_into(p, m, LOG, {"/out", {"session.log"}}, {});
         }},
        {"onto standard output", [](Platform& p, TextStream& m) { return repair_to_output(p, m, LOG, {}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform later(with_record);
        // The snapshot holds a record of the present format; it is changed in this case's own
        // platform, so the snapshot stays good for the next case.
        as_format_3(later);
        later.set_current_directory(HOME);
        ASSERT_EQ(later.make_directory("/out"), 0);
        // The messages go to a platform of their own, so that their file is not among those that
        // the run under test sees.
        MemoryPlatform out;
        TextStream messages;
        messages.attach(out, out.open("/m", OpenKind::temporary), StreamMode::write, false);
        EXPECT_EQ(c.run(later, messages), LogOutcome::unchanged) << out.find("/m")->bytes;
        messages.close();
        // The first letter is left out so that both "Interrupted" and "interrupted" are found: no
        // message about an unfinished repair may appear for a log that is whole.
        EXPECT_EQ(out.find("/m")->bytes.find("nterrupted"), std::string::npos) << out.find("/m")->bytes;
        EXPECT_EQ(later.find(LOG)->bytes, repaired_form(DAMAGED));
    }
}

TEST(RecoveryRuns, ACopyThatIsNotTheRecordsAnyMoreIsNotWrittenBack) {
    // Another program wrote into the copy, its length and time kept, or
    // the copy went: the torn log stays as it is, with its record, for the
    // user to mend.
    const std::string copy = std::string(HOME) + "/dtfixtmp.log";
    struct Case {
        const char* name;
        std::function<void(Files&)> change;
    };
    // The changes go straight into the stored files, past the platform's calls, so the copy's time
    // stays as it was. The first case turns one bit and leaves length and time alone, so just the
    // hash can tell; the second shows in the length, the third in the missing file.
    const Case cases[] = {
        {"written over, length and time kept",
         [&copy](Files& f) {
             auto& file = f[MemoryPlatform(f).path_key(copy)];
             file.bytes[10] = static_cast<char>(file.bytes[10] ^ 1);
         }},
        {"longer", [&copy](Files& f) { f[MemoryPlatform(f).path_key(copy)].bytes += "x"; }},
        {"gone", [&copy](Files& f) { f.erase(MemoryPlatform(f).path_key(copy)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files start = torn_write_back(DAMAGED);
        c.change(start);
        MemoryPlatform files(start);
        // Taken before the run as the measure for it. The log must be neither finished nor put
        // back, since the copy can no longer prove what belongs there.
        const std::string torn = files.find(LOG)->bytes;
        const MemoryRun run = run_in(files, AWAY);
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
        EXPECT_EQ(run.said,
                  "Interrupted repair cannot be finished, dtfixtmp.log no longer holds its copy ... "
                  "/logs/session.log\r\n");
        EXPECT_EQ(files.find(LOG)->bytes, torn);
        // The record has to outlast the refusal: without it, the next run would take the torn log
        // for an ordinary one and repair a mixture of old and new text.
        EXPECT_EQ(records_in(files), 1u);
    }
}

TEST(RecoveryRuns, ADiskThatComesBackUnderAnotherNumberFindsItsRecord) {
    MemoryPlatform files(torn_write_back(DAMAGED));
    // The record was written under the old device number. Looking it up by the whole file id,
    // number included, would miss it, and the torn log would be read as a plain one.
    files.renumber_devices();
    const MemoryRun run = run_in(files, AWAY);
    EXPECT_EQ(run.said, FINISHED + std::string(LOG) + "\r\n");
    EXPECT_EQ(files.find(LOG)->bytes, repaired_form(DAMAGED));
}

TEST(RecoveryRuns, ALockedLogOrCopyIsNotWaitedFor) {
    // Another run holds the log's lock, or works in the copy's folder.
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "the copy's lock" : "the log's lock");
        MemoryPlatform files(torn_write_back(DAMAGED));
        const std::string torn = files.find(LOG)->bytes;
        // The lock is taken through a handle of its own, which stands for the other run. The path
        // string made in this expression lives until open has returned, so the pointer into it
        // holds long enough.
        const int held =
            files.open(copy ? (std::string(HOME) + "/dtfixtmp.log").c_str() : LOG, OpenKind::read);
        ASSERT_EQ(files.try_lock(held), 0);
        const MemoryRun run = run_in(files, AWAY);
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
        EXPECT_EQ(
            run.said,
            "Log is in use by another run of dtfix, nothing done, run again later ... /logs/session.log\r\n");
        EXPECT_EQ(files.find(LOG)->bytes, torn);
        EXPECT_EQ(records_in(files), 1u);
        files.close(held);
        // Closing the handle frees the lock. That the next run finishes the log shows that the
        // refused one had changed nothing that the repair needs.
        EXPECT_EQ(run_in(files, AWAY).status, EXIT_REPAIRED);
    }
}

// These ways do not write to the log, so none of them can finish it. They must not read it either:
// a torn log mixes old and new text, and its output would look like a repair.
TEST(RecoveryRuns, EveryWayInRefusesATornLogBeforeReadingIt) {
    const std::string refused =
        "Repair interrupted, run dtfix on this log to finish it ... /logs/session.log\r\n";
    struct Case {
        const char* name;
        std::function<LogOutcome(Platform&, TextStream&)> run;
    };
    const Case cases[] = {
        {"a dry run",
         [](Platform& p, TextStream& m) {
             RepairOptions dry;
             dry.dry_run = true;
             return process_log(p, m, LOG, dry);
         }},
        {"into a folder",
         [](Platform& p, TextStream& m) {
             return repair_into(p, m, LOG, {"/out", {"session.log"}}, {});
         }},
        {"into a folder, a dry run",
         [](Platform& p, TextStream& m) {
             RepairOptions dry;
             dry.dry_run = true;
             return repair_into(p, m, LOG, {"/out", {"session.log"}}, dry);
         }},
        {"onto standard output", [](Platform& p, TextStream& m) { return repair_to_output(p, m, LOG, {}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform files(torn_write_back(DAMAGED));
        files.set_current_directory("/out");
        // Taken after the torn state is set up, to compare the log with later.
        const Files before = files.snapshot();
        MemoryPlatform out;
        TextStream messages;
        messages.attach(out, out.open("/m", OpenKind::temporary), StreamMode::write, false);
        EXPECT_EQ(c.run(files, messages), LogOutcome::not_repaired);
        messages.close();
        // The whole text is compared and not just its end, so a count of lines or a report from
        // reading the log would make the test fail.
        EXPECT_EQ(out.find("/m")->bytes, "Processing ... /logs/session.log\r\n" + refused);
        // Nothing written: no output, no byte on standard output.
        EXPECT_EQ(files.find("/out/session.log"), nullptr);
        const MemoryPlatform::File* data = files.find(MemoryPlatform::STDOUT);
        // Standard output may never have been opened, in which case there is no such file; an
        // empty one is as good.
        EXPECT_TRUE(data == nullptr || data->bytes.empty());
        EXPECT_EQ(files.find(LOG)->bytes, MemoryPlatform(before).find(LOG)->bytes);
        EXPECT_EQ(records_in(files), 1u);
    }
}

TEST(RecoveryRuns, ACopyThatARecordNamesIsNotWrittenInto) {
    const std::string other = damaged_log(9);
    const char* OTHER = "/logs/other.log";
    // Runs on the second log in HOME, where dtfixtmp.log is the torn log's copy. The run would use
    // that same file for its own repair and so destroy the bytes that the first log still needs.
    auto run_other = [&](MemoryPlatform& files) { return run_in(files, files, HOME, {}, OTHER); };
    {
        SCOPED_TRACE("another log is torn");
        MemoryPlatform files(torn_write_back(DAMAGED));
        files.put(OTHER, other);
        // A string of its own and not a reference, so that it still holds the old bytes after the
        // run.
        const std::string copy = files.find(std::string(HOME) + "/dtfixtmp.log")->bytes;
        const MemoryRun run = run_other(files);
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
        EXPECT_EQ(run.said,
                  "Repair of another log is unfinished, run dtfix on it first ... /logs/session.log\r\n");
        EXPECT_EQ(files.find(std::string(HOME) + "/dtfixtmp.log")->bytes, copy);
        EXPECT_EQ(files.find(OTHER)->bytes, other);
        // Elsewhere the other log has a copy of its own.
        EXPECT_EQ(run_in(files, files, AWAY, {}, OTHER).status, EXIT_REPAIRED);
    }
    {
        // A run at work on it could be between its cut and its flush, with
        // a log that looks whole: its record is not judged, let alone
        // removed.
        SCOPED_TRACE("another log is torn, and another run works on it");
        MemoryPlatform files(torn_write_back(DAMAGED));
        files.put(OTHER, other);
        // The lock is on the torn log, though the run is about another one. The message therefore
        // names the torn log, which is the one that the user has to wait for.
        const int held = files.open(LOG, OpenKind::read);
        ASSERT_EQ(files.try_lock(held), 0);
        const MemoryRun run = run_other(files);
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
        EXPECT_EQ(
            run.said,
            "Log is in use by another run of dtfix, nothing done, run again later ... /logs/session.log\r\n");
        EXPECT_EQ(files.find(OTHER)->bytes, other);
        EXPECT_EQ(records_in(files), 1u);
        files.close(held);
    }
    {
        SCOPED_TRACE("the torn log was moved, or replaced by another file");
        // Once nothing lies at the old path, and once another file does. In both rounds the
        // record's path no longer leads to the torn log, so the run cannot judge it and must keep
        // the copy.
        for (const bool replaced : {false, true}) {
            MemoryPlatform files(torn_write_back(DAMAGED));
            files.put(OTHER, other);
            const std::string torn = files.find(LOG)->bytes;
            ASSERT_EQ(files.rename(LOG, "/logs/moved.log", false), 0);
            if (replaced) files.put(LOG, DAMAGED);
            const MemoryRun run = run_other(files);
            EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
            // The message names the record's file, whose path is made from the log's file id. The
            // id is read from the record that the run has left.
            std::vector<WriteBackRecord> records;
            ASSERT_EQ(list_records(files, MEMORY_STATE, records), 0);
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(run.said,
                      "Repair of a log that was moved or replaced is unfinished, run dtfix on it or remove"
                      " its record ... /logs/session.log " +
                          record_path(PathStyle::posix, MEMORY_STATE, records[0].log) + "\r\n");
            // The new file under the old name is not the torn log, and is
            // refused the same way; the moved log is found by what it is.
            if (replaced) {
                // The new file is no part of the unfinished repair, but in HOME its run would need
                // the same dtfixtmp.log, so it is held up like any other log.
                EXPECT_EQ(run_in(files, HOME).status, EXIT_NOT_REPAIRED);
                EXPECT_EQ(files.find(LOG)->bytes, DAMAGED);
            }
            // A rename keeps the file id, so the run on the new path finds the record and can
            // finish the log, although the record still has the old path in it.
            const MemoryRun moved = run_in(files, files, AWAY, {}, "/logs/moved.log");
            EXPECT_EQ(moved.said, FINISHED + std::string("/logs/moved.log\r\n"));
            EXPECT_EQ(files.find("/logs/moved.log")->bytes, repaired_form(DAMAGED));
            // Makes sure that the log was not whole before: otherwise the run above would have had
            // nothing to finish.
            EXPECT_NE(torn, repaired_form(DAMAGED));
            // With the moved log finished, its record no longer claims the copy and HOME is free
            // for the second log.
            EXPECT_EQ(run_other(files).status, EXIT_REPAIRED);
        }
    }
}

// The counterpart of the torn log above: a record guards the copy just as long as its log still
// needs it. The run has to judge the first log, find it whole, and remove the record before it
// writes its own copy.
TEST(RecoveryRuns, ARecordOfAWholeLogDoesNotKeepItsCopy) {
    // The removal of a finished write-back's record was lost: a run on
    // another log in that folder removes it and goes on.
    const char* OTHER = "/logs/other.log";
    MemoryPlatform files(start_with(DAMAGED));
    FaultPlatform platform(files, 0);
    Files with_record;
    // The same trick as before: the snapshot is taken just before the removal, so the log in it is
    // whole and the record is still there.
    platform.before_each_call([&](long) {
        if (platform.log().back() == Call::remove && records_in(files) == 1 && with_record.empty())
            with_record = files.snapshot();
    });
    ASSERT_EQ(run_in(platform, files, HOME).status, EXIT_REPAIRED);
    MemoryPlatform later(with_record);
    later.put(OTHER, damaged_log(9));
    const MemoryRun run = run_in(later, later, HOME, {}, OTHER);
    EXPECT_EQ(run.status, EXIT_REPAIRED);
    // Nothing is said about the first log, since nothing is left for the user to do there.
    EXPECT_EQ(run.said, "");
    EXPECT_EQ(later.find(OTHER)->bytes, repaired_form(damaged_log(9)));
    EXPECT_EQ(records_in(later), 0u);
}

TEST(RecoveryRuns, AnotherUsersFilesAreNeitherReadNorTrusted) {
    struct Case {
        const char* name;
        std::function<void(Files&)> change;
        std::string said;
    };
    const std::string copy = std::string(HOME) + "/dtfixtmp.log";
    // A mode of 0666 or 0777 lets others write even though the owner is right, so owner and mode
    // are tested apart, for the copy and for the folder. The message names what has to be changed:
    // the file to remove, or the setting.
    const Case cases[] = {
        {"the copy is another user's", [&copy](Files& f) { f[MemoryPlatform(f).path_key(copy)].owner = 5; },
         "Temporary file is another user's or others may write it, remove it or run elsewhere ... dtfixtmp.log\r\n"},
        {"others may write the copy", [&copy](Files& f) { f[MemoryPlatform(f).path_key(copy)].mode = 0666; },
         "Temporary file is another user's or others may write it, remove it or run elsewhere ... dtfixtmp.log\r\n"},
        {"the state folder is another user's",
         [](Files& f) { f.directories[MemoryPlatform(f).path_key(MEMORY_STATE)].owner = 5; },
         "State folder is another user's or others may write it, set XDG_STATE_HOME to a folder of your own ... "
         "/state/dtfix\r\n"},
        {"others may write in the state folder",
         [](Files& f) { f.directories[MemoryPlatform(f).path_key(MEMORY_STATE)].mode = 0777; },
         "State folder is another user's or others may write it, set XDG_STATE_HOME to a folder of your own ... "
         "/state/dtfix\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform made(start_with(DAMAGED));
        made.put(copy, "an old copy\r\n");
        // The folder must exist before the change: the cases alter its entry, and a folder that
        // the run made itself would have the right owner.
        ASSERT_EQ(make_state_folder(made, MEMORY_STATE), 0);
        Files start = made.snapshot();
        // The change is made in the snapshot, where owner and mode can be set directly, and the
        // run then starts from it.
        c.change(start);
        MemoryPlatform files(start);
        const MemoryRun run = run_in(files, HOME);
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
        EXPECT_EQ(run.said, c.said);
        EXPECT_EQ(files.find(LOG)->bytes, DAMAGED);
        // This holds for the state folder's cases too: the run stops before it writes the copy,
        // not just before the log.
        EXPECT_EQ(files.find(copy)->bytes, "an old copy\r\n");
    }
}

TEST(RecoveryRuns, NoStateFolderOrOneThatARestartEmptiesStopsTheRunBeforeTheLog) {
    struct Case {
        const char* name;
        std::function<void(MemoryPlatform&)> change;
        std::string said;
    };
    // "HOME" in quotes is the environment variable, from which a state folder can also be found;
    // HOME without them is the test's work folder. The relative XDG_STATE_HOME is passed over like
    // a missing one, since it would lead to another folder from each directory.
    const Case cases[] = {
        {"no state folder",
         [](MemoryPlatform& f) {
             f.unset_environment(MemoryPlatform::STATE_VARIABLE);
             f.unset_environment("HOME");
         },
         "No state folder to keep the write-back record in, set XDG_STATE_HOME or use -o or -c ... "
         "/logs/session.log\r\n"},
        {"a relative XDG_STATE_HOME and no HOME",
         [](MemoryPlatform& f) {
             f.set_environment(MemoryPlatform::STATE_VARIABLE, "state");
             f.unset_environment("HOME");
         },
         "No state folder to keep the write-back record in, set XDG_STATE_HOME or use -o or -c ... "
         "/logs/session.log\r\n"},
        {"a state folder that a restart empties", [](MemoryPlatform& f) { f.set_volatile("/state"); },
         "State folder is emptied by a restart, set XDG_STATE_HOME to a folder on a disk ... /state/dtfix\r\n"},
        {"a work folder that a restart empties", [](MemoryPlatform& f) { f.set_volatile(HOME); },
         "Directory is emptied by a restart, run dtfix in another directory ... /home/a\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform files(start_with(DAMAGED));
        c.change(files);
        const MemoryRun run = run_in(files, HOME);
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
        EXPECT_EQ(run.said, c.said);
        EXPECT_EQ(files.find(LOG)->bytes, DAMAGED);
    }
    // A log that lies on such a file system too may keep its record there.
    MemoryPlatform files(start_with(DAMAGED));
    // Log, copy and record now go together at a restart, so no torn log can be left behind without
    // its record. The refusal above is for a log that outlasts them.
    files.set_volatile("/");
    EXPECT_EQ(run_in(files, HOME).status, EXIT_REPAIRED);
}

TEST(RecoveryRuns, FourFlushesARepairedLogAndNoneForOneThatNeedsNothing) {
    struct Case {
        const char* name;
        std::string log;
        bool copy_there;  // a copy left by an earlier run
        bool dry_run;
        // Flushes are the slow part of a run and the ones that keep the log mendable, so the exact
        // number is held: fewer could lose the order on disk, more would cost time.
        long flushes;
    };
    const Case cases[] = {
        {"a repaired log", DAMAGED, true, false, 4},
        {"a longer repair", damaged_log(40, false), true, false, 4},
        // The copy's new name is flushed in its folder.
        {"the first log in a folder", DAMAGED, false, false, 5},
        {"a log that needs nothing", repaired_form(DAMAGED), true, false, 0},
        {"a dry run", DAMAGED, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform files(start_with(c.log));
        // Made before the count starts, so that flushes for a new state folder do not come into
        // it.
        ASSERT_EQ(make_state_folder(files, MEMORY_STATE), 0);
        // An empty file is enough: what counts is that the name is in the folder already. Without
        // it the run makes the name and flushes the folder as well, hence 5 instead of 4.
        if (c.copy_there) files.put(std::string(HOME) + "/dtfixtmp.log", "");
        FaultPlatform platform(files, 0);
        RepairOptions options;
        options.dry_run = c.dry_run;
        run_in(platform, files, HOME, options);
        EXPECT_EQ(std::count(platform.log().begin(), platform.log().end(), Call::sync), c.flushes);
    }
}

TEST(RecoveryRuns, ACopyLeftForTheUserIsKeptAsideWhileMoreLogsFollow) {
    // The log cannot be written: its repair stays in a copy that the next
    // log's does not go over.
    MemoryPlatform files(start_with(DAMAGED));
    files.put("/logs/b.log", damaged_log(3));
    // The second round finds dtfixtmp-1.log taken and has to use the next number. The first kept
    // copy must not be written over, although both come from the same log.
    for (const int n : {1, 2}) {
        FaultPlatform platform(files, 0);
        // Refuses the open of the log at the third entry of its path in the platform's list, while
        // no record exists. The number depends on how often a run names the log before it writes:
        // if that changes, the 3 has to change with it, or the failure hits another step and gives
        // another message.
        platform.before_each_call([&](long) {
            const auto& paths = platform.paths();
            if (platform.log().back() == Call::open && paths.back() == LOG && records_in(files) == 0 &&
                std::count(paths.begin(), paths.end(), std::string(LOG)) == 3)
                platform.fail_nth(Call::open, 1, ERR_ACCESS);
        });
        RepairOptions options;
        // Tells the run that another log follows. That is what makes it rename the copy instead of
        // leaving it under the name that the next log needs.
        options.more_logs = true;
        const MemoryRun run = run_in(platform, files, HOME, options);
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
        const std::string kept = "dtfixtmp-" + std::to_string(n) + ".log";
        EXPECT_EQ(run.said, "Log not written (Permission denied), repaired copy is in " + kept +
                                " ... /logs/session.log\r\n");
        EXPECT_EQ(files.find(std::string(HOME) + "/" + kept)->bytes, repaired_form(DAMAGED));
        EXPECT_EQ(files.find(std::string(HOME) + "/dtfixtmp.log"), nullptr);
    }
    // Alone, or as the last log, the copy stays where it was.
    EXPECT_EQ(run_in(files, files, HOME, {}, "/logs/b.log").status, EXIT_REPAIRED);
    // This run repaired its log, so its copy keeps the common name; the numbered one from the
    // first round is untouched.
    EXPECT_NE(files.find(std::string(HOME) + "/dtfixtmp.log"), nullptr);
    EXPECT_EQ(files.find(std::string(HOME) + "/dtfixtmp-1.log")->bytes, repaired_form(DAMAGED));
}

TEST(RecoveryRuns, ARecordThatCannotBeTrustedStopsEveryRunOnItsLog) {
    // The log is torn and its record is damaged, or another user could
    // have written it: no run reads the log as a log or writes it back; the
    // record and the copy stay for the user.
    struct Case {
        const char* name;
        std::function<void(MemoryPlatform::File&)> change;
        const char* said;
    };
    // The first two leave owner and mode right and spoil the bytes; the last two leave the bytes
    // good. A good record from another user is refused all the same, because it could name any
    // file as the copy.
    const Case cases[] = {
        {"damaged", [](MemoryPlatform::File& f) { f.bytes[f.bytes.size() / 2] ^= 1; },
         "Write-back record is damaged, remove it if the log is whole ... "},
        {"cut short", [](MemoryPlatform::File& f) { f.bytes.resize(f.bytes.size() - 30); },
         "Write-back record is damaged, remove it if the log is whole ... "},
        {"another user's", [](MemoryPlatform::File& f) { f.owner = 5; },
         "Write-back record is another user's or others may write it, remove it if the log is whole ... "},
        {"writable by others", [](MemoryPlatform::File& f) { f.mode = 0666; },
         "Write-back record is another user's or others may write it, remove it if the log is whole ... "},
    };
    struct Way {
        const char* name;
        std::function<LogOutcome(Platform&, TextStream&)> run;
    };
    // Declared outside the table because the dry run's function holds a reference to it.
    RepairOptions dry;
    dry.dry_run = true;
    const Way ways[] = {
        {"in place", [](Platform& p, TextStream& m) { return process_log(p, m, LOG, {}); }},
        {"a dry run", [&dry](Platform& p, TextStream& m) { return process_log(p, m, LOG, dry); }},
        {"into a folder",
         [](Platform& p, TextStream& m) {
             return repair_into(p, m, LOG, {"/out", {"session.log"}}, {});
         }},
        {"onto standard output", [](Platform& p, TextStream& m) { return repair_to_output(p, m, LOG, {}); }},
    };
    for (const Case& c : cases) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            Files start = torn_write_back(DAMAGED);
            // The record is read while it is still good, because its log's id gives the path of
            // the file that the case then spoils.
            std::vector<WriteBackRecord> records;
            {
                MemoryPlatform before(start);
                ASSERT_EQ(list_records(before, MEMORY_STATE, records), 0);
                ASSERT_EQ(records.size(), 1u);
            }
            const std::string record = record_path(PathStyle::posix, MEMORY_STATE, records[0].log);
            // A reference into `start`, so the change lands in the files from which the run's
            // platform is made below. It has to come before that platform is built.
            MemoryPlatform::File& held = start[MemoryPlatform(start).path_key(record)];
            c.change(held);
            // The record's bytes after the change. The run must leave even a damaged record
            // exactly so, as it may be the one sign that the log is torn.
            const std::string kept = held.bytes;
            MemoryPlatform files(start);
            files.set_current_directory("/out");
            const std::string torn = files.find(LOG)->bytes;
            MemoryPlatform out;
            TextStream messages;
            messages.attach(out, out.open("/m", OpenKind::temporary), StreamMode::write, false);
            EXPECT_EQ(way.run(files, messages), LogOutcome::not_repaired);
            messages.close();
            EXPECT_EQ(out.find("/m")->bytes,
                      "Processing ... /logs/session.log\r\n" + std::string(c.said) + record + "\r\n");
            EXPECT_EQ(files.find(LOG)->bytes, torn);
            EXPECT_EQ(files.find(record)->bytes, kept);
            EXPECT_EQ(files.find("/out/session.log"), nullptr);
            const MemoryPlatform::File* data = files.find(MemoryPlatform::STDOUT);
            EXPECT_TRUE(data == nullptr || data->bytes.empty());
            // The copy holds the complete repair, so a user who has lost the record can still mend
            // the log from it.
            EXPECT_EQ(files.find(std::string(HOME) + "/dtfixtmp.log")->bytes, repaired_form(DAMAGED));
        }
    }
}

TEST(RecoveryRuns, ACopyThatChangesHandsAsItIsOpenedIsNotWrittenInto) {
    // In a folder that others may write: another user makes dtfixtmp.log
    // between the run's look and its open; or the run that held the copy's
    // lock kept its copy aside under another name while this one waited.
    // Either way this run writes nothing into that file.
    const std::string copy = std::string(HOME) + "/dtfixtmp.log";
    const std::string kept = std::string(HOME) + "/dtfixtmp-1.log";
    struct Case {
        const char* name;
        bool copy_there;
        Call call;  // before which the file changes hands
        std::function<void(MemoryPlatform&)> change;
        const char* said;
        const char* left;  // in the file that changed hands
    };
    // The first case has no copy at the start, so the run's look finds none and the file comes up
    // before the open. The second has one, and the rename falls between the open and the lock: the
    // handle then belongs to dtfixtmp-1.log, which holds an earlier log's repair.
    const Case cases[] = {
        {"another user makes it", false, Call::open,
         [&copy](MemoryPlatform& f) {
             f.put(copy, "planted\r\n");
             f.set_user(7);  // the run's user from here on: the planted file is another's
         },
         "Temporary file is another user's or others may write it, remove it or run elsewhere ... dtfixtmp.log\r\n",
         "planted\r\n"},
        {"kept aside under another name", true, Call::lock,
         [&copy, &kept](MemoryPlatform& f) { f.rename(copy.c_str(), kept.c_str(), false); },
         "Cannot create temporary file ... dtfixtmp.log\r\n", "an earlier log's copy\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform files(start_with(DAMAGED));
        if (c.copy_there) files.put(copy, "an earlier log's copy\r\n");
        FaultPlatform platform(files, 0);
        bool changed = false;
        platform.before_each_call([&](long) {
            // The path is checked for the open alone, since the run opens other files too. It is
            // the bare name because the run works in HOME and opens its copy relative to it.
            const bool at = platform.log().back() == c.call &&
                            (c.call != Call::open || platform.paths().back() == "dtfixtmp.log");
            // The change must happen once. A second rename or a second planted file would hide
            // what the run did to the first.
            if (!at || changed) return;
            changed = true;
            c.change(files);
        });
        const MemoryRun run = run_in(platform, files, HOME);
        // Had the call never come, the file would be unharmed for the wrong reason.
        EXPECT_TRUE(changed);
        EXPECT_EQ(run.status, EXIT_NOT_REPAIRED);
        EXPECT_EQ(run.said, c.said);
        EXPECT_EQ(files.find(LOG)->bytes, DAMAGED);
        // Looks under the name where the file is now: the new one after the rename, otherwise the
        // copy's own.
        EXPECT_EQ(files.find(c.copy_there ? kept : copy)->bytes, c.left);
    }
}

// "Not a directory" means for a reader of records that there are none, and for a writer that it
// cannot go on. The same path therefore lets the dry run finish and stops the run in place.
TEST(RecoveryRuns, AStatePathThroughAFileHoldsNoRecord) {
    // XDG_STATE_HOME names a file: no record can be there, so a dry run
    // tells what it would do, and a run in place stops before the log with
    // a word on the setting.
    struct Case {
        const char* name;
        bool dry_run;
        int status;
        std::string said_ends;
    };
    const Case cases[] = {
        {"a dry run", true, EXIT_WOULD_CHANGE, "40 lines would be repaired ... /logs/session.log\r\n"},
        {"a run in place", false, EXIT_NOT_REPAIRED,
         "Cannot write the write-back record (Not a directory), log not written, set XDG_STATE_HOME to a folder "
         "of your own ... /home/a/note.txt/dtfix\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform files(start_with(DAMAGED));
        files.put("/home/a/note.txt", "not a folder\r\n");
        files.set_environment(MemoryPlatform::STATE_VARIABLE, "/home/a/note.txt");
        RepairOptions options;
        options.dry_run = c.dry_run;
        const MemoryRun run = run_in(files, HOME, options);
        EXPECT_EQ(run.status, c.status);
        // Guards the subtraction below: the sizes are unsigned, and a message shorter than the
        // expected end would wrap round to a huge offset.
        ASSERT_GE(run.said.size(), c.said_ends.size()) << run.said;
        // Only the end is compared, so whatever else a run says before it does not matter here.
        EXPECT_EQ(run.said.substr(run.said.size() - c.said_ends.size()), c.said_ends) << run.said;
        EXPECT_EQ(files.find(LOG)->bytes, DAMAGED);
        EXPECT_EQ(files.find(LOG)->modified, LOG_TIME);
    }
}

TEST(RecoveryRuns, WhereTheFileSystemHasNoLocksARunGoesOnWithoutOne) {
    // As on a share whose locks a handle for reading cannot take: a run
    // repairs the log, and finishes a torn one.
    struct Case {
        const char* name = "";
        Files start;
        const char* said = "";
    };
    // The start states are built once, with locks that work, and the failing locks come in with
    // the platform of the run under test.
    const Case cases[] = {
        {"a log", start_with(DAMAGED), ""},
        {"a torn log", torn_write_back(DAMAGED), "Finished an interrupted repair ... /logs/session.log\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform files(c.start);
        FaultPlatform platform(files, 0);
        // A lock that is not supported is another answer than one that is held: the held one stops
        // a run, as tested above, while this one must not, or no log on such a share could be
        // repaired.
        platform.fail_every(Call::try_lock, ERR_NOT_SUPPORTED);
        const MemoryRun run = run_in(platform, files, AWAY);
        EXPECT_EQ(run.status, EXIT_REPAIRED);
        EXPECT_EQ(run.said, c.said);
        EXPECT_EQ(files.find(LOG)->bytes, repaired_form(DAMAGED));
    }
}

}  // namespace runs
}  // namespace
}  // namespace dtfix
