// A second thread that moves the file data of one reading and one writing
// stream: it reads ahead of the reader and writes behind the writer, so that
// the system's copying of the bytes overlaps the work on the lines. The
// platform calls come in the order in which the streams ask for them, so a
// run makes the same calls in the same order every time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "files/text_stream.h"

namespace dtfix {

class StreamPump final : public BlockMover {
public:
    StreamPump() = default;
    ~StreamPump() override;
    StreamPump(const StreamPump&) = delete;
    StreamPump& operator=(const StreamPump&) = delete;

    // Takes over the blocks of `in` (for reading; the rest of its current
    // block is read first) and `out` (for writing, nothing buffered, nothing held back),
    // each when given. False when no thread or no memory could be had, or
    // `out` holds back: the streams then go on by themselves.
    bool start(TextStream* in, TextStream* out);
    // Writes what `out` still holds, waits for every write, ends the threads
    // and hands the streams back their own buffers. A failed write or early
    // sync then is the failure of `out`.
    void stop();

    long next_read(const char*& data) override;
    int next_write(char*& data, std::size_t size, std::size_t& capacity) override;

private:
    static constexpr std::size_t BLOCKS = 3;  // each way
    struct Block {
        StreamBuffer bytes;
        std::size_t size = 0;  // bytes to write
        long result = 0;  // bytes read, 0 at the end, or a negative error
        bool busy = false;  // handed to the thread and not done yet
    };
    enum class Job { read, write };
    struct Request {
        Job job = Job::read;
        std::size_t block = 0;
    };

    void run();
    void run_syncs();
    void enqueue(Job job, std::size_t block);
    void wait_idle(const Block& block, std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::thread thread_;
    bool stopping_ = false;

    // A third thread puts the copy on stable storage as it grows, so that
    // the sync at the end has little left to do.
    std::thread syncer_;
    std::condition_variable sync_wanted_;
    bool sync_pending_ = false;
    bool syncer_stopping_ = false;
    int sync_failure_ = 0;

    Request queue_[2 * BLOCKS]{};
    std::size_t queue_head_ = 0;
    std::size_t queue_size_ = 0;

    Block in_blocks_[BLOCKS];
    Block out_blocks_[BLOCKS];
    std::size_t in_current_ = BLOCKS;  // the block `in` reads from; none yet
    std::size_t out_current_ = 0;  // the block `out` writes into
    bool out_started_ = false;

    // Owned by the thread while it runs.
    FileEnd* in_file_ = nullptr;
    FileEnd* out_file_ = nullptr;
    bool in_end_ = false;
    int in_failure_ = 0;
    int out_failure_ = 0;
    std::uint64_t synced_on_ = 0;

    TextStream* in_ = nullptr;
    TextStream* out_ = nullptr;
};

}  // namespace dtfix
