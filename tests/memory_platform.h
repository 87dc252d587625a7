// A platform whose files live in memory: whole runs without a disk, for the
// fuzzers and the crash tests. It behaves as the system does where a run
// can tell: a directory is an entry that must exist before a file goes
// into it; new files and directories are owner-only; an exclusive lock
// keeps every other handle out, and lock waits until its holder closes;
// a directory may be marked as a file system that a restart empties; the
// environment is its own, so that the state folder follows the system's
// rule; and the device number may change while the volume stays, as when
// a disk is plugged in again; symbolic links may be put, and directories
// given another owner and mode. Calls may come from the helper threads of a
// run, as the real system sees them. Every write moves the file's
// modification time on, as a real file system's clock would.
// Paths are kept from the root, without the leading "/": a relative path is
// taken from the current directory, which is the root until
// set_current_directory moves it. A link on the way is followed, and so is
// one at the end of the path but for the calls that take the name itself
// (status_of_path, remove, rename, make_directory, the creating opens); the
// links are not part of a snapshot. put, set_current_directory and
// set_volatile make the directories on their way, so that tests need not.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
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
        std::uint32_t mode = 0644;  // as a log that another program made
    };
    struct Directory {
        std::uint64_t inode = 0;
        std::uint64_t owner = 0;
        std::uint32_t mode = 0755;
    };
    // The files by path, and the directories beside them (those that hold
    // a file need not be listed): what a crash leaves, and what a new
    // platform can start from.
    struct Files : std::map<std::string, File> {
        std::map<std::string, Directory> directories;
    };

    // The variable that names the state folder, and where it points until
    // a test says otherwise.
    static constexpr const char* STATE_VARIABLE = "XDG_STATE_HOME";
    static constexpr const char* STATE_HOME = "/state";

    MemoryPlatform() = default;
    explicit MemoryPlatform(const Files& files) {
        for (const auto& [path, directory] : files.directories) {
            directories_[path] = directory;
            inodes_ = std::max(inodes_, directory.inode);
        }
        for (const auto& [path, file] : files) {
            files_[path] = std::make_shared<File>(file);
            inodes_ = std::max(inodes_, file.inode);
            clock_ = std::max(clock_, file.modified.seconds - CLOCK_START);
        }
        for (const auto& [path, file] : files) make_parents(path);
    }

    // Puts a file at `path` with `bytes`, and the directories above it.
    void put(const std::string& path, std::string bytes, FileTime modified = {1000000000, 0}) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string at = key(path.c_str());
        make_parents(at);
        auto& file = files_[at];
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
    // Whether a directory is at `path`.
    bool has_directory(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return is_directory(key(path.c_str()));
    }
    // Every file and directory as it stands; a standard stream only once
    // it holds bytes, since a run looks at them all without writing.
    Files snapshot() const {
        std::lock_guard<std::mutex> lock(mutex_);
        Files files;
        for (const auto& [path, file] : files_) {
            const bool standard = path == STDIN || path == STDOUT || path == STDERR;
            if (!standard || !file->bytes.empty()) files[path] = *file;
        }
        files.directories = directories_;
        return files;
    }

    // `path` as the files are kept: from the root, without the leading "/"
    // ("" for the root itself).
    std::string path_key(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return key(path.c_str());
    }

    // Where relative paths start from, as "/dir" or "/" for the root; made
    // when missing.
    void set_current_directory(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        cwd_ = key(path.c_str());
        make_directories(cwd_);
    }
    // The user that this platform runs as.
    void set_user(std::uint64_t user) { user_ = user; }
    // Makes the directory at `path` (made when missing) and everything
    // below it a file system that a restart empties.
    void set_volatile(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string at = key(path.c_str());
        make_directories(at);
        volatile_.insert(at);
    }
    // Sets or removes a variable of the environment, which starts with
    // STATE_VARIABLE at STATE_HOME and nothing else.
    void set_environment(const std::string& name, const std::string& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        environment_[name] = value;
    }
    void unset_environment(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        environment_.erase(name);
    }
    void set_path_style(PathStyle style) { style_ = style; }
    // Gives every file another device number, as a disk plugged in again
    // gets; the volume stays.
    void renumber_devices() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++device_;
    }
    // Puts a symbolic link at `path` that leads to `target` (from the
    // link's directory when relative), and the directories above it.
    void put_link(const std::string& path, const std::string& target) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string at = key(path.c_str(), false);
        make_parents(at);
        links_[at] = Link{target, ++inodes_};
    }
    // Gives the directory at `path` (made when missing) an owner and a
    // mode.
    void set_directory_owner(const std::string& path, std::uint64_t owner, std::uint32_t mode) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string at = key(path.c_str());
        make_directories(at);
        directories_[at].owner = owner;
        directories_[at].mode = mode;
    }
    // Makes standard input, output or error the file at `path`, as a
    // shell's redirection does; output goes on at the file's end, as ">>"
    // has it.
    void redirect_input(const std::string& path) { redirect(path, stdin_, false); }
    void redirect_output(const std::string& path) { redirect(path, stdout_, true); }
    void redirect_error(const std::string& path) { redirect(path, stderr_, true); }

    int open(const char* path, OpenKind kind) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // A new file is never made through a link.
        const bool makes = kind == OpenKind::temporary || kind == OpenKind::create;
        if (makes && links_.count(key(path, false)) == 1)
            return kind == OpenKind::create ? -ERR_EXISTS : -ERR_LINK;
        return open_at(key(path), kind);
    }
    long read(int handle, void* buffer, std::size_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = file_handle(handle);
        if (h == nullptr) return -ERR_BAD_HANDLE;
        const long n = copy_out(*h->file, buffer, size, h->position);
        h->position += static_cast<std::uint64_t>(n);
        return n;
    }
    long write(int handle, const void* data, std::size_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = file_handle(handle);
        if (h == nullptr) return -ERR_BAD_HANDLE;
        copy_in(*h->file, data, size, h->position);
        h->position += size;
        return static_cast<long>(size);
    }
    int close(int handle) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = locks_.begin(); it != locks_.end();)
                it = it->second == handle ? locks_.erase(it) : ++it;
            if (handles_.erase(handle) != 1) return -ERR_BAD_HANDLE;
        }
        unlocked_.notify_all();
        return 0;
    }
    int status(int handle, FileStatus& out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = handles_.find(handle);
        if (it == handles_.end()) return -ERR_BAD_HANDLE;
        if (it->second.file)
            fill(*it->second.file, out);
        else
            fill(directory_at(it->second.directory), out);
        return 0;
    }
    int status_of_path(const char* path, FileStatus& out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return status_at(key(path, false), out);
    }
    int set_modified(int handle, const FileTime& modified) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = file_handle(handle);
        if (h == nullptr) return -ERR_BAD_HANDLE;
        h->file->modified = modified;
        return 0;
    }
    int sync(int handle) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return handles_.count(handle) == 1 ? 0 : -ERR_BAD_HANDLE;
    }
    int lock(int handle) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (file_handle(handle) == nullptr) return -ERR_BAD_HANDLE;
        // Until the handle that holds it closes.
        unlocked_.wait(lock, [&] {
            const Handle* h = file_handle(handle);
            if (h == nullptr) return true;
            const auto held = locks_.find(h->file.get());
            return held == locks_.end() || held->second == handle;
        });
        Handle* h = file_handle(handle);
        if (h == nullptr) return -ERR_BAD_HANDLE;
        locks_[h->file.get()] = handle;
        return 0;
    }
    int try_lock(int handle) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = file_handle(handle);
        if (h == nullptr) return -ERR_BAD_HANDLE;
        auto [it, added] = locks_.emplace(h->file.get(), handle);
        return added || it->second == handle ? 0 : -ERR_IN_USE;
    }
    int truncate(int handle, std::uint64_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = file_handle(handle);
        if (h == nullptr) return -ERR_BAD_HANDLE;
        h->file->bytes.resize(size);
        h->file->modified = tick();
        return 0;
    }
    int reserve(int handle, std::uint64_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return file_handle(handle) != nullptr ? 0 : -ERR_BAD_HANDLE;
    }
    long copy_range(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                    std::size_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* in = file_handle(from);
        Handle* out = file_handle(to);
        if (in == nullptr || out == nullptr) return -ERR_BAD_HANDLE;
        const std::string& source = in->file->bytes;
        if (from_offset >= source.size()) return 0;
        const std::size_t n = std::min<std::size_t>(size, source.size() - from_offset);
        const std::string piece = source.substr(from_offset, n);
        copy_in(*out->file, piece.data(), n, to_offset);
        return static_cast<long>(n);
    }
    long read_at(int handle, void* buffer, std::size_t size, std::uint64_t offset) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = file_handle(handle);
        if (h == nullptr) return -ERR_BAD_HANDLE;
        return copy_out(*h->file, buffer, size, offset);
    }
    long write_at(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Handle* h = file_handle(handle);
        if (h == nullptr) return -ERR_BAD_HANDLE;
        copy_in(*h->file, data, size, offset);
        return static_cast<long>(size);
    }
    int remove(const char* path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return remove_at(key(path, false));
    }
    int rename(const char* from, const char* to, bool replace) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return rename_at(key(from, false), key(to, false), replace);
    }
    // The files and directories right below `path`, by name.
    int list_directory(const char* path, std::vector<DirEntry>& out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        out.clear();
        const std::string at = key(path);
        if (int e = reach(at); e < 0) return e;
        if (!is_directory(at)) return files_.count(at) == 1 ? -ERR_NOT_DIRECTORY : -ERR_NOT_FOUND;
        std::map<std::string, DirEntry> entries;
        const auto add = [&](const std::string& name, EntryKind kind, EntryKind target) {
            const std::string entry = name.substr(at.empty() ? 0 : at.size() + 1);
            entries[entry] = DirEntry{entry, kind, target};
        };
        for (const auto& [name, file] : files_)
            if (parent_of(name) == at) add(name, EntryKind::file, EntryKind::other);
        for (const auto& [name, directory] : directories_)
            if (parent_of(name) == at) add(name, EntryKind::folder, EntryKind::other);
        for (const auto& [name, link] : links_) {
            if (parent_of(name) != at) continue;
            const std::string target = key(name.c_str());
            add(name, EntryKind::link,
                is_directory(target)        ? EntryKind::folder
                : files_.count(target) == 1 ? EntryKind::file
                                            : EntryKind::other);
        }
        for (const auto& [name, entry] : entries) out.push_back(entry);
        return 0;
    }
    int make_directory(const char* path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return make_directory_at(key(path, false));
    }
    int current_directory(std::string& out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        out = "/" + cwd_;
        return 0;
    }
    int is_volatile(const char* path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string at = key(path);
        if (int e = reach(at); e < 0) return e;
        if (!is_directory(at) && files_.count(at) == 0) return -ERR_NOT_FOUND;
        for (const std::string& top : volatile_)
            if (top.empty() || at == top || at.rfind(top + "/", 0) == 0) return 1;
        return 0;
    }
    PathStyle path_style() override { return style_; }
    void start_writeback(int, std::uint64_t, std::uint64_t) override {}
    int sync_ahead(int handle) override { return sync(handle); }

    int open_folder(int folder, const char* name, bool make) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (folder == NO_FOLDER) return open_at(key(name), OpenKind::directory);
        std::string at;
        if (int e = in_folder(folder, name, at); e < 0) return e;
        if (links_.count(at) == 1) return -ERR_LINK;
        if (make) {
            if (int e = make_directory_at(at); e < 0 && e != -ERR_EXISTS) return e;
        }
        return open_at(at, OpenKind::directory);
    }
    int create_in(int folder, const char* name) override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string at;
        if (int e = in_folder(folder, name, at); e < 0) return e;
        if (links_.count(at) == 1) return -ERR_EXISTS;
        return open_at(at, OpenKind::create);
    }
    int status_in(int folder, const char* name, FileStatus& out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string at;
        if (int e = in_folder(folder, name, at); e < 0) return e;
        return status_at(at, out);
    }
    int rename_in(int folder, const char* from, const char* to, bool replace) override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string source;
        std::string target;
        if (int e = in_folder(folder, from, source); e < 0) return e;
        if (int e = in_folder(folder, to, target); e < 0) return e;
        return rename_at(source, target, replace);
    }
    int remove_in(int folder, const char* name) override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string at;
        if (int e = in_folder(folder, name, at); e < 0) return e;
        return remove_at(at);
    }

    // The standard streams are the files "<stdin>", "<stdout>" and
    // "<stderr>", made empty when first asked for unless a test put them.
    static constexpr const char* STDIN = "<stdin>";
    static constexpr const char* STDOUT = "<stdout>";
    static constexpr const char* STDERR = "<stderr>";
    int standard_input() override { return standard_handle(STDIN, stdin_); }
    int standard_output() override { return standard_handle(STDOUT, stdout_); }
    int standard_error() override { return standard_handle(STDERR, stderr_); }
    bool is_console(int) override { return false; }
    int write_console(int handle, const char* data, std::size_t size, bool) override {
        return write_all(*this, handle, data, size);
    }
    std::string path_for_output(const char* path) override { return path; }
    bool expands_wildcards() override { return false; }
    bool console_alone() override { return false; }
    bool console_watched() override { return false; }
    bool is_terminal(int) override { return false; }
    void wait_for_key() override {}

    bool start_thread(std::thread& thread, std::function<void()> body) override {
        return start_plain_thread(thread, std::move(body));
    }
    unsigned usable_processors() override { return std::max(std::thread::hardware_concurrency(), 1u); }
    void hold_interrupts() override {}
    void release_interrupts() override {}
    std::uint64_t user() override { return user_; }
    std::uint64_t steady_milliseconds() override { return steady_clock_milliseconds(); }
    int environment(const char* name, std::string& out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = environment_.find(name);
        if (it == environment_.end()) return -ERR_NOT_FOUND;
        out = it->second;
        return 0;
    }

private:
    struct Handle {
        std::shared_ptr<File> file;  // none for a directory
        std::string directory;  // the directory's key
        std::uint64_t position = 0;
    };

    int add_handle(std::shared_ptr<File> file, std::string directory) {
        const int handle = next_handle_++;
        handles_[handle] = Handle{std::move(file), std::move(directory), 0};
        return handle;
    }
    // The path from the root without its leading "/", "." and ".." taken
    // as they come, and links on the way followed (the last one too when
    // `follow_last`).
    std::string key(const char* path, bool follow_last = true) const {
        return key_from(path[0] == '/' ? std::string() : cwd_, path, follow_last);
    }
    std::string key_from(const std::string& base, const std::string& path, bool follow_last) const {
        if (links_.empty()) return lexical_key(base, path);
        std::string out = base;
        std::vector<std::string> rest;
        const auto push_parts = [&rest](const std::string& text) {
            std::vector<std::string> parts;
            std::size_t at = 0;
            while (at <= text.size()) {
                std::size_t end = text.find('/', at);
                if (end == std::string::npos) end = text.size();
                parts.push_back(text.substr(at, end - at));
                at = end + 1;
            }
            rest.insert(rest.begin(), parts.begin(), parts.end());
        };
        push_parts(path);
        // Links followed at most this many times, as a system stops a loop.
        int links = 40;
        while (!rest.empty()) {
            const std::string part = rest.front();
            rest.erase(rest.begin());
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                const std::size_t cut = out.rfind('/');
                out.erase(cut == std::string::npos ? 0 : cut);
                continue;
            }
            const std::string next = out + (out.empty() ? "" : "/") + part;
            const auto link = links_.find(next);
            if (link != links_.end() && (follow_last || !rest.empty()) && links-- > 0) {
                if (!link->second.target.empty() && link->second.target[0] == '/') out.clear();
                push_parts(link->second.target);
                continue;
            }
            out = next;
        }
        return out;
    }
    // The same where there are no links: the parts taken as they come.
    static std::string lexical_key(const std::string& base, const std::string& path) {
        std::string out = base;
        std::size_t at = 0;
        while (at <= path.size()) {
            std::size_t end = path.find('/', at);
            if (end == std::string::npos) end = path.size();
            const std::string_view part(path.data() + at, end - at);
            at = end + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                const std::size_t cut = out.rfind('/');
                out.erase(cut == std::string::npos ? 0 : cut);
                continue;
            }
            if (!out.empty()) out += '/';
            out += part;
        }
        return out;
    }
    // The key of `name` in the folder open at `folder` (from the current
    // directory for NO_FOLDER), the name itself not followed.
    int in_folder(int folder, const char* name, std::string& at) const {
        if (folder == NO_FOLDER) {
            at = key(name, false);
            return 0;
        }
        const auto it = handles_.find(folder);
        if (it == handles_.end() || it->second.file) return -ERR_BAD_HANDLE;
        at = key_from(it->second.directory, name, false);
        return 0;
    }
    int open_at(const std::string& at, OpenKind kind) {
        if (int e = reach(at); e < 0) return e;
        if (is_directory(at)) {
            if (kind == OpenKind::directory) return add_handle(nullptr, at);
            return kind == OpenKind::create ? -ERR_EXISTS : -ERR_IS_DIRECTORY;
        }
        auto it = files_.find(at);
        if (kind == OpenKind::directory) return it == files_.end() ? -ERR_NOT_FOUND : -ERR_NOT_DIRECTORY;
        if (it != files_.end() && kind == OpenKind::create) return -ERR_EXISTS;
        if (it == files_.end()) {
            if (kind != OpenKind::temporary && kind != OpenKind::create) return -ERR_NOT_FOUND;
            auto file = std::make_shared<File>();
            file->inode = ++inodes_;
            file->modified = tick();
            file->born = file->modified;
            file->owner = user_;
            file->mode = 0600;
            it = files_.emplace(at, file).first;
        }
        return add_handle(it->second, {});
    }
    int status_at(const std::string& at, FileStatus& out) const {
        if (int e = reach(at); e < 0) return e;
        if (const auto link = links_.find(at); link != links_.end()) {
            out = FileStatus{};
            out.device = device_;
            out.volume = VOLUME;
            out.inode = link->second.inode;
            out.owner = user_;
            out.mode = 0777;
            return 0;
        }
        if (is_directory(at)) {
            fill(directory_at(at), out);
            return 0;
        }
        auto it = files_.find(at);
        if (it == files_.end()) return -ERR_NOT_FOUND;
        fill(*it->second, out);
        return 0;
    }
    int remove_at(const std::string& at) {
        if (int e = reach(at); e < 0) return e;
        if (links_.erase(at) == 1) return 0;
        if (is_directory(at)) return -ERR_IS_DIRECTORY;
        return files_.erase(at) == 1 ? 0 : -ERR_NOT_FOUND;
    }
    int rename_at(const std::string& source, const std::string& target, bool replace) {
        if (int e = reach(source); e < 0) return e;
        if (int e = reach(target); e < 0) return e;
        // Directories and links are never renamed here.
        if (is_directory(source) || links_.count(source) == 1) return -ERR_NOT_SUPPORTED;
        if (is_directory(target)) return -ERR_IS_DIRECTORY;
        auto it = files_.find(source);
        if (it == files_.end()) return -ERR_NOT_FOUND;
        if (source == target) return 0;
        const bool taken = files_.count(target) == 1 || links_.count(target) == 1;
        if (!replace && taken) return -ERR_EXISTS;
        links_.erase(target);
        auto file = it->second;
        files_.erase(it);
        files_[target] = std::move(file);
        return 0;
    }
    int make_directory_at(const std::string& at) {
        if (is_directory(at)) return 0;
        if (files_.count(at) == 1 || links_.count(at) == 1) return -ERR_EXISTS;
        if (int e = reach(at); e < 0) return e;
        directories_[at] = Directory{++inodes_, user_, 0700};
        return 0;
    }
    void redirect(const std::string& path, int& handle, bool at_end) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = files_.find(key(path.c_str()));
        if (it == files_.end()) return;
        if (handle >= 0) handles_.erase(handle);
        handle = add_handle(it->second, {});
        if (at_end) handles_[handle].position = it->second->bytes.size();
    }
    static std::string parent_of(const std::string& at) {
        const std::size_t slash = at.rfind('/');
        return slash == std::string::npos ? "" : at.substr(0, slash);
    }
    bool is_directory(const std::string& at) const { return at.empty() || directories_.count(at) == 1; }
    Directory directory_at(const std::string& at) const {
        auto it = directories_.find(at);
        return it == directories_.end() ? Directory{} : it->second;
    }
    // Whether the directories above `at` are there: 0, -ERR_NOT_FOUND for
    // one missing, -ERR_NOT_DIRECTORY for a file on the way.
    int reach(const std::string& at) const {
        for (std::size_t slash = at.find('/'); slash != std::string::npos; slash = at.find('/', slash + 1)) {
            const std::string part = at.substr(0, slash);
            if (is_directory(part)) continue;
            return files_.count(part) == 1 ? -ERR_NOT_DIRECTORY : -ERR_NOT_FOUND;
        }
        return 0;
    }
    // Makes the directories above `at`; make_directories those and `at`.
    void make_parents(const std::string& at) {
        const std::string parent = parent_of(at);
        if (!parent.empty()) make_directories(parent);
    }
    void make_directories(const std::string& at) {
        for (std::size_t end = 0; end != std::string::npos && !at.empty();) {
            end = at.find('/', end + 1);
            const std::string part = at.substr(0, end);
            if (!is_directory(part)) directories_[part] = Directory{++inodes_, user_, 0755};
        }
    }
    Handle* file_handle(int handle) {
        auto it = handles_.find(handle);
        return it == handles_.end() || !it->second.file ? nullptr : &it->second;
    }
    static constexpr std::int64_t CLOCK_START = 2000000000;
    static constexpr std::uint64_t VOLUME = 0x5eed;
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
    void fill(const File& file, FileStatus& out) const {
        out = FileStatus{};
        out.device = device_;
        out.volume = VOLUME;
        out.inode = file.inode;
        out.size = file.bytes.size();
        out.regular = true;
        out.modified = file.modified;
        out.born = file.born;
        out.owner = file.owner;
        out.mode = file.mode;
        out.others_may_write = (file.mode & 022) != 0;
    }
    void fill(const Directory& directory, FileStatus& out) const {
        out = FileStatus{};
        out.device = device_;
        out.volume = VOLUME;
        out.inode = directory.inode;
        out.directory = true;
        out.owner = directory.owner;
        out.mode = directory.mode;
        out.others_may_write = (directory.mode & 022) != 0;
    }

    int standard_handle(const char* name, int& handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle < 0) {
            auto& file = files_[name];
            if (!file) {
                file = std::make_shared<File>();
                file->inode = ++inodes_;
            }
            handle = add_handle(file, {});
        }
        return handle;
    }
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;

    mutable std::mutex mutex_;
    std::condition_variable unlocked_;  // told when a handle that may hold a lock closes
    std::map<std::string, std::shared_ptr<File>> files_;
    std::map<std::string, Directory> directories_;
    struct Link {
        std::string target;
        std::uint64_t inode = 0;
    };
    std::map<std::string, Link> links_;
    std::map<int, Handle> handles_;
    std::map<const File*, int> locks_;  // the handle that holds each lock
    std::string cwd_;
    std::set<std::string> volatile_;
    std::map<std::string, std::string> environment_{{STATE_VARIABLE, STATE_HOME}};
    PathStyle style_ = PathStyle::posix;
    std::uint64_t user_ = 0;
    std::uint64_t device_ = 1;
    int next_handle_ = 3;
    std::uint64_t inodes_ = 0;
    std::int64_t clock_ = 0;
};

}  // namespace dtfix::testing
