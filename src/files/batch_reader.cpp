/*
 * Fills two batches in turn from a thread of its own while the caller works on the other one. Both
 * sides walk the indexes 0, 1, 0, 1, so the batches come out in file order without a queue. A
 * batch's state, changed under the mutex, says who may touch its bytes: the thread while it is
 * free, the caller while it is in use.
 */
#include "files/batch_reader.h"

#include <new>

namespace dtfix {

bool BatchReader::start(TextStream& stream, std::size_t size, std::size_t front) {
    file_ = &stream.file();
    size_ = size;
    for (Batch& batch : batches_) {
        batch.memory.reset(new (std::nothrow) char[front + size + SCAN_SLACK]());
        if (!batch.memory) return false;
        batch.front = front;
    }
    return file_->platform->start_thread(thread_, [this] { run(); });
}

Batch& BatchReader::next() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (in_use_ >= 0) {
        // The reference handed out before is dead from here on: the thread may refill that batch
        // at once.
        state_[in_use_] = State::free;
        changed_.notify_all();
    }
    const int index = next_index_;
    changed_.wait(lock, [&] { return state_[index] == State::ready; });
    state_[index] = State::in_use;
    in_use_ = index;
    next_index_ = 1 - index;
    return batches_[index];
}

void BatchReader::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so that the thread cannot miss the wake-up between testing the flag
        // and going to sleep.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BatchReader::run() {
    for (int index = 0;; index = 1 - index) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || state_[index] == State::free; });
            if (stopping_) return;
        }
        Batch& batch = batches_[index];
        batch.size = 0;
        batch.last = false;
        batch.failure = 0;
        // Filled without the mutex, which leaves next() free to run; short reads are continued
        // until the batch is full or the file ends.
        while (batch.size < size_) {
            const long n = file_->read(batch.data() + batch.size, size_ - batch.size);
            if (n < 0) batch.failure = static_cast<int>(n);
            if (n <= 0) {
                batch.last = true;
                break;
            }
            batch.size += static_cast<std::size_t>(n);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        state_[index] = State::ready;
        changed_.notify_all();
        // After the end of the file or a failure nothing more is read.
        if (batch.last) return;
    }
}

}  // namespace dtfix
