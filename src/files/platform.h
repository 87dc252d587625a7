// The platform layer: the few file services that the program needs, behind
// an interface so that tests can put a fake in front of the real system and
// fail any call on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace dtfix {

// What a file is and when it was last modified.
struct FileStatus {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    bool regular = false;
    bool char_device = false;
    timespec modified{};
};

// How a file is opened.
enum class OpenKind {
    read,  // an existing file, read only
    write,  // an existing file, write only, never created or emptied
    temporary,  // read and write, created owner-only when missing, never
                // through a symbolic link, never emptied by the open
    directory,  // a directory, read only, to flush its entries
};

// Every call returns 0 or a count on success, and a negative errno value on
// failure. None of them prints anything.
class Platform {
public:
    virtual ~Platform() = default;

    // A handle, or a negative errno value.
    virtual int open(const char* path, OpenKind kind) = 0;
    // Bytes read (0 at the end of the file), or a negative errno value.
    virtual long read(int handle, void* buffer, std::size_t size) = 0;
    // Bytes written, possibly fewer than asked, or a negative errno value.
    virtual long write(int handle, const void* data, std::size_t size) = 0;
    virtual int close(int handle) = 0;
    virtual int status(int handle, FileStatus& out) = 0;
    // The status of the path itself, a symbolic link not followed.
    virtual int status_of_path(const char* path, FileStatus& out) = 0;
    // Sets the modification time; the access time is left alone.
    virtual int set_modified(int handle, const timespec& modified) = 0;
    // Flushes the file's data and size to stable storage.
    virtual int sync(int handle) = 0;
    // Waits for an exclusive lock that lasts until the handle is closed.
    virtual int lock(int handle) = 0;
    virtual int truncate(int handle, std::uint64_t size) = 0;
    // Makes sure that writing the first `size` bytes cannot run out of room;
    // the file grows to `size` when it is shorter. -EOPNOTSUPP where the file
    // system cannot do that.
    virtual int reserve(int handle, std::uint64_t size) = 0;
    // Copies inside the system from one file to the other at the given
    // positions. Bytes copied (0 at the end of the source), or a negative
    // errno value; -EXDEV, -ENOSYS, -EOPNOTSUPP or -EINVAL where the platform
    // cannot copy between these two files.
    virtual long copy_range(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                            std::size_t size) = 0;
    // Reads or writes at a position, the handle's own position unchanged.
    virtual long read_at(int handle, void* buffer, std::size_t size, std::uint64_t offset) = 0;
    virtual long write_at(int handle, const void* data, std::size_t size, std::uint64_t offset) = 0;
    // Hints that the written bytes of [offset, offset + size) can go to disk
    // now; a later sync then has less to wait for. Never fails.
    virtual void start_writeback(int handle, std::uint64_t offset, std::uint64_t size) = 0;
    // Puts what was written so far on stable storage, as sync does, from a
    // thread of its own while the writing goes on; a hint, not one of the
    // steps of a run. 0, or a negative errno value, which counts as a failed
    // sync: the system may report a lost write only once.
    virtual int sync_ahead(int handle) = 0;
};

// The real system.
Platform& system_platform();

// Holds back SIGINT, SIGTERM and SIGHUP until release_signals; one that came
// in the meantime then takes effect.
void hold_signals();
void release_signals();

// Writes all of `data`, retrying short writes. 0, or a negative errno value
// (-ENOSPC when the system stops taking bytes without saying why).
int write_all(Platform& platform, int handle, const void* data, std::size_t size);

}  // namespace dtfix
