// Every message that a run prints besides the banner, the usage text and
// the help, in one table: formats whose one or two "%s" take the names
// (" ... %s" at the end), or for failures with a reason the words in front
// of it. The README and the manual list each of them.
#pragma once

#include <array>
#include <string_view>

#include "files/temp_file.h"

namespace dtfix {

// clang-format off
inline constexpr const char* MSG_LOG_CHANGED_DURING_RUN_NOTHING = "Log changed during the run, nothing written, run again ... %s\n";
inline constexpr const char* MSG_LOG_REPAIRED_TEXT_ADDED_MEANWHILE = "Log repaired, text added meanwhile kept at its end, with its date and time ... %s\n";
inline constexpr const char* MSG_LOG_GREW_TOO_MUCH_DURING = "Log grew too much during the repair, repaired copy is in dtfixtmp.log ... %s\n";
inline constexpr const char* MSG_TEMPORARY_FILE_NOT_REGULAR_FILE = "Temporary file is not a regular file ... %s\n";
inline constexpr const char* MSG_LOG_TEMPORARY_FILE_NOTHING_DONE = "Log is the temporary file, nothing done ... %s\n";
inline constexpr const char* MSG_TEMPORARY_FILE_ANOTHER_USERS_OTHERS = "Temporary file is another user's or others may write it, remove it or run elsewhere ... %s\n";
inline constexpr const char* MSG_INTERRUPTED_REPAIR_CANNOT_BE_FINISHED = "Interrupted repair cannot be finished, dtfixtmp.log no longer holds its copy ... %s\n";
inline constexpr const char* MSG_REPAIR_ANOTHER_LOG_UNFINISHED_RUN = "Repair of another log is unfinished, run dtfix on it first ... %s\n";
inline constexpr const char* MSG_LOG_SHORTER_THAN_INTERRUPTED_REPAIR = "Log is shorter than its interrupted repair can leave it, nothing written ... %s\n";
inline constexpr const char* MSG_INTERRUPTED_REPAIR_HAD_NOT_TOUCHED = "Interrupted repair had not touched the log, run dtfix on it again ... %s\n";
inline constexpr const char* MSG_LOG_DOES_NOT_BEGIN_INTERRUPTED = "Log does not begin as its interrupted repair can leave it, nothing written ... %s\n";
inline constexpr const char* MSG_FINISHED_INTERRUPTED_REPAIR = "Finished an interrupted repair ... %s\n";
inline constexpr const char* MSG_REPAIR_THIS_LOG_WAS_INTERRUPTED = "Repair of this log was interrupted, run dtfix in this directory to finish it ... %s\n";
inline constexpr const char* MSG_LOG_USE_BY_ANOTHER_RUN = "Log is in use by another run of dtfix, nothing done, run again later ... %s\n";
inline constexpr const char* MSG_WRITE_BACK_RECORD_ANOTHER_USERS = "Write-back record is another user's or others may write it, remove it or run elsewhere ... %s\n";
inline constexpr const char* MSG_PROCESSING = "Processing ... %s\n";
inline constexpr const char* MSG_WRITE_BACK_POINTER_ANOTHER_USERS = "Write-back pointer is another user's or others may write it, remove it ... %s\n";
inline constexpr const char* MSG_NO_HOME_DIRECTORY_KEEP_WRITE = "No home directory to keep the write-back pointer in, nothing done ... %s\n";
inline constexpr const char* MSG_DIRECTORY_EMPTIED_BY_RESTART_RUN = "Directory is emptied by a restart, run dtfix in another directory ... %s\n";
inline constexpr const char* MSG_WRITE_BACK_POINTER_NAMES_RECORD = "Write-back pointer names a record that is gone, remove it if the log is whole ... %s\n";
inline constexpr const char* MSG_REPAIR_INTERRUPTED_RUN_THIS_LOG = "Repair interrupted, run dtfix on this log to finish it ... %s\n";
inline constexpr const char* MSG_0_LINES_WOULD_BE_REPAIRED = "0 lines would be repaired ... %s\n";
inline constexpr const char* MSG_NOT_TEXT_LOG_LEFT_WAS = "Not a text log, left as it was ... %s\n";
inline constexpr const char* MSG_LINES_END_CR_ALONE_LOG = "Lines end in CR alone, log left as it was ... %s\n";
inline constexpr const char* MSG_N_LINE_WOULD_BE_REPAIRED = "%s line would be repaired ... %s\n";
inline constexpr const char* MSG_N_LINES_WOULD_BE_REPAIRED = "%s lines would be repaired ... %s\n";
inline constexpr const char* MSG_LINE_ENDS_END_MARKS_WOULD = "Line ends or end marks would change too ... %s\n";
inline constexpr const char* MSG_CANNOT_REMOVE_WRITE_BACK_POINTER = "Cannot remove the write-back pointer";
inline constexpr const char* MSG_CANNOT_REMOVE_WRITE_BACK_RECORD = "Cannot remove the write-back record";
inline constexpr const char* MSG_LOG_NOT_WRITTEN = "Log not written";
inline constexpr const char* MSG_LOG_NOT_WRITTEN_BUT_DATE = "Log not written but its date and time changed";
inline constexpr const char* MSG_WRITE_ERROR_LOG = "Write error on log";
inline constexpr const char* MSG_LOG_REPAIRED_DATE_TIME_NOT = "Log repaired, date and time not restored";
inline constexpr const char* MSG_CANNOT_CREATE_TEMPORARY_FILE = "Cannot create temporary file";
inline constexpr const char* MSG_CANNOT_READ_LOG = "Cannot read log";
inline constexpr const char* MSG_CANNOT_READ_WRITE_BACK_POINTER = "Cannot read the write-back pointer";
inline constexpr const char* MSG_CANNOT_FIND_CURRENT_DIRECTORY = "Cannot find the current directory";
inline constexpr const char* MSG_CANNOT_READ_WRITE_BACK_RECORD = "Cannot read the write-back record";
inline constexpr const char* MSG_READ_ERROR = "Read error";
inline constexpr const char* MSG_CANNOT_WRITE_TEMPORARY_FILE = "Cannot write temporary file";
inline constexpr const char* MSG_OUTPUT_FILE_DTFIXS_OWN_NOTHING = "Output file is dtfix's own, nothing done ... %s\n";
inline constexpr const char* MSG_OUTPUT_FILE_EXISTS_USE_F = "Output file exists, use -f to replace it ... %s\n";
inline constexpr const char* MSG_OUTPUT_FILE_LOG_ITSELF_NOTHING = "Output file is the log itself, nothing done ... %s\n";
inline constexpr const char* MSG_WOULD_WRITE = "Would write ... %s\n";
inline constexpr const char* MSG_CANNOT_CREATE_OUTPUT_FILE = "Cannot create output file";
inline constexpr const char* MSG_CANNOT_WRITE_OUTPUT_FILE = "Cannot write output file";
inline constexpr const char* MSG_CANNOT_WRITE_STANDARD_OUTPUT = "Cannot write standard output";
inline constexpr const char* MSG_FILE_NOT_FOUND = "File not found ... %s\n";
inline constexpr const char* MSG_NOT_REGULAR_FILE = "Not a regular file ... %s\n";
inline constexpr const char* MSG_OPTION_NEEDS_FOLDER_HELP = "Option needs a folder, see dtfix --help ... %s\n";
inline constexpr const char* MSG_OPTIONS_THAT_DO_NOT_GO = "Options that do not go together, see dtfix --help ... %s %s\n";
inline constexpr const char* MSG_ONE_LOG_AT_TIME_WITH = "One log at a time with %s, see dtfix --help ... %s\n";
inline constexpr const char* MSG_UNKNOWN_OPTION_HELP = "Unknown option, see dtfix --help ... %s\n";
inline constexpr const char* MSG_OUTPUT_FOLDER_NOT_FOUND = "Output folder not found ... %s\n";
inline constexpr const char* MSG_RUN_STOPPED_LOGS_NOT_PROCESSED = "Run stopped, logs not processed ... %s\n";
inline constexpr const char* MSG_PRESS_ANY_KEY_CLOSE_THIS = "Press any key to close this window\n";
// clang-format on

// What follows the reason of a failure that leaves the repaired copy.
inline constexpr const char* MSG_COPY_IS_THERE = ", repaired copy is in dtfixtmp.log";
static_assert(std::string_view(MSG_COPY_IS_THERE).ends_with(TEMP_FILE_NAME), "the copy's own name");

inline constexpr std::array<std::string_view, 56> MESSAGES = {
    MSG_LOG_CHANGED_DURING_RUN_NOTHING,
    MSG_LOG_REPAIRED_TEXT_ADDED_MEANWHILE,
    MSG_LOG_GREW_TOO_MUCH_DURING,
    MSG_TEMPORARY_FILE_NOT_REGULAR_FILE,
    MSG_LOG_TEMPORARY_FILE_NOTHING_DONE,
    MSG_TEMPORARY_FILE_ANOTHER_USERS_OTHERS,
    MSG_INTERRUPTED_REPAIR_CANNOT_BE_FINISHED,
    MSG_REPAIR_ANOTHER_LOG_UNFINISHED_RUN,
    MSG_LOG_SHORTER_THAN_INTERRUPTED_REPAIR,
    MSG_INTERRUPTED_REPAIR_HAD_NOT_TOUCHED,
    MSG_LOG_DOES_NOT_BEGIN_INTERRUPTED,
    MSG_FINISHED_INTERRUPTED_REPAIR,
    MSG_REPAIR_THIS_LOG_WAS_INTERRUPTED,
    MSG_LOG_USE_BY_ANOTHER_RUN,
    MSG_WRITE_BACK_RECORD_ANOTHER_USERS,
    MSG_PROCESSING,
    MSG_WRITE_BACK_POINTER_ANOTHER_USERS,
    MSG_NO_HOME_DIRECTORY_KEEP_WRITE,
    MSG_DIRECTORY_EMPTIED_BY_RESTART_RUN,
    MSG_WRITE_BACK_POINTER_NAMES_RECORD,
    MSG_REPAIR_INTERRUPTED_RUN_THIS_LOG,
    MSG_0_LINES_WOULD_BE_REPAIRED,
    MSG_NOT_TEXT_LOG_LEFT_WAS,
    MSG_LINES_END_CR_ALONE_LOG,
    MSG_N_LINE_WOULD_BE_REPAIRED,
    MSG_N_LINES_WOULD_BE_REPAIRED,
    MSG_LINE_ENDS_END_MARKS_WOULD,
    MSG_CANNOT_REMOVE_WRITE_BACK_POINTER,
    MSG_CANNOT_REMOVE_WRITE_BACK_RECORD,
    MSG_LOG_NOT_WRITTEN,
    MSG_LOG_NOT_WRITTEN_BUT_DATE,
    MSG_WRITE_ERROR_LOG,
    MSG_LOG_REPAIRED_DATE_TIME_NOT,
    MSG_CANNOT_CREATE_TEMPORARY_FILE,
    MSG_CANNOT_READ_LOG,
    MSG_CANNOT_READ_WRITE_BACK_POINTER,
    MSG_CANNOT_FIND_CURRENT_DIRECTORY,
    MSG_CANNOT_READ_WRITE_BACK_RECORD,
    MSG_READ_ERROR,
    MSG_CANNOT_WRITE_TEMPORARY_FILE,
    MSG_OUTPUT_FILE_DTFIXS_OWN_NOTHING,
    MSG_OUTPUT_FILE_EXISTS_USE_F,
    MSG_OUTPUT_FILE_LOG_ITSELF_NOTHING,
    MSG_WOULD_WRITE,
    MSG_CANNOT_CREATE_OUTPUT_FILE,
    MSG_CANNOT_WRITE_OUTPUT_FILE,
    MSG_CANNOT_WRITE_STANDARD_OUTPUT,
    MSG_FILE_NOT_FOUND,
    MSG_NOT_REGULAR_FILE,
    MSG_OPTION_NEEDS_FOLDER_HELP,
    MSG_OPTIONS_THAT_DO_NOT_GO,
    MSG_ONE_LOG_AT_TIME_WITH,
    MSG_UNKNOWN_OPTION_HELP,
    MSG_OUTPUT_FOLDER_NOT_FOUND,
    MSG_RUN_STOPPED_LOGS_NOT_PROCESSED,
    MSG_PRESS_ANY_KEY_CLOSE_THIS,
};

}  // namespace dtfix
