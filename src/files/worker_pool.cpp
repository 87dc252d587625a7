/*
 * Shares the indexes of one task among the helper threads and the caller. run sets the task and
 * its counters under the mutex and raises the round, which wakes the helpers; then the caller
 * takes pieces as they do. The mutex is not held while a piece runs, so pieces may overlap.
 */
#include "files/worker_pool.h"

namespace dtfix {

WorkerPool::WorkerPool(Process& process, unsigned helpers) {
    for (unsigned i = 0; i < helpers; ++i) {
        std::thread thread;
        if (!process.start_thread(thread, [this] { work(); })) break;
        threads_.push_back(std::move(thread));
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wanted_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        count_ = count;
        next_ = 0;
        done_ = 0;
        ++round_;
    }
    wanted_.notify_all();
    take_pieces();
    std::unique_lock<std::mutex> lock(mutex_);
    // With no index left to take, helpers may still be inside their last pieces, and those use the
    // caller's task. A count of 0 passes at once.
    finished_.wait(lock, [this] { return done_ == count_; });
    task_ = nullptr;
}

void WorkerPool::take_pieces() {
    for (;;) {
        std::size_t i;
        const std::function<void(std::size_t)>* task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (task_ == nullptr || next_ == count_) return;
            i = next_++;
            task = task_;
        }
        (*task)(i);
        std::lock_guard<std::mutex> lock(mutex_);
        if (++done_ == count_) finished_.notify_all();
    }
}

void WorkerPool::work() {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Comparing rounds lets a helper that was busy during the notify still see the new
            // task.
            wanted_.wait(lock, [&] { return stopping_ || round_ != seen; });
            if (stopping_) return;
            seen = round_;
        }
        take_pieces();
    }
}

}  // namespace dtfix
