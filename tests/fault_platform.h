// A platform that passes every call to another platform (the real system,
// or one in memory) and sees each through the wrapper's hook. It numbers
// the counted calls (is_counted: the steps of a run, in the same order each
// time) and fails the one whose number it is given; fails any call by its
// kind, counted or not, every time or once; moves fewer bytes than asked
// in transfers; runs an action before each counted call; and keeps the log
// of the counted calls.
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "files/platform.h"
#include "test_support.h"

namespace dtfix::testing {

class FaultPlatform final : public PlatformWrapper {
public:
    // Fails counted call number `fail_at` (1 for the first; 0 fails none)
    // of `inner` with `error`, a positive Error.
    FaultPlatform(Platform& inner, long fail_at, int error = ERR_IO)
        : PlatformWrapper(inner), fail_at_(fail_at), error_(error) {}
    // The same over the real system.
    explicit FaultPlatform(long fail_at = 0, int error = ERR_IO)
        : FaultPlatform(system_platform(), fail_at, error) {}

    // Makes every transfer (read, write, read_at, write_at, copy_range),
    // in place of failing, move half of what was asked (at least one
    // byte), as a full pipe or a signal can.
    void shorten_transfers() { shorten_ = true; }
    // Makes every transfer move at most `size` bytes.
    void cap_transfers(std::size_t size) { cap_ = size; }
    // Runs `action` with the call's number just before every counted call.
    void before_each_call(std::function<void(long)> action) { before_ = std::move(action); }
    // Fails every `call` from now on, with `error`.
    void fail_every(Call call, int error) { rules_[index(call)] = Rule{error, 0}; }
    // Fails only the `nth` `call` from now on (1 for the next).
    void fail_nth(Call call, long nth, int error) { rules_[index(call)] = Rule{error, nth}; }
    // No helper thread can be had.
    void refuse_threads() { fail_every(Call::start_thread, ERR_NO_MEMORY); }
    // Every sync_ahead fails, as a lost write that the system reports.
    void fail_sync_ahead() { fail_every(Call::sync_ahead, ERR_IO); }

    // How many counted calls were made.
    long calls() const { return calls_; }
    // Every counted call so far, in order.
    const std::vector<Call>& log() const { return log_; }
    // For each counted call, the path of an open, else "".
    const std::vector<std::string>& paths() const { return paths_; }
    // Whether the failure by number was injected.
    bool failed() const { return fail_at_ != 0 && calls_ >= fail_at_; }

protected:
    int before(Call call, CallInfo& info) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (is_counted(call)) {
            ++calls_;
            log_.push_back(call);
            paths_.emplace_back(call == Call::open && info.path != nullptr ? info.path : "");
            if (before_) before_(calls_);
        }
        int error = 0;
        Rule& rule = rules_[index(call)];
        if (rule.error != 0 && rule.nth == 0) {
            error = rule.error;
        } else if (rule.error != 0 && --rule.nth == 0) {
            error = rule.error;
            rule = Rule{};
        }
        if (is_counted(call) && calls_ == fail_at_) error = error_;
        if (error != 0) return -error;
        if (cap_ > 0 && info.size > cap_) info.size = cap_;
        if (shorten_ && info.size > 1) info.size /= 2;
        return 0;
    }

private:
    struct Rule {
        int error = 0;  // 0: none
        long nth = 0;  // 0: every call; else the calls up to the one that fails
    };
    static std::size_t index(Call call) { return static_cast<std::size_t>(call); }

    long fail_at_;
    int error_;
    bool shorten_ = false;
    std::size_t cap_ = 0;
    std::array<Rule, static_cast<std::size_t>(LAST_CALL) + 1> rules_{};
    std::function<void(long)> before_;
    std::mutex mutex_;
    long calls_ = 0;
    std::vector<Call> log_;
    std::vector<std::string> paths_;
};

}  // namespace dtfix::testing
