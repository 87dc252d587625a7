// What a record proves of the log it names, state by state: each state
// that a write-back can leave (and some that it cannot), with text that
// another program added since.
#include "files/recovery.h"

#include <gtest/gtest.h>

#include <string>

#include "files/checksum.h"
#include "files/run_files.h"
#include "memory_platform.h"

namespace dtfix {
namespace {

using testing::MemoryPlatform;

constexpr const char* STATE = "/state/dtfix";
constexpr const char* LOG = "/logs/a.log";
constexpr const char* COPY = "/work/dtfixtmp.log";
const FileTime OLD_TIME{981173106, 0};

// A log's text: `size` bytes of lines of `letter`.
std::string text_of(char letter, std::size_t size) {
    std::string text;
    while (text.size() < size) text += std::string(40, letter) + "\r\n";
    text.resize(size);
    return text;
}

// A log, its repair and the record of a write-back between them, the copy
// in the work folder.
struct Scene {
    std::string original;
    std::string repaired;
    MemoryPlatform files;
    WriteBackRecord record;

    Scene(std::string before, std::string after) : original(std::move(before)), repaired(std::move(after)) {
        files.put(LOG, original, OLD_TIME);
        files.put(COPY, repaired);
        FileStatus log;
        FileStatus copy;
        files.status_of_path(LOG, log);
        files.status_of_path(COPY, copy);
        record.log = file_id(log);
        record.log_size = original.size();
        record.log_modified = OLD_TIME;
        record.log_path = LOG;
        record.size = repaired.size();
        record.copy_path = COPY;
        record.copy = file_id(copy);
        record.copy_size = copy.size;
        record.copy_modified = copy.modified;
        record.copy_hash = checksum_of(repaired);
        record.log_head = original.substr(0, RECORD_HEAD);
        record.copy_head = repaired.substr(0, RECORD_HEAD);
        if (repaired.size() < original.size())
            record.tail_hash = checksum_of(std::string_view(original).substr(repaired.size()));
    }

    // Puts `bytes` in the log in place, as a write-back leaves it.
    void log_is(const std::string& bytes, FileTime time = {2000000000, 0}) { files.put(LOG, bytes, time); }

    Judgement judge() {
        const int handle = files.open(LOG, OpenKind::read);
        FileStatus now;
        files.status(handle, now);
        Judgement judgement;
        EXPECT_EQ(judge_log(files, record, handle, now, judgement), 0);
        files.close(handle);
        return judgement;
    }
};

struct JudgeCase {
    const char* name;
    std::string log;  // the log as the write-back left it, text added since
    RecordVerdict verdict;
    StoppedAt stopped;
};

void check(Scene& scene, const JudgeCase& c) {
    scene.log_is(c.log);
    const Judgement judgement = scene.judge();
    EXPECT_EQ(judgement.verdict, c.verdict) << c.name;
    if (c.verdict == RecordVerdict::torn || c.verdict == RecordVerdict::whole) {
        EXPECT_EQ(judgement.stopped, c.stopped) << c.name;
    }
}

constexpr std::size_t BLOCK = 4096;

TEST(Recovery, AShorterCopyIsCutOrNotByTheTailThatTheCutTakes) {
    const std::string o = text_of('o', 3 * BLOCK + 500);
    const std::string r = text_of('r', 3 * BLOCK + 100);
    const std::string tail = o.substr(r.size());
    const std::string added = text_of('a', 300);
    const std::string long_added = text_of('a', 2000);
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
    };
    // clang-format on
    for (const JudgeCase& c : cases) check(scene, c);
}

TEST(Recovery, ALongerCopyIsLongOnlyWhenItsNewLengthReachedTheDisk) {
    const std::string o = text_of('o', 2 * BLOCK + 100);
    const std::string r = text_of('r', 3 * BLOCK + 900);
    const std::string added = text_of('a', 300);
    const std::string long_added = text_of('a', 2 * BLOCK);
    Scene scene(o, r);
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

TEST(Recovery, AWholeLogAtItsNewLengthGetsItsTimeBack) {
    Scene scene(text_of('o', 500), text_of('r', 400));
    scene.log_is(scene.repaired, OLD_TIME);
    EXPECT_FALSE(scene.judge().stamp_due);
    scene.log_is(scene.repaired);
    EXPECT_TRUE(scene.judge().stamp_due);
    // Text added since: the log keeps that text's time.
    scene.log_is(scene.repaired + "more\r\n");
    EXPECT_FALSE(scene.judge().stamp_due);
}

TEST(Recovery, TextKeptAsideCountsAsThePartOfTheRepairThatItIs) {
    // A record of text that came during the write-back: kept aside, then
    // written after the copy.
    const std::string o = text_of('o', 1000);
    const std::string r = text_of('r', 900);
    const std::string kept = text_of('k', 150);
    Scene scene(o + kept, r + kept);
    scene.files.put(COPY, r);
    FileStatus copy;
    scene.files.status_of_path(COPY, copy);
    scene.record.copy_size = r.size();
    scene.record.copy_modified = copy.modified;
    scene.record.copy_hash = checksum_of(r);
    scene.record.added = kept.size();
    scene.record.added_hash = checksum_of(kept);
    check(scene, {"cut", r + kept, RecordVerdict::whole, StoppedAt::at_new_length});
    check(scene, {"the kept text not written yet", r + (o + kept).substr(r.size(), kept.size()) +
                                                       (o + kept).substr(r.size() + kept.size()),
                  RecordVerdict::torn, StoppedAt::before_cut});
}

}  // namespace
}  // namespace dtfix
