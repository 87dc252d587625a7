// The one way in to a log, for every mode (in place, into a folder, onto
// standard output, a dry run): the log opened, its lock taken, the state
// folder checked, and an unfinished write-back of the log looked for and
// judged, before a byte of the log is read into anything.
#pragma once

#include <optional>
#include <string>

#include "files/platform.h"
#include "files/recovery.h"
#include "files/text_stream.h"
#include "repair/process_log.h"

namespace dtfix {

struct OpenLog {
    TextStream log;  // the log, for the scan
    FileStatus status;
    FileHandle lock;  // a second handle that holds the log's lock
    std::string state;  // the state folder ("" when there is none)
    int state_error = 0;  // why there is none, a negative error
};

// How the run goes on with the log.
enum class Door {
    in_place,  // the run may write the log: a finished write-back's record
               // is removed and a torn log's write-back finished here
    read_only,  // the run only reads it (-o, -c, -, a dry run): a whole
                // log's record is left, a torn log refused
};

// Opens the log at `path` through the door. Nothing when the run goes on
// with `opened`; else the outcome that the run ends with, having said why
// (or, in place, having finished an interrupted write-back of the log).
std::optional<LogOutcome> open_through_door(Platform& platform, TextStream& messages, const char* path,
                                            Door door, OpenLog& opened);

// The same for a log already open at `handle` (standard input), whose
// status is `status`: a file has an identity and a lock, a pipe has none.
std::optional<LogOutcome> check_open_log(Platform& platform, TextStream& messages, const char* path,
                                         int handle, const FileStatus& status, Door door, OpenLog& opened);

}  // namespace dtfix
