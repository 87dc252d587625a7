/*
 * Runs one pool over rounds of 0, 1 and 500 pieces, with and without helper threads, and counts
 * how often each piece ran.
 */
#include "files/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "fault_platform.h"

namespace dtfix {
namespace {

using testing::FaultPlatform;

TEST(WorkerPool, RunsEveryPieceOnceRoundAfterRound) {
    // Also where no helper thread can be had: the caller then does it all.
    for (const bool threads : {true, false})
        for (const unsigned helpers : {0u, 3u}) {
            FaultPlatform platform;
            if (!threads) platform.refuse_threads();
            WorkerPool pool(platform, helpers);
            // The caller counts as a worker: 3 helpers give size 4, or 1 when threads are refused.
            EXPECT_EQ(pool.size(), threads ? helpers + 1 : 1u);
            for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{500}}) {
                std::vector<std::atomic<int>> runs(count);
                // The counters are atomic because pieces may run on several threads at once.
                pool.run(count, [&runs](std::size_t i) { ++runs[i]; });
                for (std::size_t i = 0; i < count; ++i)
                    EXPECT_EQ(runs[i].load(), 1) << "piece " << i << " of " << count;
            }
        }
}

}  // namespace
}  // namespace dtfix
