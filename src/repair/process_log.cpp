#include "repair/process_log.h"

#include <optional>
#include <string>

#include "files/paths.h"
#include "files/recovery.h"
#include "files/temp_file.h"
#include "files/write_back.h"
#include "repair/change_printer.h"
#include "repair/log_door.h"
#include "repair/log_messages.h"
#include "repair/messages.h"
#include "repair/scan_verdict.h"

namespace dtfix {
namespace {

// Whether `path` lies on a file system that a restart empties; a folder
// that is yet to be made is judged by the nearest one above it.
bool is_volatile_place(Platform& platform, std::string path) {
    const PathStyle style = platform.path_style();
    for (;;) {
        const int r = platform.is_volatile(path.c_str());
        if (r != -ERR_NOT_FOUND) return r == 1;
        const std::string up = directory_of(style, path);
        if (up == path || up == ".") return false;
        path = up;
    }
}

void say_temp_failure(TextStream& messages, TempOpen why, int error, const std::string& temp,
                      const char* path) {
    switch (why) {
    case TempOpen::ok:
        break;
    case TempOpen::not_regular:
        say(messages, MSG_TEMP_FILE_NOT_REGULAR, temp.c_str());
        break;
    case TempOpen::is_log:
        say(messages, MSG_LOG_IS_TEMP_FILE, path);
        break;
    case TempOpen::not_owned:
        say(messages, MSG_TEMP_FILE_NOT_OWNED, temp.c_str());
        break;
    case TempOpen::cannot_open:
    case TempOpen::cannot_lock: {
        // A folder where the copy cannot be made: the way out.
        const bool refused = error == -ERR_ACCESS || error == -ERR_READ_ONLY;
        say_failure(messages, MSG_CANNOT_CREATE_TEMPORARY_FILE, error,
                    refused ? MSG_RUN_WHERE_IT_CAN_WRITE : "", temp.c_str());
        break;
    }
    }
}

// Says why the copy in the work folder is another log's to keep.
void say_claim(TextStream& messages, const ClaimResult& claim) {
    switch (claim.claim) {
    case Claim::free:
        break;
    case Claim::other_log:
        say(messages, MSG_OTHER_LOG_UNFINISHED, claim.who.c_str());
        break;
    case Claim::other_log_gone:
        write_formatted(messages, MSG_OTHER_LOG_GONE,
                        {path_arg(claim.who.c_str()), path_arg(claim.record.c_str())});
        messages.flush();
        break;
    case Claim::other_log_in_use:
        say(messages, MSG_LOG_IN_USE_BY_ANOTHER_RUN, claim.who.c_str());
        break;
    }
}

// One log's run in place, step by step. Each step returns the run's
// outcome when the run ends there, or nothing when it goes on.
class LogRun {
public:
    LogRun(Platform& platform, TextStream& messages, const char* path, const RepairOptions& options)
        : platform_(platform), messages_(messages), path_(path), options_(options) {}

    LogOutcome run() {
        if (auto ended = open_through_door(platform_, messages_, path_,
                                           options_.dry_run ? Door::read_only : Door::in_place, opened_))
            return *ended;
        for (auto step : {&LogRun::open_copy, &LogRun::check_claims, &LogRun::check_places,
                          &LogRun::scan_to_copy, &LogRun::verdict, &LogRun::dry_run_report})
            if (const std::optional<LogOutcome> ended = (this->*step)()) return *ended;
        return write_back_copy();
    }

private:
    // The copy in the work folder; a dry run only looks at what a run
    // would refuse there, and writes nothing at all.
    std::optional<LogOutcome> open_copy() {
        const TempOpen opened = options_.dry_run
                                    ? check_temp_file(platform_, options_.work, opened_.status)
                                    : open_temp_file(platform_, options_.work, opened_.status, temp_);
        if (opened == TempOpen::ok) return std::nullopt;
        opened_.log.close();
        const std::string temp = options_.work.path_of(platform_.path_style(), TEMP_FILE_NAME);
        say_temp_failure(messages_, opened, temp_.error, temp, path_);
        return opened == TempOpen::is_log ? LogOutcome::is_temporary_file : LogOutcome::not_repaired;
    }

    // A copy that a record names is another log's only whole form, unless
    // that log is whole: it must not be written into.
    std::optional<LogOutcome> check_claims() {
        if (opened_.state.empty()) return std::nullopt;
        FileStatus copy;
        const std::string temp = options_.work.path_of(platform_.path_style(), TEMP_FILE_NAME);
        const int looked = options_.dry_run ? platform_.status_of_path(temp.c_str(), copy)
                                            : platform_.status(temp_.stream.handle(), copy);
        if (looked < 0) return std::nullopt;
        ClaimResult claim;
        if (int e = check_copy_claims(platform_, opened_.state, copy, file_id(opened_.status),
                                      !options_.dry_run, claim);
            e < 0) {
            say_failure(messages_, MSG_CANNOT_READ_STATE_FOLDER, e, "", opened_.state.c_str());
            return LogOutcome::not_repaired;
        }
        if (claim.claim == Claim::free) return std::nullopt;
        say_claim(messages_, claim);
        return LogOutcome::not_repaired;
    }

    // Before the log is touched: where the record goes, and that it
    // survives a restart as the log does.
    std::optional<LogOutcome> check_places() {
        if (options_.dry_run) return std::nullopt;
        if (opened_.state_error < 0) {
            say_about_state(messages_, platform_, MSG_NO_STATE_DIRECTORY, path_);
            return LogOutcome::not_repaired;
        }
        if (int e = platform_.current_directory(here_); e < 0) {
            say_failure(messages_, MSG_CANNOT_FIND_CURRENT_DIRECTORY, e, "", path_);
            return LogOutcome::not_repaired;
        }
        const bool log_volatile = is_volatile_place(platform_, path_);
        if (log_volatile) return std::nullopt;
        const PathStyle style = platform_.path_style();
        const std::string work = options_.work.as_path(style);
        if (is_volatile_place(platform_, work)) {
            say(messages_, MSG_DIRECTORY_EMPTIED_BY_RESTART,
                is_absolute(style, work) ? work.c_str() : here_.c_str());
            return LogOutcome::not_repaired;
        }
        if (is_volatile_place(platform_, opened_.state)) {
            say_about_state(messages_, platform_, MSG_STATE_FOLDER_EMPTIED_BY_RESTART, opened_.state.c_str());
            return LogOutcome::not_repaired;
        }
        return std::nullopt;
    }

    // The scan into the copy (a dry run's into nothing, telling each
    // change), the copy finished and, when it is to go back, on disk.
    std::optional<LogOutcome> scan_to_copy() {
        ChangePrinter printer(messages_);
        TextStream* copy = options_.dry_run ? nullptr : &temp_.stream;
        if (copy != nullptr) {
            copy->set_write_behind(true);
            copy->set_checksum(&temp_.written);
            // The copy is written from its first byte that differs, or at
            // the scan's end: a log that needs no change is scanned alone.
            copy->hold_while_same(opened_.log);
        }
        ScanOptions scanning;
        scanning.size = opened_.status.size;
        scanning.base_classify = options_.base_classify;
        scanning.encoding = options_.encoding;
        scan_ = scan_log(opened_.log, copy, options_.dry_run ? &printer : nullptr, scanning);
        opened_.log.close();
        verdict_ = judge_scan(scan_, options_);
        write_back_due_ = scan_.changed() && verdict_ == ScanVerdict::go_on;
        if (verdict_ == ScanVerdict::read_error) {
            if (copy != nullptr) discard_temp_file(platform_, temp_);
            say_scan_verdict(messages_, verdict_, scan_, options_.dry_run, path_);
            return LogOutcome::not_repaired;
        }
        if (copy == nullptr) return std::nullopt;
        int r = scan_.write_failure;
        if (r == 0) r = finish_temp_file(platform_, temp_, write_back_due_, copy_status_);
        if (r < 0) {
            // No part of a copy stays behind.
            discard_temp_file(platform_, temp_);
            say_failure(messages_, MSG_CANNOT_WRITE_TEMPORARY_FILE, r, "", temp_.path.c_str());
            return LogOutcome::not_repaired;
        }
        return std::nullopt;
    }

    // What the whole of the scan decides: a file passed over, or one that
    // is not a log to repair.
    std::optional<LogOutcome> verdict() {
        if (verdict_ == ScanVerdict::go_on) return std::nullopt;
        say_scan_verdict(messages_, verdict_, scan_, options_.dry_run, path_);
        return verdict_ == ScanVerdict::passed_over ? LogOutcome::unchanged : LogOutcome::not_repaired;
    }

    // A dry run ends with how many lines would change; a run whose copy is
    // the log byte for byte ends here too, the log keeping its bytes and
    // its times.
    std::optional<LogOutcome> dry_run_report() {
        if (!options_.dry_run) return write_back_due_ ? std::nullopt : std::optional(LogOutcome::unchanged);
        say_dry_run_count(messages_, scan_, path_);
        return scan_.changed() ? LogOutcome::would_change : LogOutcome::unchanged;
    }

    // The copy back over the log. From the record of the write-back to its
    // removal, an interrupt waits; so does the message, which must get out
    // before the run ends.
    LogOutcome write_back_copy() {
        const PathStyle style = platform_.path_style();
        CopyToWrite copy;
        copy.handle = temp_.stream.handle();
        copy.status = copy_status_;
        copy.path = is_absolute(style, temp_.path) ? temp_.path : path_in(style, here_, temp_.path);
        copy.hash = temp_.written.value();
        LogToWrite log;
        log.path = path_;
        log.absolute_path = is_absolute(style, path_) ? path_ : path_in(style, here_, path_);
        log.status = opened_.status;
        log.reader = opened_.lock.get();
        WriteBackResult outcome;
        {
            const InterruptHold hold(platform_);
            outcome = write_back(platform_, opened_.state, log, copy);
            // The copy stays for the user where the log was not written; with
            // more logs to come, under a name of its own.
            std::string copy_name = temp_.path;
            if (!written(outcome.outcome) && !torn(outcome.outcome) && options_.more_logs) {
                const std::string kept = keep_copy_aside(platform_, temp_);
                if (!kept.empty()) copy_name = kept;
            }
            say_write_back(messages_, outcome, path_,
                           {record_path(style, opened_.state, file_id(opened_.status)), opened_.state,
                            copy_name, state_variable(style)});
            messages_.flush();
        }
        // The log's lock goes first: a run waiting in this folder for the
        // copy's lock must find the log free once it has that.
        opened_.lock.close();
        // Closing the copy releases the lock that kept other runs waiting.
        temp_.stream.close();
        return outcome_of(outcome.outcome);
    }

    Platform& platform_;
    TextStream& messages_;
    const char* path_;
    const RepairOptions& options_;
    OpenLog opened_;
    TempFile temp_;
    std::string here_;
    ScanResult scan_;
    ScanVerdict verdict_ = ScanVerdict::go_on;
    FileStatus copy_status_;
    bool write_back_due_ = false;
};

}  // namespace

LogOutcome process_log(Platform& platform, TextStream& messages, const char* path,
                       const RepairOptions& options) {
    return LogRun(platform, messages, path, options).run();
}

}  // namespace dtfix
