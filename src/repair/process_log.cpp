#include "repair/process_log.h"

#include <algorithm>
#include <optional>
#include <string>

#include "files/temp_file.h"
#include "files/write_back.h"
#include "files/write_back_record.h"
#include "repair/log_messages.h"
#include "repair/messages.h"
#include "repair/scan_log.h"

namespace dtfix {
namespace {

// Says what a write-back came to, when not `done`.
void say_write_back(TextStream& messages, const WriteBackResult& result, const char* path,
                    const std::string& pointer) {
    if (result.pointer_error < 0)
        say_failure(messages, MSG_CANNOT_REMOVE_POINTER, result.pointer_error, "", pointer.c_str());
    if (result.record_error < 0)
        say_failure(messages, MSG_CANNOT_REMOVE_RECORD, result.record_error, "", RECORD_FILE_NAME);
    switch (result.outcome) {
    case WriteBack::done:
        break;
    case WriteBack::not_written:
        say_failure(messages, MSG_LOG_NOT_WRITTEN, result.error, MSG_COPY_IS_THERE, path);
        break;
    case WriteBack::not_written_time_changed:
        say_failure(messages, MSG_LOG_NOT_WRITTEN_TIME_CHANGED, result.error, MSG_COPY_IS_THERE, path);
        break;
    case WriteBack::changed:
        say(messages, MSG_LOG_CHANGED_DURING_RUN, path);
        break;
    case WriteBack::partly_written:
        say_failure(messages, MSG_WRITE_ERROR_ON_LOG, result.error, MSG_COPY_IS_THERE, path);
        break;
    case WriteBack::done_text_added:
        say(messages, MSG_REPAIRED_TEXT_ADDED_KEPT, path);
        break;
    case WriteBack::grew:
        say(messages, MSG_LOG_GREW_TOO_MUCH, path);
        break;
    case WriteBack::stamp_not_restored:
        say_failure(messages, MSG_REPAIRED_TIME_NOT_RESTORED, result.error, "", path);
        break;
    }
}

void say_temp_failure(TextStream& messages, TempOpen why, int error, const char* path) {
    switch (why) {
    case TempOpen::not_regular:
        say(messages, MSG_TEMP_FILE_NOT_REGULAR, TEMP_FILE_NAME);
        break;
    case TempOpen::is_log:
        say(messages, MSG_LOG_IS_TEMP_FILE, path);
        break;
    case TempOpen::not_owned:
        say(messages, MSG_TEMP_FILE_NOT_OWNED, TEMP_FILE_NAME);
        break;
    default:
        say_failure(messages, MSG_CANNOT_CREATE_TEMPORARY_FILE, error, "", TEMP_FILE_NAME);
        break;
    }
}

// The lines that a dry run would change, as they stand and as they would
// become.
class ChangePrinter final : public RepairListener {
public:
    explicit ChangePrinter(TextStream& messages) : messages_(messages) {}
    void repaired(std::uint64_t line, std::string_view before, std::string_view after) override {
        const std::string number = std::to_string(line);
        show(number, " - ", before);
        show(number, " + ", after);
    }

private:
    void show(const std::string& number, const char* sign, std::string_view text) {
        std::string bytes(text);
        if (bytes.empty() || bytes.back() != '\n') bytes += '\n';
        write_formatted(messages_, "%s%s%s", {number.c_str(), sign, bytes.c_str()});
    }
    TextStream& messages_;
};

// Finishes the write-back that `record` speaks of for the log at `path`,
// from the copy in `temp`; `reader` is the log open for reading.
LogOutcome finish_interrupted(Platform& platform, TextStream& messages, const WriteBackRecord& record,
                              TempFile& temp, int reader, const char* path) {
    LogOutcome result = LogOutcome::not_repaired;
    FileStatus copy;
    if (platform.status(temp.stream.handle(), copy) < 0 || !record_matches_copy(record, copy)) {
        say(messages, MSG_COPY_NO_LONGER_THERE, path);
        result = LogOutcome::copy_only_whole;
        return result;
    }
    // Only a log that the interrupted write-back can have left is written.
    FileStatus now;
    LogFit fit = LogFit::fits;
    int r = platform.status(reader, now);
    if (r == 0) r = log_fits_record(platform, record, reader, now, fit);
    if (r < 0) {
        say_failure(messages, MSG_CANNOT_READ_LOG, r, "", path);
        return result;
    }
    switch (fit) {
    case LogFit::fits:
        break;
    case LogFit::other_file:
        say(messages, MSG_OTHER_LOG_UNFINISHED, record.path.c_str());
        return result;
    case LogFit::other_length:
        say(messages, MSG_LOG_SHORTER_THAN_RECORD, path);
        return result;
    case LogFit::untouched:
        if (!record.pointer.empty()) {
            if (int e = remove_pointer(platform, record.pointer); e < 0) {
                say_failure(messages, MSG_CANNOT_REMOVE_POINTER, e, "", record.pointer.c_str());
                return result;
            }
        }
        remove_record(platform, record.directory);
        say(messages, MSG_RECORD_HAD_NOT_TOUCHED_LOG, path);
        return result;
    case LogFit::other_bytes:
        say(messages, MSG_LOG_BEGINS_UNLIKE_RECORD, path);
        return result;
    }
    const InterruptHold hold(platform);
    const WriteBackResult done = finish_write_back(platform, record, path, reader, temp.stream.handle());
    switch (done.outcome) {
    case WriteBack::done:
    case WriteBack::done_text_added:
        say(messages, MSG_FINISHED_INTERRUPTED_REPAIR, path);
        say_write_back(messages, done, path, record.pointer);
        result = LogOutcome::repaired;
        break;
    case WriteBack::changed:
        say(messages, MSG_COPY_NO_LONGER_THERE, path);
        result = LogOutcome::copy_only_whole;
        break;
    default:
        say_write_back(messages, done, path, record.pointer);
        if (done.outcome == WriteBack::partly_written || done.outcome == WriteBack::grew)
            result = LogOutcome::copy_only_whole;
        break;
    }
    return result;
}

// Finishes the write-back of the log at `path` that a run began in
// `directory`, another than this one, from the record and the copy there;
// `reader` is the log open for reading, with its lock held.
LogOutcome finish_elsewhere(Platform& platform, TextStream& messages, const std::string& directory,
                            const FileStatus& log_status, int reader, const char* path) {
    LogOutcome result = LogOutcome::not_repaired;
    WriteBackRecord record;
    int error = 0;
    switch (read_record(platform, record, error, directory)) {
    case RecordRead::found:
        break;
    case RecordRead::not_owned:
        say(messages, MSG_RECORD_NOT_OWNED, path_in(directory, RECORD_FILE_NAME).c_str());
        return result;
    default:
        // What there is to see there, a run there says.
        say(messages, MSG_INTERRUPTED_IN_OTHER_DIRECTORY, directory.c_str());
        return result;
    }
    if (!same_file(record.log, log_status)) {
        say(messages, MSG_INTERRUPTED_IN_OTHER_DIRECTORY, directory.c_str());
        return result;
    }
    TempFile copy;
    switch (open_left_copy(platform, log_status, directory, copy)) {
    case TempOpen::ok:
        return finish_interrupted(platform, messages, record, copy, reader, path);
    case TempOpen::cannot_lock:
        if (copy.error == -ERR_IN_USE) {
            say(messages, MSG_LOG_IN_USE_BY_ANOTHER_RUN, path);
            return result;
        }
        break;
    case TempOpen::not_owned:
        say(messages, MSG_TEMP_FILE_NOT_OWNED, path_in(directory, TEMP_FILE_NAME).c_str());
        return result;
    default:
        break;
    }
    say(messages, MSG_COPY_NO_LONGER_THERE, path);
    result = LogOutcome::copy_only_whole;
    return result;
}

// A handle of the log open for reading that holds the log's lock, so that
// runs on one log from any directory exclude each other; closed, and the
// lock released, when it goes (declared after the copy, so that it goes
// first).
struct LogLock {
    explicit LogLock(Platform& p) : platform(p) {}
    ~LogLock() { release(); }
    void release() {
        if (handle >= 0) platform.close(handle);
        handle = -1;
    }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;
    Platform& platform;
    int handle = -1;
};

// Whether `path` lies on a file system that a restart empties; a directory
// that is yet to be made is judged by the nearest one above it.
bool is_volatile_place(Platform& platform, std::string path) {
    for (;;) {
        const int r = platform.is_volatile(path.c_str());
        if (r != -ERR_NOT_FOUND) return r == 1;
        const std::size_t cut = path.find_last_of("/\\");
        if (cut == std::string::npos || cut == 0) return false;
        path.erase(cut);
    }
}

// Whether `directory` (absolute) is the current directory, under this name
// or another (a name that differs in case on Windows, say).
bool is_current_directory(Platform& platform, const std::string& directory) {
    std::string here;
    if (platform.current_directory(here) < 0) return false;
    if (here == directory) return true;
    FileStatus a;
    FileStatus b;
    return platform.status_of_path(directory.c_str(), a) == 0 && platform.status_of_path(".", b) == 0 &&
           same_file(a, b);
}

// Where the run stands on disk: the current directory and the pointer that
// a write-back of the log would keep ("" where there is no state
// directory; `state_error` says why).
struct Places {
    std::string here;
    std::string state;
    int state_error = 0;
    PointerPlace pointer;
};

// What opening the temporary file would refuse before the scan, told from
// its status alone, so that a dry run says what a run would.
TempOpen temp_file_check(Platform& platform, const FileStatus& log) {
    FileStatus temp;
    if (platform.status_of_path(TEMP_FILE_NAME, temp) < 0) return TempOpen::ok;
    if (!temp.regular) return TempOpen::not_regular;
    return same_file(temp, log) ? TempOpen::is_log : TempOpen::ok;
}

// One log's run, step by step. Each step returns the run's outcome when
// the run ends there, or nothing when it goes on.
class LogRun {
public:
    LogRun(Platform& platform, TextStream& messages, const char* path, const RepairOptions& options)
        : platform_(platform), messages_(messages), path_(path), options_(options), held_(platform) {}

    LogOutcome run() {
        if (!open_log(platform_, messages_, path_, log_, log_status_)) return LogOutcome::not_repaired;
        say(messages_, MSG_PROCESSING, path_);
        for (auto step :
             {&LogRun::open_copy, &LogRun::lock_log, &LogRun::look_for_pointer, &LogRun::check_places,
              &LogRun::look_for_record, &LogRun::scan_to_copy, &LogRun::verdict, &LogRun::dry_run_report})
            if (const std::optional<LogOutcome> ended = (this->*step)()) return *ended;
        return write_back_copy();
    }

private:
    // The copy in dtfixtmp.log; a dry run only looks at what a run would
    // refuse there, and writes nothing at all.
    std::optional<LogOutcome> open_copy() {
        const TempOpen opened = options_.dry_run ? temp_file_check(platform_, log_status_)
                                                 : open_temp_file(platform_, log_status_, temp_);
        if (opened == TempOpen::ok) return std::nullopt;
        log_.close();
        say_temp_failure(messages_, opened, temp_.error, path_);
        return opened == TempOpen::is_log ? LogOutcome::is_temporary_file : LogOutcome::not_repaired;
    }

    // Runs on this log from other directories would each write back a copy
    // of their own: the second one stops.
    std::optional<LogOutcome> lock_log() {
        held_.handle = platform_.open(path_, OpenKind::read);
        FileStatus held_status;
        if (held_.handle >= 0 && platform_.status(held_.handle, held_status) == 0 &&
            !same_file(held_status, log_status_)) {
            say(messages_, MSG_LOG_CHANGED_DURING_RUN, path_);
            return LogOutcome::not_repaired;
        }
        // Where the file system has no locks, the run goes on without one.
        int locked = held_.handle < 0 ? held_.handle : platform_.try_lock(held_.handle);
        if (locked == -ERR_NOT_SUPPORTED) locked = 0;
        if (locked == -ERR_IN_USE) {
            say(messages_, MSG_LOG_IN_USE_BY_ANOTHER_RUN, path_);
            return LogOutcome::not_repaired;
        }
        if (locked < 0) {
            say_failure(messages_, MSG_CANNOT_READ_LOG, locked, "", path_);
            return LogOutcome::not_repaired;
        }
        return std::nullopt;
    }

    // A write-back of this log that a run began anywhere and did not
    // finish: the log may be torn, and must not be scanned as a log.
    std::optional<LogOutcome> look_for_pointer() {
        places_.state_error = platform_.state_directory(places_.state);
        if (places_.state_error == 0) places_.pointer.path = pointer_path(places_.state, log_status_);
        if (places_.pointer.path.empty()) return std::nullopt;
        WriteBackPointer pointer;
        int pointer_error = 0;
        switch (read_pointer(platform_, places_.pointer.path, pointer, pointer_error)) {
        case PointerRead::none:
            break;
        case PointerRead::damaged:
            // Written in part before the log was touched: it says nothing.
            if (!options_.dry_run) remove_pointer(platform_, places_.pointer.path);
            break;
        case PointerRead::unreadable:
            say_failure(messages_, MSG_CANNOT_READ_POINTER, pointer_error, "", places_.pointer.path.c_str());
            return LogOutcome::not_repaired;
        case PointerRead::not_owned:
            say(messages_, MSG_POINTER_NOT_OWNED, places_.pointer.path.c_str());
            return LogOutcome::not_repaired;
        case PointerRead::found:
            if (!same_file(pointer.log, log_status_)) break;
            if (is_current_directory(platform_, pointer.directory)) {
                pointed_here_ = true;
                break;
            }
            // Begun in another directory: finished from the copy there, or
            // a dry run names that directory.
            log_.close();
            if (options_.dry_run) {
                say(messages_, MSG_INTERRUPTED_IN_OTHER_DIRECTORY, pointer.directory.c_str());
                return LogOutcome::not_repaired;
            }
            return finish_elsewhere(platform_, messages_, pointer.directory, log_status_, held_.handle,
                                    path_);
        }
        return std::nullopt;
    }

    // Before the log is touched: where the record and the pointer go, and
    // that they survive a restart as the log does.
    std::optional<LogOutcome> check_places() {
        if (options_.dry_run) return std::nullopt;
        if (places_.state_error < 0) {
            say(messages_, MSG_NO_STATE_DIRECTORY, path_);
            return LogOutcome::not_repaired;
        }
        if (int e = platform_.current_directory(places_.here); e < 0) {
            say_failure(messages_, MSG_CANNOT_FIND_CURRENT_DIRECTORY, e, "", path_);
            return LogOutcome::not_repaired;
        }
        places_.pointer.directory = places_.here;
        const bool log_volatile = is_volatile_place(platform_, path_);
        for (const std::string* directory : {&places_.here, &places_.state}) {
            if (!log_volatile && is_volatile_place(platform_, *directory)) {
                say(messages_, MSG_DIRECTORY_EMPTIED_BY_RESTART, directory->c_str());
                return LogOutcome::not_repaired;
            }
        }
        return std::nullopt;
    }

    // A write-back that a run could not finish: the copy is the only whole
    // form of that log, and must not be overwritten.
    std::optional<LogOutcome> look_for_record() {
        WriteBackRecord record;
        int record_error = 0;
        const RecordRead read = read_record(platform_, record, record_error);
        if (pointed_here_ && (read == RecordRead::none || read == RecordRead::damaged)) {
            say(messages_, MSG_POINTER_RECORD_GONE, places_.pointer.path.c_str());
            return LogOutcome::not_repaired;
        }
        switch (read) {
        case RecordRead::none:
            break;
        case RecordRead::damaged:
            if (!options_.dry_run) remove_record(platform_);
            break;
        case RecordRead::unreadable:
            say_failure(messages_, MSG_CANNOT_READ_RECORD, record_error, "", RECORD_FILE_NAME);
            return LogOutcome::not_repaired;
        case RecordRead::not_owned:
            say(messages_, MSG_RECORD_NOT_OWNED, RECORD_FILE_NAME);
            return LogOutcome::not_repaired;
        case RecordRead::found:
            if (!same_file(record.log, log_status_) && !pointed_here_) {
                say(messages_, MSG_OTHER_LOG_UNFINISHED, record.path.c_str());
                return LogOutcome::not_repaired;
            }
            log_.close();
            if (options_.dry_run) {
                say(messages_, MSG_REPAIR_INTERRUPTED_HERE, path_);
                return LogOutcome::not_repaired;
            }
            return finish_interrupted(platform_, messages_, record, temp_, held_.handle, path_);
        }
        return std::nullopt;
    }

    // The scan into the copy (a dry run's into nothing, telling each
    // change), the copy finished and, when it is to go back, on disk.
    std::optional<LogOutcome> scan_to_copy() {
        ChangePrinter printer(messages_);
        TextStream* copy = options_.dry_run ? nullptr : &temp_.stream;
        if (copy != nullptr) copy->set_write_behind(true);
        ScanOptions scanning;
        scanning.size = log_status_.size;
        scanning.base_classify = options_.base_classify;
        scanning.encoding = options_.encoding;
        scan_ = scan_log(log_, copy, options_.dry_run ? &printer : nullptr, scanning);
        log_.close();
        // Line ends of CR alone would all be lost: such a log is left alone.
        cr_alone_ = scan_.stats.saw_cr && !scan_.stats.saw_lf;
        binary_ = !options_.force && looks_binary(scan_.text);
        // A file of a folder with no dated line to repair stays as it is.
        passed_over_ = options_.only_dated && scan_.lines_repaired == 0;
        write_back_due_ =
            scan_.changed() && !binary_ && !cr_alone_ && !passed_over_ && scan_.read_failure == 0;
        if (scan_.read_failure < 0) {
            say_failure(messages_, MSG_READ_ERROR, scan_.read_failure, "", path_);
            return LogOutcome::not_repaired;
        }
        if (copy == nullptr) return std::nullopt;
        int r = scan_.write_failure;
        if (r == 0) r = finish_temp_file(platform_, temp_, write_back_due_, copy_status_);
        if (r < 0) {
            say_failure(messages_, MSG_CANNOT_WRITE_TEMPORARY_FILE, r, "", TEMP_FILE_NAME);
            return LogOutcome::not_repaired;
        }
        return std::nullopt;
    }

    // What the whole of the scan decides: a file passed over, or one that
    // is not a log to repair.
    std::optional<LogOutcome> verdict() {
        if (scan_.encoding == Encoding::utf_16) {
            say(messages_, MSG_LOG_IS_UTF16_TEXT, path_);
            return LogOutcome::not_repaired;
        }
        if (passed_over_) {
            if (options_.dry_run) say(messages_, MSG_NO_LINES_WOULD_BE_REPAIRED, path_);
            return LogOutcome::repaired;
        }
        if (binary_) {
            say(messages_, MSG_NOT_A_TEXT_LOG, path_);
            return LogOutcome::not_repaired;
        }
        if (cr_alone_) {
            say(messages_, MSG_LINES_END_IN_CR_ALONE, path_);
            return LogOutcome::not_repaired;
        }
        return std::nullopt;
    }

    // A dry run ends with how many lines would change; a run whose copy is
    // the log byte for byte ends here too, the log keeping its bytes and
    // its times.
    std::optional<LogOutcome> dry_run_report() {
        if (!options_.dry_run) return write_back_due_ ? std::nullopt : std::optional(LogOutcome::repaired);
        if (scan_.encoding == Encoding::utf_8) say(messages_, MSG_LOG_IS_UTF8_TEXT, path_);
        if (scan_.encoding == Encoding::euc_jp) say(messages_, MSG_LOG_IS_EUC_JP_TEXT, path_);
        const std::string count = std::to_string(scan_.lines_repaired);
        write_formatted(
            messages_,
            scan_.lines_repaired == 1 ? MSG_ONE_LINE_WOULD_BE_REPAIRED : MSG_N_LINES_WOULD_BE_REPAIRED,
            {count.c_str(), path_arg(path_)});
        if (scan_.other_changes) say(messages_, MSG_LINE_ENDS_WOULD_CHANGE, path_);
        messages_.flush();
        return scan_.changed() ? LogOutcome::would_change : LogOutcome::repaired;
    }

    // The copy back over the log. From the record of the write-back to its
    // removal, an interrupt waits; so does the message, which must get out
    // before the run ends.
    LogOutcome write_back_copy() {
        WriteBackResult outcome;
        {
            const InterruptHold hold(platform_);
            outcome = write_back(platform_, path_, log_status_, held_.handle, temp_.stream.handle(),
                                 copy_status_, places_.pointer);
            say_write_back(messages_, outcome, path_, places_.pointer.path);
            messages_.flush();
        }
        // The log's lock goes first: a run waiting in this directory for the
        // copy's lock must find the log free once it has that.
        held_.release();
        // Closing the copy releases the lock that kept other runs waiting.
        temp_.stream.close();
        if (outcome.outcome == WriteBack::partly_written || outcome.outcome == WriteBack::grew)
            return LogOutcome::copy_only_whole;
        const bool repaired =
            outcome.outcome == WriteBack::done || outcome.outcome == WriteBack::done_text_added;
        return repaired ? LogOutcome::repaired : LogOutcome::not_repaired;
    }

    Platform& platform_;
    TextStream& messages_;
    const char* path_;
    const RepairOptions& options_;
    TextStream log_;
    FileStatus log_status_;
    TempFile temp_;
    LogLock held_;
    Places places_;
    bool pointed_here_ = false;
    ScanResult scan_;
    FileStatus copy_status_;
    bool cr_alone_ = false;
    bool binary_ = false;
    bool passed_over_ = false;
    bool write_back_due_ = false;
};

}  // namespace

LogOutcome process_log(Platform& platform, TextStream& messages, const char* path,
                       const RepairOptions& options) {
    return LogRun(platform, messages, path, options).run();
}

}  // namespace dtfix
