// What a log's run says, in the style of every message: "<what> ... PATH",
// with the system's reason in parentheses where there is one. Shared by
// the runs in place, into another folder and onto standard output.
#pragma once

#include "files/platform.h"
#include "files/text_stream.h"

namespace dtfix {

// Writes `format`, whose one "%s" is `path`, and flushes.
void say(TextStream& messages, const char* format, const char* path);

// Writes "<what> (<reason>)<rest> ... <path>", the reason (from `error`,
// a negative error) left out when `error` is 0, and flushes.
void say_failure(TextStream& messages, const char* what, int error, const char* rest, const char* path);

// Opens the log at `path` for reading into `log`. True when it is open and
// a regular file; otherwise it says why (File not found, Not a regular
// file, Cannot read log) and nothing is left open.
bool open_log(Platform& platform, TextStream& messages, const char* path, TextStream& log,
              FileStatus& status);

}  // namespace dtfix
