#include "files/stream_pump.h"

#include <pthread.h>
#include <csignal>
#include <new>

namespace dtfix {

StreamPump::~StreamPump() { stop(); }

bool StreamPump::start(TextStream& in, TextStream& out) {
    for (Block* blocks : {in_blocks_, out_blocks_}) {
        for (std::size_t i = 0; i < BLOCKS; ++i) {
            blocks[i].bytes.reset(new (std::nothrow) char[STREAM_BUFFER_SIZE + SCAN_SLACK]());
            if (!blocks[i].bytes) return false;
        }
    }
    platform_ = in.platform;
    in_handle_ = in.handle;
    out_handle_ = out.handle;
    write_behind_ = out.write_behind;
    bytes_out_ = sent_on_ = out.bytes_out;

    // The threads take no signals: they go to the main thread, which holds
    // them back where it must.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return false;
    }
    if (write_behind_) {
        try {
            syncer_ = std::thread([this] { run_syncs(); });
        } catch (...) {
            // Without it the sync at the end does all the work.
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    in_ = &in;
    out_ = &out;
    in.pump = this;
    out.pump = this;
    out.data = out_blocks_[out_current_].bytes.get();
    out.capacity = STREAM_BUFFER_SIZE;
    out.filled = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < BLOCKS; ++i) enqueue(Job::read, i);
    return true;
}

void StreamPump::stop() {
    if (!thread_.joinable()) return;
    if (out_->filled > 0) flush(*out_);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return queue_size_ == 0; });
        for (const Block& block : in_blocks_) wait_idle(block, lock);
        for (const Block& block : out_blocks_) wait_idle(block, lock);
        stopping_ = true;
    }
    work_.notify_all();
    thread_.join();
    if (syncer_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            syncer_stopping_ = true;
        }
        sync_wanted_.notify_all();
        syncer_.join();
    }

    out_->bytes_out = bytes_out_;
    out_->sent_on = sent_on_;
    if (out_failed_ || sync_failed_) out_->error = true;
    for (TextStream* stream : {in_, out_}) {
        stream->pump = nullptr;
        stream->data = stream->buffer ? stream->buffer.get() : nullptr;
        stream->capacity = stream->buffer ? STREAM_BUFFER_SIZE : 0;
        stream->position = stream->filled = 0;
    }
}

long StreamPump::refill(TextStream& in) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The block just read through goes back for the next read in turn.
    if (in_current_ < BLOCKS) enqueue(Job::read, in_current_);
    in_current_ = in_current_ < BLOCKS ? (in_current_ + 1) % BLOCKS : 0;
    Block& block = in_blocks_[in_current_];
    wait_idle(block, lock);
    in.data = block.bytes.get();
    in.capacity = STREAM_BUFFER_SIZE;
    in.position = 0;
    in.filled = block.result > 0 ? static_cast<std::size_t>(block.result) : 0;
    if (block.result < 0) in.error = true;
    return block.result;
}

int StreamPump::flush(TextStream& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (out.filled > 0) {
        out_blocks_[out_current_].size = out.filled;
        enqueue(Job::write, out_current_);
        out_current_ = (out_current_ + 1) % BLOCKS;
        wait_idle(out_blocks_[out_current_], lock);
    }
    out.data = out_blocks_[out_current_].bytes.get();
    out.filled = 0;
    if (out_failed_) {
        out.error = true;
        return -1;
    }
    return 0;
}

void StreamPump::enqueue(Job job, std::size_t block) {
    (job == Job::read ? in_blocks_ : out_blocks_)[block].busy = true;
    queue_[(queue_head_ + queue_size_) % (2 * BLOCKS)] = {job, block};
    ++queue_size_;
    work_.notify_one();
}

void StreamPump::wait_idle(const Block& block, std::unique_lock<std::mutex>& lock) {
    done_.wait(lock, [&block] { return !block.busy; });
}

void StreamPump::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return queue_size_ > 0 || stopping_; });
        if (queue_size_ == 0) return;
        const Request request = queue_[queue_head_];
        queue_head_ = (queue_head_ + 1) % (2 * BLOCKS);
        --queue_size_;
        lock.unlock();

        // Once a read has ended or failed, or a write failed, no further
        // call is made in that direction.
        bool write_failed = false;
        bool wake_syncer = false;
        if (request.job == Job::read) {
            Block& block = in_blocks_[request.block];
            long n = in_failed_ ? -1 : 0;
            if (!in_end_ && !in_failed_) {
                n = platform_->read(in_handle_, block.bytes.get(), STREAM_BUFFER_SIZE);
                if (n == 0) in_end_ = true;
                if (n < 0) {
                    in_failed_ = true;
                    n = -1;
                }
            }
            block.result = n;
        } else {
            const Block& block = out_blocks_[request.block];
            if (!out_failed_) {
                if (write_all(*platform_, out_handle_, block.bytes.get(), block.size) < 0) {
                    write_failed = true;
                } else {
                    bytes_out_ += block.size;
                    if (write_behind_ && bytes_out_ - sent_on_ >= WRITE_BEHIND) {
                        platform_->start_writeback(out_handle_, sent_on_, bytes_out_ - sent_on_);
                        sent_on_ = bytes_out_;
                    }
                    if (syncer_.joinable() && bytes_out_ - synced_on_ >= SYNC_AHEAD) {
                        synced_on_ = bytes_out_;
                        wake_syncer = true;
                    }
                }
            }
        }

        lock.lock();
        if (write_failed) out_failed_ = true;
        if (wake_syncer) {
            sync_pending_ = true;
            sync_wanted_.notify_one();
        }
        (request.job == Job::read ? in_blocks_ : out_blocks_)[request.block].busy = false;
        done_.notify_all();
    }
}

void StreamPump::run_syncs() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        sync_wanted_.wait(lock, [this] { return sync_pending_ || syncer_stopping_; });
        if (!sync_pending_) return;
        sync_pending_ = false;
        lock.unlock();
        const int r = platform_->sync_ahead(out_handle_);
        lock.lock();
        if (r < 0) sync_failed_ = true;
    }
}

}  // namespace dtfix
