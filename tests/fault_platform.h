// A platform that passes every call to another platform (the real system,
// or one in memory), counts the calls, and fails the one whose number it is
// given.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "files/platform.h"

namespace dtfix::testing {

class FaultPlatform final : public PlatformWrapper {
public:
    // Fails call number `fail_at` (1 for the first call; 0 fails none) of
    // `inner` with `error`, a positive Error.
    FaultPlatform(Platform& inner, long fail_at, int error = ERR_IO)
        : PlatformWrapper(inner), inner_(inner), fail_at_(fail_at), error_(error) {}
    // The same over the real system.
    explicit FaultPlatform(long fail_at = 0, int error = ERR_IO)
        : FaultPlatform(system_platform(), fail_at, error) {}

    // Makes every read and write, in place of failing, move half of what
    // was asked (at least one byte), as a full pipe or a signal can.
    void shorten_transfers() { shorten_ = true; }
    // Makes every read and write move at most `size` bytes.
    void cap_transfers(std::size_t size) { cap_ = size; }
    // Runs `action` with the call's number just before every call.
    void before_each_call(std::function<void(long)> action) { before_ = std::move(action); }
    // Fails every call named `name` from now on, with `error`.
    void fail_every(const std::string& name, int error) {
        fail_name_ = name;
        fail_name_error_ = error;
        fail_name_nth_ = 0;
    }
    // Fails only the `nth` call named `name` from now on (1 for the next).
    void fail_nth(const std::string& name, long nth, int error) {
        fail_every(name, error);
        fail_name_nth_ = nth;
    }

    long calls() const { return calls_; }
    // The name of every call so far, in order.
    const std::vector<std::string>& log() const { return log_; }
    // For each call, the path that it was given (opens only), else "".
    const std::vector<std::string>& paths() const { return paths_; }
    // Whether the failure was injected.
    bool failed() const { return fail_at_ != 0 && calls_ >= fail_at_; }

    int open(const char* path, OpenKind kind) override {
        if (int e = hit("open", path)) return -e;
        return inner_.open(path, kind);
    }
    long read(int handle, void* buffer, std::size_t size) override {
        if (int e = hit("read")) return -e;
        return inner_.read(handle, buffer, shorter(size));
    }
    long write(int handle, const void* data, std::size_t size) override {
        if (int e = hit("write")) return -e;
        return inner_.write(handle, data, shorter(size));
    }
    int close(int handle) override {
        // A failed close still releases the handle.
        if (int e = hit("close")) {
            inner_.close(handle);
            return -e;
        }
        return inner_.close(handle);
    }
    int status(int handle, FileStatus& out) override {
        if (int e = hit("status")) return -e;
        return inner_.status(handle, out);
    }
    int status_of_path(const char* path, FileStatus& out) override {
        if (int e = hit("status_of_path")) return -e;
        return inner_.status_of_path(path, out);
    }
    int set_modified(int handle, const FileTime& modified) override {
        if (int e = hit("set_modified")) return -e;
        return inner_.set_modified(handle, modified);
    }
    int sync(int handle) override {
        if (int e = hit("sync")) return -e;
        return inner_.sync(handle);
    }
    int lock(int handle) override {
        if (int e = hit("lock")) return -e;
        return inner_.lock(handle);
    }
    int truncate(int handle, std::uint64_t size) override {
        if (int e = hit("truncate")) return -e;
        return inner_.truncate(handle, size);
    }
    int reserve(int handle, std::uint64_t size) override {
        if (int e = hit("reserve")) return -e;
        return inner_.reserve(handle, size);
    }
    long copy_range(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                    std::size_t size) override {
        if (int e = hit("copy_range")) return -e;
        return inner_.copy_range(from, from_offset, to, to_offset, shorter(size));
    }
    long read_at(int handle, void* buffer, std::size_t size, std::uint64_t offset) override {
        if (int e = hit("read_at")) return -e;
        return inner_.read_at(handle, buffer, shorter(size), offset);
    }
    long write_at(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
        if (int e = hit("write_at")) return -e;
        return inner_.write_at(handle, data, shorter(size), offset);
    }
    int remove(const char* path) override {
        if (int e = hit("remove")) return -e;
        return inner_.remove(path);
    }
    void start_writeback(int handle, std::uint64_t offset, std::uint64_t size) override {
        // A hint only: never failed, not counted.
        inner_.start_writeback(handle, offset, size);
    }
    int sync_ahead(int handle) override {
        // A hint from another thread: not counted; it fails only when told.
        if (fail_sync_ahead_) return -ERR_IO;
        return inner_.sync_ahead(handle);
    }
    void fail_sync_ahead() { fail_sync_ahead_ = true; }

    bool start_thread(std::thread& thread, std::function<void()> body) override {
        // Not counted: threads start in no fixed order. Refused when told.
        if (refuse_threads_) return false;
        return inner_.start_thread(thread, std::move(body));
    }
    void refuse_threads() { refuse_threads_ = true; }

private:
    // The error with which the call fails, or 0.
    int hit(const char* name, const char* path = "") {
        std::lock_guard<std::mutex> lock(mutex_);
        ++calls_;
        log_.emplace_back(name);
        paths_.emplace_back(path);
        if (before_) before_(calls_);
        if (!fail_name_.empty() && fail_name_ == name) {
            if (fail_name_nth_ == 0) return fail_name_error_;
            if (--fail_name_nth_ == 0) {
                fail_name_.clear();
                return fail_name_error_;
            }
        }
        return calls_ == fail_at_ ? error_ : 0;
    }
    std::size_t shorter(std::size_t size) const {
        if (cap_ > 0 && size > cap_) size = cap_;
        return shorten_ && size > 1 ? size / 2 : size;
    }

    Platform& inner_;
    long fail_at_;
    int error_;
    bool shorten_ = false;
    std::size_t cap_ = 0;
    bool fail_sync_ahead_ = false;
    bool refuse_threads_ = false;
    std::string fail_name_;
    int fail_name_error_ = 0;
    long fail_name_nth_ = 0;
    std::function<void(long)> before_;
    std::mutex mutex_;
    long calls_ = 0;
    std::vector<std::string> log_;
    std::vector<std::string> paths_;
};

}  // namespace dtfix::testing
