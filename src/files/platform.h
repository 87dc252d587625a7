// The platform layer: the only code that calls the operating system. It
// offers the few services that the program needs behind an interface, so
// that tests can put a fake in front of the real system (or of a system in
// memory) and fail any call on demand. One file implements it for each
// operating system: platform_posix.cpp and platform_windows.cpp.
//
// Threading: a Platform may be called from several threads at once, on
// different handles. Calls on one handle come from one thread at a time,
// except sync_ahead, which may run on a handle from a thread of its own
// while another thread writes to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace dtfix {

// Why a call failed, the same on every system. A call that fails returns
// the negative of one of these. An error of the system that has no name
// here keeps its native code, as -(ERR_NATIVE + code).
enum Error : int {
    ERR_NOT_FOUND = 1,  // no such file, or a directory on the way is missing
    ERR_ACCESS,  // permission denied
    ERR_EXISTS,
    ERR_IS_DIRECTORY,
    ERR_NOT_DIRECTORY,
    ERR_LINK,  // a symbolic link where none may be
    ERR_NO_SPACE,
    ERR_QUOTA,
    ERR_TOO_LARGE,  // beyond a file size limit
    ERR_READ_ONLY,  // a read-only file system
    ERR_IO,
    ERR_IN_USE,  // another program holds the file
    ERR_NOT_SUPPORTED,  // the system or the file system cannot do this
    ERR_INVALID,
    ERR_BAD_HANDLE,
    ERR_NAME_TOO_LONG,
    ERR_TOO_MANY_FILES,
    ERR_NO_MEMORY,
    ERR_NATIVE = 1000,
};

// A short English text for the negative error value `error`, such as
// "Permission denied", for the messages.
std::string error_text(long error);
// The system's own text for one of its native error codes; each system's
// file has one.
std::string native_error_text(int code);

// A modification time, to the nanosecond where the file system keeps it.
struct FileTime {
    std::int64_t seconds = 0;  // since 1970-01-01 00:00 UTC
    std::int32_t nanoseconds = 0;
    friend bool operator==(const FileTime&, const FileTime&) = default;
};

// What a file is, whose, and when it was made and last modified.
struct FileStatus {
    std::uint64_t device = 0;  // with `inode` and `born`, the file's identity
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    bool regular = false;
    bool char_device = false;
    FileTime modified{};
    // When the file was made, where the file system keeps it; all zero
    // where it is not known. It tells a new file from an old one that had
    // the same inode number.
    FileTime born{};
    std::uint64_t owner = 0;  // the owning user where the system has one
    bool others_may_write = false;  // its group or everyone may write it
};

// The same file: same device and inode, and the same birth time where both
// are known.
inline bool same_file(const FileStatus& a, const FileStatus& b) {
    const bool known = !(a.born == FileTime{}) && !(b.born == FileTime{});
    return a.device == b.device && a.inode == b.inode && (!known || a.born == b.born);
}

// Whether a file that the program keeps for itself (the copy, the record)
// can be trusted: owned by `user` and writable by nobody else.
inline bool owned_by(const FileStatus& status, std::uint64_t user) {
    return status.owner == user && !status.others_may_write;
}

// How a file is opened. No open follows a symbolic link to a FIFO or a
// device in a way that could block.
enum class OpenKind {
    read,  // an existing file, read only
    write,  // an existing file, write only, never created or emptied
    temporary,  // read and write, created owner-only when missing, never
                // through a symbolic link, never emptied by the open
    create,  // write only, a new file made owner-only; ERR_EXISTS when
             // the name is taken, never through a symbolic link
    directory,  // a directory, read only, to flush its entries
};

// An entry of a directory listing. A symbolic link (or on Windows a
// junction) to a directory is `other`, so that no walk follows it; a link
// to a file is a `file`.
enum class EntryKind { file, folder, other };
struct DirEntry {
    std::string name;  // UTF-8 where the system's names are UTF-16
    EntryKind kind = EntryKind::other;
};

// Every call returns 0 or a count on success, and the negative of an Error
// on failure. None of them prints anything. An interrupted system call is
// made again.
class Platform {
public:
    virtual ~Platform() = default;

    // A handle, or a negative error.
    virtual int open(const char* path, OpenKind kind) = 0;
    // Bytes read (0 at the end of the file), or a negative error.
    virtual long read(int handle, void* buffer, std::size_t size) = 0;
    // Bytes written, possibly fewer than asked, or a negative error.
    virtual long write(int handle, const void* data, std::size_t size) = 0;
    // The handle is released even when the close reports a failure.
    virtual int close(int handle) = 0;
    virtual int status(int handle, FileStatus& out) = 0;
    // The status of the path itself, a symbolic link not followed (it is
    // then not `regular`).
    virtual int status_of_path(const char* path, FileStatus& out) = 0;
    // Sets the modification time; the access time is left alone.
    virtual int set_modified(int handle, const FileTime& modified) = 0;
    // Flushes the file's data and size to stable storage.
    virtual int sync(int handle) = 0;
    // Waits for an exclusive lock that lasts until the handle is closed.
    virtual int lock(int handle) = 0;
    virtual int truncate(int handle, std::uint64_t size) = 0;
    // Makes sure that writing the first `size` bytes cannot run out of
    // room. The file may grow to `size` when it is shorter.
    // -ERR_NOT_SUPPORTED where the file system cannot do that.
    virtual int reserve(int handle, std::uint64_t size) = 0;
    // Copies inside the system from one file to the other at the given
    // positions. Bytes copied (0 at the end of the source), or a negative
    // error; -ERR_NOT_SUPPORTED where the system cannot copy between
    // these two files.
    virtual long copy_range(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                            std::size_t size) = 0;
    // Reads or writes at a position, the handle's own position unchanged.
    virtual long read_at(int handle, void* buffer, std::size_t size, std::uint64_t offset) = 0;
    virtual long write_at(int handle, const void* data, std::size_t size, std::uint64_t offset) = 0;
    // Removes the name of a file.
    virtual int remove(const char* path) = 0;
    // Hints that the written bytes of [offset, offset + size) can go to disk
    // now; a later sync then has less to wait for. Never fails.
    virtual void start_writeback(int handle, std::uint64_t offset, std::uint64_t size) = 0;
    // Puts what was written so far on stable storage, as sync does, from a
    // thread of its own while the writing goes on; a hint, not one of the
    // steps of a run. 0, or a negative error, which counts as a failed
    // sync: the system may report a lost write only once.
    virtual int sync_ahead(int handle) = 0;

    // Standard output. Its handle, which the program never closes.
    virtual int standard_output() { return -ERR_BAD_HANDLE; }
    // Standard input and standard error, the same way. Standard input is
    // read as bytes, untranslated, on every system.
    virtual int standard_input() { return -ERR_BAD_HANDLE; }
    virtual int standard_error() { return -ERR_BAD_HANDLE; }
    // Gives the file at `from` the name `to`, in one step, on the same
    // file system. With `replace` a file at `to` is replaced; without it
    // the call fails with -ERR_EXISTS when `to` is taken.
    virtual int rename(const char* /*from*/, const char* /*to*/, bool /*replace*/) {
        return -ERR_NOT_SUPPORTED;
    }
    // Whether text for `handle` goes to a console or terminal that shows
    // another character set than Shift-JIS, so that write_console must
    // convert it.
    virtual bool is_console(int /*handle*/) { return false; }
    // Whether `handle` is a terminal or a console, which a person reads as
    // it is written; a file, a pipe or the null device is none.
    virtual bool is_terminal(int /*handle*/) { return false; }
    // Shows text on such a console: Shift-JIS bytes, or when `path` a path
    // as the user gave it. 0, or a negative error.
    virtual int write_console(int handle, const char* data, std::size_t size, bool path);
    // A path as the messages show it in a file or pipe: its bytes as given
    // where paths are bytes; else its Shift-JIS form, with "?" for what
    // Shift-JIS lacks.
    virtual std::string path_for_output(const char* path) { return path; }

    // The entries of the directory at `path`, "." and ".." left out, in the
    // system's order. 0, or a negative error: -ERR_NOT_DIRECTORY (or
    // -ERR_NOT_FOUND) when `path` is no directory.
    virtual int list_directory(const char* /*path*/, std::vector<DirEntry>& /*out*/) {
        return -ERR_NOT_SUPPORTED;
    }
    // Whether the program expands the wildcards of its arguments itself and
    // takes "/?" for help, as programs do where the shell leaves that to
    // them (Windows).
    virtual bool expands_wildcards() { return false; }
    // Whether this process is alone on a console of its own, as when it was
    // started by a double-click or a drop on its icon, which closes as the
    // run ends; never when the output is redirected.
    virtual bool console_alone() { return false; }
    // Whether someone can see this process's console and answer it: its
    // window is shown on a desktop that a user sees, its keys come to
    // standard input, and neither a service nor a scheduled task started
    // the process. False where it cannot be told.
    virtual bool console_watched() { return false; }
    // Waits until a key is pressed on the console.
    virtual void wait_for_key() {}

    // Starts `body` in a thread that takes no interrupts, so that they reach
    // the main thread, which holds them back where it must. False when no
    // thread could be had.
    virtual bool start_thread(std::thread& thread, std::function<void()> body);
    // How many processors this process may run on (its affinity, not the
    // machine's count); at least 1.
    virtual unsigned usable_processors();
    // Holds back the interrupts that end a run (Ctrl-C, a kill, a hang-up)
    // until release_interrupts; one that came in the meantime then takes
    // effect. Not nested; InterruptHold pairs them.
    virtual void hold_interrupts() {}
    virtual void release_interrupts() {}

    // Milliseconds on a clock that never goes back, from some moment
    // before the first call.
    virtual std::uint64_t steady_milliseconds();

    // The effective user of this process, as FileStatus.owner gives it; 0
    // where the system has no owners.
    virtual std::uint64_t user() { return 0; }

    // The absolute path of the current directory, in the form that open
    // takes. 0, or a negative error.
    virtual int current_directory(std::string& /*out*/) { return -ERR_NOT_SUPPORTED; }
    // The directory where the user's own state lasts across restarts
    // ($XDG_STATE_HOME/dtfix or ~/.local/state/dtfix; %LOCALAPPDATA%\dtfix
    // on Windows), which may not exist yet. -ERR_NOT_FOUND when the
    // environment names none.
    virtual int state_directory(std::string& /*out*/) { return -ERR_NOT_FOUND; }
    // Makes one directory, which only its owner may enter. 0, also when it
    // exists already as a directory; or a negative error.
    virtual int make_directory(const char* /*path*/) { return -ERR_NOT_SUPPORTED; }
    // 1 when the file system of `path` is one that a restart empties (a
    // RAM disk), 0 when not or not known, or a negative error.
    virtual int is_volatile(const char* /*path*/) { return 0; }
    // Takes an exclusive lock on the file open at `handle` (which may be
    // open for reading only), held until the handle is closed or a crash;
    // -ERR_IN_USE at once when another process holds it;
    // -ERR_NOT_SUPPORTED where the file system has no such lock. Advisory
    // where the system has no other kind.
    virtual int try_lock(int /*handle*/) { return 0; }
};

// Holds back interrupts for as long as it lives.
class InterruptHold {
public:
    explicit InterruptHold(Platform& platform) : platform_(platform) { platform_.hold_interrupts(); }
    ~InterruptHold() { platform_.release_interrupts(); }
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;

private:
    Platform& platform_;
};

// Passes every call to another platform: a base for platforms that change
// a few calls of another (tests fail some, count them, or add effects).
class PlatformWrapper : public Platform {
public:
    explicit PlatformWrapper(Platform& inner) : inner_(inner) {}
    Platform& inner() const { return inner_; }

    int open(const char* path, OpenKind kind) override { return inner_.open(path, kind); }
    long read(int handle, void* buffer, std::size_t size) override {
        return inner_.read(handle, buffer, size);
    }
    long write(int handle, const void* data, std::size_t size) override {
        return inner_.write(handle, data, size);
    }
    int close(int handle) override { return inner_.close(handle); }
    int status(int handle, FileStatus& out) override { return inner_.status(handle, out); }
    int status_of_path(const char* path, FileStatus& out) override {
        return inner_.status_of_path(path, out);
    }
    int set_modified(int handle, const FileTime& modified) override {
        return inner_.set_modified(handle, modified);
    }
    int sync(int handle) override { return inner_.sync(handle); }
    int lock(int handle) override { return inner_.lock(handle); }
    int truncate(int handle, std::uint64_t size) override { return inner_.truncate(handle, size); }
    int reserve(int handle, std::uint64_t size) override { return inner_.reserve(handle, size); }
    long copy_range(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                    std::size_t size) override {
        return inner_.copy_range(from, from_offset, to, to_offset, size);
    }
    long read_at(int handle, void* buffer, std::size_t size, std::uint64_t offset) override {
        return inner_.read_at(handle, buffer, size, offset);
    }
    long write_at(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
        return inner_.write_at(handle, data, size, offset);
    }
    int remove(const char* path) override { return inner_.remove(path); }
    void start_writeback(int handle, std::uint64_t offset, std::uint64_t size) override {
        inner_.start_writeback(handle, offset, size);
    }
    int sync_ahead(int handle) override { return inner_.sync_ahead(handle); }
    int standard_output() override { return inner_.standard_output(); }
    int standard_input() override { return inner_.standard_input(); }
    int standard_error() override { return inner_.standard_error(); }
    int rename(const char* from, const char* to, bool replace) override {
        return inner_.rename(from, to, replace);
    }
    bool is_console(int handle) override { return inner_.is_console(handle); }
    bool is_terminal(int handle) override { return inner_.is_terminal(handle); }
    int write_console(int handle, const char* data, std::size_t size, bool path) override {
        return inner_.write_console(handle, data, size, path);
    }
    std::string path_for_output(const char* path) override { return inner_.path_for_output(path); }
    int list_directory(const char* path, std::vector<DirEntry>& out) override {
        return inner_.list_directory(path, out);
    }
    bool expands_wildcards() override { return inner_.expands_wildcards(); }
    bool console_alone() override { return inner_.console_alone(); }
    bool console_watched() override { return inner_.console_watched(); }
    void wait_for_key() override { inner_.wait_for_key(); }
    bool start_thread(std::thread& thread, std::function<void()> body) override {
        return inner_.start_thread(thread, std::move(body));
    }
    unsigned usable_processors() override { return inner_.usable_processors(); }
    void hold_interrupts() override { inner_.hold_interrupts(); }
    void release_interrupts() override { inner_.release_interrupts(); }
    std::uint64_t steady_milliseconds() override { return inner_.steady_milliseconds(); }
    std::uint64_t user() override { return inner_.user(); }
    int current_directory(std::string& out) override { return inner_.current_directory(out); }
    int state_directory(std::string& out) override { return inner_.state_directory(out); }
    int make_directory(const char* path) override { return inner_.make_directory(path); }
    int is_volatile(const char* path) override { return inner_.is_volatile(path); }
    int try_lock(int handle) override { return inner_.try_lock(handle); }

private:
    Platform& inner_;
};

// The real system.
Platform& system_platform();

// Sets up the process before anything else runs: a file size limit is
// then a write error that the run reports, not a signal that ends it.
void prepare_process();

#if defined(_WIN32)
// The command-line arguments after the program's name, from the system's
// UTF-16 to the UTF-8 in which the program carries paths.
std::vector<std::string> arguments_from_wide(int argc, wchar_t** argv);
#endif

// Writes all of `data`, retrying short writes. 0, or a negative error
// (-ERR_NO_SPACE when the system stops taking bytes without saying why).
int write_all(Platform& platform, int handle, const void* data, std::size_t size);
// The same at a position, the handle's own position unchanged.
int write_all_at(Platform& platform, int handle, const void* data, std::size_t size, std::uint64_t offset);

// Flushes the names in the current directory to stable storage. 0, also
// where the system keeps names on disk by itself (-ERR_NOT_SUPPORTED from
// the open); else a negative error, as when the directory cannot be opened
// or flushed: its names may then not be on disk.
int sync_current_directory(Platform& platform);
// The same for the directory at `path`.
int sync_directory(Platform& platform, const char* path);

// Reads up to `size` bytes, retrying short reads until the end of the file.
// Bytes read, or a negative error.
long read_all(Platform& platform, int handle, void* buffer, std::size_t size);

}  // namespace dtfix
