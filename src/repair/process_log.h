// One run over a log: the scan loop that repairs it into the temporary file.
#pragma once

#include "files/platform.h"
#include "files/text_stream.h"

namespace dtfix {

inline constexpr int EXIT_REPAIRED = 0;
inline constexpr int EXIT_USAGE = 1;
inline constexpr int EXIT_NOT_REPAIRED = 2;

// Repairs the log at `path`, printing the progress line and any failure on
// `messages`. Returns EXIT_REPAIRED when the run did its job, else
// EXIT_NOT_REPAIRED; the message printed then says what happened.
int process_log(Platform& platform, TextStream& messages, const char* path);

}  // namespace dtfix
