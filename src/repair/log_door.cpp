#include "repair/log_door.h"

#include "files/run_files.h"
#include "repair/log_messages.h"
#include "repair/messages.h"

namespace dtfix {
namespace {

// Whether the standard handle `handle` writes into the file that `log`
// describes.
bool writes_into(Platform& platform, int handle, const FileStatus& log) {
    FileStatus onto;
    return handle >= 0 && platform.status(handle, onto) == 0 && onto.regular && same_file(onto, log);
}

// The run's output or its messages redirected into the log itself, as a
// shell can make it: the log would take in what the run writes (with -c,
// for ever). True when the run goes on.
bool check_standard_handles(Platform& platform, TextStream& messages, const char* path,
                            const FileStatus& log) {
    if (writes_into(platform, platform.standard_output(), log)) {
        say(messages, MSG_STANDARD_OUTPUT_IS_THE_LOG, path);
        return false;
    }
    if (writes_into(platform, platform.standard_error(), log)) {
        say(messages, MSG_STANDARD_ERROR_IS_THE_LOG, path);
        return false;
    }
    return true;
}

// The state folder, where the records are: found, and trusted as the
// other files that a run keeps are. True when the run goes on; the folder
// may not exist yet.
bool check_state_folder(Platform& platform, TextStream& messages, OpenLog& opened) {
    opened.state_error = state_folder(platform, opened.state);
    if (opened.state_error < 0) {
        opened.state.clear();
        return true;
    }
    FileStatus status;
    const int looked = platform.status_of_path(opened.state.c_str(), status);
    // None there, or a path through a file: no record can be there either;
    // a run that writes one says so when it cannot.
    if (looked == -ERR_NOT_FOUND || looked == -ERR_NOT_DIRECTORY) return true;
    if (looked < 0) {
        say_failure(messages, MSG_CANNOT_READ_STATE_FOLDER, looked, "", opened.state.c_str());
        return false;
    }
    // A link or a file there could lead the records anywhere; another
    // user who may write in it could remove a record and so have a torn
    // log taken for a whole one.
    if (!status.directory) {
        say_about_state(messages, platform, MSG_STATE_FOLDER_NOT_A_FOLDER, opened.state.c_str());
        return false;
    }
    if (!owned_by(status, platform.user())) {
        say_about_state(messages, platform, MSG_STATE_FOLDER_NOT_OWNED, opened.state.c_str());
        return false;
    }
    return true;
}

// An unfinished write-back of the log: judged, and finished, cleaned up or
// refused.
std::optional<LogOutcome> check_record(Platform& platform, TextStream& messages, const char* path, Door door,
                                       int reader, OpenLog& opened) {
    if (opened.state.empty()) return std::nullopt;
    PendingWriteBack pending;
    look_up_write_back(platform, opened.state, reader, opened.status, pending);
    const std::string record = record_path(platform.path_style(), opened.state, file_id(opened.status));
    switch (pending.read) {
    case RecordRead::none:
        return std::nullopt;
    case RecordRead::damaged:
        say(messages, MSG_RECORD_DAMAGED, record.c_str());
        return LogOutcome::not_repaired;
    case RecordRead::unreadable:
        say_failure(messages, MSG_CANNOT_READ_RECORD, pending.error, "", record.c_str());
        return LogOutcome::not_repaired;
    case RecordRead::not_owned:
        say(messages, MSG_RECORD_NOT_OWNED, record.c_str());
        return LogOutcome::not_repaired;
    case RecordRead::found:
        break;
    }
    if (pending.error < 0) {
        say_failure(messages, MSG_CANNOT_READ_LOG, pending.error, "", path);
        return LogOutcome::not_repaired;
    }
    switch (pending.judgement.verdict) {
    case RecordVerdict::whole:
        // A finished write-back whose record's removal a power cut undid.
        if (door == Door::read_only) return std::nullopt;
        if (int e = clean_up_whole(platform, opened.state, pending, path); e < 0) {
            say_failure(messages, MSG_CANNOT_REMOVE_RECORD, e, "", record.c_str());
            return LogOutcome::not_repaired;
        }
        if (!pending.judgement.stamp_due) return std::nullopt;
        say(messages, MSG_FINISHED_INTERRUPTED_REPAIR, path);
        return LogOutcome::repaired;
    case RecordVerdict::other_length:
        say(messages, MSG_LOG_SHORTER_THAN_RECORD, path);
        return LogOutcome::not_repaired;
    case RecordVerdict::other_bytes:
        say(messages, MSG_LOG_BEGINS_UNLIKE_RECORD, path);
        return LogOutcome::not_repaired;
    case RecordVerdict::torn:
        break;
    }
    // The log is torn: it must not be read as a log, only finished.
    if (door == Door::read_only) {
        say(messages, MSG_REPAIR_INTERRUPTED, path);
        return LogOutcome::not_repaired;
    }
    opened.log.close();
    FinishResult done;
    {
        // From here to the record's removal an interrupt waits; so does the
        // message, which must get out before the run ends.
        const InterruptHold hold(platform);
        done = finish_pending(platform, opened.state, pending, path, reader);
        switch (done.finish) {
        case Finish::done:
            say(messages, MSG_FINISHED_INTERRUPTED_REPAIR, path);
            say_write_back(
                messages, done.result, path,
                {record, opened.state, pending.record.copy_path, state_variable(platform.path_style())});
            break;
        case Finish::copy_gone:
            say(messages, MSG_COPY_NO_LONGER_THERE, path);
            break;
        case Finish::copy_in_use:
            say(messages, MSG_LOG_IN_USE_BY_ANOTHER_RUN, path);
            break;
        case Finish::failed:
            say_write_back(
                messages, done.result, path,
                {record, opened.state, pending.record.copy_path, state_variable(platform.path_style())});
            break;
        }
    }
    if (done.finish == Finish::copy_in_use) return LogOutcome::not_repaired;
    if (done.finish == Finish::copy_gone) return LogOutcome::copy_only_whole;
    return outcome_of(done.result.outcome);
}

// Takes the log's lock on a second handle, so that runs on one log from
// any directory exclude each other.
std::optional<LogOutcome> lock_log(Platform& platform, TextStream& messages, const char* path,
                                   OpenLog& opened) {
    opened.lock = FileHandle(platform, platform.open(path, OpenKind::read));
    FileStatus held;
    if (opened.lock.valid() && platform.status(opened.lock.get(), held) == 0 &&
        !same_file(held, opened.status)) {
        say(messages, MSG_LOG_CHANGED_DURING_RUN, path);
        return LogOutcome::not_repaired;
    }
    // Where the file system has no locks, the run goes on without one.
    int locked = opened.lock.valid() ? platform.try_lock(opened.lock.get()) : opened.lock.get();
    if (locked == -ERR_NOT_SUPPORTED) locked = 0;
    if (locked == -ERR_IN_USE) {
        say(messages, MSG_LOG_IN_USE_BY_ANOTHER_RUN, path);
        return LogOutcome::not_repaired;
    }
    if (locked < 0) {
        say_failure(messages, MSG_CANNOT_READ_LOG, locked, "", path);
        return LogOutcome::not_repaired;
    }
    return std::nullopt;
}

}  // namespace

std::optional<LogOutcome> open_through_door(Platform& platform, TextStream& messages, const char* path,
                                            Door door, OpenLog& opened) {
    if (!open_log(platform, messages, path, opened.log, opened.status)) return LogOutcome::not_repaired;
    say(messages, MSG_PROCESSING, path);
    if (!check_standard_handles(platform, messages, path, opened.status)) return LogOutcome::not_repaired;
    if (auto ended = lock_log(platform, messages, path, opened)) return ended;
    if (!check_state_folder(platform, messages, opened)) return LogOutcome::not_repaired;
    return check_record(platform, messages, path, door, opened.lock.get(), opened);
}

std::optional<LogOutcome> check_open_log(Platform& platform, TextStream& messages, const char* path,
                                         int handle, const FileStatus& status, Door door, OpenLog& opened) {
    opened.status = status;
    // A pipe has no identity that a record could name.
    if (!status.regular) return std::nullopt;
    if (!check_standard_handles(platform, messages, path, status)) return LogOutcome::not_repaired;
    if (!check_state_folder(platform, messages, opened)) return LogOutcome::not_repaired;
    return check_record(platform, messages, path, door, handle, opened);
}

}  // namespace dtfix
