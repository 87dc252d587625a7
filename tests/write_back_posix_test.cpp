// The copy back over the log where only POSIX systems can look: the inode,
// links, mode and access time it keeps, and signals during a run.
#include "files/write_back.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <csignal>
#include <string>

#include "files/run_files.h"
#include "files/temp_file.h"
#include "files/write_back_record.h"
#include "write_back_fixture.h"

namespace dtfix {
namespace {

using namespace dtfix::testing;

// The odd 5 nanoseconds show whether the time is kept finer than whole seconds.
const timespec OLD_ACCESS = {946684800, 5};

// The word struct is needed, since stat also names the function. On failure the test is marked
// failed and the zeroed struct is returned.
struct stat stat_of(const char* path) {
    struct stat st {};
    EXPECT_EQ(::stat(path, &st), 0) << path;
    return st;
}

// Gives the log a mode, a second name and known times, then compares its status before and after a
// run. A repair that renamed a new file over the log would change the inode and leave the other
// name with the old bytes.
TEST(WriteBack, RepairsInPlaceKeepingInodeLinksModeAndStamp) {
    ScratchDir dir;
    place_original_log();
    ASSERT_EQ(::chmod(LOG, 0640), 0);
    ASSERT_EQ(::link(LOG, "other-name.log"), 0);
    // utimensat takes the access time first, then the modification time.
    const timespec times[2] = {OLD_ACCESS, {OLD_STAMP.seconds, OLD_STAMP.nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, LOG, times, 0), 0);
    const struct stat before = stat_of(LOG);

    const Outcome outcome = repair(system_platform());
    EXPECT_EQ(outcome.status, EXIT_REPAIRED);
    EXPECT_EQ(outcome.messages, "Processing ... session.log\r\n");
    const struct stat after = stat_of(LOG);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mtim.tv_sec, OLD_STAMP.seconds);
    EXPECT_EQ(after.st_mtim.tv_nsec, OLD_STAMP.nanoseconds);
#if defined(DTFIX_HAVE_O_NOATIME)
    // These values come from the status taken before the read_file calls below, which may
    // themselves move the access time.
    EXPECT_EQ(after.st_atim.tv_sec, OLD_ACCESS.tv_sec);
    EXPECT_EQ(after.st_atim.tv_nsec, OLD_ACCESS.tv_nsec);
#endif
    EXPECT_NE(read_file(LOG), fixture().original);
    EXPECT_TRUE(testing::same_bytes(read_file(LOG), read_file("other-name.log")));
    EXPECT_TRUE(testing::same_bytes(read_file(LOG), read_file(TEMP_FILE_NAME)));
}

// Runs a whole repair in a child that gets SIGTERM just before call `k`;
// returns how the child ended.
int run_with_signal_at(long k) {
    // The run needs its own process because the signal is meant to end it. The child leaves
    // through _exit, so it does not run the exit handlers or flush the stdio buffers it shares
    // with the test program.
    pid_t child = ::fork();
    if (child == 0) {
        FaultPlatform platform;
        platform.before_each_call([k](long call) {
            if (call == k) ::kill(::getpid(), SIGTERM);  // to the process, as kill(1) does
        });
        TextStream messages;
        messages.attach(system_platform(), ::open("/dev/null", O_WRONLY), StreamMode::write, false);
        ::_exit(exit_status(process_log(platform, messages, LOG)));
    }
    // This is the raw wait status, to be taken apart with WIFSIGNALED and WTERMSIG, not an exit
    // code.
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// The record of the log in this scratch directory's state folder.
std::string record_of_log() {
    // The record's name is derived from the log's file identity, so the log must exist before this
    // is called. A repair in place keeps that identity, and the same path is found afterwards.
    FileStatus log;
    EXPECT_EQ(system_platform().status_of_path(LOG, log), 0);
    std::string state;
    EXPECT_EQ(state_folder(system_platform(), state), 0);
    return record_path(PathStyle::posix, state, file_id(log));
}

TEST(WriteBack, ARecordThatIsNoFileIsLeftAlone) {
    // A FIFO or a link under the record's name is not the program's to
    // read or remove: the run stops before it reads the log.
    struct Case {
        const char* name;
        int (*make)(const char* path);
    };
    const Case cases[] = {
        {"a FIFO", [](const char* path) { return ::mkfifo(path, 0600); }},
        {"a symbolic link", [](const char* path) { return ::symlink("../../session.log", path); }},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        place_original_log();
        const std::string record = record_of_log();
        // No run has made the state folder yet, so it is made here from the record's path up to
        // the last slash.
        ASSERT_EQ(make_state_folder(system_platform(), record.substr(0, record.rfind('/'))), 0);
        ASSERT_EQ(c.make(record.c_str()), 0) << c.name;
        const Outcome outcome = repair(system_platform());
        EXPECT_EQ(outcome.status, EXIT_NOT_REPAIRED) << c.name;
        EXPECT_EQ(said(outcome),
                  "Cannot read the write-back record (Invalid argument) ... " + record + "\r\n")
            << c.name;
        struct stat st {};
        // lstat looks at the link itself and does not follow it, so this proves that the entry
        // under the record's name is still there.
        EXPECT_EQ(::lstat(record.c_str(), &st), 0) << c.name;
        EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().original)) << c.name;
    }
}

// A first run fails in the middle of the write-back and leaves its record. A second run, from a
// subdirectory and with another path to the log, must find that record and finish from the first
// run's copy.
TEST(WriteBack, AnotherDirectoryFinishesTheWriteBackFromTheCopyWhereItLies) {
    ScratchDir dir;
    place_original_log();
    // The failing call is numbered from the fixture's run without faults. This works because both
    // runs make the same calls up to that point.
    FaultPlatform failing(call_after(write_back_start(), Call::copy_range), ERR_IO);
    ASSERT_EQ(repair(failing).status, EXIT_NOT_REPAIRED);
    ASSERT_TRUE(testing::file_exists(record_of_log()));
    ASSERT_EQ(::mkdir("elsewhere", 0700), 0);
    ASSERT_EQ(::chdir("elsewhere"), 0);
    TextStream messages;
    messages.attach(system_platform(), system_platform().open("messages.txt", OpenKind::temporary),
                    StreamMode::write, false);
    const int status = exit_status(process_log(system_platform(), messages, "../session.log"));
    close_stream(messages);
    // This string hides the helper said(), which expects the progress line of session.log and
    // would not accept ../session.log.
    const std::string said = read_file("messages.txt");
    // Going back comes before the checks, whose relative names start from the scratch directory.
    ASSERT_EQ(::chdir(".."), 0);
    EXPECT_EQ(status, EXIT_REPAIRED);
    EXPECT_EQ(said, "Processing ... ../session.log\r\nFinished an interrupted repair ... ../session.log\r\n");
    EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().repaired));
    EXPECT_EQ(stamp_of(LOG), OLD_STAMP);
    EXPECT_FALSE(testing::file_exists(record_of_log()));
    // No second copy was made where the finishing run started.
    EXPECT_FALSE(testing::file_exists("elsewhere/dtfixtmp.log"));
}

// Repeats the run once for each call, with the signal one call later each time. Before the
// write-back the signal ends the run with the log untouched; from its first call on, the signal
// must wait until the log is whole again.
TEST(WriteBack, SignalsWaitForTheWriteBackToEnd) {
    const long total = static_cast<long>(fixture().calls.size());
    const long start = write_back_start();
    // Zero would mean that the log's open was not found, and every k would then be judged as
    // inside the write-back.
    ASSERT_GT(start, 0);
    for (long k = 1; k <= total; ++k) {
        ScratchDir dir;
        place_original_log();
        const int status = run_with_signal_at(k);
        SCOPED_TRACE("signal before call " + std::to_string(k));
        // Even a run that finished its repair must die of the signal: one held back has to be
        // delivered later, not dropped.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        // When k equals start, the signal comes just before the log is opened for writing and must
        // already be held.
        if (k < start) {
            EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().original));
        } else {
            EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().repaired));
            EXPECT_EQ(stamp_of(LOG), OLD_STAMP);
        }
        EXPECT_FALSE(testing::file_exists(record_of_log()));
    }
}

}  // namespace
}  // namespace dtfix
