// The platform's process: its threads, its interrupts, the processors it
// may use, its user and its environment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "files/errors.h"

namespace dtfix {

class Process {
public:
    virtual ~Process() = default;

    // Starts `body` in a thread that takes no interrupts, so that they reach
    // the main thread, which holds them back where it must. False when no
    // thread could be had.
    virtual bool start_thread(std::thread& thread, std::function<void()> body) = 0;
    // How many processors this process may run on (its affinity, not the
    // machine's count); at least 1.
    virtual unsigned usable_processors() = 0;
    // Holds back the interrupts that end a run (Ctrl-C, a kill, a hang-up)
    // until release_interrupts; one that came in the meantime then takes
    // effect. Not nested; InterruptHold pairs them.
    virtual void hold_interrupts() = 0;
    virtual void release_interrupts() = 0;
    // The effective user of this process, as FileStatus.owner gives it; 0
    // where the system has no owners.
    virtual std::uint64_t user() = 0;
    // Milliseconds on a clock that never goes back, from some moment
    // before the first call.
    virtual std::uint64_t steady_milliseconds() = 0;
    // The value of the environment variable `name`, in UTF-8 where the
    // system's are UTF-16. 0, -ERR_NOT_FOUND when it is not set, or
    // another negative error.
    virtual int environment(const char* name, std::string& out) = 0;
};

// Starts `body` in a std::thread: false when none could be had. The
// platforms' start_thread builds on it.
bool start_plain_thread(std::thread& thread, std::function<void()> body);

// Holds back interrupts for as long as it lives.
class InterruptHold {
public:
    explicit InterruptHold(Process& process) : process_(process) { process_.hold_interrupts(); }
    ~InterruptHold() { process_.release_interrupts(); }
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;

private:
    Process& process_;
};

}  // namespace dtfix
