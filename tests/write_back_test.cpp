// The copy back over the log, and whole runs with a platform call failing.
#include "files/write_back.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "fault_platform.h"
#include "files/temp_file.h"
#include "repair/process_log.h"
#include "test_support.h"

namespace dtfix {
namespace {

using testing::FaultPlatform;
using testing::read_file;
using testing::ScratchDir;
using testing::sjis;
using testing::write_file;

constexpr const char* LOG = "session.log";
const timespec OLD_STAMP = {981173106, 123456789};  // 2001-02-03, to the nanosecond
const timespec OLD_ACCESS = {946684800, 5};

// A log of several stream buffers' length with damaged dates of every kind.
std::string damaged_log() {
    std::string screen;
    for (const char* line : {
             "Ｌast  Ｌogin : 19100年 1月 4日 23時15分 2秒",
             "Ｍail Ｃommand: R",
             " ▼ Ｓtart  of Ｍail Ｎo.12",
             "From",
             "To",
             "Subject",
             "Ｄate: 100/01/05 09:03:07               Ｄate: 100/01/06 10:00:00",
             "あけましておめでとうございます。",
             "Ｌib Ｃommand: L",
             "Ｄate: 100/03/01 12:00:00",
             "ＭＡＩＮ Ｃommand: G",
             "Ｌogin  Ｔime : 19100年 1月 5日  9時 3分 7秒",
         })
        screen += sjis(line) + "\r\n";
    std::string log;
    while (log.size() < std::size_t{700} * 1024) log += screen;
    return log;
}

void set_times(const char* path, timespec modified, timespec accessed = OLD_ACCESS) {
    timespec times[2] = {accessed, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path, times, 0), 0);
}

struct stat stat_of(const char* path) {
    struct stat st {};
    EXPECT_EQ(::stat(path, &st), 0) << path;
    return st;
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

struct Outcome {
    int status = 0;
    std::string messages;
};

// One whole run on LOG in the current directory through `platform`.
Outcome repair(Platform& platform) {
    int handle = system_platform().open("messages.txt", OpenKind::temporary);
    system_platform().truncate(handle, 0);
    TextStream messages;
    attach_stream(messages, system_platform(), handle, StreamMode::write, false);
    Outcome outcome;
    outcome.status = process_log(platform, messages, LOG);
    close_stream(messages);
    outcome.messages = read_file("messages.txt");
    return outcome;
}

// The log, and what a run without faults makes of it.
struct Fixture {
    std::string original = damaged_log();
    std::string repaired;
    std::vector<std::string> calls;
};

const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture made;
        ScratchDir dir;
        write_file(LOG, made.original);
        FaultPlatform counting;
        const Outcome outcome = repair(counting);
        EXPECT_EQ(outcome.status, EXIT_REPAIRED) << outcome.messages;
        made.repaired = read_file(LOG);
        made.calls = counting.log();
        return made;
    }();
    return f;
}

void place_original_log() {
    write_file(LOG, fixture().original);
    set_times(LOG, OLD_STAMP);
}

// The call number (from 1) of the n-th call named `name`, or 0.
long call_number(const std::string& name, int n = 1) {
    const auto& calls = fixture().calls;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == name && --n == 0) return static_cast<long>(i + 1);
    return 0;
}

// The first call of the write-back: the log opened for writing, which is
// the last open of a run.
long write_back_start() {
    const auto& calls = fixture().calls;
    for (std::size_t i = calls.size(); i-- > 0;)
        if (calls[i] == "open") return static_cast<long>(i + 1);
    return 0;
}

TEST(WriteBack, RepairsInPlaceKeepingInodeLinksModeAndStamp) {
    ScratchDir dir;
    place_original_log();
    ASSERT_EQ(::chmod(LOG, 0640), 0);
    ASSERT_EQ(::link(LOG, "other-name.log"), 0);
    set_times(LOG, OLD_STAMP, OLD_ACCESS);
    const struct stat before = stat_of(LOG);

    const Outcome outcome = repair(system_platform());
    EXPECT_EQ(outcome.status, EXIT_REPAIRED);
    EXPECT_EQ(outcome.messages, "Processing ... session.log\r\n");
    const struct stat after = stat_of(LOG);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_TRUE(same_time(after.st_mtim, OLD_STAMP));
    EXPECT_TRUE(same_time(after.st_atim, OLD_ACCESS));
    EXPECT_NE(read_file(LOG), fixture().original);
    EXPECT_TRUE(testing::same_bytes(read_file(LOG), read_file("other-name.log")));
    EXPECT_TRUE(testing::same_bytes(read_file(LOG), read_file(TEMP_FILE_NAME)));
}

TEST(WriteBack, FallsBackWhereTheSystemCannotCopyOrReserve) {
    // Where the copy inside the system or the reservation is not offered,
    // the plain loop and zeros past the end do the same job.
    struct Case {
        const char* call;
        int error;
    };
    for (const Case c :
         {Case{"copy_range", EXDEV}, Case{"copy_range", ENOSYS}, Case{"reserve", EOPNOTSUPP}}) {
        ScratchDir dir;
        place_original_log();
        FaultPlatform platform(call_number(c.call), c.error);
        ASSERT_GT(call_number(c.call), 0) << c.call;
        const Outcome outcome = repair(platform);
        EXPECT_EQ(outcome.status, EXIT_REPAIRED) << c.call << " " << outcome.messages;
        EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().repaired)) << c.call;
        EXPECT_TRUE(same_time(stat_of(LOG).st_mtim, OLD_STAMP)) << c.call;
    }
}

TEST(WriteBack, ZerosFallbackGrowsALogWhoseCopyIsLonger) {
    ScratchDir dir;
    // LF line ends become CR LF: the copy is longer than the log.
    std::string log;
    for (int i = 0; i < 50000; ++i) log += "line " + std::to_string(i) + "\n";
    write_file(LOG, log);
    FaultPlatform counting;
    ASSERT_EQ(repair(counting).status, EXIT_REPAIRED);
    const std::string repaired = read_file(LOG);
    ASSERT_GT(repaired.size(), log.size());

    write_file(LOG, log);
    ::unlink(TEMP_FILE_NAME);  // so that the calls come as they came
    long reserve = 0;
    for (std::size_t i = 0; i < counting.log().size(); ++i)
        if (counting.log()[i] == "reserve") reserve = static_cast<long>(i + 1);
    FaultPlatform platform(reserve, EOPNOTSUPP);
    ASSERT_EQ(repair(platform).status, EXIT_REPAIRED);
    EXPECT_TRUE(testing::same_bytes(read_file(LOG), repaired));
}

TEST(WriteBack, NoRoomForTheCopyLeavesTheLogWhole) {
    ScratchDir dir;
    place_original_log();
    FaultPlatform platform(call_number("reserve"), ENOSPC);
    const Outcome outcome = repair(platform);
    EXPECT_EQ(outcome.status, EXIT_NOT_REPAIRED);
    EXPECT_EQ(outcome.messages,
              "Processing ... session.log\r\n"
              "Log not written, repaired copy is in dtfixtmp.log ... session.log\r\n");
    EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().original));
    EXPECT_TRUE(same_time(stat_of(LOG).st_mtim, OLD_STAMP));
    EXPECT_TRUE(testing::same_bytes(read_file(TEMP_FILE_NAME), fixture().repaired));
}

TEST(WriteBack, ALogThatChangedDuringTheRunIsNotOverwritten) {
    ScratchDir dir;
    place_original_log();
    FaultPlatform platform;
    const long start = write_back_start();
    // The terminal program appends to the log while the run scans it.
    platform.before_each_call([start](long call) {
        if (call != start) return;
        int fd = ::open(LOG, O_WRONLY | O_APPEND);
        ASSERT_EQ(::write(fd, "more\r\n", 6), 6);
        ::close(fd);
    });
    const Outcome outcome = repair(platform);
    EXPECT_EQ(outcome.status, EXIT_NOT_REPAIRED);
    EXPECT_EQ(outcome.messages,
              "Processing ... session.log\r\n"
              "Log changed during the run, nothing written, run again ... session.log\r\n");
    EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().original + "more\r\n"));
}

TEST(WriteBack, ShortReadsAndWritesChangeNothing) {
    ScratchDir dir;
    place_original_log();
    FaultPlatform platform;
    platform.shorten_transfers();
    EXPECT_EQ(repair(platform).status, EXIT_REPAIRED);
    EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().repaired));
    EXPECT_TRUE(same_time(stat_of(LOG).st_mtim, OLD_STAMP));
}

TEST(WriteBack, AFailedSyncAheadIsAFailedSync) {
    // Long enough for the copy to be put on disk while it grows.
    ScratchDir dir;
    std::string log;
    const std::string line = sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒") + "\r\n";
    while (log.size() < 2 * SYNC_AHEAD) log += line;
    write_file(LOG, log);
    FaultPlatform platform;
    platform.fail_sync_ahead();
    const Outcome outcome = repair(platform);
    EXPECT_EQ(outcome.status, EXIT_NOT_REPAIRED);
    EXPECT_EQ(outcome.messages,
              "Processing ... session.log\r\n"
              "Cannot write temporary file ... dtfixtmp.log\r\n");
    EXPECT_TRUE(testing::same_bytes(read_file(LOG), log));
}

// Fails every platform call of a run in turn, and checks after each that
// the log is untouched, or completely repaired, or that the run said where
// the complete copy is and that copy is there.
void sweep(int error) {
    const long total = static_cast<long>(fixture().calls.size());
    ASSERT_GT(total, 10);
    for (long k = 1; k <= total; ++k) {
        ScratchDir dir;
        place_original_log();
        FaultPlatform platform(k, error);
        const Outcome outcome = repair(platform);
        const std::string call = fixture().calls[static_cast<std::size_t>(k - 1)];
        SCOPED_TRACE("failing call " + std::to_string(k) + " (" + call + "): " + outcome.messages);
        ASSERT_TRUE(platform.failed());

        const std::string log = read_file(LOG);
        const bool stamp_kept = same_time(stat_of(LOG).st_mtim, OLD_STAMP);
        if (outcome.status == EXIT_REPAIRED) {
            EXPECT_TRUE(testing::same_bytes(log, fixture().repaired));
            EXPECT_TRUE(stamp_kept);
            continue;
        }
        EXPECT_EQ(outcome.status, EXIT_NOT_REPAIRED);
        // One line says what happened.
        const std::string processing = "Processing ... session.log\r\n";
        std::string said = outcome.messages;
        if (said.rfind(processing, 0) == 0) said = said.substr(processing.size());
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);

        const bool untouched = log == fixture().original && stamp_kept;
        const bool repaired = log == fixture().repaired &&
                              (stamp_kept || said.find("date and time not restored") != std::string::npos);
        const bool copy_named = said.find(TEMP_FILE_NAME) != std::string::npos &&
                                testing::file_exists(TEMP_FILE_NAME) &&
                                read_file(TEMP_FILE_NAME) == fixture().repaired;
        EXPECT_TRUE(untouched || repaired || copy_named);
    }
}

TEST(WriteBack, EveryFailingCallLeavesTheLogWholeOrSaysWhereTheCopyIs) { sweep(EIO); }

TEST(WriteBack, EveryCallRunningOutOfRoomLeavesTheLogWholeOrSaysWhereTheCopyIs) { sweep(ENOSPC); }

// Runs a whole repair in a child that gets SIGTERM just before call `k`;
// returns how the child ended.
int run_with_signal_at(long k) {
    pid_t child = ::fork();
    if (child == 0) {
        FaultPlatform platform;
        platform.before_each_call([k](long call) {
            if (call == k) ::kill(::getpid(), SIGTERM);  // to the process, as kill(1) does
        });
        TextStream messages;
        attach_stream(messages, system_platform(), ::open("/dev/null", O_WRONLY), StreamMode::write, false);
        ::_exit(process_log(platform, messages, LOG));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(WriteBack, SignalsWaitForTheWriteBackToEnd) {
    const long total = static_cast<long>(fixture().calls.size());
    const long start = write_back_start();
    ASSERT_GT(start, 0);
    for (long k = 1; k <= total; ++k) {
        ScratchDir dir;
        place_original_log();
        const int status = run_with_signal_at(k);
        SCOPED_TRACE("signal before call " + std::to_string(k));
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        if (k < start) {
            EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().original));
        } else {
            EXPECT_TRUE(testing::same_bytes(read_file(LOG), fixture().repaired));
            EXPECT_TRUE(same_time(stat_of(LOG).st_mtim, OLD_STAMP));
        }
    }
}

}  // namespace
}  // namespace dtfix
