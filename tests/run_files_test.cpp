/*
 * Checks how the state folder is derived from environment variables, which file names count as a
 * run's own, how a work folder forms paths, and that making a state folder flushes its parent. One
 * table of state-folder cases serves two tests: one runs the cases of the system's path style on
 * the system and in memory, the other runs the whole table in memory. Both go through
 * expect_state_folder, which sets the variables before it asks for the folder. The failure tests
 * put a wrapper around a MemoryPlatform to make chosen calls fail.
 */
#include "files/run_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fault_platform.h"
#include "memory_platform.h"
#include "platform_subject.h"

namespace dtfix {
namespace {

using testing::MemoryPlatform;
using testing::PlatformSubject;

struct Variable {
    const char* name;
    // Unset and empty are separate cases, though for XDG_STATE_HOME both lead on to HOME.
    std::optional<std::string> value;  // none: not set
};

struct StateCase {
    const char* name;
    PathStyle style;
    // Each case names all the variables its path style uses, with nullopt for the absent ones, so
    // that values from the process's own environment do not decide the result.
    std::vector<Variable> environment;
    // Zero, or a negated error code.
    int result;
    std::string folder;  // when found
};

// clang-format off
const StateCase STATE_CASES[] = {
    {"XDG_STATE_HOME", PathStyle::posix,
     {{"XDG_STATE_HOME", "/x/state"}, {"HOME", "/home/a"}}, 0, "/x/state/dtfix"},
    {"XDG_STATE_HOME relative: HOME", PathStyle::posix,
     {{"XDG_STATE_HOME", "x/state"}, {"HOME", "/home/a"}}, 0, "/home/a/.local/state/dtfix"},
    {"XDG_STATE_HOME empty: HOME", PathStyle::posix,
     {{"XDG_STATE_HOME", ""}, {"HOME", "/home/a"}}, 0, "/home/a/.local/state/dtfix"},
    {"no XDG_STATE_HOME: HOME", PathStyle::posix,
     {{"XDG_STATE_HOME", std::nullopt}, {"HOME", "/home/a"}}, 0, "/home/a/.local/state/dtfix"},
    {"XDG_STATE_HOME relative, HOME relative", PathStyle::posix,
     {{"XDG_STATE_HOME", "x/state"}, {"HOME", "home/a"}}, -ERR_NOT_FOUND, ""},
    {"neither", PathStyle::posix,
     {{"XDG_STATE_HOME", std::nullopt}, {"HOME", std::nullopt}}, -ERR_NOT_FOUND, ""},
    {"LOCALAPPDATA", PathStyle::windows,
     {{"LOCALAPPDATA", "C:\\Users\\a\\AppData\\Local"}}, 0, "C:\\Users\\a\\AppData\\Local\\dtfix"},
    {"LOCALAPPDATA on a share", PathStyle::windows,
     {{"LOCALAPPDATA", "\\\\server\\home\\a"}}, 0, "\\\\server\\home\\a\\dtfix"},
    {"LOCALAPPDATA relative", PathStyle::windows,
     {{"LOCALAPPDATA", "AppData\\Local"}}, -ERR_NOT_FOUND, ""},
    {"LOCALAPPDATA on a drive's current folder", PathStyle::windows,
     {{"LOCALAPPDATA", "C:Local"}}, -ERR_NOT_FOUND, ""},
    {"no LOCALAPPDATA", PathStyle::windows, {{"LOCALAPPDATA", std::nullopt}}, -ERR_NOT_FOUND, ""},
};
// clang-format on

void expect_state_folder(PlatformSubject& subject, const StateCase& c) {
    // The checks below are shared by all cases, so a failure needs the case's name to be traced.
    SCOPED_TRACE(c.name);
    for (const Variable& variable : c.environment) subject.set_environment(variable.name, variable.value);
    std::string folder;
    EXPECT_EQ(state_folder(subject.platform(), folder), c.result);
    // After a failure the content of the folder string is left unchecked.
    if (c.result == 0) {
        EXPECT_EQ(folder, c.folder);
    }
}

// The cases of the system's own path style, on the system (its process's
// environment) and in memory alike.
class StateFolder : public ::testing::TestWithParam<const char*> {};

TEST_P(StateFolder, FollowsTheSystemsRule) {
    // The style comes from the system even for the memory run, so both runs take the same cases.
    const PathStyle style = system_platform().path_style();
    for (const StateCase& c : STATE_CASES) {
        if (c.style != style) continue;
        PlatformSubject subject(GetParam());
        // The cast holds only for the in-memory subject; the system's platform already has this
        // style.
        if (subject.in_memory()) static_cast<MemoryPlatform&>(subject.platform()).set_path_style(style);
        expect_state_folder(subject, c);
    }
}

// The two strings reach PlatformSubject through GetParam, and its name function supplies the test
// names' endings.
INSTANTIATE_TEST_SUITE_P(Platforms, StateFolder, ::testing::Values("system", "memory"),
                         PlatformSubject::name);

// Every case, the other system's too, in memory.
TEST(StateFolder, FollowsEachPathStylesRule) {
    for (const StateCase& c : STATE_CASES) {
        PlatformSubject subject("memory");
        static_cast<MemoryPlatform&>(subject.platform()).set_path_style(c.style);
        expect_state_folder(subject, c);
    }
}

TEST(StateFolder, AVariableThatCannotBeReadIsNotPassedOver) {
    // Another variable might name another folder than the one where a run
    // left its pointer.
    struct Unreadable final : PlatformWrapper {
        using PlatformWrapper::PlatformWrapper;
        // A result other than 0 takes the place of the call's own, so environment reads fail and
        // other calls go through.
        int before(Call call, CallInfo&) override { return call == Call::environment ? -ERR_NO_MEMORY : 0; }
    };
    MemoryPlatform files;
    files.set_environment("HOME", "/home/a");
    Unreadable platform(files);
    std::string folder;
    // The read's own error must come back, not -ERR_NOT_FOUND, which is the answer when the
    // variables are unset or relative.
    EXPECT_EQ(state_folder(platform, folder), -ERR_NO_MEMORY);
}

TEST(RunFiles, TheRunsOwnNamesAreKnownInEitherCase) {
    for (const char* own : {"dtfixtmp.log", "DTFIXTMP.LOG", "dtfixtmp-1.log", "dtfixtmp-27.LOG",
                            "dtfixtmp.rec", "dtfixtmp.add"})
        EXPECT_TRUE(is_run_file_name(own)) << own;
    // In turn: no digits after the hyphen, a letter among the digits, a further ending, a foreign
    // name, no ending, and a letter in front.
    for (const char* log :
         {"dtfixtmp-.log", "dtfixtmp-1a.log", "dtfixtmp-1.log.bak", "a.log", "dtfixtmp", "xdtfixtmp.log"})
        EXPECT_FALSE(is_run_file_name(log)) << log;
    EXPECT_EQ(kept_copy_name(3), "dtfixtmp-3.log");
    // The names built for kept copies must be ones that is_run_file_name recognises, so the two
    // functions have to change together.
    EXPECT_TRUE(is_run_file_name(kept_copy_name(12)));
}

TEST(RunFiles, TheWorkFolderIsTheCurrentOneOrTheLogs) {
    const WorkFolder here;
    EXPECT_EQ(here.path_of(PathStyle::posix, TEMP_FILE_NAME), "dtfixtmp.log");
    EXPECT_EQ(here.as_path(PathStyle::posix), ".");
    // The folder is held with its trailing separator, so path_of can put the file name straight
    // behind it, while as_path drops it.
    const WorkFolder beside{"C:\\logs\\"};
    EXPECT_EQ(beside.path_of(PathStyle::windows, TEMP_FILE_NAME), "C:\\logs\\dtfixtmp.log");
    EXPECT_EQ(beside.as_path(PathStyle::windows), "C:\\logs");
    // A drive's root keeps its separator, because "C:" alone would mean the current folder on that
    // drive.
    EXPECT_EQ((WorkFolder{"C:\\"}).as_path(PathStyle::windows), "C:\\");
}

TEST(RunFiles, ANewStateFolderHasItsNameFlushedInItsParent) {
    testing::MemoryPlatform files;
    // No failure is set on this platform; it serves to record the calls made.
    testing::FaultPlatform platform(files, 0);
    ASSERT_EQ(make_state_folder(platform, "/home/u/.local/state/dtfix"), 0);
    // Each folder made is flushed in the folder above it.
    std::size_t syncs = 0;
    for (const Call call : platform.log())
        if (call == Call::sync) ++syncs;
    // The test asks for one flush at least and does not tie the count to the depth of the path.
    EXPECT_GE(syncs, 1u);
    // A failed flush of the parent is the folder's failure.
    testing::FaultPlatform failing(files, 0);
    failing.fail_every(Call::sync, ERR_IO);
    // The first call has already made dtfix in the same files, so another name is needed for a
    // folder that still has to be made.
    EXPECT_LT(make_state_folder(failing, "/home/u/.local/state/dtfix2"), 0);
}

}  // namespace
}  // namespace dtfix
