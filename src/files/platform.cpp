#include "files/platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

static_assert(sizeof(off_t) == 8, "logs beyond 2 GiB need a 64-bit off_t");

namespace dtfix {
namespace {

long result_of(long value) { return value < 0 ? -errno : value; }

void fill_status(const struct stat& st, FileStatus& out) {
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.regular = S_ISREG(st.st_mode);
    out.char_device = S_ISCHR(st.st_mode);
    out.modified = st.st_mtim;
}

class SystemPlatform final : public Platform {
public:
    int open(const char* path, OpenKind kind) override {
        // O_NONBLOCK keeps a FIFO or a device from holding up the open; the
        // callers refuse anything that is not a regular file.
        constexpr int common = O_CLOEXEC | O_NONBLOCK;
        int fd = -1;
        switch (kind) {
        case OpenKind::read:
            // Reading the log should not change its access time.
            fd = ::open(path, O_RDONLY | O_NOATIME | common);
            if (fd < 0 && errno == EPERM) fd = ::open(path, O_RDONLY | common);
            break;
        case OpenKind::write:
            fd = ::open(path, O_WRONLY | common);
            break;
        case OpenKind::temporary:
            fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | common, 0600);
            break;
        case OpenKind::directory:
            fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            break;
        }
        if (fd < 0) return -errno;
        if (kind != OpenKind::directory) {
            // Regular files never block; clear the flag so that nothing
            // else sees it.
            int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
        return fd;
    }

    long read(int handle, void* buffer, std::size_t size) override {
        long n;
        do n = ::read(handle, buffer, size);
        while (n < 0 && errno == EINTR);
        return result_of(n);
    }

    long write(int handle, const void* data, std::size_t size) override {
        long n;
        do n = ::write(handle, data, size);
        while (n < 0 && errno == EINTR);
        return result_of(n);
    }

    int close(int handle) override {
        // Linux releases the handle even when close reports EINTR, so it is
        // never retried.
        return static_cast<int>(result_of(::close(handle)));
    }

    int status(int handle, FileStatus& out) override {
        struct stat st {};
        if (::fstat(handle, &st) < 0) return -errno;
        fill_status(st, out);
        return 0;
    }

    int status_of_path(const char* path, FileStatus& out) override {
        struct stat st {};
        if (::lstat(path, &st) < 0) return -errno;
        fill_status(st, out);
        return 0;
    }

    int set_modified(int handle, const timespec& modified) override {
        timespec times[2] = {{0, UTIME_OMIT}, modified};
        return static_cast<int>(result_of(::futimens(handle, times)));
    }

    int sync(int handle) override {
        int r;
        do r = ::fsync(handle);
        while (r < 0 && errno == EINTR);
        return static_cast<int>(result_of(r));
    }

    int lock(int handle) override {
        int r;
        do r = ::flock(handle, LOCK_EX);
        while (r < 0 && errno == EINTR);
        return static_cast<int>(result_of(r));
    }

    int truncate(int handle, std::uint64_t size) override {
        int r;
        do r = ::ftruncate(handle, static_cast<off_t>(size));
        while (r < 0 && errno == EINTR);
        return static_cast<int>(result_of(r));
    }

    int reserve(int handle, std::uint64_t size) override {
        if (size == 0) return 0;
        int r;
        do r = ::fallocate(handle, 0, 0, static_cast<off_t>(size));
        while (r < 0 && errno == EINTR);
        if (r < 0 && (errno == ENOSYS || errno == EOPNOTSUPP)) return -EOPNOTSUPP;
        return static_cast<int>(result_of(r));
    }

    long copy_range(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                    std::size_t size) override {
        auto in = static_cast<off_t>(from_offset);
        auto out = static_cast<off_t>(to_offset);
        long n;
        do n = ::copy_file_range(from, &in, to, &out, size, 0);
        while (n < 0 && errno == EINTR);
        return result_of(n);
    }

    long read_at(int handle, void* buffer, std::size_t size, std::uint64_t offset) override {
        long n;
        do n = ::pread(handle, buffer, size, static_cast<off_t>(offset));
        while (n < 0 && errno == EINTR);
        return result_of(n);
    }

    long write_at(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
        long n;
        do n = ::pwrite(handle, data, size, static_cast<off_t>(offset));
        while (n < 0 && errno == EINTR);
        return result_of(n);
    }

    void start_writeback(int handle, std::uint64_t offset, std::uint64_t size) override {
        ::sync_file_range(handle, static_cast<off_t>(offset), static_cast<off_t>(size),
                          SYNC_FILE_RANGE_WRITE);
    }

    int sync_ahead(int handle) override {
        int r;
        do r = ::fdatasync(handle);
        while (r < 0 && errno == EINTR);
        return static_cast<int>(result_of(r));
    }
};

}  // namespace

Platform& system_platform() {
    static SystemPlatform platform;
    return platform;
}

namespace {
sigset_t held_before;
}

void hold_signals() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    sigprocmask(SIG_BLOCK, &held, &held_before);
}

void release_signals() { sigprocmask(SIG_SETMASK, &held_before, nullptr); }

int write_all(Platform& platform, int handle, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        long n = platform.write(handle, p, size);
        if (n < 0) return static_cast<int>(n);
        if (n == 0) return -ENOSPC;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace dtfix
