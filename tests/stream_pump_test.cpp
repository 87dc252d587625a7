#include "files/stream_pump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_platform.h"
#include "test_support.h"

namespace dtfix {
namespace {

using testing::FaultPlatform;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Copies in.txt to out.txt line by line through a pumped pair of streams;
// returns whether the pump ran, and the streams' errors.
struct Copied {
    bool pumped = false;
    bool read_error = false;
    bool write_error = false;
    std::uint64_t bytes_out = 0;
};

Copied pumped_copy(Platform& platform) {
    TextStream in;
    FileStatus status;
    EXPECT_EQ(open_stream(in, platform, "in.txt", status), 0);
    TextStream out;
    out.attach(platform, platform.open("out.txt", OpenKind::temporary), StreamMode::write, false);
    Copied copied;
    StreamPump pump;
    copied.pumped = pump.start(&in, &out);
    TextLine line;
    while (read_line(line, in))
        if (write_line(out, line) < 0) break;
    pump.stop();
    copied.read_error = in.error();
    copied.write_error = out.error();
    copied.bytes_out = out.bytes_out();
    close_stream(in);
    close_stream(out);
    return copied;
}

std::string many_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line " + std::to_string(i) + " " + std::string(i % 70, 'x') + "\r\n";
    return text;
}

TEST(StreamPump, CopiesWhatTheStreamsWouldCopyAlone) {
    // Also where no helper thread can be had: the streams then move their
    // own blocks.
    for (const bool threads : {true, false})
        for (int count : {0, 1, 5000, 60000}) {
            ScratchDir dir;
            const std::string text = many_lines(count);
            write_file("in.txt", text);
            FaultPlatform platform;
            if (!threads) platform.refuse_threads();
            const Copied copied = pumped_copy(platform);
            EXPECT_EQ(copied.pumped, threads);
            EXPECT_FALSE(copied.read_error || copied.write_error);
            // The pump's stop hands the last block on; without it, the close.
            if (threads) {
                EXPECT_EQ(copied.bytes_out, text.size());
            }
            EXPECT_TRUE(testing::same_bytes(read_file("out.txt"), text))
                << count << " lines" << (threads ? "" : ", no threads");
        }
}

// A copy that holds back the log's own bytes has written nothing that the
// pump could go on from.
TEST(StreamPump, LeavesAHeldCopyToItself) {
    ScratchDir dir;
    write_file("in.txt", "one\r\n");
    TextStream in;
    FileStatus status;
    ASSERT_EQ(open_stream(in, system_platform(), "in.txt", status), 0);
    TextStream out;
    out.attach(system_platform(), system_platform().open("out.txt", OpenKind::temporary), StreamMode::write,
               false);
    out.hold_while_same(in);
    StreamPump pump;
    EXPECT_FALSE(pump.start(&in, &out));
    EXPECT_TRUE(out.holding());
}

TEST(StreamPump, MakesTheSameCallsInTheSameOrderEveryTime) {
    std::vector<Call> first;
    for (int round = 0; round < 5; ++round) {
        ScratchDir dir;
        write_file("in.txt", many_lines(60000));
        FaultPlatform platform;
        pumped_copy(platform);
        if (round == 0) first = platform.log();
        EXPECT_EQ(platform.log(), first) << "round " << round;
    }
}

TEST(StreamPump, FailuresReachTheStreams) {
    ScratchDir dir;
    write_file("in.txt", many_lines(60000));
    FaultPlatform counting;
    pumped_copy(counting);
    const auto& calls = counting.log();
    long read = 0;
    long write = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i] == Call::read && read == 0 && i > 3) read = static_cast<long>(i + 1);
        if (calls[i] == Call::write && write == 0) write = static_cast<long>(i + 1);
    }
    ASSERT_GT(read, 0);
    ASSERT_GT(write, 0);

    FaultPlatform failing_read(read);
    Copied copied = pumped_copy(failing_read);
    EXPECT_TRUE(copied.read_error);
    EXPECT_FALSE(copied.write_error);

    FaultPlatform failing_write(write, ERR_NO_SPACE);
    copied = pumped_copy(failing_write);
    EXPECT_TRUE(copied.write_error);
    // Once a write has failed, no further write is tried.
    long writes_after = 0;
    for (std::size_t i = static_cast<std::size_t>(write); i < failing_write.log().size(); ++i)
        if (failing_write.log()[i] == Call::write) ++writes_after;
    EXPECT_EQ(writes_after, 0);
}

}  // namespace
}  // namespace dtfix
