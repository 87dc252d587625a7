// Reads a stream's file in large batches, in a thread of its own, one batch
// ahead of the one in use, so that the reading overlaps the work on the
// batch before. Each batch has room in front of it for bytes that the
// caller puts before it (the part of a line that the batch before left).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

#include "files/text_stream.h"

namespace dtfix {

struct Batch {
    std::unique_ptr<char[]> memory;  // the room in front, the batch, then SCAN_SLACK
    std::size_t front = 0;  // bytes of room in front of the batch
    std::size_t size = 0;
    bool last = false;  // nothing follows: the file ended, or a read failed
    int failure = 0;  // a read failed; the batch holds what came before
    char* data() { return memory.get() + front; }
};

class BatchReader {
public:
    BatchReader() = default;
    ~BatchReader() { stop(); }
    BatchReader(const BatchReader&) = delete;
    BatchReader& operator=(const BatchReader&) = delete;

    // Reads the file of `stream` (a read stream that has read nothing yet)
    // from now on, in batches of `size` bytes with `front` bytes of room in
    // front of each. False when no memory or no thread could be had; nothing
    // has been read then.
    bool start(TextStream& stream, std::size_t size, std::size_t front);

    // The next batch in order; the one given before goes back to be filled.
    // After the batch marked `last` no other must be asked for.
    Batch& next();

    // Ends the thread; a batch being read is read to its end first.
    void stop();

private:
    enum class State { free, ready, in_use };

    void run();

    FileEnd* file_ = nullptr;
    std::size_t size_ = 0;
    Batch batches_[2];
    State state_[2] = {State::free, State::free};
    int in_use_ = -1;
    int next_index_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace dtfix
