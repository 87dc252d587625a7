// The exit status of a run, and of one log's part in it.
#pragma once

#include "repair/process_log.h"

namespace dtfix {

inline constexpr int EXIT_OK = 0;  // help or version shown
inline constexpr int EXIT_REPAIRED = 0;  // every log repaired, or in no need
inline constexpr int EXIT_USAGE = 1;
inline constexpr int EXIT_NOT_REPAIRED = 2;
inline constexpr int EXIT_WOULD_CHANGE = 3;  // a dry run found something to change

// The status that a run on one log alone ends with.
constexpr int exit_status(LogOutcome outcome) {
    if (outcome == LogOutcome::repaired || outcome == LogOutcome::unchanged) return EXIT_REPAIRED;
    return outcome == LogOutcome::would_change ? EXIT_WOULD_CHANGE : EXIT_NOT_REPAIRED;
}

}  // namespace dtfix
