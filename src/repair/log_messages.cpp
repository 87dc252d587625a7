/*
 * Turns what happened to a log into lines for the user, and opens a log for reading. The say
 * functions fill a format through write_formatted() and flush at once, so a message is handed on
 * before the run goes further. say_write_back() picks words by the WriteBack outcome and
 * outcome_of() maps the same value to the run's result, so a new outcome has to be considered in
 * both.
 */
#include "repair/log_messages.h"

#include <string>

#include "files/run_files.h"
#include "repair/messages.h"

namespace dtfix {

void say(TextStream& messages, const char* format, const char* path) {
    write_formatted(messages, format, {path_arg(path)});
    messages.flush();
}

void say_about_state(TextStream& messages, Platform& platform, const char* format, const char* path) {
    write_formatted(messages, format, {state_variable(platform.path_style()), path_arg(path)});
    messages.flush();
}

void say_failure(TextStream& messages, const char* what, int error, const std::string& rest,
                 const char* path) {
    // The words in what become part of the format, so they must hold no "%s" of their own; the
    // reason is an argument instead. "Cannot read log" with reason R and path a.log builds "Cannot
    // read log (%s) ... %s" and prints "Cannot read log (R) ... a.log".
    std::string format = what;
    const std::string reason = error < 0 ? error_text(error) : "";
    if (error < 0) format += " (%s)";
    // The rest may hold a name; a "%" in it stands for itself.
    for (char c : rest) format += c == '%' ? std::string("%%") : std::string(1, c);
    format += " ... %s\n";
    if (error < 0)
        write_formatted(messages, format.c_str(), {reason.c_str(), path_arg(path)});
    else
        write_formatted(messages, format.c_str(), {path_arg(path)});
    messages.flush();
}

void say_write_back(TextStream& messages, const WriteBackResult& result, const char* path,
                    const WriteBackNames& names) {
    // A record that could not be removed is told apart from the outcome, so one write-back can
    // give two messages, this one first.
    if (result.record_error < 0)
        say_failure(messages, MSG_CANNOT_REMOVE_RECORD, result.record_error, "", names.record.c_str());
    const std::string copy_is_in = std::string(MSG_COPY_IS_IN) + names.copy;
    switch (result.outcome) {
    case WriteBack::done:
        break;
    case WriteBack::not_written:
        say_failure(messages, MSG_LOG_NOT_WRITTEN, result.error, copy_is_in, path);
        break;
    case WriteBack::record_not_written:
        // The path at the end is the state folder's, not the log's, since the advice is about that
        // folder.
        say_failure(messages, MSG_CANNOT_WRITE_RECORD, result.error,
                    std::string(MSG_LOG_NOT_WRITTEN_SET) + names.state_variable + MSG_TO_A_FOLDER_OF_YOUR_OWN,
                    names.state.c_str());
        break;
    case WriteBack::not_written_time_changed:
        say_failure(messages, MSG_LOG_NOT_WRITTEN_TIME_CHANGED, result.error, copy_is_in, path);
        break;
    case WriteBack::changed:
        say(messages, MSG_LOG_CHANGED_DURING_RUN, path);
        break;
    case WriteBack::partly_written:
        say_failure(messages, MSG_WRITE_ERROR_ON_LOG, result.error, copy_is_in, path);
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

LogOutcome outcome_of(WriteBack outcome) {
    if (outcome == WriteBack::done || outcome == WriteBack::done_text_added) return LogOutcome::repaired;
    return torn(outcome) ? LogOutcome::copy_only_whole : LogOutcome::not_repaired;
}

bool open_log(Platform& platform, TextStream& messages, const char* path, TextStream& log,
              FileStatus& status) {
    if (int r = open_stream(log, platform, path, status); r < 0) {
        // A path such as a.log/b.log, where a.log is a file, fails with the not-a-directory error
        // and is told as not found.
        if (r == -ERR_NOT_FOUND || r == -ERR_NOT_DIRECTORY)
            say(messages, MSG_FILE_NOT_FOUND, path);
        else if (r == -ERR_IS_DIRECTORY)
            say(messages, MSG_NOT_REGULAR_FILE, path);
        else
            say_failure(messages, MSG_CANNOT_READ_LOG, r, "", path);
        return false;
    }
    if (!status.regular) {
        // The open itself succeeded, so the stream has to be closed here for a false return to
        // leave nothing open.
        log.close();
        say(messages, MSG_NOT_REGULAR_FILE, path);
        return false;
    }
    return true;
}

}  // namespace dtfix
