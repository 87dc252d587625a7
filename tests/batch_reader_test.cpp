#include "files/batch_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fault_platform.h"
#include "test_support.h"

namespace dtfix {
namespace {

using testing::FaultPlatform;
using testing::ScratchDir;
using testing::write_file;

constexpr std::size_t BATCH = 1000;
constexpr std::size_t FRONT = 64;

struct ReadBack {
    bool started = false;
    std::string bytes;
    std::size_t batches = 0;
    int failure = 0;
};

// Reads in.txt through a batch reader to the batch marked last, writing
// into the room in front of each batch as the caller may.
ReadBack read_back(Platform& platform) {
    TextStream in;
    FileStatus status;
    EXPECT_EQ(open_stream(in, platform, "in.txt", status), 0);
    ReadBack back;
    BatchReader reader;
    back.started = reader.start(in, BATCH, FRONT);
    if (!back.started) return back;
    for (;;) {
        Batch& batch = reader.next();
        std::memset(batch.data() - FRONT, '#', FRONT);
        back.bytes.append(batch.data(), batch.size);
        ++back.batches;
        EXPECT_LE(batch.size, BATCH);
        if (batch.last) {
            back.failure = batch.failure;
            break;
        }
        EXPECT_EQ(batch.size, BATCH);
    }
    reader.stop();
    return back;
}

std::string bytes_of(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 23);
    return text;
}

TEST(BatchReader, GivesTheFileInFullBatchesInOrder) {
    // A file that ends inside a batch, and one that ends with one: an empty
    // batch then tells the end.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, BATCH, 3 * BATCH + 500}) {
        ScratchDir dir;
        const std::string text = bytes_of(size);
        write_file("in.txt", text);
        FaultPlatform platform;
        const ReadBack back = read_back(platform);
        ASSERT_TRUE(back.started);
        EXPECT_TRUE(testing::same_bytes(back.bytes, text)) << size << " bytes";
        EXPECT_EQ(back.batches, size / BATCH + 1) << size << " bytes";
        EXPECT_EQ(back.failure, 0);
    }
}

TEST(BatchReader, AFailedReadIsTheLastBatchAndKeepsWhatCameBefore) {
    ScratchDir dir;
    const std::string text = bytes_of(3 * BATCH + 500);
    write_file("in.txt", text);
    FaultPlatform platform;
    platform.fail_nth(Call::read, 2, ERR_IO);
    const ReadBack back = read_back(platform);
    ASSERT_TRUE(back.started);
    EXPECT_EQ(back.failure, -ERR_IO);
    EXPECT_TRUE(testing::same_bytes(back.bytes, text.substr(0, BATCH)));
    // Nothing is read after the failure.
    long reads = 0;
    for (const Call call : platform.log())
        if (call == Call::read) ++reads;
    EXPECT_EQ(reads, 2);
}

TEST(BatchReader, WithoutAThreadItDoesNotStart) {
    ScratchDir dir;
    write_file("in.txt", bytes_of(10));
    FaultPlatform platform;
    platform.refuse_threads();
    EXPECT_FALSE(read_back(platform).started);
}

}  // namespace
}  // namespace dtfix
