// A platform whose files live in memory: whole runs without a disk, for the
// fuzzers and the crash tests. Calls may come from the helper threads of a
// run, one at a time, as the real system sees them. Every write moves the
// file's modification time on, as a real file system's clock would.
// Files are kept by their path from the root, without the leading "/": a
// relative path is taken from the current directory, which is the root
// until set_current_directory moves it. Directories need not be made.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "files/platform.h"

namespace dtfix::testing {

class MemoryPlatform final : public Platform {
public:
    struct File {
        std::string bytes;
        FileTime modified{1000000000, 0};
        std::uint64_t inode = 0;
        FileTime born{};  // unknown, as a file system without birth times
        std::uint64_t owner = 0;
        bool others_may_write = false;
    };
    // The files by path: what a crash leaves, and what a new platform can
    // start from.
    using Files = std::map<std::string, File>;

    MemoryPlatform() = default;
    explicit MemoryPlatform(const Files& files) {
        for (const auto& [path, file] : files) {
            files_[path] = std::make_shared<File>(file);
            inodes_ = std::max(inodes_, file.inode);
            clock_ = std::max(clock_, file.modified.seconds - CLOCK_START);
        }
    }

    // Puts a file at `path` with `bytes`.
    void put(const std::string& path, std::string bytes, FileTime modified = {1000000000, 0}) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& file = files_[key(path.c_str())];
        if (!file) {
            file = std::make_shared<File>();
            file->inode = ++inodes_;
        }
        file->bytes = std::move(bytes);
        file->modified = modified;
    }
    // Adds `bytes` at the end of the file at `path`, as another program
    // that writes the file would.
    void append(const std::string& path, const std::string& bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        File& file = *files_.at(key(path.c_str()));
        copy_in(file, bytes.data(), bytes.size(), file.bytes.size());
    }
    // The file at `path`, or none.
    const File* find(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = files_.find(key(path.c_str()));
        return it == files_.end() ? nullptr : it->second.get();
    }
    // Every file as it stands.
    Files snapshot() const {
        std::lock_guard<std::mutex> lock(mutex_);
        Files files;
        for (const auto& [path, file] : files_) files[path] = *file;
        return files;
    }

    // `path` as the files are kept: from the root, without the leading "/"
    // ("" for the root itself).
    std::string path_key(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return key(path.c_str());
    }

    // Where relative paths start from, as "/dir" or "/" for the root;
    // the directory where the user's state lasts, or "" for none; and
    // the user that this platform runs as.
    void set_current_directory(const std::string& path) { cwd_ = key(path.c_str()); }
    void set_state_directory(const std::string& path) { state_ = path; }
    void set_user(std::uint64_t user) { user_ = user; }
    // Makes the file system under `path` (a directory) one that a restart
    // empties.
    void set_volatile(const std::string& path) { volatile_ = key(path.c_str()) + "/"; }

    int open(const char* path, OpenKind kind) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (kind == OpenKind::directory) return add_handle(nullptr);
        auto it = files_.find(key(path));
        if (it != files_.end() && kind == OpenKind::create) return -ERR_EXISTS;
        if (it == files_.end()) {
            if (kind != OpenKind::temporary && kind != OpenKind::create) return -ERR_NOT_FOUND;
            auto file = std::make_shared<File>();
            file->inode = ++inodes_;
            file->modified = tick();
            file->born = file->modified;
            file->owner = user_;
            it = files_.emplace(key(path), file).first;
        }
        return add_handle(it->second);
    }
    long read(int handle, void* buffer, std::size_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = handle_of(handle);
        if (h == nullptr || !h->file) return -ERR_BAD_HANDLE;
        const long n = copy_out(*h->file, buffer, size, h->position);
        h->position += static_cast<std::uint64_t>(n);
        return n;
    }
    long write(int handle, const void* data, std::size_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = handle_of(handle);
        if (h == nullptr || !h->file) return -ERR_BAD_HANDLE;
        copy_in(*h->file, data, size, h->position);
        h->position += size;
        return static_cast<long>(size);
    }
    int close(int handle) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = locks_.begin(); it != locks_.end();)
            it = it->second == handle ? locks_.erase(it) : ++it;
        return handles_.erase(handle) == 1 ? 0 : -ERR_BAD_HANDLE;
    }
    int status(int handle, FileStatus& out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = handle_of(handle);
        if (h == nullptr || !h->file) return -ERR_BAD_HANDLE;
        fill(*h->file, out);
        return 0;
    }
    int status_of_path(const char* path, FileStatus& out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = files_.find(key(path));
        if (it == files_.end()) return -ERR_NOT_FOUND;
        fill(*it->second, out);
        return 0;
    }
    int set_modified(int handle, const FileTime& modified) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = handle_of(handle);
        if (h == nullptr || !h->file) return -ERR_BAD_HANDLE;
        h->file->modified = modified;
        return 0;
    }
    int sync(int handle) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return handle_of(handle) ? 0 : -ERR_BAD_HANDLE;
    }
    int lock(int handle) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return handle_of(handle) ? 0 : -ERR_BAD_HANDLE;
    }
    int truncate(int handle, std::uint64_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = handle_of(handle);
        if (h == nullptr || !h->file) return -ERR_BAD_HANDLE;
        h->file->bytes.resize(size);
        h->file->modified = tick();
        return 0;
    }
    int reserve(int handle, std::uint64_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return handle_of(handle) ? 0 : -ERR_BAD_HANDLE;
    }
    long copy_range(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                    std::size_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* in = handle_of(from);
        Handle* out = handle_of(to);
        if (in == nullptr || out == nullptr || !in->file || !out->file) return -ERR_BAD_HANDLE;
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
        if (h == nullptr || !h->file) return -ERR_BAD_HANDLE;
        return copy_out(*h->file, buffer, size, offset);
    }
    long write_at(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = handle_of(handle);
        if (h == nullptr || !h->file) return -ERR_BAD_HANDLE;
        copy_in(*h->file, data, size, offset);
        return static_cast<long>(size);
    }
    int remove(const char* path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return files_.erase(key(path)) == 1 ? 0 : -ERR_NOT_FOUND;
    }
    void start_writeback(int, std::uint64_t, std::uint64_t) override {}
    int sync_ahead(int) override { return 0; }
    std::uint64_t user() override { return user_; }
    int current_directory(std::string& out) override {
        out = "/" + cwd_;
        return 0;
    }
    int state_directory(std::string& out) override {
        if (state_.empty()) return -ERR_NOT_FOUND;
        out = state_;
        return 0;
    }
    int make_directory(const char*) override { return 0; }
    int is_volatile(const char* path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return !volatile_.empty() && (key(path) + "/").rfind(volatile_, 0) == 0 ? 1 : 0;
    }
    int try_lock(int handle) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = handle_of(handle);
        if (h == nullptr || !h->file) return -ERR_BAD_HANDLE;
        auto [it, added] = locks_.emplace(h->file.get(), handle);
        return added || it->second == handle ? 0 : -ERR_IN_USE;
    }
    // Folders are the paths' parts before a "/": "." holds the names
    // without one, "logs" those that begin "logs/".
    int list_directory(const char* path, std::vector<DirEntry>& out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        out.clear();
        const std::string folder = key(path);
        const std::string prefix = folder.empty() ? "" : folder + "/";
        for (const auto& [name, file] : files_) {
            if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) continue;
            const std::string rest = name.substr(prefix.size());
            const std::size_t slash = rest.find('/');
            const std::string entry = rest.substr(0, slash);
            if (out.empty() || out.back().name != entry)
                out.push_back({entry, slash == std::string::npos ? EntryKind::file : EntryKind::folder});
        }
        if (out.empty() && !prefix.empty())
            return files_.count(folder) > 0 ? -ERR_NOT_DIRECTORY : -ERR_NOT_FOUND;
        return 0;
    }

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
    // The path from the root without its leading "/", "." and ".." taken
    // as they come.
    std::string key(const char* path) const {
        std::string full = path[0] == '/' ? std::string(path) : cwd_ + "/" + path;
        std::string out;
        std::size_t at = 0;
        while (at <= full.size()) {
            std::size_t end = full.find('/', at);
            if (end == std::string::npos) end = full.size();
            const std::string part = full.substr(at, end - at);
            at = end + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                const std::size_t cut = out.rfind('/');
                out.erase(cut == std::string::npos ? 0 : cut);
                continue;
            }
            out += (out.empty() ? "" : "/") + part;
        }
        return out;
    }
    Handle* handle_of(int handle) {
        auto it = handles_.find(handle);
        return it == handles_.end() ? nullptr : &it->second;
    }
    static constexpr std::int64_t CLOCK_START = 2000000000;
    FileTime tick() { return {CLOCK_START + ++clock_, 0}; }
    static long copy_out(const File& file, void* buffer, std::size_t size, std::uint64_t offset) {
        if (offset >= file.bytes.size()) return 0;
        const std::size_t n = std::min<std::size_t>(size, file.bytes.size() - offset);
        std::memcpy(buffer, file.bytes.data() + offset, n);
        return static_cast<long>(n);
    }
    void copy_in(File& file, const void* data, std::size_t size, std::uint64_t offset) {
        if (file.bytes.size() < offset + size) file.bytes.resize(offset + size);
        if (size > 0) std::memcpy(file.bytes.data() + offset, data, size);
        file.modified = tick();
    }
    static void fill(const File& file, FileStatus& out) {
        out.device = 1;
        out.volume = 1;
        out.inode = file.inode;
        out.size = file.bytes.size();
        out.regular = true;
        out.char_device = false;
        out.modified = file.modified;
        out.born = file.born;
        out.owner = file.owner;
        out.others_may_write = file.others_may_write;
    }

public:
    // The standard streams are the files "<stdin>", "<stdout>" and
    // "<stderr>", made empty when first asked for unless a test put them.
    static constexpr const char* STDIN = "<stdin>";
    static constexpr const char* STDOUT = "<stdout>";
    static constexpr const char* STDERR = "<stderr>";
    int standard_input() override { return standard_handle(STDIN, stdin_); }
    int standard_output() override { return standard_handle(STDOUT, stdout_); }
    int standard_error() override { return standard_handle(STDERR, stderr_); }
    int rename(const char* from, const char* to, bool replace) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = files_.find(key(from));
        if (it == files_.end()) return -ERR_NOT_FOUND;
        if (!replace && files_.count(key(to)) == 1) return -ERR_EXISTS;
        auto file = it->second;
        files_.erase(it);
        files_[key(to)] = std::move(file);
        return 0;
    }

private:
    int standard_handle(const char* name, int& handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle < 0) {
            auto& file = files_[name];
            if (!file) {
                file = std::make_shared<File>();
                file->inode = ++inodes_;
            }
            handle = add_handle(file);
        }
        return handle;
    }
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<File>> files_;
    std::map<int, Handle> handles_;
    std::map<const File*, int> locks_;  // the handle that holds each lock
    std::string cwd_;
    std::string state_ = "/state/dtfix";
    std::string volatile_;
    std::uint64_t user_ = 0;
    int next_handle_ = 3;
    std::uint64_t inodes_ = 0;
    std::int64_t clock_ = 0;
};

}  // namespace dtfix::testing
