// The count that ends a run of several logs.
#include "app/run_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dtfix {
namespace {

// Several outcomes can share one count: not_repaired and copy_only_whole both show as "not
// repaired". Kinds with a count of zero are left out of the line.
TEST(RunSummary, CountsEachKindOfEndWithThousandsSeparated) {
    struct Case {
        const char* name;
        std::vector<LogOutcome> outcomes;
        // These logs have no outcome but belong to the total: 2 outcomes and 3 not processed give
        // "5 logs".
        std::uint64_t not_processed;
        // Changes the wording, as from "repaired" to "would be repaired".
        bool dry_run;
        std::string line;
    };
    using enum LogOutcome;
    // clang-format off
    const std::vector<Case> cases = {
        {"every kind", {repaired, repaired, unchanged, not_repaired, is_temporary_file}, 0, false,
         "5 logs: 2 repaired, 1 needed no change, 1 not repaired, 1 passed over\n"},
        {"kinds with no log left out", {repaired, repaired}, 0, false, "2 logs: 2 repaired\n"},
        {"one log of a folder", {unchanged}, 0, false, "1 log: 1 needed no change\n"},
        {"a stopped run", {unchanged, copy_only_whole}, 3, false,
         "5 logs: 1 needed no change, 1 not repaired, 3 not processed\n"},
        {"a dry run's words", {would_change, unchanged, not_repaired}, 0, true,
         "3 logs: 1 would be repaired, 1 needed no change, 1 would not be repaired\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The tally is given its total at the start; adding outcomes then fills the separate
        // counts.
        RunTally tally(c.outcomes.size() + c.not_processed);
        for (const LogOutcome outcome : c.outcomes) tally.add(outcome);
        tally.not_processed = c.not_processed;
        EXPECT_EQ(summary_line(tally, c.dry_run), c.line) << c.name;
    }
    // The counts are set directly to reach four digits without thousands of outcomes, and add up:
    // 2950 + 160 + 2 = 3112.
    RunTally many(3112);
    many.repaired = 2950;
    many.unchanged = 160;
    many.not_repaired = 2;
    EXPECT_EQ(summary_line(many, false),
              "3,112 logs: 2,950 repaired, 160 needed no change, 2 not repaired\n");
}

// The values cover the step from 999 to 1,000, a leading group of two digits, and a number that
// needs two commas.
TEST(RunSummary, PutsACommaBetweenThousands) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {65536, "65,536"}, {1234567, "1,234,567"},
    };
    for (const auto& [n, shown] : cases) EXPECT_EQ(with_commas(n), shown) << n;
}

}  // namespace
}  // namespace dtfix
