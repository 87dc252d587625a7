// A platform whose files live in memory: a whole run without a disk, for the
// fuzzers. Calls may come from the helper threads of a run, one at a time,
// as the real system sees them.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "files/platform.h"

namespace dtfix::testing {

class MemoryPlatform final : public Platform {
public:
    struct File {
        std::string bytes;
        timespec modified{1000000000, 0};
        std::uint64_t inode = 0;
    };

    // Puts a file at `path` with `bytes`.
    void put(const std::string& path, std::string bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& file = files_[path];
        if (!file) {
            file = std::make_shared<File>();
            file->inode = ++inodes_;
        }
        file->bytes = std::move(bytes);
    }
    // The bytes of the file at `path`, or none.
    const File* find(const std::string& path) const {
        auto it = files_.find(path);
        return it == files_.end() ? nullptr : it->second.get();
    }

    int open(const char* path, OpenKind kind) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (kind == OpenKind::directory) return add_handle(nullptr);
        auto it = files_.find(path);
        if (it == files_.end()) {
            if (kind != OpenKind::temporary) return -ENOENT;
            auto file = std::make_shared<File>();
            file->inode = ++inodes_;
            it = files_.emplace(path, file).first;
        }
        return add_handle(it->second);
    }
    long read(int handle, void* buffer, std::size_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = handle_of(handle);
        if (h == nullptr || !h->file) return -EBADF;
        const long n = copy_out(*h->file, buffer, size, h->position);
        h->position += static_cast<std::uint64_t>(n);
        return n;
    }
    long write(int handle, const void* data, std::size_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = handle_of(handle);
        if (h == nullptr || !h->file) return -EBADF;
        copy_in(*h->file, data, size, h->position);
        h->position += size;
        return static_cast<long>(size);
    }
    int close(int handle) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return handles_.erase(handle) == 1 ? 0 : -EBADF;
    }
    int status(int handle, FileStatus& out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = handle_of(handle);
        if (h == nullptr || !h->file) return -EBADF;
        fill(*h->file, out);
        return 0;
    }
    int status_of_path(const char* path, FileStatus& out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = files_.find(path);
        if (it == files_.end()) return -ENOENT;
        fill(*it->second, out);
        return 0;
    }
    int set_modified(int handle, const timespec& modified) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = handle_of(handle);
        if (h == nullptr || !h->file) return -EBADF;
        h->file->modified = modified;
        return 0;
    }
    int sync(int) override { return 0; }
    int lock(int) override { return 0; }
    int truncate(int handle, std::uint64_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = handle_of(handle);
        if (h == nullptr || !h->file) return -EBADF;
        h->file->bytes.resize(size);
        return 0;
    }
    int reserve(int handle, std::uint64_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = handle_of(handle);
        if (h == nullptr || !h->file) return -EBADF;
        if (h->file->bytes.size() < size) h->file->bytes.resize(size);
        return 0;
    }
    long copy_range(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                    std::size_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* in = handle_of(from);
        Handle* out = handle_of(to);
        if (in == nullptr || out == nullptr || !in->file || !out->file) return -EBADF;
        const std::string& source = in->file->bytes;
        if (from_offset >= source.size()) return 0;
        const std::size_t n = std::min<std::size_t>(size, source.size() - from_offset);
        const std::string piece = source.substr(from_offset, n);
        copy_in(*out->file, piece.data(), n, to_offset);
        return static_cast<long>(n);
    }
    long read_at(int handle, void* buffer, std::size_t size, std::uint64_t offset) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = handle_of(handle);
        if (h == nullptr || !h->file) return -EBADF;
        return copy_out(*h->file, buffer, size, offset);
    }
    long write_at(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = handle_of(handle);
        if (h == nullptr || !h->file) return -EBADF;
        copy_in(*h->file, data, size, offset);
        return static_cast<long>(size);
    }
    void start_writeback(int, std::uint64_t, std::uint64_t) override {}
    int sync_ahead(int) override { return 0; }

private:
    struct Handle {
        std::shared_ptr<File> file;  // none for a directory
        std::uint64_t position = 0;
    };

    int add_handle(std::shared_ptr<File> file) {
        const int handle = next_handle_++;
        handles_[handle] = Handle{std::move(file), 0};
        return handle;
    }
    Handle* handle_of(int handle) {
        auto it = handles_.find(handle);
        return it == handles_.end() ? nullptr : &it->second;
    }
    static long copy_out(const File& file, void* buffer, std::size_t size, std::uint64_t offset) {
        if (offset >= file.bytes.size()) return 0;
        const std::size_t n = std::min<std::size_t>(size, file.bytes.size() - offset);
        std::memcpy(buffer, file.bytes.data() + offset, n);
        return static_cast<long>(n);
    }
    static void copy_in(File& file, const void* data, std::size_t size, std::uint64_t offset) {
        if (file.bytes.size() < offset + size) file.bytes.resize(offset + size);
        std::memcpy(file.bytes.data() + offset, data, size);
    }
    static void fill(const File& file, FileStatus& out) {
        out.device = 1;
        out.inode = file.inode;
        out.size = file.bytes.size();
        out.regular = true;
        out.char_device = false;
        out.modified = file.modified;
    }

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<File>> files_;
    std::map<int, Handle> handles_;
    int next_handle_ = 3;
    std::uint64_t inodes_ = 0;
};

}  // namespace dtfix::testing
