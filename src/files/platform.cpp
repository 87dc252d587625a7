// The parts of the platform layer that are the same on every system.
#include "files/platform.h"

#include <algorithm>
#include <chrono>

namespace dtfix {

std::string error_text(long error) {
    switch (-error) {
    case ERR_NOT_FOUND:
        return "No such file or directory";
    case ERR_ACCESS:
        return "Permission denied";
    case ERR_EXISTS:
        return "File exists";
    case ERR_IS_DIRECTORY:
        return "Is a directory";
    case ERR_NOT_DIRECTORY:
        return "Not a directory";
    case ERR_LINK:
        return "Is a symbolic link";
    case ERR_NO_SPACE:
        return "No space left on device";
    case ERR_QUOTA:
        return "Disk quota exceeded";
    case ERR_TOO_LARGE:
        return "File too large";
    case ERR_READ_ONLY:
        return "Read-only file system";
    case ERR_IO:
        return "Input/output error";
    case ERR_IN_USE:
        return "File in use by another program";
    case ERR_NOT_SUPPORTED:
        return "Operation not supported";
    case ERR_INVALID:
        return "Invalid argument";
    case ERR_BAD_HANDLE:
        return "Bad file handle";
    case ERR_NAME_TOO_LONG:
        return "File name too long";
    case ERR_TOO_MANY_FILES:
        return "Too many open files";
    case ERR_NO_MEMORY:
        return "Out of memory";
    default:
        break;
    }
    if (-error > ERR_NATIVE) return native_error_text(static_cast<int>(-error - ERR_NATIVE));
    return "Unknown error";
}

bool Platform::start_thread(std::thread& thread, std::function<void()> body) {
    try {
        thread = std::thread(std::move(body));
    } catch (...) {
        return false;
    }
    return true;
}

unsigned Platform::usable_processors() { return std::max(std::thread::hardware_concurrency(), 1u); }

std::uint64_t Platform::steady_milliseconds() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

int Platform::write_console(int handle, const char* data, std::size_t size, bool /*path*/) {
    return write_all(*this, handle, data, size);
}

int write_all(Platform& platform, int handle, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        long n = platform.write(handle, p, size);
        if (n < 0) return static_cast<int>(n);
        if (n == 0) return -ERR_NO_SPACE;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int write_all_at(Platform& platform, int handle, const void* data, std::size_t size, std::uint64_t offset) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const long n = platform.write_at(handle, p, size, offset);
        if (n < 0) return static_cast<int>(n);
        if (n == 0) return -ERR_NO_SPACE;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return 0;
}

int sync_current_directory(Platform& platform) { return sync_directory(platform, "."); }

int sync_directory(Platform& platform, const char* path) {
    const int dir = platform.open(path, OpenKind::directory);
    if (dir == -ERR_NOT_SUPPORTED) return 0;
    if (dir < 0) return dir;
    int r = platform.sync(dir);
    platform.close(dir);
    // A file system that cannot flush a directory says so; its names are
    // kept as its files are.
    if (r == -ERR_NOT_SUPPORTED || r == -ERR_INVALID) r = 0;
    return r;
}

long read_all(Platform& platform, int handle, void* buffer, std::size_t size) {
    auto* p = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        long n = platform.read(handle, p + got, size - got);
        if (n < 0) return n;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

}  // namespace dtfix
