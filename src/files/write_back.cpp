#include "files/write_back.h"

#include <algorithm>
#include <cerrno>

namespace dtfix {
namespace {

constexpr std::size_t COPY_BLOCK = std::size_t{256} * 1024;
constexpr std::size_t COPY_PIECE = std::size_t{16} * 1024 * 1024;

bool same_file(const FileStatus& a, const FileStatus& b) {
    return a.device == b.device && a.inode == b.inode;
}

bool same_content_stamp(const FileStatus& a, const FileStatus& b) {
    return a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
}

// Where the file system cannot reserve room, writing zeros past the end
// does it, for the part of the copy that lies beyond the log's end.
int extend_with_zeros(Platform& platform, int handle, std::uint64_t from, std::uint64_t to) {
    static const char zeros[COPY_BLOCK] = {};
    while (from < to) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, COPY_BLOCK));
        long written = platform.write_at(handle, zeros, n, from);
        if (written < 0) return static_cast<int>(written);
        if (written == 0) return -ENOSPC;
        from += static_cast<std::uint64_t>(written);
    }
    return 0;
}

bool cannot_copy_inside(long r) { return r == -EXDEV || r == -ENOSYS || r == -EOPNOTSUPP || r == -EINVAL; }

// Copies bytes [0, size) of `from` to the same place in `to`: inside the
// system where it can, else through a buffer. 0, or a negative errno value.
int copy_bytes(Platform& platform, int from, int to, std::uint64_t size) {
    std::uint64_t done = 0;
    while (done < size) {
        // In pieces, each sent on to the disk while the next is copied.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, COPY_PIECE));
        long r = platform.copy_range(from, done, to, done, n);
        if (cannot_copy_inside(r)) break;
        if (r < 0) return static_cast<int>(r);
        if (r == 0) return -EIO;  // the copy is shorter than it was written
        platform.start_writeback(to, done, static_cast<std::uint64_t>(r));
        done += static_cast<std::uint64_t>(r);
    }
    // Static, so that no allocation can fail half-way through the log.
    static char buffer[COPY_BLOCK];
    while (done < size) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, COPY_BLOCK));
        long r = platform.read_at(from, buffer, n, done);
        if (r < 0) return static_cast<int>(r);
        if (r == 0) return -EIO;
        std::size_t got = static_cast<std::size_t>(r);
        for (std::size_t put = 0; put < got;) {
            long w = platform.write_at(to, buffer + put, got - put, done + put);
            if (w < 0) return static_cast<int>(w);
            if (w == 0) return -ENOSPC;
            put += static_cast<std::size_t>(w);
        }
        done += got;
    }
    return 0;
}

}  // namespace

WriteBack write_back(Platform& platform, const char* path, const FileStatus& log, int temp,
                     std::uint64_t size) {
    const int handle = platform.open(path, OpenKind::write);
    if (handle < 0) return WriteBack::not_written;
    auto finish = [&](WriteBack outcome) {
        if (platform.close(handle) < 0 && outcome != WriteBack::not_written && outcome != WriteBack::changed)
            return WriteBack::partly_written;
        return outcome;
    };

    // Another file under the name, or more text captured into the log since
    // it was read: the copy must not go over it.
    FileStatus now;
    if (platform.status(handle, now) < 0) return finish(WriteBack::not_written);
    if (!same_file(now, log) || !same_content_stamp(now, log)) return finish(WriteBack::changed);

    // Room first, while the log is still whole.
    int r = platform.reserve(handle, size);
    if (r == -EOPNOTSUPP && size > log.size)
        r = extend_with_zeros(platform, handle, log.size, size);
    else if (r == -EOPNOTSUPP)
        r = 0;
    if (r < 0) {
        // Whatever the reservation added beyond the old end goes again.
        if (platform.truncate(handle, log.size) < 0) return finish(WriteBack::partly_written);
        platform.set_modified(handle, log.modified);
        return finish(WriteBack::not_written);
    }

    if (copy_bytes(platform, temp, handle, size) < 0 || platform.truncate(handle, size) < 0 ||
        platform.sync(handle) < 0)
        return finish(WriteBack::partly_written);
    // The stamp goes on after the data is on disk, so that nothing written
    // later can move it, and is flushed in turn.
    const bool stamped = platform.set_modified(handle, log.modified) == 0 && platform.sync(handle) == 0;
    return finish(stamped ? WriteBack::done : WriteBack::stamp_not_restored);
}

}  // namespace dtfix
