/*
 * Moves the reads and writes of up to two text streams to a thread of their own, with an optional
 * second thread that syncs written data early. The streams' side trades blocks with the mover
 * through next_read and next_write, and requests wait in one ring shared by both directions. A
 * block marked busy belongs to the mover; the flags, the ring and the block results are handed
 * over under mutex_. Stopping drains the ring, joins the mover and then the syncer, and only then
 * passes failures to the output stream.
 */
#include "files/stream_pump.h"

namespace dtfix {

StreamPump::~StreamPump() { stop(); }

bool StreamPump::start(TextStream* in, TextStream* out) {
    // A copy held back writes nothing that a thread could take over.
    if (out != nullptr && out->holding()) return false;
    for (Block* blocks : {in_blocks_, out_blocks_}) {
        for (std::size_t i = 0; i < BLOCKS; ++i) {
            // Buffers from an earlier start are used again, including those taken before a start
            // that failed.
            if (!blocks[i].bytes) blocks[i].bytes = take_stream_buffer();
            if (!blocks[i].bytes) return false;
        }
    }
    in_file_ = in != nullptr ? &in->file() : nullptr;
    out_file_ = out != nullptr ? &out->file() : nullptr;
    if (in_file_ == nullptr && out_file_ == nullptr) return false;
    Platform& platform = *(out_file_ != nullptr ? out_file_ : in_file_)->platform;
    // Without the syncer the sync at the end does all the work. It starts
    // first, so that the mover sees whether there is one.
    if (out_file_ != nullptr && out_file_->write_behind)
        platform.start_thread(syncer_, [this] { run_syncs(); });
    if (!platform.start_thread(thread_, [this] { run(); })) {
        if (syncer_.joinable()) {
            {
                // The flag is set under the mutex so that the syncer cannot test it, miss the
                // notification and then sleep for good. It has to be joined here, because stop
                // does nothing without a running mover.
                std::lock_guard<std::mutex> lock(mutex_);
                syncer_stopping_ = true;
            }
            sync_wanted_.notify_all();
            syncer_.join();
        }
        return false;
    }

    in_ = in;
    out_ = out;
    if (in_ != nullptr) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Every block is queued in order before the first next_read, so reading runs ahead of the
        // stream from the start.
        for (std::size_t i = 0; i < BLOCKS; ++i) enqueue(Job::read, i);
        in_->use_mover(this);
    }
    if (out_ != nullptr) out_->use_mover(this);
    return true;
}

void StreamPump::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop, and covers a
    // start that failed.
    if (!thread_.joinable()) return;
    if (out_ != nullptr) out_->flush();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // An empty ring is not enough: the mover takes a request off before it makes the call, so
        // each block must also be idle.
        done_.wait(lock, [this] { return queue_size_ == 0; });
        for (const Block& block : in_blocks_) wait_idle(block, lock);
        for (const Block& block : out_blocks_) wait_idle(block, lock);
        stopping_ = true;
    }
    work_.notify_all();
    thread_.join();
    // The syncer goes after the mover, which is the thread that wakes it and tests whether it is
    // joinable.
    if (syncer_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            syncer_stopping_ = true;
        }
        sync_wanted_.notify_all();
        syncer_.join();
    }
    if (in_ != nullptr) in_->use_mover(nullptr);
    if (out_ == nullptr) return;
    out_->use_mover(nullptr);
    // Both threads have been joined, so the failures can be read without the mutex.
    if (out_failure_ < 0) out_->fail(out_failure_);
    if (sync_failure_ < 0) out_->fail(sync_failure_);
}

long StreamPump::next_read(const char*& data) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The block just read through goes back for the next read in turn.
    if (in_current_ < BLOCKS) enqueue(Job::read, in_current_);
    in_current_ = in_current_ < BLOCKS ? (in_current_ + 1) % BLOCKS : 0;
    Block& block = in_blocks_[in_current_];
    wait_idle(block, lock);
    data = block.bytes.get();
    return block.result;
}

int StreamPump::next_write(char*& data, std::size_t size, std::size_t& capacity) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The first call queues nothing and only hands out a block; a later call with size 0 gives the
    // same block again.
    if (out_started_ && size > 0) {
        out_blocks_[out_current_].size = size;
        enqueue(Job::write, out_current_);
        out_current_ = (out_current_ + 1) % BLOCKS;
        // With all blocks still waiting to be written, the caller is held here, which bounds the
        // data in memory.
        wait_idle(out_blocks_[out_current_], lock);
    }
    out_started_ = true;
    data = out_blocks_[out_current_].bytes.get();
    capacity = STREAM_BUFFER_SIZE;
    // This is the failure of a write already finished; one in the block just queued shows up in a
    // later call or in stop.
    return out_failure_;
}

// Call with mutex_ held. A block is queued again only once idle, so 2 * BLOCKS slots are enough:
// with three blocks each way, head 4 and 3 waiting, the next goes to slot 7 % 6 = 1.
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
        // Stopping alone does not end the loop; requests still in the ring are carried out first.
        if (queue_size_ == 0) return;
        const Request request = queue_[queue_head_];
        queue_head_ = (queue_head_ + 1) % (2 * BLOCKS);
        --queue_size_;
        lock.unlock();

        // Once a read has ended or failed, or a write failed, no further
        // call is made in that direction.
        int write_failure = 0;
        bool wake_syncer = false;
        if (request.job == Job::read) {
            Block& block = in_blocks_[request.block];
            // Blocks queued behind a failed read all get the same error, and those behind the end
            // get 0.
            long n = in_failure_;
            if (!in_end_ && in_failure_ == 0) {
                n = in_file_->read(block.bytes.get(), STREAM_BUFFER_SIZE);
                if (n == 0) in_end_ = true;
                if (n < 0) in_failure_ = static_cast<int>(n);
            }
            block.result = n;
        } else {
            const Block& block = out_blocks_[request.block];
            if (out_failure_ == 0) {
                write_failure = out_file_->write(block.bytes.get(), block.size);
                if (write_failure == 0 && syncer_.joinable() &&
                    out_file_->bytes_written - synced_on_ >= SYNC_AHEAD) {
                    synced_on_ = out_file_->bytes_written;
                    wake_syncer = true;
                }
            }
        }

        lock.lock();
        // Stored under the mutex because next_write reads it from the other side, and before busy
        // is cleared, so whoever waited for this block sees it.
        if (write_failure < 0) out_failure_ = write_failure;
        if (wake_syncer) {
            sync_pending_ = true;
            sync_wanted_.notify_one();
        }
        (request.job == Job::read ? in_blocks_ : out_blocks_)[request.block].busy = false;
        // Waiters may want different blocks or an empty ring, so all of them are woken to test
        // again.
        done_.notify_all();
    }
}

void StreamPump::run_syncs() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        sync_wanted_.wait(lock, [this] { return sync_pending_ || syncer_stopping_; });
        if (!sync_pending_) return;
        // Cleared before the call, so that a wake during the sync brings another round; several
        // such wakes merge into one.
        sync_pending_ = false;
        lock.unlock();
        const int r = out_file_->platform->sync_ahead(out_file_->handle);
        lock.lock();
        // A failure does not end the loop; the latest one is kept for stop to report.
        if (r < 0) sync_failure_ = r;
    }
}

}  // namespace dtfix
