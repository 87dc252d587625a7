// The exit status of a run, folded from what its logs came to.
#pragma once

#include <cstdint>

#include "repair/process_log.h"

namespace dtfix {

inline constexpr int EXIT_OK = 0;  // help or version shown
inline constexpr int EXIT_REPAIRED = 0;  // every log repaired, or in no need
inline constexpr int EXIT_USAGE = 1;
inline constexpr int EXIT_NOT_REPAIRED = 2;
inline constexpr int EXIT_WOULD_CHANGE = 3;  // a dry run found something to change

// What the logs of a run came to, counted as each one ends.
struct RunTally {
    std::uint64_t found = 0;  // the logs that the names stood for
    std::uint64_t repaired = 0;
    std::uint64_t would_change = 0;  // a dry run's logs that a run would change
    std::uint64_t unchanged = 0;  // needed no change
    std::uint64_t not_repaired = 0;  // a failure, or a name that is no file
    std::uint64_t passed_over = 0;  // dtfixtmp.log among several logs
    std::uint64_t not_processed = 0;  // left alone once the run stopped

    constexpr explicit RunTally(std::uint64_t logs_found) : found(logs_found) {}

    // Counts a log that came to `outcome`. dtfixtmp.log among several logs
    // is passed over, no failure; named alone, it is one.
    constexpr void add(LogOutcome outcome) {
        switch (outcome) {
        case LogOutcome::repaired:
            ++repaired;
            break;
        case LogOutcome::unchanged:
            ++unchanged;
            break;
        case LogOutcome::would_change:
            ++would_change;
            break;
        case LogOutcome::is_temporary_file:
            ++(found > 1 ? passed_over : not_repaired);
            break;
        case LogOutcome::not_repaired:
        case LogOutcome::copy_only_whole:
            ++not_repaired;
            break;
        }
    }
};

// The status that a run ends with: 2 when a log was not repaired (or not
// processed at all), else 3 when a dry run found a log to change, else 0.
constexpr int exit_status(const RunTally& tally) {
    if (tally.not_repaired > 0 || tally.not_processed > 0) return EXIT_NOT_REPAIRED;
    return tally.would_change > 0 ? EXIT_WOULD_CHANGE : EXIT_REPAIRED;
}

// The status that a run on one log alone ends with.
constexpr int exit_status(LogOutcome outcome) {
    RunTally tally(1);
    tally.add(outcome);
    return exit_status(tally);
}

}  // namespace dtfix
