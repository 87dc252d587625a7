/*
 * Runs open_temp_file and finish_temp_file against real files and checks which names they accept,
 * what they leave on disk and which errors they report. Each test works in its own ScratchDir, and
 * the status of the log is taken first, because open_temp_file needs it to tell the log from the
 * temporary file. Where a failure or a race has to be staged, a FaultPlatform stands in for the
 * system's platform. The outcome is then read back by independent means such as stat, flock or
 * read_file.
 */
#include "files/temp_file.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include "fault_platform.h"
#include "test_support.h"

namespace dtfix {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// A failed lookup is recorded but does not stop the test, which then goes on with a default
// status.
FileStatus status_of(const char* path) {
    FileStatus status;
    EXPECT_EQ(system_platform().status_of_path(path, status), 0) << path;
    return status;
}

// The status of some file that is not the temporary file.
FileStatus other_log() {
    write_file("session.log", "log\r\n");
    return status_of("session.log");
}

TEST(OpenTempFile, CreatesANewFileReadableByItsOwnerOnly) {
    ScratchDir dir;
    const FileStatus log = other_log();
    TempFile temp;
    ASSERT_EQ(open_temp_file(system_platform(), {}, log, temp), TempOpen::ok);
    EXPECT_TRUE(temp.created);
    temp.stream.close();
    struct stat st {};
    ASSERT_EQ(::stat(TEMP_FILE_NAME, &st), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the nine permission
    // bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(OpenTempFile, ReusesAnOldFileInPlaceKeepingModeAndOwner) {
    ScratchDir dir;
    const FileStatus log = other_log();
    write_file(TEMP_FILE_NAME, "an older copy\r\n");
    // 0640 differs from the 0600 that a new file gets, so a file that was made anew or had its
    // mode reset would show.
    ASSERT_EQ(::chmod(TEMP_FILE_NAME, 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(TEMP_FILE_NAME, &before), 0);

    TempFile temp;
    ASSERT_EQ(open_temp_file(system_platform(), {}, log, temp), TempOpen::ok);
    EXPECT_FALSE(temp.created);
    ASSERT_EQ(write_string(temp.stream, "new\n"), 0);
    FileStatus finished;
    ASSERT_EQ(finish_temp_file(system_platform(), temp, true, finished), 0);
    // Four characters go in and five bytes come out, since the line end is stored as "\r\n". The
    // older copy had 15 bytes, so a size of 5 also shows that its tail was cut off.
    EXPECT_EQ(finished.size, 5u);
    temp.stream.close();
    struct stat after {};
    ASSERT_EQ(::stat(TEMP_FILE_NAME, &after), 0);
    // An equal inode number proves that the file was rewritten in place, not replaced by another
    // under the same name.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(read_file(TEMP_FILE_NAME), "new\r\n");
}

TEST(OpenTempFile, RefusesWhatIsNotARegularFile) {
    struct Case {
        const char* name;
        // Called only once the case's ScratchDir exists, so that the relative names land inside
        // it. An ASSERT that fails in one of these functions leaves that function only, not the
        // test.
        void (*make)();
        TempOpen result;
    };
    // clang-format off
    const Case cases[] = {
        {"symbolic link to a file",
         [] {
             write_file("victim.txt", "keep me\n");
             ASSERT_EQ(::symlink("victim.txt", TEMP_FILE_NAME), 0);
         },
         TempOpen::not_regular},
        {"dangling symbolic link", [] { ASSERT_EQ(::symlink("nowhere.txt", TEMP_FILE_NAME), 0); },
         TempOpen::not_regular},
        {"directory", [] { ASSERT_EQ(::mkdir(TEMP_FILE_NAME, 0700), 0); }, TempOpen::not_regular},
        {"FIFO", [] { ASSERT_EQ(::mkfifo(TEMP_FILE_NAME, 0600), 0); }, TempOpen::not_regular},
    };
    // clang-format on
    for (const Case& c : cases) {
        ScratchDir dir;
        const FileStatus log = other_log();
        c.make();
        TempFile temp;
        EXPECT_EQ(open_temp_file(system_platform(), {}, log, temp), c.result) << c.name;
        // Only the first case makes this file. Its unchanged content shows that nothing was
        // written through the link.
        if (testing::file_exists("victim.txt")) {
            EXPECT_EQ(read_file("victim.txt"), "keep me\n");
        }
        // An open that creates files and follows links would have made the target of the dangling
        // link.
        EXPECT_FALSE(testing::file_exists("nowhere.txt")) << c.name;
    }
}

TEST(OpenTempFile, RefusesTheLogItselfAndLeavesItWhole) {
    ScratchDir dir;
    write_file(TEMP_FILE_NAME, "the log\r\n");
    // The hard link gives one file two names. The log's status is taken through the other name, so
    // a refusal has to rest on the file's identity and not on its path.
    ASSERT_EQ(::link(TEMP_FILE_NAME, "link.log"), 0);
    const FileStatus log = status_of("link.log");
    TempFile temp;
    EXPECT_EQ(open_temp_file(system_platform(), {}, log, temp), TempOpen::is_log);
    // The file must not be emptied before it is recognised as the log, or its content would
    // already be lost here.
    EXPECT_EQ(read_file(TEMP_FILE_NAME), "the log\r\n");
}

TEST(OpenTempFile, ANameSwappedBetweenTheLookAndTheOpenIsRefused) {
    ScratchDir dir;
    const FileStatus log = other_log();
    write_file(TEMP_FILE_NAME, "an older copy\r\n");
    write_file("victim.txt", "keep me\n");
    // Calls: the look at the name, then the open; just before the open the
    // name becomes another file.
    testing::FaultPlatform platform;
    platform.before_each_call([](long call) {
        // The platform runs this before each call and passes the call's number, counted from 1.
        // The old name has to be unlinked first, as link fails on a name that exists. The file
        // swapped in is a regular file and not the log, so neither of those checks could refuse
        // it.
        if (call != 2) return;
        ASSERT_EQ(::unlink(TEMP_FILE_NAME), 0);
        ASSERT_EQ(::link("victim.txt", TEMP_FILE_NAME), 0);
    });
    TempFile temp;
    EXPECT_EQ(open_temp_file(platform, {}, log, temp), TempOpen::cannot_open);
    // The log counts from 0, so entry 1 is the second call. This confirms that the swap happened
    // right before the open and not before some other call.
    EXPECT_EQ(platform.log()[1], Call::open);
    EXPECT_FALSE(temp.stream.is_open());
    EXPECT_EQ(read_file("victim.txt"), "keep me\n");
}

TEST(FinishTempFile, AFailedCutOrSyncIsReported) {
    // Each of the two calls fails in a run of its own with a fresh platform. Opening and writing
    // still have to succeed, so the error can only surface in finish_temp_file, as a negative
    // number.
    for (const Call call : {Call::truncate, Call::sync}) {
        ScratchDir dir;
        const FileStatus log = other_log();
        testing::FaultPlatform platform;
        platform.fail_every(call, ERR_IO);
        TempFile temp;
        ASSERT_EQ(open_temp_file(platform, {}, log, temp), TempOpen::ok);
        ASSERT_EQ(write_string(temp.stream, "copy\n"), 0);
        FileStatus finished;
        EXPECT_EQ(finish_temp_file(platform, temp, true, finished), -ERR_IO) << call;
    }
}

// A copy that held back the log's own bytes: whole where it goes back, and
// else only what reached it, with nothing of an older copy left behind.
TEST(FinishTempFile, ACopyThatGoesBackGetsWhatWasHeldBack) {
    for (const bool durable : {true, false}) {
        ScratchDir dir;
        write_file(TEMP_FILE_NAME, "an older copy\r\n");
        const FileStatus log = other_log();
        TextStream in;
        FileStatus status;
        ASSERT_EQ(open_stream(in, system_platform(), "session.log", status), 0);
        // Has the log's bytes read in, as write_same below takes its bytes from in.unread().
        in.peek(5, 5);
        TempFile temp;
        ASSERT_EQ(open_temp_file(system_platform(), {}, log, temp), TempOpen::ok);
        temp.stream.hold_while_same(in);
        ASSERT_EQ(write_same(temp.stream, in.unread().data(), 3), 0);
        FileStatus finished;
        EXPECT_EQ(finish_temp_file(system_platform(), temp, durable, finished), 0);
        temp.stream.close();
        // The three bytes "log" equal the start of the log, so they were held back. The durable
        // finish writes them out, while the other leaves an empty file; in both cases the 15 bytes
        // of the older copy are gone.
        EXPECT_EQ(read_file(TEMP_FILE_NAME), durable ? "log" : "") << durable;
    }
}

TEST(OpenTempFile, HoldsAnExclusiveLockUntilClosed) {
    ScratchDir dir;
    const FileStatus log = other_log();
    TempFile temp;
    ASSERT_EQ(open_temp_file(system_platform(), {}, log, temp), TempOpen::ok);
    // A flock lock belongs to the open file description. A second open therefore competes with the
    // first even within one process, and LOCK_NB makes the refusal an error instead of an endless
    // wait.
    int other = ::open(TEMP_FILE_NAME, O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    temp.stream.close();
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

}  // namespace
}  // namespace dtfix
