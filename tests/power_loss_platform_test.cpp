// The power-loss platform that the power-cut sweeps stand on: each state
// that a cut may leave is among those it gives, and none that a file
// system cannot leave.
#include "power_loss_platform.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace dtfix {
namespace {

using testing::MemoryPlatform;
using testing::PowerLossPlatform;

constexpr std::size_t BLOCK = 4096;

// What each state holds at `path`: its bytes, "-" where there is no file.
std::set<std::string> contents_at(const std::vector<MemoryPlatform::Files>& states, const std::string& path) {
    std::set<std::string> out;
    for (const auto& state : states) {
        const auto it = state.find(path);
        out.insert(it == state.end() ? "-" : it->second.bytes);
    }
    return out;
}

int open_file(Platform& p, const char* path) {
    const int h = p.open(path, OpenKind::temporary);
    EXPECT_GE(h, 0) << path;
    return h;
}

TEST(PowerLossPlatform, AFilesSizeAndEachBlockReachTheDiskOrNot) {
    MemoryPlatform files;
    files.put("a", std::string(BLOCK, 'o'));
    PowerLossPlatform power(files);
    const int h = open_file(power, "a");
    const std::string fresh(2 * BLOCK, 'n');
    ASSERT_EQ(write_all_at(power, h, fresh.data(), fresh.size(), 0), 0);
    const std::string o(BLOCK, 'o');
    const std::string n(BLOCK, 'n');
    const std::string zeros(BLOCK, '\0');
    // The old length with old or new bytes; the new length with the block
    // past the old end new or never written.
    EXPECT_EQ(contents_at(power.cut_states(), "a"),
              (std::set<std::string>{o, n, o + zeros, o + n, n + zeros, n + n}));
    ASSERT_EQ(power.sync(h), 0);
    EXPECT_EQ(contents_at(power.cut_states(), "a"), std::set<std::string>{n + n});
    // A shorter file: the cut may not have reached the disk.
    ASSERT_EQ(power.truncate(h, 10), 0);
    EXPECT_EQ(contents_at(power.cut_states(), "a"), (std::set<std::string>{n + n, n.substr(0, 10)}));
    power.close(h);
}

TEST(PowerLossPlatform, ASyncAheadLeavesTheTimeAsItWas) {
    MemoryPlatform files;
    const FileTime old_time{1000000000, 0};
    files.put("a", "old", old_time);
    PowerLossPlatform power(files);
    const int h = open_file(power, "a");
    ASSERT_EQ(write_all_at(power, h, "new", 3, 0), 0);
    const FileTime set{1500000000, 0};
    ASSERT_EQ(power.set_modified(h, set), 0);
    ASSERT_EQ(power.sync_ahead(h), 0);
    std::set<std::int64_t> times;
    for (const auto& state : power.cut_states()) {
        EXPECT_EQ(state.at("a").bytes, "new");
        times.insert(state.at("a").modified.seconds);
    }
    EXPECT_EQ(times, (std::set<std::int64_t>{old_time.seconds, set.seconds}));
    ASSERT_EQ(power.sync(h), 0);
    ASSERT_EQ(power.cut_states().size(), 1u);
    EXPECT_EQ(power.cut_states()[0].at("a").modified, set);
    power.close(h);
}

TEST(PowerLossPlatform, MoreChangedBlocksThanCanBeTakenInEverySubset) {
    constexpr std::size_t blocks = 6;
    MemoryPlatform files;
    files.put("a", std::string(blocks * BLOCK, 'o'));
    PowerLossPlatform power(files);
    const int h = open_file(power, "a");
    const std::string fresh(blocks * BLOCK, 'n');
    ASSERT_EQ(write_all_at(power, h, fresh.data(), fresh.size(), 0), 0);
    const std::set<std::string> left = contents_at(power.cut_states(), "a");
    auto with_new = [&](const std::vector<bool>& fresh_blocks) {
        std::string bytes;
        for (const bool b : fresh_blocks) bytes += std::string(BLOCK, b ? 'n' : 'o');
        return bytes;
    };
    // None, all, a prefix, one alone, all but one.
    for (const std::vector<bool>& pick : std::vector<std::vector<bool>>{{0, 0, 0, 0, 0, 0},
                                                                        {1, 1, 1, 1, 1, 1},
                                                                        {1, 1, 1, 0, 0, 0},
                                                                        {0, 0, 0, 0, 1, 0},
                                                                        {1, 1, 0, 1, 1, 1}})
        EXPECT_EQ(left.count(with_new(pick)), 1u);
    power.close(h);
}

TEST(PowerLossPlatform, ANameReachesTheDiskWithItsDirectorysFlush) {
    using Pair = std::pair<std::string, std::string>;
    struct Case {
        const char* name;
        void (*change)(Platform&);
        std::set<Pair> left;  // what the states hold at "a" and "b", "-" for nothing
    };
    // clang-format off
    const Case cases[] = {
        {"a new file", [](Platform& p) { p.close(open_file(p, "c")); }, {{"A", "B"}}},
        {"a removed file", [](Platform& p) { p.remove("a"); }, {{"A", "B"}, {"-", "B"}}},
        // One step: never both names for one file, never neither.
        {"a rename over another file", [](Platform& p) { p.rename("a", "b", true); }, {{"A", "B"}, {"-", "A"}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform files;
        files.put("a", "A");
        files.put("b", "B");
        PowerLossPlatform power(files);
        c.change(power);
        std::set<Pair> left;
        std::set<std::string> new_file;
        for (const auto& state : power.cut_states()) {
            auto at = [&](const char* path) {
                const auto it = state.find(path);
                return it == state.end() ? std::string("-") : it->second.bytes;
            };
            left.emplace(at("a"), at("b"));
            new_file.insert(at("c"));
        }
        EXPECT_EQ(left, c.left);
        if (std::string(c.name) == "a new file") {
            EXPECT_EQ(new_file, (std::set<std::string>{"-", ""}));
        }
        ASSERT_EQ(sync_directory(power, "/"), 0);
        EXPECT_EQ(power.cut_states().size(), 1u);
    }
}

TEST(PowerLossPlatform, ANewDirectoryMayVanishWithEverythingInIt) {
    MemoryPlatform files;
    PowerLossPlatform power(files);
    ASSERT_EQ(power.make_directory("d"), 0);
    const int h = open_file(power, "d/f");
    ASSERT_EQ(write_all(power, h, "F", 1), 0);
    ASSERT_EQ(power.sync(h), 0);
    power.close(h);
    ASSERT_EQ(sync_directory(power, "d"), 0);
    for (const auto& state : power.cut_states()) {
        const bool directory = state.directories.count("d") == 1;
        EXPECT_EQ(state.count("d/f"), directory ? 1u : 0u);
        if (directory) {
            EXPECT_EQ(state.at("d/f").bytes, "F");
        }
    }
    EXPECT_EQ(power.cut_states().size(), 2u);
    // A state starts a platform again, its directories with it.
    for (const auto& state : power.cut_states()) {
        MemoryPlatform again(state);
        EXPECT_EQ(again.has_directory("d"), state.directories.count("d") == 1);
    }
    ASSERT_EQ(sync_directory(power, "/"), 0);
    EXPECT_EQ(power.cut_states().size(), 1u);
}

}  // namespace
}  // namespace dtfix
