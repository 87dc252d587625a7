// What a run makes of what an earlier run left: the record of a log's
// write-back, judged against the log as it stands, and finished, cleaned up
// or refused; and the records that name a copy that a run is about to
// write into. docs/write-back.md tells the rules and why they are safe.
#pragma once

#include <string>

#include "files/platform.h"
#include "files/write_back.h"
#include "files/write_back_record.h"

namespace dtfix {

// What a record proves of its log.
enum class RecordVerdict {
    whole,  // the write-back ended; only the record's removal was lost
    torn,  // to be finished from the copy, from where `stopped` says
    other_length,  // a length that the write-back cannot have left
    other_bytes,  // a first byte that is neither the log's nor the copy's
};

struct Judgement {
    RecordVerdict verdict = RecordVerdict::whole;
    StoppedAt stopped = StoppedAt::at_new_length;
    // Whole at its new length, but without the old time: the time is to be
    // given back.
    bool stamp_due = false;
};

// Judges the log open at `reader`, whose status is `now`, against
// `record`, whose kept text is in the state folder `state`. Reads the log
// (up to the record's length), and the copy and the kept text where only
// their bytes can tell. 0, or a negative error.
int judge_log(Platform& platform, const std::string& state, const WriteBackRecord& record, int reader,
              const FileStatus& now, Judgement& judgement);

// The record of a log, as a run finds it before it reads the log.
struct PendingWriteBack {
    RecordRead read = RecordRead::none;
    int error = 0;  // why it could not be read, or the log judged
    WriteBackRecord record;
    Judgement judgement;
};

// Looks up the record of the log open at `reader` (status `log`) in the
// state folder `state` and, when there is one, judges the log. `found.read`
// says what was found; `found.error` is set when the record or the log
// could not be read.
void look_up_write_back(Platform& platform, const std::string& state, int reader, const FileStatus& log,
                        PendingWriteBack& found);

enum class Finish {
    done,  // the log is whole now; `result` says how
    copy_gone,  // the copy or the kept text is not the record's any more
    copy_in_use,  // another run holds the copy's lock
    failed,  // `result` says why; the record stays
};
struct FinishResult {
    Finish finish = Finish::done;
    WriteBackResult result;
};

// Finishes a torn log's write-back from the copy and kept text that the
// record names, wherever they lie: the copy is checked against the record
// and locked without waiting. `path` is the log, open for reading at
// `reader`, its lock held.
FinishResult finish_pending(Platform& platform, const std::string& state, const PendingWriteBack& pending,
                            const char* path, int reader);

// Ends what a record of a whole log left: the old time given back where it
// is due (then the log is flushed), and the record removed. 0, or a negative
// error (from setting the time; the record stays then).
int clean_up_whole(Platform& platform, const std::string& state, const PendingWriteBack& pending,
                   const char* path);

// Whether a record in `state` names the copy whose status is `copy`, for
// another log than `own`: that copy may be another log's only whole form.
enum class Claim {
    free,  // none does, or only records of whole logs, which are removed
    other_log,  // another log is torn, or may be: `who` is its path
    other_log_gone,  // another log's record, whose log is not there under
                     // its name any more: `who` is that name, `record` the
                     // record's path
    other_log_in_use,  // another run works on that log now
};
struct ClaimResult {
    Claim claim = Claim::free;
    std::string who;
    std::string record;
};
// Records of whole logs are removed where `clean_up` (a run that writes),
// else only passed over. 0, or a negative error when the state folder
// cannot be listed.
int check_copy_claims(Platform& platform, const std::string& state, const FileStatus& copy, const FileId& own,
                      bool clean_up, ClaimResult& result);

}  // namespace dtfix
