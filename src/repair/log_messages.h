// What a log's run says, in the style of every message: "<what> ... PATH",
// with the system's reason in parentheses where there is one. Shared by
// the runs in place, into another folder and onto standard output.
#pragma once

#include <string>

#include "files/platform.h"
#include "files/text_stream.h"
#include "files/write_back.h"
#include "repair/process_log.h"

namespace dtfix {

// Writes `format`, whose one "%s" is `path`, and flushes.
void say(TextStream& messages, const char* format, const char* path);
// Writes `format`, whose two "%s" are the name of the variable that names
// the state folder and `path`, and flushes.
void say_about_state(TextStream& messages, Platform& platform, const char* format, const char* path);

// Writes "<what> (<reason>)<rest> ... <path>", the reason (from `error`,
// a negative error) left out when `error` is 0, and flushes.
void say_failure(TextStream& messages, const char* what, int error, const std::string& rest,
                 const char* path);

// Says what a write-back of the log at `path` came to, when it did not
// simply end well. The names that the messages give: the record's path,
// the state folder's, and the repaired copy's.
struct WriteBackNames {
    std::string record;
    std::string state;
    std::string copy;
    const char* state_variable = "";
};
void say_write_back(TextStream& messages, const WriteBackResult& result, const char* path,
                    const WriteBackNames& names);

// What a write-back's result makes of a log's run: repaired when the log
// holds the repair with its old time or with text added since; the copy
// its only whole form when the log may be torn; else not repaired.
LogOutcome outcome_of(WriteBack outcome);

// Opens the log at `path` for reading into `log`. True when it is open and
// a regular file; otherwise it says why (File not found, Not a regular
// file, Cannot read log) and nothing is left open.
bool open_log(Platform& platform, TextStream& messages, const char* path, TextStream& log,
              FileStatus& status);

}  // namespace dtfix
