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
inline constexpr const char* MSG_LOG_CHANGED_DURING_RUN = "Log changed during the run, nothing written, run again ... %s\n";
inline constexpr const char* MSG_REPAIRED_TEXT_ADDED_KEPT = "Log repaired, text added meanwhile kept at its end, with its date and time ... %s\n";
inline constexpr const char* MSG_LOG_GREW_TOO_MUCH = "Log grew too much during the repair, repaired copy is in dtfixtmp.log ... %s\n";
inline constexpr const char* MSG_TEMP_FILE_NOT_REGULAR = "Temporary file is not a regular file ... %s\n";
inline constexpr const char* MSG_LOG_IS_TEMP_FILE = "Log is the temporary file, nothing done ... %s\n";
inline constexpr const char* MSG_TEMP_FILE_NOT_OWNED = "Temporary file is another user's or others may write it, remove it or run elsewhere ... %s\n";
inline constexpr const char* MSG_COPY_NO_LONGER_THERE = "Interrupted repair cannot be finished, dtfixtmp.log no longer holds its copy ... %s\n";
inline constexpr const char* MSG_OTHER_LOG_UNFINISHED = "Repair of another log is unfinished, run dtfix on it first ... %s\n";
inline constexpr const char* MSG_LOG_SHORTER_THAN_RECORD = "Log is shorter than its interrupted repair can leave it, nothing written ... %s\n";
inline constexpr const char* MSG_RECORD_HAD_NOT_TOUCHED_LOG = "Interrupted repair had not touched the log, run dtfix on it again ... %s\n";
inline constexpr const char* MSG_LOG_BEGINS_UNLIKE_RECORD = "Log does not begin as its interrupted repair can leave it, nothing written ... %s\n";
inline constexpr const char* MSG_FINISHED_INTERRUPTED_REPAIR = "Finished an interrupted repair ... %s\n";
inline constexpr const char* MSG_INTERRUPTED_IN_OTHER_DIRECTORY = "Repair of this log was interrupted, run dtfix in this directory to finish it ... %s\n";
inline constexpr const char* MSG_LOG_IN_USE_BY_ANOTHER_RUN = "Log is in use by another run of dtfix, nothing done, run again later ... %s\n";
inline constexpr const char* MSG_RECORD_NOT_OWNED = "Write-back record is another user's or others may write it, remove it or run elsewhere ... %s\n";
inline constexpr const char* MSG_PROCESSING = "Processing ... %s\n";
inline constexpr const char* MSG_POINTER_NOT_OWNED = "Write-back pointer is another user's or others may write it, remove it ... %s\n";
inline constexpr const char* MSG_NO_STATE_DIRECTORY = "No home directory to keep the write-back pointer in, nothing done ... %s\n";
inline constexpr const char* MSG_DIRECTORY_EMPTIED_BY_RESTART = "Directory is emptied by a restart, run dtfix in another directory ... %s\n";
inline constexpr const char* MSG_POINTER_RECORD_GONE = "Write-back pointer names a record that is gone, remove it if the log is whole ... %s\n";
inline constexpr const char* MSG_REPAIR_INTERRUPTED_HERE = "Repair interrupted, run dtfix on this log to finish it ... %s\n";
inline constexpr const char* MSG_NO_LINES_WOULD_BE_REPAIRED = "0 lines would be repaired ... %s\n";
inline constexpr const char* MSG_NOT_A_TEXT_LOG = "Not a text log, left as it was ... %s\n";
inline constexpr const char* MSG_LINES_END_IN_CR_ALONE = "Lines end in CR alone, log left as it was ... %s\n";
inline constexpr const char* MSG_LOG_IS_UTF16_TEXT = "Log is UTF-16 text, save it as UTF-8 or Shift-JIS first ... %s\n";
inline constexpr const char* MSG_LOG_IS_UTF8_TEXT = "Log is UTF-8 text ... %s\n";
inline constexpr const char* MSG_LOG_IS_EUC_JP_TEXT = "Log is EUC-JP text ... %s\n";
inline constexpr const char* MSG_ONE_LINE_WOULD_BE_REPAIRED = "%s line would be repaired ... %s\n";
inline constexpr const char* MSG_N_LINES_WOULD_BE_REPAIRED = "%s lines would be repaired ... %s\n";
inline constexpr const char* MSG_LINE_ENDS_WOULD_CHANGE = "Line ends or end marks would change too ... %s\n";
inline constexpr const char* MSG_CANNOT_REMOVE_POINTER = "Cannot remove the write-back pointer";
inline constexpr const char* MSG_CANNOT_REMOVE_RECORD = "Cannot remove the write-back record";
inline constexpr const char* MSG_LOG_NOT_WRITTEN = "Log not written";
inline constexpr const char* MSG_LOG_NOT_WRITTEN_TIME_CHANGED = "Log not written but its date and time changed";
inline constexpr const char* MSG_WRITE_ERROR_ON_LOG = "Write error on log";
inline constexpr const char* MSG_REPAIRED_TIME_NOT_RESTORED = "Log repaired, date and time not restored";
inline constexpr const char* MSG_CANNOT_CREATE_TEMPORARY_FILE = "Cannot create temporary file";
inline constexpr const char* MSG_CANNOT_READ_LOG = "Cannot read log";
inline constexpr const char* MSG_CANNOT_READ_POINTER = "Cannot read the write-back pointer";
inline constexpr const char* MSG_CANNOT_FIND_CURRENT_DIRECTORY = "Cannot find the current directory";
inline constexpr const char* MSG_CANNOT_READ_RECORD = "Cannot read the write-back record";
inline constexpr const char* MSG_READ_ERROR = "Read error";
inline constexpr const char* MSG_CANNOT_WRITE_TEMPORARY_FILE = "Cannot write temporary file";
inline constexpr const char* MSG_OUTPUT_IS_OWN_FILE = "Output file is dtfix's own, nothing done ... %s\n";
inline constexpr const char* MSG_OUTPUT_EXISTS = "Output file exists, use -f to replace it ... %s\n";
inline constexpr const char* MSG_OUTPUT_IS_THE_LOG = "Output file is the log itself, nothing done ... %s\n";
inline constexpr const char* MSG_WOULD_WRITE = "Would write ... %s\n";
inline constexpr const char* MSG_CANNOT_CREATE_OUTPUT_FILE = "Cannot create output file";
inline constexpr const char* MSG_CANNOT_WRITE_OUTPUT_FILE = "Cannot write output file";
inline constexpr const char* MSG_CANNOT_WRITE_STANDARD_OUTPUT = "Cannot write standard output";
inline constexpr const char* MSG_FILE_NOT_FOUND = "File not found ... %s\n";
inline constexpr const char* MSG_NOT_REGULAR_FILE = "Not a regular file ... %s\n";
inline constexpr const char* MSG_OPTION_NEEDS_FOLDER = "Option needs a folder, see dtfix --help ... %s\n";
inline constexpr const char* MSG_OPTIONS_DO_NOT_GO_TOGETHER = "Options that do not go together, see dtfix --help ... %s %s\n";
inline constexpr const char* MSG_ONE_LOG_AT_A_TIME = "One log at a time with %s, see dtfix --help ... %s\n";
inline constexpr const char* MSG_UNKNOWN_OPTION = "Unknown option, see dtfix --help ... %s\n";
inline constexpr const char* MSG_UNKNOWN_ENCODING = "Unknown encoding, see dtfix --help ... %s\n";
inline constexpr const char* MSG_OUTPUT_FOLDER_NOT_FOUND = "Output folder not found ... %s\n";
inline constexpr const char* MSG_RUN_STOPPED = "Run stopped, logs not processed ... %s\n";
inline constexpr const char* MSG_PRESS_ANY_KEY = "Press any key to close this window\n";
// clang-format on

// What follows the reason of a failure that leaves the repaired copy.
inline constexpr const char* MSG_COPY_IS_THERE = ", repaired copy is in dtfixtmp.log";
static_assert(std::string_view(MSG_COPY_IS_THERE).ends_with(TEMP_FILE_NAME), "the copy's own name");

inline constexpr auto MESSAGES = std::to_array<std::string_view>({
    MSG_LOG_CHANGED_DURING_RUN,
    MSG_REPAIRED_TEXT_ADDED_KEPT,
    MSG_LOG_GREW_TOO_MUCH,
    MSG_TEMP_FILE_NOT_REGULAR,
    MSG_LOG_IS_TEMP_FILE,
    MSG_TEMP_FILE_NOT_OWNED,
    MSG_COPY_NO_LONGER_THERE,
    MSG_OTHER_LOG_UNFINISHED,
    MSG_LOG_SHORTER_THAN_RECORD,
    MSG_RECORD_HAD_NOT_TOUCHED_LOG,
    MSG_LOG_BEGINS_UNLIKE_RECORD,
    MSG_FINISHED_INTERRUPTED_REPAIR,
    MSG_INTERRUPTED_IN_OTHER_DIRECTORY,
    MSG_LOG_IN_USE_BY_ANOTHER_RUN,
    MSG_RECORD_NOT_OWNED,
    MSG_PROCESSING,
    MSG_POINTER_NOT_OWNED,
    MSG_NO_STATE_DIRECTORY,
    MSG_DIRECTORY_EMPTIED_BY_RESTART,
    MSG_POINTER_RECORD_GONE,
    MSG_REPAIR_INTERRUPTED_HERE,
    MSG_NO_LINES_WOULD_BE_REPAIRED,
    MSG_NOT_A_TEXT_LOG,
    MSG_LINES_END_IN_CR_ALONE,
    MSG_LOG_IS_UTF16_TEXT,
    MSG_LOG_IS_UTF8_TEXT,
    MSG_LOG_IS_EUC_JP_TEXT,
    MSG_ONE_LINE_WOULD_BE_REPAIRED,
    MSG_N_LINES_WOULD_BE_REPAIRED,
    MSG_LINE_ENDS_WOULD_CHANGE,
    MSG_CANNOT_REMOVE_POINTER,
    MSG_CANNOT_REMOVE_RECORD,
    MSG_LOG_NOT_WRITTEN,
    MSG_LOG_NOT_WRITTEN_TIME_CHANGED,
    MSG_WRITE_ERROR_ON_LOG,
    MSG_REPAIRED_TIME_NOT_RESTORED,
    MSG_CANNOT_CREATE_TEMPORARY_FILE,
    MSG_CANNOT_READ_LOG,
    MSG_CANNOT_READ_POINTER,
    MSG_CANNOT_FIND_CURRENT_DIRECTORY,
    MSG_CANNOT_READ_RECORD,
    MSG_READ_ERROR,
    MSG_CANNOT_WRITE_TEMPORARY_FILE,
    MSG_OUTPUT_IS_OWN_FILE,
    MSG_OUTPUT_EXISTS,
    MSG_OUTPUT_IS_THE_LOG,
    MSG_WOULD_WRITE,
    MSG_CANNOT_CREATE_OUTPUT_FILE,
    MSG_CANNOT_WRITE_OUTPUT_FILE,
    MSG_CANNOT_WRITE_STANDARD_OUTPUT,
    MSG_FILE_NOT_FOUND,
    MSG_NOT_REGULAR_FILE,
    MSG_OPTION_NEEDS_FOLDER,
    MSG_OPTIONS_DO_NOT_GO_TOGETHER,
    MSG_ONE_LOG_AT_A_TIME,
    MSG_UNKNOWN_OPTION,
    MSG_UNKNOWN_ENCODING,
    MSG_OUTPUT_FOLDER_NOT_FOUND,
    MSG_RUN_STOPPED,
    MSG_PRESS_ANY_KEY,
});

}  // namespace dtfix
