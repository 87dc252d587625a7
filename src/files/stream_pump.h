// A second thread that moves the file data of one reading and one writing
// stream: it reads ahead of read_line and writes behind write_line, so that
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

class StreamPump {
public:
    StreamPump() = default;
    ~StreamPump();
    StreamPump(const StreamPump&) = delete;
    StreamPump& operator=(const StreamPump&) = delete;

    // Takes over the data of `in` (for reading, nothing read yet) and `out`
    // (for writing, nothing written yet). False when no thread or no memory
    // could be had: the streams then go on by themselves.
    bool start(TextStream& in, TextStream& out);
    // Writes what `out` still holds, waits for every write, ends the thread
    // and hands the streams back their own buffers. Any failed write is then
    // in `out.error`, the bytes written in `out.bytes_out`.
    void stop();

    // For the streams: the next block of `in`, as refill does.
    long refill(TextStream& in);
    // For the streams: hands the bytes of `out` over to be written and gives
    // it an empty block. 0, or -1 once a write has failed.
    int flush(TextStream& out);

private:
    static constexpr std::size_t BLOCKS = 3;  // each way
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;  // bytes to write
        long result = 0;  // bytes read, 0 at the end, or -1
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
    bool sync_failed_ = false;

    Request queue_[2 * BLOCKS]{};
    std::size_t queue_head_ = 0;
    std::size_t queue_size_ = 0;

    Block in_blocks_[BLOCKS];
    Block out_blocks_[BLOCKS];
    std::size_t in_current_ = BLOCKS;  // the block `in` reads from; none yet
    std::size_t out_current_ = 0;  // the block `out` writes into

    // Owned by the thread while it runs.
    Platform* platform_ = nullptr;
    int in_handle_ = -1;
    int out_handle_ = -1;
    bool in_end_ = false;
    bool in_failed_ = false;
    bool out_failed_ = false;
    bool write_behind_ = false;
    std::uint64_t bytes_out_ = 0;
    std::uint64_t sent_on_ = 0;
    std::uint64_t synced_on_ = 0;

    TextStream* in_ = nullptr;
    TextStream* out_ = nullptr;
};

}  // namespace dtfix
