#include "files/run_files.h"

#include <gtest/gtest.h>

#include "fault_platform.h"
#include "memory_platform.h"

namespace dtfix {
namespace {

TEST(RunFiles, TheRunsOwnNamesAreKnownInEitherCase) {
    for (const char* own : {"dtfixtmp.log", "DTFIXTMP.LOG", "dtfixtmp-1.log", "dtfixtmp-27.LOG",
                            "dtfixtmp.rec", "dtfixtmp.add"})
        EXPECT_TRUE(is_run_file_name(own)) << own;
    for (const char* log :
         {"dtfixtmp-.log", "dtfixtmp-1a.log", "dtfixtmp-1.log.bak", "a.log", "dtfixtmp", "xdtfixtmp.log"})
        EXPECT_FALSE(is_run_file_name(log)) << log;
    EXPECT_EQ(kept_copy_name(3), "dtfixtmp-3.log");
    EXPECT_TRUE(is_run_file_name(kept_copy_name(12)));
}

TEST(RunFiles, TheWorkFolderIsTheCurrentOneOrTheLogs) {
    const WorkFolder here;
    EXPECT_EQ(here.path_of(PathStyle::posix, TEMP_FILE_NAME), "dtfixtmp.log");
    EXPECT_EQ(here.as_path(PathStyle::posix), ".");
    const WorkFolder beside{"C:\\logs\\"};
    EXPECT_EQ(beside.path_of(PathStyle::windows, TEMP_FILE_NAME), "C:\\logs\\dtfixtmp.log");
    EXPECT_EQ(beside.as_path(PathStyle::windows), "C:\\logs");
    EXPECT_EQ((WorkFolder{"C:\\"}).as_path(PathStyle::windows), "C:\\");
}

TEST(RunFiles, ANewStateFolderHasItsNameFlushedInItsParent) {
    testing::MemoryPlatform files;
    testing::FaultPlatform platform(files, 0);
    ASSERT_EQ(make_state_folder(platform, "/home/u/.local/state/dtfix"), 0);
    // Each folder made is flushed in the folder above it.
    std::size_t syncs = 0;
    for (const Call call : platform.log())
        if (call == Call::sync) ++syncs;
    EXPECT_GE(syncs, 1u);
    // A failed flush of the parent is the folder's failure.
    testing::FaultPlatform failing(files, 0);
    failing.fail_every(Call::sync, ERR_IO);
    EXPECT_LT(make_state_folder(failing, "/home/u/.local/state/dtfix2"), 0);
}

}  // namespace
}  // namespace dtfix
