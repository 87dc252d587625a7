// The platform layer on Windows. Paths come in as UTF-8 and are opened as
// UTF-16, so that any name opens whatever the code page; other programs may
// go on reading and writing the log while a run has it open.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "files/platform.h"

namespace dtfix {
namespace {

// The system's error codes as the program's. A few calls first take the
// codes that mean "not here" (a directory, a lock held) as errors of their own.
int from_win32(DWORD e) {
    switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
        return -ERR_NOT_FOUND;
    case ERROR_ACCESS_DENIED:
        return -ERR_ACCESS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return -ERR_EXISTS;
    case ERROR_DIRECTORY:
        return -ERR_NOT_DIRECTORY;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
        return -ERR_LINK;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return -ERR_NO_SPACE;
    case ERROR_NOT_ENOUGH_QUOTA:
        return -ERR_QUOTA;
    case ERROR_FILE_TOO_LARGE:
        return -ERR_TOO_LARGE;
    case ERROR_WRITE_PROTECT:
        return -ERR_READ_ONLY;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE:
    case ERROR_GEN_FAILURE:
        return -ERR_IO;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return -ERR_IN_USE;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_INVALID_FUNCTION:
        return -ERR_NOT_SUPPORTED;
    case ERROR_INVALID_PARAMETER:
        return -ERR_INVALID;
    case ERROR_INVALID_HANDLE:
        return -ERR_BAD_HANDLE;
    case ERROR_FILENAME_EXCED_RANGE:
        return -ERR_NAME_TOO_LONG;
    case ERROR_TOO_MANY_OPEN_FILES:
        return -ERR_TOO_MANY_FILES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return -ERR_NO_MEMORY;
    default:
        return -(ERR_NATIVE + static_cast<int>(e));
    }
}

int last_error() { return from_win32(::GetLastError()); }

constexpr UINT SHIFT_JIS = 932;

std::wstring from_code_page(UINT code_page, const char* data, std::size_t size) {
    if (size == 0) return {};
    const int n = ::MultiByteToWideChar(code_page, 0, data, static_cast<int>(size), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) ::MultiByteToWideChar(code_page, 0, data, static_cast<int>(size), wide.data(), n);
    return wide;
}

std::wstring wide_path(const char* utf8) { return from_code_page(CP_UTF8, utf8, std::strlen(utf8)); }

std::string to_code_page(UINT code_page, const wchar_t* data, std::size_t size) {
    if (size == 0) return {};
    // Code page 932 puts "?" where it has no character; UTF-8 has them all.
    const char* fallback = code_page == CP_UTF8 ? nullptr : "?";
    const int n =
        ::WideCharToMultiByte(code_page, 0, data, static_cast<int>(size), nullptr, 0, fallback, nullptr);
    std::string bytes(static_cast<std::size_t>(std::max(n, 0)), '\0');
    if (n > 0)
        ::WideCharToMultiByte(code_page, 0, data, static_cast<int>(size), bytes.data(), n, fallback, nullptr);
    return bytes;
}

// 100-nanosecond ticks since 1601, the system's time, and back.
constexpr std::int64_t TICKS_TO_1970 = 116444736000000000LL;

FileTime from_filetime(const FILETIME& ft) {
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) -
        TICKS_TO_1970;
    std::int64_t seconds = ticks / 10000000;
    std::int64_t rest = ticks % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    return {seconds, static_cast<std::int32_t>(rest * 100)};
}

FILETIME to_filetime(const FileTime& time) {
    const auto ticks =
        static_cast<std::uint64_t>(time.seconds * 10000000 + time.nanoseconds / 100 + TICKS_TO_1970);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffffu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

// The program's small handles for the system's: the interface speaks of
// ints, the system of pointers.
class Handles {
public:
    int add(HANDLE handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = FIRST; i < slots_.size(); ++i) {
            if (slots_[i] == INVALID_HANDLE_VALUE) {
                slots_[i] = handle;
                return static_cast<int>(i);
            }
        }
        if (slots_.size() < FIRST) slots_.resize(FIRST, INVALID_HANDLE_VALUE);
        slots_.push_back(handle);
        return static_cast<int>(slots_.size() - 1);
    }
    HANDLE get(int handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle < 0 || static_cast<std::size_t>(handle) >= slots_.size()) return INVALID_HANDLE_VALUE;
        return slots_[static_cast<std::size_t>(handle)];
    }
    HANDLE take(int handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle < 0 || static_cast<std::size_t>(handle) >= slots_.size()) return INVALID_HANDLE_VALUE;
        const HANDLE h = slots_[static_cast<std::size_t>(handle)];
        slots_[static_cast<std::size_t>(handle)] = INVALID_HANDLE_VALUE;
        return h;
    }

private:
    static constexpr std::size_t FIRST = 3;
    std::mutex mutex_;
    std::vector<HANDLE> slots_;
};

// A function of USER32, loaded only to look at the console's window, so
// that a run that never asks does not load it; null where it cannot be
// had. USER32 is one of the system's known DLLs, always loaded from the
// system's own folder.
template <class Function>
Function user32_function(const char* name) {
    static const HMODULE user32 = ::LoadLibraryW(L"user32.dll");
    if (user32 == nullptr) return nullptr;
    // GetProcAddress gives every function one type: through void (*)() to
    // the real one.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(user32, name)));
}

// Whether the process that started this one is the Task Scheduler's, from
// which no person starts a program: svchost.exe, which hosts it (among the
// other services) from Windows 8 on, or taskeng.exe on Windows Vista and 7.
bool started_by_task_scheduler() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    std::vector<PROCESSENTRY32W> processes;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
        processes.push_back(entry);
    ::CloseHandle(snapshot);
    const DWORD self = ::GetCurrentProcessId();
    const auto own = std::find_if(processes.begin(), processes.end(),
                                  [self](const PROCESSENTRY32W& p) { return p.th32ProcessID == self; });
    if (own == processes.end()) return false;
    for (const PROCESSENTRY32W& p : processes)
        if (p.th32ProcessID == own->th32ParentProcessID)
            return ::_wcsicmp(p.szExeFile, L"svchost.exe") == 0 ||
                   ::_wcsicmp(p.szExeFile, L"taskeng.exe") == 0;
    return false;
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD MAX_TRANSFER = 1u << 30;

int fill_status(HANDLE h, FileStatus& out) {
    out = FileStatus{};
    const DWORD type = ::GetFileType(h);
    if (type == FILE_TYPE_CHAR) {
        out.char_device = true;
        return 0;
    }
    if (type != FILE_TYPE_DISK)
        return type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR ? last_error() : 0;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) return last_error();
    out.device = info.dwVolumeSerialNumber;
    out.volume = info.dwVolumeSerialNumber;
    out.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    out.regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    out.directory = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                    FILE_ATTRIBUTE_DIRECTORY;
    out.modified = from_filetime(info.ftLastWriteTime);
    // No birth time: the file index of NTFS carries a sequence number that
    // tells a new file from an old one under the same record, while the
    // creation time can be set by anyone (and Wine moves it with writes).
    return 0;
}

// The status of the name `name` itself: a link is not followed, a
// directory opens.
int status_of_wide(const std::wstring& name, FileStatus& out) {
    const HANDLE h = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    const int r = fill_status(h, out);
    ::CloseHandle(h);
    return r;
}

class SystemPlatform final : public Platform {
public:
    int open(const char* path, OpenKind kind) override {
        const std::wstring name = wide_path(path);
        DWORD access = 0;
        DWORD disposition = OPEN_EXISTING;
        DWORD flags = FILE_ATTRIBUTE_NORMAL;
        switch (kind) {
        case OpenKind::read:
            access = GENERIC_READ;
            flags |= FILE_FLAG_SEQUENTIAL_SCAN;
            break;
        case OpenKind::write:
            access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
            break;
        case OpenKind::temporary:
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = OPEN_ALWAYS;
            flags |= FILE_FLAG_OPEN_REPARSE_POINT;
            break;
        case OpenKind::create:
            access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
            disposition = CREATE_NEW;
            flags |= FILE_FLAG_OPEN_REPARSE_POINT;
            break;
        case OpenKind::directory:
            // Windows keeps a directory's names on disk by itself.
            return -ERR_NOT_SUPPORTED;
        }
        const HANDLE h = ::CreateFileW(name.c_str(), access, SHARE_ALL, nullptr, disposition, flags, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const int error = last_error();
            // A directory cannot be opened as a file at all.
            const DWORD attributes = ::GetFileAttributesW(name.c_str());
            if (error == -ERR_ACCESS && attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                return -ERR_IS_DIRECTORY;
            return error;
        }
        return handles_.add(h);
    }

    long read(int handle, void* buffer, std::size_t size) override {
        DWORD n = 0;
        if (!::ReadFile(handles_.get(handle), buffer,
                        static_cast<DWORD>(std::min<std::size_t>(size, MAX_TRANSFER)), &n, nullptr)) {
            // The writing end of a pipe has gone: the end of the data.
            if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
            return last_error();
        }
        return static_cast<long>(n);
    }

    long write(int handle, const void* data, std::size_t size) override {
        DWORD n = 0;
        if (!::WriteFile(handles_.get(handle), data,
                         static_cast<DWORD>(std::min<std::size_t>(size, MAX_TRANSFER)), &n, nullptr))
            return last_error();
        return static_cast<long>(n);
    }

    int close(int handle) override {
        const HANDLE h = handles_.take(handle);
        if (h == INVALID_HANDLE_VALUE) return -ERR_BAD_HANDLE;
        forget_folder(handle);
        return ::CloseHandle(h) ? 0 : last_error();
    }

    int status(int handle, FileStatus& out) override { return fill_status(handles_.get(handle), out); }

    int status_of_path(const char* path, FileStatus& out) override {
        return status_of_wide(wide_path(path), out);
    }

    int set_modified(int handle, const FileTime& modified) override {
        const FILETIME ft = to_filetime(modified);
        return ::SetFileTime(handles_.get(handle), nullptr, nullptr, &ft) ? 0 : last_error();
    }

    int sync(int handle) override {
        // Windows keeps a folder's names on disk by itself.
        if (!folder_path(handle).empty()) return -ERR_NOT_SUPPORTED;
        return ::FlushFileBuffers(handles_.get(handle)) ? 0 : last_error();
    }

    int lock(int handle) override {
        // One byte far beyond any data: other programs can still read the
        // file, and another run waits here until this one closes it.
        OVERLAPPED at{};
        at.Offset = 0xfffffffe;
        at.OffsetHigh = 0x7fffffff;
        return ::LockFileEx(handles_.get(handle), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) ? 0 : last_error();
    }

    int truncate(int handle, std::uint64_t size) override {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
        return ::SetFileInformationByHandle(handles_.get(handle), FileEndOfFileInfo, &end, sizeof end)
                   ? 0
                   : last_error();
    }

    int reserve(int handle, std::uint64_t size) override {
        FileStatus now;
        if (int r = status(handle, now); r < 0) return r;
        // A smaller allocation would cut the file.
        if (size <= now.size) return 0;
        FILE_ALLOCATION_INFO room{};
        room.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
        if (::SetFileInformationByHandle(handles_.get(handle), FileAllocationInfo, &room, sizeof room))
            return 0;
        const int error = last_error();
        return error == -ERR_INVALID ? -ERR_NOT_SUPPORTED : error;
    }

    long copy_range(int, std::uint64_t, int, std::uint64_t, std::size_t) override {
        return -ERR_NOT_SUPPORTED;
    }

    long read_at(int handle, void* buffer, std::size_t size, std::uint64_t offset) override {
        return at_offset(handle, offset, [&](HANDLE h, OVERLAPPED& at, DWORD& n) {
            if (::ReadFile(h, buffer, static_cast<DWORD>(std::min<std::size_t>(size, MAX_TRANSFER)), &n, &at))
                return true;
            // Beyond the end of the file: nothing to read.
            if (::GetLastError() == ERROR_HANDLE_EOF) {
                n = 0;
                return true;
            }
            return false;
        });
    }

    long write_at(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
        return at_offset(handle, offset, [&](HANDLE h, OVERLAPPED& at, DWORD& n) {
            return ::WriteFile(h, data, static_cast<DWORD>(std::min<std::size_t>(size, MAX_TRANSFER)), &n,
                               &at) != FALSE;
        });
    }

    int remove(const char* path) override {
        return ::DeleteFileW(wide_path(path).c_str()) ? 0 : last_error();
    }

    void start_writeback(int, std::uint64_t, std::uint64_t) override {}

    int sync_ahead(int handle) override { return sync(handle); }

    int standard_output() override {
        std::call_once(output_once_, [this] { output_ = handles_.add(::GetStdHandle(STD_OUTPUT_HANDLE)); });
        return output_;
    }

    // Read with ReadFile, as bytes: no translation of line ends or of
    // Ctrl-Z, which the scan does itself.
    int standard_input() override {
        std::call_once(input_once_, [this] { input_ = handles_.add(::GetStdHandle(STD_INPUT_HANDLE)); });
        return input_;
    }

    int standard_error() override {
        std::call_once(error_once_, [this] { error_ = handles_.add(::GetStdHandle(STD_ERROR_HANDLE)); });
        return error_;
    }

    bool is_console(int handle) override {
        DWORD mode = 0;
        return (handle == standard_output() || handle == standard_error()) &&
               ::GetConsoleMode(handles_.get(handle), &mode) != FALSE;
    }

    // The null device is a character device too, but no console.
    bool is_terminal(int handle) override {
        DWORD mode = 0;
        return ::GetConsoleMode(handles_.get(handle), &mode) != FALSE;
    }

    int rename(const char* from, const char* to, bool replace) override {
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
        return ::MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(), flags) ? 0 : last_error();
    }

    int write_console(int handle, const char* data, std::size_t size, bool path) override {
        // UTF-16 reads right on a console whatever its code page.
        const std::wstring text = from_code_page(path ? CP_UTF8 : SHIFT_JIS, data, size);
        const HANDLE h = handles_.get(handle);
        for (std::size_t done = 0; done < text.size();) {
            DWORD n = 0;
            const auto piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 4096));
            if (!::WriteConsoleW(h, text.data() + done, piece, &n, nullptr)) return last_error();
            if (n == 0) return -ERR_IO;
            done += n;
        }
        return 0;
    }

    int current_directory(std::string& out) override {
        const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
        if (n == 0) return last_error();
        std::wstring wide(n, L'\0');
        const DWORD got = ::GetCurrentDirectoryW(n, wide.data());
        if (got == 0 || got >= n) return got == 0 ? last_error() : -ERR_INVALID;
        out = to_code_page(CP_UTF8, wide.data(), got);
        return 0;
    }

    // The C library's copy of the environment, which _putenv_s changes too.
    int environment(const char* name, std::string& out) override {
        const wchar_t* value = ::_wgetenv(wide_path(name).c_str());
        if (value == nullptr) return -ERR_NOT_FOUND;
        out = to_code_page(CP_UTF8, value, std::wcslen(value));
        return 0;
    }

    PathStyle path_style() override { return PathStyle::windows; }

    int make_directory(const char* path) override {
        if (::CreateDirectoryW(wide_path(path).c_str(), nullptr)) return 0;
        const DWORD e = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(wide_path(path).c_str());
        if (e == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return 0;
        return from_win32(e);
    }

    // Windows has no RAM disk of its own.
    int is_volatile(const char* /*path*/) override { return 0; }

    int try_lock(int handle) override {
        // As lock, one byte far beyond any data, without waiting.
        OVERLAPPED at{};
        at.Offset = 0xfffffffe;
        at.OffsetHigh = 0x7fffffff;
        if (::LockFileEx(handles_.get(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                         &at))
            return 0;
        return ::GetLastError() == ERROR_LOCK_VIOLATION ? -ERR_IN_USE : last_error();
    }

    int list_directory(const char* path, std::vector<DirEntry>& out) override {
        out.clear();
        std::wstring pattern = wide_path(path);
        if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' && pattern.back() != L':')
            pattern += L'\\';
        pattern += L'*';
        WIN32_FIND_DATAW found{};
        const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &found,
                                               FindExSearchNameMatch, nullptr, 0);
        if (find == INVALID_HANDLE_VALUE) {
            // A folder with no entry at all, as the root of an empty drive.
            const DWORD e = ::GetLastError();
            return e == ERROR_FILE_NOT_FOUND ? 0 : from_win32(e);
        }
        int result = 0;
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            DirEntry entry{to_code_page(CP_UTF8, name.data(), name.size()), EntryKind::file,
                           EntryKind::other};
            const DWORD attributes = found.dwFileAttributes;
            const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            // With a reparse point, the listing gives its tag: a symbolic
            // link or a junction is a link; any other (a file that a cloud
            // service keeps, say) stands for the file itself.
            if (reparse && (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                            found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)) {
                entry.kind = EntryKind::link;
                entry.target = folder ? EntryKind::folder : EntryKind::file;
            } else if (folder) {
                entry.kind = reparse ? EntryKind::other : EntryKind::folder;
            } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
                entry.kind = EntryKind::other;
            }
            out.push_back(std::move(entry));
        } while (::FindNextFileW(find, &found));
        if (const DWORD e = ::GetLastError(); e != ERROR_NO_MORE_FILES) result = from_win32(e);
        ::FindClose(find);
        return result;
    }

    bool expands_wildcards() override { return true; }

    bool console_alone() override {
        if (!is_console(standard_output())) return false;
        DWORD processes[2] = {};
        return ::GetConsoleProcessList(processes, 2) == 1;
    }

    bool console_watched() override {
        // A console whose window is not shown, or that has none: one kept
        // out of sight, as a terminal of another kind keeps it (Wine gives
        // a program run from a Unix terminal a console whose window it
        // never shows), or a process started without one.
        const HWND window = ::GetConsoleWindow();
        const auto visible = user32_function<BOOL(WINAPI*)(HWND)>("IsWindowVisible");
        if (window == nullptr || visible == nullptr || !visible(window)) return false;
        // The keys must come from that console.
        DWORD mode = 0;
        if (!::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode)) return false;
        // Services, and tasks that run whether the user is logged on or
        // not, have a window station that no one sees.
        const auto station = user32_function<HWINSTA(WINAPI*)()>("GetProcessWindowStation");
        const auto information =
            user32_function<BOOL(WINAPI*)(HANDLE, int, PVOID, DWORD, LPDWORD)>("GetUserObjectInformationW");
        USEROBJECTFLAGS flags{};
        if (station == nullptr || information == nullptr ||
            !information(station(), UOI_FLAGS, &flags, sizeof flags, nullptr) ||
            (flags.dwFlags & WSF_VISIBLE) == 0)
            return false;
        // A task that runs while the user is logged on shows its window,
        // but nobody waits by it to press a key.
        return !started_by_task_scheduler();
    }

    void wait_for_key() override {
        const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode = 0;
        if (input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) return;
        ::FlushConsoleInputBuffer(input);
        for (;;) {
            INPUT_RECORD record{};
            DWORD n = 0;
            if (!::ReadConsoleInputW(input, &record, 1, &n) || n == 0) return;
            if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
        }
    }

    std::string path_for_output(const char* path) override {
        const std::wstring wide = wide_path(path);
        return to_code_page(SHIFT_JIS, wide.data(), wide.size());
    }

    unsigned usable_processors() override {
        DWORD_PTR process = 0;
        DWORD_PTR system = 0;
        if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
            unsigned n = 0;
            for (DWORD_PTR bits = process; bits != 0; bits &= bits - 1) ++n;
            return n;
        }
        return std::max(std::thread::hardware_concurrency(), 1u);
    }

    bool start_thread(std::thread& thread, std::function<void()> body) override {
        return start_plain_thread(thread, std::move(body));
    }

    // Windows keeps no owner that the program compares.
    std::uint64_t user() override { return 0; }

    std::uint64_t steady_milliseconds() override { return steady_clock_milliseconds(); }

    void hold_interrupts() override;
    void release_interrupts() override;

    int open_folder(int folder, const char* name, bool make) override {
        std::wstring path;
        // A folder's handle: FILE_FLAG_BACKUP_SEMANTICS opens a directory.
        // No FILE_SHARE_DELETE, so that nobody renames or removes the folder
        // while the handle is open.
        DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
        if (folder == NO_FOLDER) {
            path = wide_path(name);
        } else {
            const std::wstring base = folder_path(folder);
            if (base.empty()) return -ERR_BAD_HANDLE;
            path = base + L"\\" + wide_path(name);
            // The name itself, were it a link or a junction.
            flags |= FILE_FLAG_OPEN_REPARSE_POINT;
            if (make && !::CreateDirectoryW(path.c_str(), nullptr) &&
                ::GetLastError() != ERROR_ALREADY_EXISTS)
                return last_error();
        }
        const HANDLE h =
            ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
        if (h == INVALID_HANDLE_VALUE) return last_error();
        BY_HANDLE_FILE_INFORMATION info;
        int refused = 0;
        if (!::GetFileInformationByHandle(h, &info))
            refused = last_error();
        else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && folder != NO_FOLDER)
            refused = -ERR_LINK;
        else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            refused = -ERR_NOT_DIRECTORY;
        if (refused < 0) {
            ::CloseHandle(h);
            return refused;
        }
        // The folder's own path, from the handle, for the calls that make and
        // rename files in it: what a name on the way led to is not looked up
        // again.
        std::wstring own(MAX_PATH, L'\0');
        DWORD n =
            ::GetFinalPathNameByHandleW(h, own.data(), static_cast<DWORD>(own.size()), FILE_NAME_NORMALIZED);
        if (n >= own.size()) {
            own.resize(n + 1);
            n = ::GetFinalPathNameByHandleW(h, own.data(), static_cast<DWORD>(own.size()),
                                            FILE_NAME_NORMALIZED);
        }
        own.resize(n > 0 && n < own.size() ? n : 0);
        if (own.empty()) own = path;
        while (own.size() > 1 && (own.back() == L'\\' || own.back() == L'/')) own.pop_back();
        const int handle = handles_.add(h);
        std::lock_guard<std::mutex> lock(folders_mutex_);
        folders_[handle] = own;
        return handle;
    }

    int create_in(int folder, const char* name) override {
        const std::wstring path = in_folder(folder, name);
        if (path.empty()) return -ERR_BAD_HANDLE;
        const HANDLE h =
            ::CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return last_error();
        return handles_.add(h);
    }

    int status_in(int folder, const char* name, FileStatus& out) override {
        const std::wstring path = in_folder(folder, name);
        if (path.empty()) return -ERR_BAD_HANDLE;
        return status_of_wide(path, out);
    }

    int rename_in(int folder, const char* from, const char* to, bool replace) override {
        const std::wstring source = in_folder(folder, from);
        const std::wstring target = in_folder(folder, to);
        if (source.empty() || target.empty()) return -ERR_BAD_HANDLE;
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
        return ::MoveFileExW(source.c_str(), target.c_str(), flags) ? 0 : last_error();
    }

    int remove_in(int folder, const char* name) override {
        const std::wstring path = in_folder(folder, name);
        if (path.empty()) return -ERR_BAD_HANDLE;
        return ::DeleteFileW(path.c_str()) ? 0 : last_error();
    }

private:
    // `name` in the folder open at `folder` (from the current directory for
    // NO_FOLDER); "" when `folder` is no folder's handle.
    std::wstring in_folder(int folder, const char* name) {
        if (folder == NO_FOLDER) return wide_path(name);
        const std::wstring base = folder_path(folder);
        return base.empty() ? base : base + L"\\" + wide_path(name);
    }
    // The path of the folder open at `handle`, "" when it is none.
    std::wstring folder_path(int handle) {
        std::lock_guard<std::mutex> lock(folders_mutex_);
        const auto it = folders_.find(handle);
        return it == folders_.end() ? std::wstring() : it->second;
    }
    void forget_folder(int handle) {
        std::lock_guard<std::mutex> lock(folders_mutex_);
        folders_.erase(handle);
    }
    // Reads or writes at `offset` and puts the handle's own position back.
    template <class Transfer>
    long at_offset(int handle, std::uint64_t offset, Transfer transfer) {
        const HANDLE h = handles_.get(handle);
        LARGE_INTEGER zero{};
        LARGE_INTEGER position{};
        if (!::SetFilePointerEx(h, zero, &position, FILE_CURRENT)) return last_error();
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        const bool done = transfer(h, at, n);
        const int error = done ? 0 : last_error();
        ::SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
        return done ? static_cast<long>(n) : error;
    }

    Handles handles_;
    std::mutex folders_mutex_;
    std::map<int, std::wstring> folders_;  // the folders' handles, and their paths
    std::once_flag output_once_;
    int output_ = -1;
    std::once_flag input_once_;
    int input_ = -1;
    std::once_flag error_once_;
    int error_ = -1;
};

// Console events (Ctrl-C, Ctrl-Break, the window closing) come on a thread
// of their own: while they are held it waits, then lets the default end
// the process.
std::mutex interrupt_mutex;
std::condition_variable interrupt_released;
bool interrupts_held = false;

BOOL WINAPI on_console_event(DWORD) {
    std::unique_lock<std::mutex> lock(interrupt_mutex);
    interrupt_released.wait(lock, [] { return !interrupts_held; });
    return FALSE;
}

}  // namespace

std::string native_error_text(int code) {
    char* text = nullptr;
    const DWORD n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n > 0 && text != nullptr ? std::string(text, n) : "Error " + std::to_string(code);
    if (text != nullptr) ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.' ||
                                message.back() == ' '))
        message.pop_back();
    return message;
}

Platform& system_platform() {
    static SystemPlatform platform;
    return platform;
}

void prepare_process() {
    // No dialog box for a drive without a disk: a failure the run reports.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

void SystemPlatform::hold_interrupts() {
    std::lock_guard<std::mutex> lock(interrupt_mutex);
    interrupts_held = true;
}

void SystemPlatform::release_interrupts() {
    {
        std::lock_guard<std::mutex> lock(interrupt_mutex);
        interrupts_held = false;
    }
    interrupt_released.notify_all();
}

std::vector<std::string> arguments_from_wide(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(to_code_page(CP_UTF8, argv[i], std::wcslen(argv[i])));
    return args;
}

}  // namespace dtfix
