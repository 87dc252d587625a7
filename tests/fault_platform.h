// A platform that passes every call to the real system, counts the calls,
// and fails the one whose number it is given.
#pragma once

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "files/platform.h"

namespace dtfix::testing {

class FaultPlatform final : public Platform {
public:
    // Fails call number `fail_at` (1 for the first call; 0 fails none) with
    // `error`, a positive errno value.
    explicit FaultPlatform(long fail_at = 0, int error = EIO) : fail_at_(fail_at), error_(error) {}

    // Makes every read and write, in place of failing, move half of what
    // was asked (at least one byte), as a full pipe or a signal can.
    void shorten_transfers() { shorten_ = true; }
    // Runs `action` with the call's number just before every call.
    void before_each_call(std::function<void(long)> action) { before_ = std::move(action); }

    long calls() const { return calls_; }
    // The name of every call so far, in order.
    const std::vector<std::string>& log() const { return log_; }
    // Whether the failure was injected.
    bool failed() const { return fail_at_ != 0 && calls_ >= fail_at_; }

    int open(const char* path, OpenKind kind) override {
        if (hit("open")) return -error_;
        return real().open(path, kind);
    }
    long read(int handle, void* buffer, std::size_t size) override {
        if (hit("read")) return -error_;
        return real().read(handle, buffer, shorter(size));
    }
    long write(int handle, const void* data, std::size_t size) override {
        if (hit("write")) return -error_;
        return real().write(handle, data, shorter(size));
    }
    int close(int handle) override {
        // A failed close still releases the handle, as on Linux.
        if (hit("close")) {
            real().close(handle);
            return -error_;
        }
        return real().close(handle);
    }
    int status(int handle, FileStatus& out) override {
        if (hit("status")) return -error_;
        return real().status(handle, out);
    }
    int status_of_path(const char* path, FileStatus& out) override {
        if (hit("status_of_path")) return -error_;
        return real().status_of_path(path, out);
    }
    int set_modified(int handle, const timespec& modified) override {
        if (hit("set_modified")) return -error_;
        return real().set_modified(handle, modified);
    }
    int sync(int handle) override {
        if (hit("sync")) return -error_;
        return real().sync(handle);
    }
    int lock(int handle) override {
        if (hit("lock")) return -error_;
        return real().lock(handle);
    }
    int truncate(int handle, std::uint64_t size) override {
        if (hit("truncate")) return -error_;
        return real().truncate(handle, size);
    }
    int reserve(int handle, std::uint64_t size) override {
        if (hit("reserve")) return -error_;
        return real().reserve(handle, size);
    }
    long copy_range(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                    std::size_t size) override {
        if (hit("copy_range")) return -error_;
        return real().copy_range(from, from_offset, to, to_offset, shorter(size));
    }
    long read_at(int handle, void* buffer, std::size_t size, std::uint64_t offset) override {
        if (hit("read_at")) return -error_;
        return real().read_at(handle, buffer, shorter(size), offset);
    }
    long write_at(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
        if (hit("write_at")) return -error_;
        return real().write_at(handle, data, shorter(size), offset);
    }
    void start_writeback(int handle, std::uint64_t offset, std::uint64_t size) override {
        // A hint only: never failed, not counted.
        real().start_writeback(handle, offset, size);
    }
    int sync_ahead(int handle) override {
        // A hint from another thread: not counted; it fails only when told.
        if (fail_sync_ahead_) return -EIO;
        return real().sync_ahead(handle);
    }
    void fail_sync_ahead() { fail_sync_ahead_ = true; }

private:
    static Platform& real() { return system_platform(); }
    bool hit(const char* name) {
        ++calls_;
        log_.emplace_back(name);
        if (before_) before_(calls_);
        return calls_ == fail_at_;
    }
    std::size_t shorter(std::size_t size) const { return shorten_ && size > 1 ? size / 2 : size; }

    long fail_at_;
    int error_;
    bool shorten_ = false;
    bool fail_sync_ahead_ = false;
    std::function<void(long)> before_;
    long calls_ = 0;
    std::vector<std::string> log_;
};

}  // namespace dtfix::testing
