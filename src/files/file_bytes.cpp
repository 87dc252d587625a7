/*
 * Copies, hashes and reads ranges of open files at explicit offsets, going on after each short
 * count. The end of the file is an error only to the copy; the hash and the reads settle for the
 * bytes there are. The copy and the hash each keep one static buffer for all their calls, so two
 * threads must not run the same one at once.
 */
#include "files/file_bytes.h"

#include <algorithm>
#include <vector>

#include "files/checksum.h"

namespace dtfix {
namespace {

constexpr std::size_t COPY_PIECE = std::size_t{16} * 1024 * 1024;

}  // namespace

int copy_bytes(Platform& platform, int from, std::uint64_t from_at, int to, std::uint64_t to_at,
               std::uint64_t size) {
    std::uint64_t done = 0;
    while (done < size) {
        // In pieces, each sent on to the disk while the next is copied (the
        // last one goes with the flush that follows).
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, COPY_PIECE));
        const long r = platform.copy_range(from, from_at + done, to, to_at + done, n);
        // `done` stays as it is, so the loop below takes over at the very byte where the system's
        // copy gave up, even part of the way through.
        if (r == -ERR_NOT_SUPPORTED) break;
        if (r < 0) return static_cast<int>(r);
        if (r == 0) return -ERR_IO;  // the source is shorter than it was written
        // With 40 MiB copied in full pieces of 16, 16 and 8 MiB, the first two are sent on here.
        if (done + static_cast<std::uint64_t>(r) < size)
            platform.start_writeback(to, to_at + done, static_cast<std::uint64_t>(r));
        done += static_cast<std::uint64_t>(r);
    }
    // Static, so that no allocation can fail half-way through a log.
    static char buffer[COPY_BLOCK];
    while (done < size) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, COPY_BLOCK));
        const long r = platform.read_at(from, buffer, n, from_at + done);
        if (r < 0) return static_cast<int>(r);
        if (r == 0) return -ERR_IO;
        const auto got = static_cast<std::size_t>(r);
        if (int w = write_all_at(platform, to, buffer, got, to_at + done); w < 0) return w;
        done += got;
    }
    return 0;
}

int hash_range(Platform& platform, int handle, std::uint64_t from, std::uint64_t to, HashKind kind,
               std::uint64_t& hash) {
    static char buffer[COPY_BLOCK];
    Checksum sum(kind);
    while (from < to) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, COPY_BLOCK));
        const long got = platform.read_at(handle, buffer, n, from);
        if (got < 0) return static_cast<int>(got);
        if (got == 0) break;
        // How the reads cut the range does not matter: Checksum gives the same value for any
        // pieces.
        sum.add(buffer, static_cast<std::size_t>(got));
        from += static_cast<std::uint64_t>(got);
    }
    // Reached only without an error, so a failed read leaves the caller's `hash` untouched; an
    // empty range still gives a value other than 0.
    hash = sum.value();
    return 0;
}

long read_all_at(Platform& platform, int handle, void* buffer, std::size_t size, std::uint64_t offset) {
    auto* p = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const long n = platform.read_at(handle, p + got, size - got, offset + got);
        // The error replaces the count, so the caller does not learn how many bytes arrived before
        // it.
        if (n < 0) return n;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

int read_head(Platform& platform, int handle, std::string& head, std::size_t size) {
    std::vector<char> bytes(size);
    const long n = read_all_at(platform, handle, bytes.data(), size, 0);
    if (n < 0) return static_cast<int>(n);
    // Cuts `head` to what was read: a file of 10 bytes gives 10, not `size` padded with zeros.
    head.assign(bytes.data(), static_cast<std::size_t>(n));
    return 0;
}

}  // namespace dtfix
