// Every message that a run prints besides the banner, the usage text and
// the help, in one table: formats whose one or two "%s" take the names
// (" ... %s" at the end), or for failures with a reason the words in front
// of it, and the parts of the count that ends a run of several logs, whose
// "%s" takes a number. The manual explains each of them; the README only
// the common ones.
#pragma once

#include <array>
#include <string_view>

#include "files/run_files.h"

namespace dtfix {

// clang-format off
inline constexpr const char* MSG_LOG_CHANGED_DURING_RUN = "Log changed during the run, nothing written, run again ... %s\n";
// Told for WriteBack::done_text_added, which outcome_of() counts as repaired just like a plain
// done.
inline constexpr const char* MSG_REPAIRED_TEXT_ADDED_KEPT = "Log repaired, text added meanwhile kept at its end, with its date and time ... %s\n";
inline constexpr const char* MSG_LOG_GREW_TOO_MUCH = "Log grew too much during the repair, repaired copy is in dtfixtmp.log ... %s\n";
// The path here is the temporary file's, not the log's, because that is the file the user has to
// look at. The same goes for MSG_TEMP_FILE_NOT_OWNED, while MSG_LOG_IS_TEMP_FILE between them
// takes the log's path.
inline constexpr const char* MSG_TEMP_FILE_NOT_REGULAR = "Temporary file is not a regular file ... %s\n";
inline constexpr const char* MSG_LOG_IS_TEMP_FILE = "Log is the temporary file, nothing done ... %s\n";
inline constexpr const char* MSG_TEMP_FILE_NOT_OWNED = "Temporary file is another user's or others may write it, remove it or run elsewhere ... %s\n";
inline constexpr const char* MSG_COPY_NO_LONGER_THERE = "Interrupted repair cannot be finished, dtfixtmp.log no longer holds its copy ... %s\n";
// The name is that of the other log, the one whose record claims the copy in the work folder, and
// not the log of this run. The user needs it to know which log to run dtfix on first.
inline constexpr const char* MSG_OTHER_LOG_UNFINISHED = "Repair of another log is unfinished, run dtfix on it first ... %s\n";
inline constexpr const char* MSG_LOG_SHORTER_THAN_RECORD = "Log is shorter than its interrupted repair can leave it, nothing written ... %s\n";
inline constexpr const char* MSG_LOG_BEGINS_UNLIKE_RECORD = "Log does not begin as its interrupted repair can leave it, nothing written ... %s\n";
inline constexpr const char* MSG_FINISHED_INTERRUPTED_REPAIR = "Finished an interrupted repair ... %s\n";
// When a claim on the copy leads here, the name is again the other log's: that log is in use, and
// the log of this run may be free.
inline constexpr const char* MSG_LOG_IN_USE_BY_ANOTHER_RUN = "Log is in use by another run of dtfix, nothing done, run again later ... %s\n";
inline constexpr const char* MSG_RECORD_NOT_OWNED = "Write-back record is another user's or others may write it, remove it if the log is whole ... %s\n";
inline constexpr const char* MSG_RECORD_DAMAGED = "Write-back record is damaged, remove it if the log is whole ... %s\n";
// The order of the two names matters: the log first, then its record, as say_claim() passes them.
// say() takes a single path, so this format goes to write_formatted() directly and the caller
// flushes by itself.
inline constexpr const char* MSG_OTHER_LOG_GONE = "Repair of a log that was moved or replaced is unfinished, run dtfix on it or remove its record ... %s %s\n";
// In the formats with "set %s", the first "%s" is the variable that names the state folder and the
// last is a path. say_about_state() fills them in that order, so a rewording must keep the
// variable in front of the path.
inline constexpr const char* MSG_STATE_FOLDER_NOT_OWNED = "State folder is another user's or others may write it, set %s to a folder of your own ... %s\n";
inline constexpr const char* MSG_STATE_FOLDER_NOT_A_FOLDER = "State folder is not a folder, set %s to a folder of your own ... %s\n";
// In a run in place this is told only when the log itself lies where a restart leaves it. A log on
// a file system that a restart empties would be lost together with its record, so check_places()
// lets that run go on.
inline constexpr const char* MSG_STATE_FOLDER_EMPTIED_BY_RESTART = "State folder is emptied by a restart, set %s to a folder on a disk ... %s\n";
// A text with no "%s" and no line end is the front of a failure: say_failure() puts the reason,
// any further words, " ... " and the path behind it. Given to say(), it would show neither the
// path nor a line end.
inline constexpr const char* MSG_CANNOT_READ_STATE_FOLDER = "Cannot read the state folder";
// say_write_back() adds the most words to this one. With reason R, variable V and state folder S
// it reads "Cannot write the write-back record (R), log not written, set V to a folder of your own
// ... S".
inline constexpr const char* MSG_CANNOT_WRITE_RECORD = "Cannot write the write-back record";
inline constexpr const char* MSG_PROCESSING = "Processing ... %s\n";
// The second "%s" is the log's path here, as there is no state folder to name. A dry run writes no
// record, so check_places() returns before it could tell this.
inline constexpr const char* MSG_NO_STATE_DIRECTORY = "No state folder to keep the write-back record in, set %s or use -o or -c ... %s\n";
// The path is the work folder when that is absolute, else the current directory. With work folder
// "out" and current directory /tmp/a, the message names /tmp/a.
inline constexpr const char* MSG_DIRECTORY_EMPTIED_BY_RESTART = "Directory is emptied by a restart, run dtfix in another directory ... %s\n";
inline constexpr const char* MSG_REPAIR_INTERRUPTED = "Repair interrupted, run dtfix on this log to finish it ... %s\n";
inline constexpr const char* MSG_NO_LINES_WOULD_BE_REPAIRED = "0 lines would be repaired ... %s\n";
inline constexpr const char* MSG_NOT_A_TEXT_LOG = "Not a text log, left as it was ... %s\n";
inline constexpr const char* MSG_LINES_END_IN_CR_ALONE = "Lines end in CR alone, log left as it was ... %s\n";
inline constexpr const char* MSG_LOG_IS_UTF16_TEXT = "Log is UTF-16 text, save it as UTF-8 or Shift-JIS first ... %s\n";
inline constexpr const char* MSG_LOG_IS_UTF8_TEXT = "Log is UTF-8 text ... %s\n";
inline constexpr const char* MSG_LOG_IS_EUC_JP_TEXT = "Log is EUC-JP text ... %s\n";
// The count takes "%s" and not "%d", so it has to be turned into text before it is passed. It
// comes before the log's path, whereas the format for 0 lines has its number written in and takes
// the path alone.
inline constexpr const char* MSG_ONE_LINE_WOULD_BE_REPAIRED = "%s line would be repaired ... %s\n";
inline constexpr const char* MSG_N_LINES_WOULD_BE_REPAIRED = "%s lines would be repaired ... %s\n";
inline constexpr const char* MSG_LINE_ENDS_WOULD_CHANGE = "Line ends or end marks would change too ... %s\n";
// The path that goes with this is the record's own, so that the user can find the file that stayed
// behind.
inline constexpr const char* MSG_CANNOT_REMOVE_RECORD = "Cannot remove the write-back record";
// The copy's name follows the reason. With reason R, copy C and log a.log the line reads "Log not
// written (R), repaired copy is in C ... a.log".
inline constexpr const char* MSG_LOG_NOT_WRITTEN = "Log not written";
inline constexpr const char* MSG_LOG_NOT_WRITTEN_TIME_CHANGED = "Log not written but its date and time changed";
// Told for WriteBack::partly_written, where part of the log may be overwritten already. The name
// of the copy must therefore stay in the message: it tells the user where the whole text is.
inline constexpr const char* MSG_WRITE_ERROR_ON_LOG = "Write error on log";
// No copy is named behind this one, because the log already holds the repair and only its old date
// and time are missing.
inline constexpr const char* MSG_REPAIRED_TIME_NOT_RESTORED = "Log repaired, date and time not restored";
// Covers both a copy that cannot be opened and one that cannot be locked. Only when the error is
// denied access or a read-only file system does MSG_RUN_WHERE_IT_CAN_WRITE follow the reason; for
// other errors another folder may not help.
inline constexpr const char* MSG_CANNOT_CREATE_TEMPORARY_FILE = "Cannot create temporary file";
inline constexpr const char* MSG_CANNOT_READ_LOG = "Cannot read log";
// The run ends here even for a log named by an absolute path. The current directory is what
// write_back_copy() puts in front of a relative log or copy path.
inline constexpr const char* MSG_CANNOT_FIND_CURRENT_DIRECTORY = "Cannot find the current directory";
inline constexpr const char* MSG_CANNOT_READ_RECORD = "Cannot read the write-back record";
inline constexpr const char* MSG_READ_ERROR = "Read error";
// Used for a write that failed during the scan as well as for a failure to finish the copy. Either
// way the copy is discarded before the message, which is why no copy is named in it.
inline constexpr const char* MSG_CANNOT_WRITE_TEMPORARY_FILE = "Cannot write temporary file";
inline constexpr const char* MSG_OUTPUT_IS_OWN_FILE = "Output file is dtfix's own, nothing done ... %s\n";
inline constexpr const char* MSG_OUTPUT_EXISTS = "Output file exists, use -f to replace it ... %s\n";
inline constexpr const char* MSG_OUTPUT_IS_THE_LOG = "Output file is the log itself, nothing done ... %s\n";
inline constexpr const char* MSG_OUTPUT_IS_ONE_OF_THE_LOGS = "Output file is one of the logs, nothing done ... %s\n";
inline constexpr const char* MSG_OUTPUT_FOLDER_IS_A_LINK = "Folder below the output folder is a link, nothing done, remove the link or choose another output folder ... %s\n";
inline constexpr const char* MSG_OUTPUT_FOLDER_NOT_OWNED = "Folder below the output folder is another user's or others may write it, nothing done, choose another output folder ... %s\n";
inline constexpr const char* MSG_STANDARD_OUTPUT_IS_THE_LOG = "Standard output is the log itself, nothing done ... %s\n";
inline constexpr const char* MSG_STANDARD_ERROR_IS_THE_LOG = "Standard error is the log itself, nothing done ... %s\n";
inline constexpr const char* MSG_WOULD_WRITE = "Would write ... %s\n";
inline constexpr const char* MSG_CANNOT_CREATE_OUTPUT_FILE = "Cannot create output file";
inline constexpr const char* MSG_CANNOT_WRITE_OUTPUT_FILE = "Cannot write output file";
inline constexpr const char* MSG_CANNOT_WRITE_STANDARD_OUTPUT = "Cannot write standard output";
inline constexpr const char* MSG_FILE_NOT_FOUND = "File not found ... %s\n";
inline constexpr const char* MSG_CANNOT_LIST_FOLDER = "Cannot list folder";
inline constexpr const char* MSG_LINK_PASSED_OVER = "Link passed over, name the file itself to repair it ... %s\n";
inline constexpr const char* MSG_NAME_NO_FILE_CAN_HAVE = "Folder lists a name that no file can have, passed over ... %s\n";
// open_log() comes to this in two ways: the open fails because the path is a folder, or it
// succeeds and the status shows something else than a regular file.
inline constexpr const char* MSG_NOT_REGULAR_FILE = "Not a regular file ... %s\n";
inline constexpr const char* MSG_OPTION_NEEDS_FOLDER = "Option needs a folder, see dtfix --help ... %s\n";
inline constexpr const char* MSG_OPTIONS_DO_NOT_GO_TOGETHER = "Options that do not go together, see dtfix --help ... %s %s\n";
inline constexpr const char* MSG_ONE_LOG_AT_A_TIME = "One log at a time with %s, see dtfix --help ... %s\n";
inline constexpr const char* MSG_UNKNOWN_OPTION = "Unknown option, see dtfix --help ... %s\n";
inline constexpr const char* MSG_UNKNOWN_ENCODING = "Unknown encoding, see dtfix --help ... %s\n";
inline constexpr const char* MSG_OUTPUT_FOLDER_NOT_FOUND = "Output folder not found ... %s\n";
inline constexpr const char* MSG_RUN_STOPPED = "Run stopped, logs not processed ... %s\n";
// The one text in this table that has a line end but no "%s": it is complete as it stands.
inline constexpr const char* MSG_PRESS_ANY_KEY = "Press any key to close this window\n";
// The count after a run of several logs: the logs, then ": " and the parts
// with a count above 0, ", " between them.
inline constexpr const char* MSG_SUMMARY_ONE_LOG = "%s log";
// For any number of logs but one. Put together with the parts below, three logs can end as "3
// logs: 2 repaired, 1 not repaired".
inline constexpr const char* MSG_SUMMARY_LOGS = "%s logs";
inline constexpr const char* MSG_SUMMARY_REPAIRED = "%s repaired";
inline constexpr const char* MSG_SUMMARY_WOULD_BE_REPAIRED = "%s would be repaired";
inline constexpr const char* MSG_SUMMARY_NEEDED_NO_CHANGE = "%s needed no change";
inline constexpr const char* MSG_SUMMARY_NOT_REPAIRED = "%s not repaired";
inline constexpr const char* MSG_SUMMARY_WOULD_NOT_BE_REPAIRED = "%s would not be repaired";
inline constexpr const char* MSG_SUMMARY_PASSED_OVER = "%s passed over";
inline constexpr const char* MSG_SUMMARY_NOT_PROCESSED = "%s not processed";
// The progress line on a terminal, with no line end: it is drawn over and
// erased. A share is a number and "%".
inline constexpr const char* MSG_PROGRESS_LOGS = "Logs done ... %s of %s";
// The share comes in as an argument with its "%" already in it, so that sign is not read as part
// of the format. With 3 logs done of 10 and the next one at 40%, the line reads "Logs done ... 3
// of 10, the next 40% read".
inline constexpr const char* MSG_PROGRESS_LOGS_AND_SHARE = "Logs done ... %s of %s, the next %s read";
inline constexpr const char* MSG_PROGRESS_SHARE = "Log read ... %s";
// clang-format on

// What follows the reason of a failure that leaves the repaired copy, before
// the copy's name.
inline constexpr const char* MSG_COPY_IS_IN = ", repaired copy is in ";
// The way out of a folder where the copy cannot be made.
inline constexpr const char* MSG_RUN_WHERE_IT_CAN_WRITE =
    ", run dtfix in a folder where it can write, or use -o or -c";
// What follows the reason of a record that cannot be written, around the
// name of the variable that names the state folder.
inline constexpr const char* MSG_LOG_NOT_WRITTEN_SET = ", log not written, set ";
// The space in front is needed, as the variable's name stands directly before it, just as the text
// above ends in a space for that name.
inline constexpr const char* MSG_TO_A_FOLDER_OF_YOUR_OWN = " to a folder of your own";

// Lists the messages above so that code can go through them all. The compiler does not notice a
// message left out, so a new one has to be added here by hand; the entries keep the order of the
// definitions. The four pieces of sentences just above are not listed, since they are only joined
// to other messages. std::to_array takes the size from the list, so no count needs changing.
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
    MSG_LOG_BEGINS_UNLIKE_RECORD,
    MSG_FINISHED_INTERRUPTED_REPAIR,
    MSG_LOG_IN_USE_BY_ANOTHER_RUN,
    MSG_RECORD_NOT_OWNED,
    MSG_RECORD_DAMAGED,
    MSG_OTHER_LOG_GONE,
    MSG_STATE_FOLDER_NOT_OWNED,
    MSG_STATE_FOLDER_NOT_A_FOLDER,
    MSG_STATE_FOLDER_EMPTIED_BY_RESTART,
    MSG_CANNOT_READ_STATE_FOLDER,
    MSG_CANNOT_WRITE_RECORD,
    MSG_PROCESSING,
    MSG_NO_STATE_DIRECTORY,
    MSG_DIRECTORY_EMPTIED_BY_RESTART,
    MSG_REPAIR_INTERRUPTED,
    MSG_NO_LINES_WOULD_BE_REPAIRED,
    MSG_NOT_A_TEXT_LOG,
    MSG_LINES_END_IN_CR_ALONE,
    MSG_LOG_IS_UTF16_TEXT,
    MSG_LOG_IS_UTF8_TEXT,
    MSG_LOG_IS_EUC_JP_TEXT,
    MSG_ONE_LINE_WOULD_BE_REPAIRED,
    MSG_N_LINES_WOULD_BE_REPAIRED,
    MSG_LINE_ENDS_WOULD_CHANGE,
    MSG_CANNOT_REMOVE_RECORD,
    MSG_LOG_NOT_WRITTEN,
    MSG_LOG_NOT_WRITTEN_TIME_CHANGED,
    MSG_WRITE_ERROR_ON_LOG,
    MSG_REPAIRED_TIME_NOT_RESTORED,
    MSG_CANNOT_CREATE_TEMPORARY_FILE,
    MSG_CANNOT_READ_LOG,
    MSG_CANNOT_FIND_CURRENT_DIRECTORY,
    MSG_CANNOT_READ_RECORD,
    MSG_READ_ERROR,
    MSG_CANNOT_WRITE_TEMPORARY_FILE,
    MSG_OUTPUT_IS_OWN_FILE,
    MSG_OUTPUT_EXISTS,
    MSG_OUTPUT_IS_THE_LOG,
    MSG_OUTPUT_IS_ONE_OF_THE_LOGS,
    MSG_OUTPUT_FOLDER_IS_A_LINK,
    MSG_OUTPUT_FOLDER_NOT_OWNED,
    MSG_STANDARD_OUTPUT_IS_THE_LOG,
    MSG_STANDARD_ERROR_IS_THE_LOG,
    MSG_WOULD_WRITE,
    MSG_CANNOT_CREATE_OUTPUT_FILE,
    MSG_CANNOT_WRITE_OUTPUT_FILE,
    MSG_CANNOT_WRITE_STANDARD_OUTPUT,
    MSG_FILE_NOT_FOUND,
    MSG_CANNOT_LIST_FOLDER,
    MSG_LINK_PASSED_OVER,
    MSG_NAME_NO_FILE_CAN_HAVE,
    MSG_NOT_REGULAR_FILE,
    MSG_OPTION_NEEDS_FOLDER,
    MSG_OPTIONS_DO_NOT_GO_TOGETHER,
    MSG_ONE_LOG_AT_A_TIME,
    MSG_UNKNOWN_OPTION,
    MSG_UNKNOWN_ENCODING,
    MSG_OUTPUT_FOLDER_NOT_FOUND,
    MSG_RUN_STOPPED,
    MSG_PRESS_ANY_KEY,
    MSG_SUMMARY_ONE_LOG,
    MSG_SUMMARY_LOGS,
    MSG_SUMMARY_REPAIRED,
    MSG_SUMMARY_WOULD_BE_REPAIRED,
    MSG_SUMMARY_NEEDED_NO_CHANGE,
    MSG_SUMMARY_NOT_REPAIRED,
    MSG_SUMMARY_WOULD_NOT_BE_REPAIRED,
    MSG_SUMMARY_PASSED_OVER,
    MSG_SUMMARY_NOT_PROCESSED,
    MSG_PROGRESS_LOGS,
    MSG_PROGRESS_LOGS_AND_SHARE,
    MSG_PROGRESS_SHARE,
});

}  // namespace dtfix
