// Threads that share out the pieces of a task, the caller's thread among
// them: run(count, task) calls task(i) for every i below count, on whichever
// thread is free, and returns when all of them are done.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "files/process.h"

namespace dtfix {

class WorkerPool {
public:
    // Starts up to `helpers` threads through `process`; fewer when no more
    // could be had (see size).
    WorkerPool(Process& process, unsigned helpers);
    // Ends the threads; no task must be running.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The threads that work on a task: the helpers started, and the caller.
    unsigned size() const { return static_cast<unsigned>(threads_.size()) + 1; }

    // task(i) for every i below `count`; returns when all are done.
    void run(std::size_t count, const std::function<void(std::size_t)>& task);

private:
    void take_pieces();
    void work();

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wanted_;
    std::condition_variable finished_;
    const std::function<void(std::size_t)>* task_ = nullptr;
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::size_t done_ = 0;
    std::uint64_t round_ = 0;
    bool stopping_ = false;
};

}  // namespace dtfix
