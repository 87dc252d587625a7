// The platform layer on POSIX systems. The Linux-only calls are used where
// the build found them (DTFIX_HAVE_*), each with a portable fallback.
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(DTFIX_HAVE_STATFS)
#include <sys/vfs.h>
#endif
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#if defined(DTFIX_HAVE_ICONV)
#include <iconv.h>
#include <langinfo.h>
#endif

#include "files/character_bytes.h"
#include "files/platform.h"

static_assert(sizeof(off_t) == 8, "logs beyond 2 GiB need a 64-bit off_t");

namespace dtfix {
namespace {

// The system's error numbers as the program's. A few calls first take the
// numbers that mean "this file system cannot" as -ERR_NOT_SUPPORTED.
int from_errno(int e) {
    switch (e) {
    case ENOENT:
        return -ERR_NOT_FOUND;
    case EACCES:
    case EPERM:
        return -ERR_ACCESS;
    case EEXIST:
        return -ERR_EXISTS;
    case EISDIR:
        return -ERR_IS_DIRECTORY;
    case ENOTDIR:
        return -ERR_NOT_DIRECTORY;
    case ELOOP:
        return -ERR_LINK;
    case ENOSPC:
        return -ERR_NO_SPACE;
    case EDQUOT:
        return -ERR_QUOTA;
    case EFBIG:
        return -ERR_TOO_LARGE;
    case EROFS:
        return -ERR_READ_ONLY;
    case EIO:
        return -ERR_IO;
    case EBUSY:
    case ETXTBSY:
        return -ERR_IN_USE;
    case ENOSYS:
    case EOPNOTSUPP:
#if EOPNOTSUPP != ENOTSUP
    case ENOTSUP:
#endif
        return -ERR_NOT_SUPPORTED;
    case EINVAL:
        return -ERR_INVALID;
    case EBADF:
        return -ERR_BAD_HANDLE;
    case ENAMETOOLONG:
        return -ERR_NAME_TOO_LONG;
    case EMFILE:
    case ENFILE:
        return -ERR_TOO_MANY_FILES;
    case ENOMEM:
        return -ERR_NO_MEMORY;
    default:
        return -(ERR_NATIVE + e);
    }
}

long result_of(long value) { return value < 0 ? from_errno(errno) : value; }

// Calls `call` again for as long as a signal interrupts it.
template <class Call>
long retried(Call call) {
    long r;
    do r = static_cast<long>(call());
    while (r < 0 && errno == EINTR);
    return result_of(r);
}

void fill_status(const struct stat& st, FileStatus& out) {
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.volume = out.device;
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    out.volume = out.device;
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.regular = S_ISREG(st.st_mode);
    out.directory = S_ISDIR(st.st_mode);
    out.char_device = S_ISCHR(st.st_mode);
    out.modified.seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    out.modified.nanoseconds = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
    out.born = {};
    out.owner = static_cast<std::uint64_t>(st.st_uid);
    out.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    out.others_may_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

#if defined(DTFIX_HAVE_STATFS)
// The file system's id, where it gives one, in place of the device number.
void add_volume(const struct statfs& fs, FileStatus& out) {
    std::uint64_t id = 0;
    static_assert(sizeof fs.f_fsid == sizeof id, "a file system id of 64 bits");
    std::memcpy(&id, &fs.f_fsid, sizeof id);
    if (id != 0) out.volume = id;
}
#endif

// Adds the birth time where the system and the file system give it.
void add_birth(int dir, const char* path, int flags, FileStatus& out) {
#if defined(DTFIX_HAVE_STATX)
    struct statx sx {};
    int r;
    do r = ::statx(dir, path, flags, STATX_BTIME, &sx);
    while (r < 0 && errno == EINTR);
    if (r == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
        out.born.seconds = static_cast<std::int64_t>(sx.stx_btime.tv_sec);
        out.born.nanoseconds = static_cast<std::int32_t>(sx.stx_btime.tv_nsec);
    }
#else
    (void)dir, (void)path, (void)flags, (void)out;
#endif
}

// What copy_file_range and fallocate say where the file system cannot.
[[maybe_unused]] bool cannot_do_it(int e) {
    return e == EXDEV || e == ENOSYS || e == EOPNOTSUPP || e == EINVAL;
}

// Text for a terminal whose character set is not Shift-JIS: converted on
// the way out, "?" for what the set lacks.
class TerminalText {
public:
    TerminalText() {
#if defined(DTFIX_HAVE_ICONV)
        if (::isatty(1) != 1 && ::isatty(2) != 1) return;
        std::setlocale(LC_ALL, "");
        const char* set = ::nl_langinfo(CODESET);
        if (set == nullptr || *set == '\0' || is_shift_jis(set)) return;
        converter_ = ::iconv_open(set, "CP932");
        // (iconv_t)-1 is how iconv_open says it failed.
        if (converter_ == reinterpret_cast<iconv_t>(-1)) return;  // NOLINT(performance-no-int-to-ptr)
        active_ = true;
#endif
    }
    bool active() const { return active_; }

    // Converts and writes `size` bytes of Shift-JIS text to `handle`.
    int write(Platform& platform, int handle, const char* data, std::size_t size) {
#if defined(DTFIX_HAVE_ICONV)
        std::lock_guard<std::mutex> lock(mutex_);
        ::iconv(converter_, nullptr, nullptr, nullptr, nullptr);
        char out[1024];
        char* in = const_cast<char*>(data);
        std::size_t in_left = size;
        while (in_left > 0) {
            char* to = out;
            std::size_t to_left = sizeof out - 8;
            const std::size_t r = ::iconv(converter_, &in, &in_left, &to, &to_left);
            if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
                // A character that the set lacks, or bytes that are no
                // Shift-JIS: one "?" for the character, which is two bytes
                // only when a trail byte follows its lead.
                *to++ = '?';
                const bool two_bytes = is_sjis_lead(static_cast<unsigned char>(*in));
                const auto trail = in_left >= 2 ? static_cast<unsigned char>(in[1]) : 0;
                const std::size_t skip = two_bytes && is_sjis_trail(trail) ? 2 : 1;
                in += skip;
                in_left -= skip;
                ::iconv(converter_, nullptr, nullptr, nullptr, nullptr);
            }
            const int w = write_all(platform, handle, out, static_cast<std::size_t>(to - out));
            if (w < 0) return w;
        }
        return 0;
#else
        return write_all(platform, handle, data, size);
#endif
    }

private:
    static bool is_shift_jis(const char* set) {
        std::string name;
        for (const char* p = set; *p != '\0'; ++p)
            if (*p != '-' && *p != '_') name += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
        return name == "SHIFTJIS" || name == "SJIS" || name == "CP932" || name == "WINDOWS31J" ||
               name == "MSKANJI" || name == "CSSHIFTJIS" || name == "IBM943";
    }

    bool active_ = false;
#if defined(DTFIX_HAVE_ICONV)
    iconv_t converter_{};
    std::mutex mutex_;
#endif
};

// Paths for a file or pipe: under a UTF-8 locale a name that is valid UTF-8
// goes out in Shift-JIS, as the rest of the text does and as the Windows
// build writes it, "?" for a character that Shift-JIS lacks. Any other name
// goes out as its bytes.
class PathText {
public:
    PathText() {
#if defined(DTFIX_HAVE_ICONV)
        const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        if (locale == static_cast<locale_t>(nullptr)) return;
        std::string set = ::nl_langinfo_l(CODESET, locale);
        ::freelocale(locale);
        for (char& c : set) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        if (set != "UTF-8" && set != "UTF8") return;
        converter_ = ::iconv_open("CP932", "UTF-8");
        // (iconv_t)-1 is how iconv_open says it failed.
        active_ = converter_ != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
#endif
    }

    std::string shown(const char* path) {
#if defined(DTFIX_HAVE_ICONV)
        if (!active_ || !valid_utf8(path)) return path;
        std::lock_guard<std::mutex> lock(mutex_);
        ::iconv(converter_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        char* in = const_cast<char*>(path);
        std::size_t in_left = std::strlen(path);
        char buffer[256];
        while (in_left > 0) {
            char* to = buffer;
            std::size_t to_left = sizeof buffer;
            const std::size_t r = ::iconv(converter_, &in, &in_left, &to, &to_left);
            out.append(buffer, static_cast<std::size_t>(to - buffer));
            if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
                // A character that Shift-JIS lacks: one "?" for all its bytes.
                out += '?';
                const std::size_t skip = std::min(utf8_length(static_cast<unsigned char>(*in)), in_left);
                in += skip;
                in_left -= skip;
                ::iconv(converter_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
#else
        return path;
#endif
    }

private:
    bool active_ = false;
#if defined(DTFIX_HAVE_ICONV)
    iconv_t converter_{};
    std::mutex mutex_;
#endif
};

TerminalText& terminal_text() {
    static TerminalText text;
    return text;
}

// The folder of the *at calls for a folder's handle, NO_FOLDER the current
// directory.
int at_folder(int folder) { return folder == NO_FOLDER ? AT_FDCWD : folder; }

// Renames `from` to `to`, both in the folder open at `dir` (AT_FDCWD for
// the current directory), replacing a file at `to` only when `replace`.
int rename_at(int dir, const char* from, const char* to, bool replace) {
    if (replace) return static_cast<int>(retried([&] { return ::renameat(dir, from, dir, to); }));
#if defined(DTFIX_HAVE_RENAMEAT2)
    // One step that never replaces: the name is taken or it is not.
    int r;
    do r = ::renameat2(dir, from, dir, to, RENAME_NOREPLACE);
    while (r < 0 && errno == EINTR);
    if (r == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return from_errno(errno);
#endif
    // A second name that cannot replace, then the first one goes.
    int r2;
    do r2 = ::linkat(dir, from, dir, to, 0);
    while (r2 < 0 && errno == EINTR);
    if (r2 == 0) return static_cast<int>(retried([&] { return ::unlinkat(dir, from, 0); }));
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EXDEV) return from_errno(errno);
    // A file system without links: look, then rename.
    struct stat st {};
    if (::fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return -ERR_EXISTS;
    if (errno != ENOENT) return from_errno(errno);
    return static_cast<int>(retried([&] { return ::renameat(dir, from, dir, to); }));
}

class SystemPlatform final : public Platform {
public:
    int open(const char* path, OpenKind kind) override {
        // O_NONBLOCK keeps a FIFO or a device from holding up the open; the
        // callers refuse anything that is not a regular file.
        constexpr int common = O_CLOEXEC | O_NONBLOCK;
        int fd = -1;
        auto open_retried = [&](int flags, mode_t mode = 0) {
            do fd = ::open(path, flags, mode);
            while (fd < 0 && errno == EINTR);
        };
        switch (kind) {
        case OpenKind::read:
#if defined(DTFIX_HAVE_O_NOATIME)
            // Reading the log should not change its access time.
            open_retried(O_RDONLY | O_NOATIME | common);
            if (fd < 0 && errno == EPERM) open_retried(O_RDONLY | common);
#else
            open_retried(O_RDONLY | common);
#endif
            break;
        case OpenKind::write:
            open_retried(O_WRONLY | common);
            break;
        case OpenKind::temporary:
            open_retried(O_RDWR | O_CREAT | O_NOFOLLOW | common, 0600);
            break;
        case OpenKind::create:
            open_retried(O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | common, 0600);
            break;
        case OpenKind::directory:
            open_retried(O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            break;
        }
        if (fd < 0) return from_errno(errno);
        if (kind != OpenKind::directory) {
            // Regular files never block; clear the flag so that nothing
            // else sees it.
            int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
        return fd;
    }

    long read(int handle, void* buffer, std::size_t size) override {
        return retried([&] { return ::read(handle, buffer, size); });
    }

    long write(int handle, const void* data, std::size_t size) override {
        return retried([&] { return ::write(handle, data, size); });
    }

    int close(int handle) override {
        // The handle is released even when close reports EINTR, so it is
        // never closed again; the data stays with the system.
        if (::close(handle) == 0 || errno == EINTR) return 0;
        return from_errno(errno);
    }

    int status(int handle, FileStatus& out) override {
        struct stat st {};
        const long r = retried([&] { return ::fstat(handle, &st); });
        if (r < 0) return static_cast<int>(r);
        fill_status(st, out);
        add_birth(handle, "", AT_EMPTY_PATH, out);
#if defined(DTFIX_HAVE_STATFS)
        struct statfs fs {};
        if (retried([&] { return ::fstatfs(handle, &fs); }) == 0) add_volume(fs, out);
#endif
        return 0;
    }

    int status_of_path(const char* path, FileStatus& out) override {
        struct stat st {};
        const long r = retried([&] { return ::lstat(path, &st); });
        if (r < 0) return static_cast<int>(r);
        fill_status(st, out);
        add_birth(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, out);
#if defined(DTFIX_HAVE_STATFS)
        // statfs follows a link: a link keeps its device number.
        struct statfs fs {};
        if (!S_ISLNK(st.st_mode) && retried([&] { return ::statfs(path, &fs); }) == 0) add_volume(fs, out);
#endif
        return 0;
    }

    int set_modified(int handle, const FileTime& modified) override {
        timespec times[2] = {{0, UTIME_OMIT}, {}};
        times[1].tv_sec = static_cast<time_t>(modified.seconds);
        times[1].tv_nsec = modified.nanoseconds;
        return static_cast<int>(retried([&] { return ::futimens(handle, times); }));
    }

    int sync(int handle) override {
        return static_cast<int>(retried([&] { return ::fsync(handle); }));
    }

    int lock(int handle) override {
        return static_cast<int>(retried([&] { return ::flock(handle, LOCK_EX); }));
    }

    int truncate(int handle, std::uint64_t size) override {
        return static_cast<int>(retried([&] { return ::ftruncate(handle, static_cast<off_t>(size)); }));
    }

    int reserve(int handle, std::uint64_t size) override {
        if (size == 0) return 0;
#if defined(DTFIX_HAVE_FALLOCATE)
        // Room past the end is taken without moving the end, so that the
        // file reads as it did until it is written.
        int r;
        do r = ::fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
        while (r < 0 && errno == EINTR);
        if (r == 0) return 0;
        return cannot_do_it(errno) ? -ERR_NOT_SUPPORTED : from_errno(errno);
#else
        (void)handle;
        return -ERR_NOT_SUPPORTED;
#endif
    }

    long copy_range(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                    std::size_t size) override {
#if defined(DTFIX_HAVE_COPY_FILE_RANGE)
        auto in = static_cast<off_t>(from_offset);
        auto out = static_cast<off_t>(to_offset);
        long n;
        do n = ::copy_file_range(from, &in, to, &out, size, 0);
        while (n < 0 && errno == EINTR);
        if (n < 0 && cannot_do_it(errno)) return -ERR_NOT_SUPPORTED;
        return result_of(n);
#else
        (void)from, (void)from_offset, (void)to, (void)to_offset, (void)size;
        return -ERR_NOT_SUPPORTED;
#endif
    }

    long read_at(int handle, void* buffer, std::size_t size, std::uint64_t offset) override {
        return retried([&] { return ::pread(handle, buffer, size, static_cast<off_t>(offset)); });
    }

    long write_at(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
        return retried([&] { return ::pwrite(handle, data, size, static_cast<off_t>(offset)); });
    }

    int remove(const char* path) override {
        return static_cast<int>(retried([&] { return ::unlink(path); }));
    }

    void start_writeback(int handle, std::uint64_t offset, std::uint64_t size) override {
#if defined(DTFIX_HAVE_SYNC_FILE_RANGE)
        ::sync_file_range(handle, static_cast<off_t>(offset), static_cast<off_t>(size),
                          SYNC_FILE_RANGE_WRITE);
#else
        (void)handle, (void)offset, (void)size;
#endif
    }

    int sync_ahead(int handle) override {
#if defined(DTFIX_HAVE_FDATASYNC)
        return static_cast<int>(retried([&] { return ::fdatasync(handle); }));
#else
        return sync(handle);
#endif
    }

    int list_directory(const char* path, std::vector<DirEntry>& out) override {
        out.clear();
        DIR* dir = ::opendir(path);
        if (dir == nullptr) return from_errno(errno);
        int result = 0;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (entry == nullptr) {
                if (errno != 0) result = from_errno(errno);
                break;
            }
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            DirEntry listed{name, EntryKind::other, EntryKind::other};
            const auto kind_of = [](const struct stat& st) {
                return S_ISREG(st.st_mode)   ? EntryKind::file
                       : S_ISDIR(st.st_mode) ? EntryKind::folder
                                             : EntryKind::other;
            };
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                listed.kind = S_ISLNK(st.st_mode) ? EntryKind::link : kind_of(st);
                if (listed.kind == EntryKind::link && ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0)
                    listed.target = kind_of(st);
            }
            out.push_back(std::move(listed));
        }
        ::closedir(dir);
        return result;
    }

    int standard_output() override { return 1; }

    int standard_input() override { return 0; }

    int standard_error() override { return 2; }

    bool is_console(int handle) override {
        return (handle == 1 || handle == 2) && terminal_text().active() && ::isatty(handle) == 1;
    }

    bool is_terminal(int handle) override { return ::isatty(handle) == 1; }

    int rename(const char* from, const char* to, bool replace) override {
        return rename_at(AT_FDCWD, from, to, replace);
    }

    int write_console(int handle, const char* data, std::size_t size, bool path) override {
        // A path is in the terminal's own set already.
        if (path) return write_all(*this, handle, data, size);
        return terminal_text().write(*this, handle, data, size);
    }

    std::string path_for_output(const char* path) override {
        static PathText text;
        return text.shown(path);
    }

    bool start_thread(std::thread& thread, std::function<void()> body) override {
        // The new thread takes the mask that it starts with.
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        const bool started = start_plain_thread(thread, std::move(body));
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return started;
    }

    unsigned usable_processors() override {
#if defined(DTFIX_HAVE_SCHED_GETAFFINITY)
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) == 0) {
            const int n = CPU_COUNT(&set);
            if (n > 0) return static_cast<unsigned>(n);
        }
#endif
        const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
        return n > 0 ? static_cast<unsigned>(n) : 1u;
    }

    void hold_interrupts() override {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigaddset(&held, SIGHUP);
        sigprocmask(SIG_BLOCK, &held, &held_before_);
    }

    void release_interrupts() override { sigprocmask(SIG_SETMASK, &held_before_, nullptr); }

    std::uint64_t user() override { return static_cast<std::uint64_t>(::geteuid()); }

    std::uint64_t steady_milliseconds() override { return steady_clock_milliseconds(); }

    // The shell expands the wildcards, and no console closes with a run.
    bool expands_wildcards() override { return false; }
    bool console_alone() override { return false; }

    bool console_watched() override { return false; }
    void wait_for_key() override {}

    int current_directory(std::string& out) override {
        std::string buffer(256, '\0');
        for (;;) {
            if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
                out = buffer.substr(0, buffer.find('\0'));
                return 0;
            }
            if (errno != ERANGE || buffer.size() > 65536) return from_errno(errno);
            buffer.resize(buffer.size() * 2);
        }
    }

    int environment(const char* name, std::string& out) override {
        const char* value = std::getenv(name);
        if (value == nullptr) return -ERR_NOT_FOUND;
        out = value;
        return 0;
    }

    PathStyle path_style() override { return PathStyle::posix; }

    int make_directory(const char* path) override {
        if (retried([&] { return ::mkdir(path, 0700); }) == 0) return 0;
        const int e = errno;
        struct stat st {};
        if (e == EEXIST && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return 0;
        return from_errno(e);
    }

    int is_volatile(const char* path) override {
#if defined(DTFIX_HAVE_STATFS)
        struct statfs fs {};
        const long r = retried([&] { return ::statfs(path, &fs); });
        if (r < 0) return static_cast<int>(r);
        // tmpfs and ramfs, which keep their files in memory only.
        constexpr unsigned long TMPFS = 0x01021994;
        constexpr unsigned long RAMFS = 0x858458f6;
        const auto type = static_cast<unsigned long>(fs.f_type);
        return type == TMPFS || type == RAMFS ? 1 : 0;
#else
        (void)path;
        return 0;
#endif
    }

    int try_lock(int handle) override {
        const long r = retried([&] { return ::flock(handle, LOCK_EX | LOCK_NB); });
        if (r < 0 && errno == EWOULDBLOCK) return -ERR_IN_USE;
        // NFS takes flock for a byte-range lock, which a handle for reading
        // cannot hold; some file systems have no locks at all.
        if (r < 0 && (errno == EBADF || errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL))
            return -ERR_NOT_SUPPORTED;
        return static_cast<int>(r);
    }

    int open_folder(int folder, const char* name, bool make) override {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        if (folder == NO_FOLDER) return static_cast<int>(retried([&] { return ::open(name, flags); }));
        if (make && retried([&] { return ::mkdirat(folder, name, 0700); }) < 0 && errno != EEXIST)
            return from_errno(errno);
        int fd;
        do fd = ::openat(folder, name, flags | O_NOFOLLOW);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0) return fd;
        const int e = errno;
        // The system says ELOOP or ENOTDIR for a link, as it checks.
        struct stat st {};
        if ((e == ELOOP || e == ENOTDIR) && ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            return -ERR_LINK;
        return from_errno(e);
    }

    int create_in(int folder, const char* name) override {
        return static_cast<int>(retried([&] {
            return ::openat(at_folder(folder), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0600);
        }));
    }

    int status_in(int folder, const char* name, FileStatus& out) override {
#if defined(DTFIX_HAVE_O_PATH)
        // The name itself, held while it is looked at, so that its file
        // system is the one that the name is on.
        const long fd =
            retried([&] { return ::openat(at_folder(folder), name, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
        if (fd < 0) return static_cast<int>(fd);
        const int r = status(static_cast<int>(fd), out);
        ::close(static_cast<int>(fd));
        return r;
#else
        struct stat st {};
        const long r = retried([&] { return ::fstatat(at_folder(folder), name, &st, AT_SYMLINK_NOFOLLOW); });
        if (r < 0) return static_cast<int>(r);
        fill_status(st, out);
        add_birth(at_folder(folder), name, AT_SYMLINK_NOFOLLOW, out);
        return 0;
#endif
    }

    int rename_in(int folder, const char* from, const char* to, bool replace) override {
        return rename_at(at_folder(folder), from, to, replace);
    }

    int remove_in(int folder, const char* name) override {
        return static_cast<int>(retried([&] { return ::unlinkat(at_folder(folder), name, 0); }));
    }

private:
    sigset_t held_before_{};
};

}  // namespace

std::string native_error_text(int code) { return std::strerror(code); }

Platform& system_platform() {
    static SystemPlatform platform;
    return platform;
}

void prepare_process() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace dtfix
