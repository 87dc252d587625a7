// The platform's file system: files, handles and directories, and the
// helpers that build on its calls. platform.h puts it together with the
// console and the process.
//
// Threading: a FileSystem may be called from several threads at once, on
// different handles. Calls on one handle come from one thread at a time,
// except sync_ahead, which may run on a handle from a thread of its own
// while another thread writes to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/errors.h"

namespace dtfix {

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
    // The file system's own identity, which stays when a disk is plugged
    // in again or mounted elsewhere and its device number changes: the
    // file system's id where it has one, else the device number; on
    // Windows the volume serial number.
    std::uint64_t volume = 0;
    std::uint64_t size = 0;
    bool regular = false;
    bool directory = false;
    bool char_device = false;
    FileTime modified{};
    // When the file was made, where the file system keeps it; all zero
    // where it is not known. It tells a new file from an old one that had
    // the same inode number.
    FileTime born{};
    std::uint64_t owner = 0;  // the owning user where the system has one
    // The permission bits (0600: only its owner reads and writes it); 0
    // where the system has none (Windows).
    std::uint32_t mode = 0;
    bool others_may_write = false;  // its group or everyone may write it
};

// The same file: same device and inode, and the same birth time where both
// are known.
inline bool same_file(const FileStatus& a, const FileStatus& b) {
    const bool known = !(a.born == FileTime{}) && !(b.born == FileTime{});
    return a.device == b.device && a.inode == b.inode && (!known || a.born == b.born);
}

// A file's identity as it survives a restart, a remount and a replug: the
// file system's own id, the file's number, and its birth time where the
// file system keeps it (all zero where not).
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t inode = 0;
    FileTime born{};
    friend bool operator==(const FileId&, const FileId&) = default;
};
inline FileId file_id(const FileStatus& status) { return {status.volume, status.inode, status.born}; }

// Whether the file whose status is `now` is the one that was `then`, with
// nothing written to it since: same file, length and time.
inline bool unchanged_since(const FileStatus& now, const FileStatus& then) {
    return same_file(now, then) && now.size == then.size && now.modified == then.modified;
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

// An entry of a directory listing: a file, a folder, a symbolic link (on
// Windows also a junction), or anything else (a FIFO, a device).
enum class EntryKind { file, folder, link, other };
struct DirEntry {
    std::string name;  // UTF-8 where the system's names are UTF-16
    EntryKind kind = EntryKind::other;
    // For a link, what it leads to: a file, a folder, or `other` (also
    // when it leads nowhere).
    EntryKind target = EntryKind::other;
};

// In place of a folder's handle in the calls that take one: the name is a
// path, from the current directory.
inline constexpr int NO_FOLDER = -1;

// How the paths of a file system are written.
enum class PathStyle {
    posix,  // only '/' separates; absolute means a leading '/'
    windows,  // '\' and '/' separate; absolute means a drive ("C:\") or a
              // share ("\\server\share")
};

// Whether `path` is absolute in `style`.
bool is_absolute(PathStyle style, std::string_view path);

// Every call returns 0 or a count on success, and the negative of an Error
// on failure. None of them prints anything. An interrupted system call is
// made again.
class FileSystem {
public:
    virtual ~FileSystem() = default;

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
    // Flushes the file's data, size and time to stable storage.
    virtual int sync(int handle) = 0;
    // Waits for an exclusive lock that lasts until the handle is closed.
    virtual int lock(int handle) = 0;
    // Takes an exclusive lock on the file open at `handle` (which may be
    // open for reading only), held until the handle is closed or a crash;
    // -ERR_IN_USE at once when another handle holds it;
    // -ERR_NOT_SUPPORTED where the file system has no such lock. Advisory
    // where the system has no other kind.
    virtual int try_lock(int handle) = 0;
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
    // Gives the file at `from` the name `to`, in one step, on the same
    // file system. With `replace` a file at `to` is replaced; without it
    // the call fails with -ERR_EXISTS when `to` is taken.
    virtual int rename(const char* from, const char* to, bool replace) = 0;
    // The entries of the directory at `path`, "." and ".." left out, in the
    // system's order. 0, or a negative error: -ERR_NOT_DIRECTORY (or
    // -ERR_NOT_FOUND) when `path` is no directory.
    virtual int list_directory(const char* path, std::vector<DirEntry>& out) = 0;
    // Makes one directory, which only its owner may enter. 0, also when it
    // exists already as a directory; -ERR_EXISTS when a file has the name,
    // -ERR_NOT_FOUND when the directory above it is missing; or another
    // negative error.
    virtual int make_directory(const char* path) = 0;
    // The absolute path of the current directory, in the form that open
    // takes. 0, or a negative error.
    virtual int current_directory(std::string& out) = 0;
    // 1 when the file system of `path` is one that a restart empties (a
    // RAM disk), 0 when not or not known, or a negative error
    // (-ERR_NOT_FOUND when `path` does not exist).
    virtual int is_volatile(const char* path) = 0;
    // How this system writes its paths.
    virtual PathStyle path_style() = 0;
    // Hints that the written bytes of [offset, offset + size) can go to disk
    // now; a later sync then has less to wait for. Never fails.
    virtual void start_writeback(int handle, std::uint64_t offset, std::uint64_t size) = 0;
    // Puts the data and size written so far on stable storage (not the
    // time), from a thread of its own while the writing goes on; a hint,
    // not one of the steps of a run. 0, or a negative error, which counts
    // as a failed sync: the system may report a lost write only once.
    virtual int sync_ahead(int handle) = 0;

    // Folders opened one by one, so that what is made below a folder stays
    // below it whatever links others put there. A folder's handle goes to
    // the calls below, to status, to sync (which flushes its names where
    // the system can: -ERR_NOT_SUPPORTED where it keeps them on disk by
    // itself) and to close; while it is open the folder cannot be renamed
    // or removed where the system can prevent that (Windows).
    //
    // Opens the folder `name` in the folder open at `folder`: never through
    // a link (-ERR_LINK for a symbolic link or a junction, whatever it
    // leads to); with `make`, the folder is made first when missing, owner-
    // only. With NO_FOLDER, `name` is the path of a folder that is there,
    // and a link is followed, as for any name that the user gives. A
    // handle, or a negative error:
    // -ERR_NOT_FOUND when it is missing (and not to be made),
    // -ERR_NOT_DIRECTORY when something else has the name.
    virtual int open_folder(int folder, const char* name, bool make) = 0;
    // Makes the new file `name` in the folder open at `folder`, as open
    // with OpenKind::create: a handle, -ERR_EXISTS when the name is taken
    // (by a link too), or another negative error.
    virtual int create_in(int folder, const char* name) = 0;
    // The status of `name` in the folder open at `folder`, a link not
    // followed, as status_of_path gives it.
    virtual int status_in(int folder, const char* name, FileStatus& out) = 0;
    // rename and remove for names in the folder open at `folder`; a link
    // is renamed or removed itself.
    virtual int rename_in(int folder, const char* from, const char* to, bool replace) = 0;
    virtual int remove_in(int folder, const char* name) = 0;
};

// A handle of a FileSystem that closes itself: move-only, closed when it
// goes. It may hold a negative error in place of a handle, as open returns
// it, and then closes nothing.
class FileHandle {
public:
    FileHandle() = default;
    FileHandle(FileSystem& files, int handle) : files_(&files), handle_(handle) {}
    FileHandle(FileHandle&& other) noexcept : files_(other.files_), handle_(other.handle_) {
        other.handle_ = -1;
    }
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            close();
            files_ = other.files_;
            handle_ = other.handle_;
            other.handle_ = -1;
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }

    // Whether it holds a handle, not an error.
    bool valid() const { return handle_ >= 0; }
    // The handle, or the error that it holds.
    int get() const { return handle_; }
    // Gives the handle up without closing it.
    int release() {
        const int handle = handle_;
        handle_ = -1;
        return handle;
    }
    // Closes the handle now: the close's result, 0 when there was none.
    int close() {
        if (handle_ < 0) return 0;
        const int handle = release();
        return files_->close(handle);
    }

private:
    FileSystem* files_ = nullptr;
    int handle_ = -1;
};

// Writes all of `data`, retrying short writes. 0, or a negative error
// (-ERR_NO_SPACE when the system stops taking bytes without saying why).
int write_all(FileSystem& files, int handle, const void* data, std::size_t size);
// The same at a position, the handle's own position unchanged.
int write_all_at(FileSystem& files, int handle, const void* data, std::size_t size, std::uint64_t offset);

// Flushes the names in the current directory to stable storage. 0, also
// where the system keeps names on disk by itself (-ERR_NOT_SUPPORTED from
// the open); else a negative error, as when the directory cannot be opened
// or flushed: its names may then not be on disk.
int sync_current_directory(FileSystem& files);
// The same for the directory at `path`.
int sync_directory(FileSystem& files, const char* path);

// Reads up to `size` bytes, retrying short reads until the end of the file.
// Bytes read, or a negative error.
long read_all(FileSystem& files, int handle, void* buffer, std::size_t size);

}  // namespace dtfix
