// The parts of the platform layer that are the same on every system.
#include "files/platform.h"

#include <algorithm>
#include <chrono>
#include <type_traits>

namespace dtfix {

// Takes the negative value that the file calls return and negates it to match the ERR_ constants,
// so a caller passes a result on as it came. Zero and positive values match no constant here and
// end as "Unknown error" instead of being read as a system code.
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
    // Codes above ERR_NATIVE carry a system's own error number, added to that base: -(ERR_NATIVE +
    // 5) asks native_error_text for number 5. The named cases come first, so they read the same on
    // every system.
    if (-error > ERR_NATIVE) return native_error_text(static_cast<int>(-error - ERR_NATIVE));
    return "Unknown error";
}

// Turns the exception that std::thread throws when no thread can be started into false, and
// `thread` is then left as it was. Only the start is covered: an exception that leaves `body` on
// the new thread ends the program. `thread` must not be joinable on entry, since assigning to a
// joinable std::thread terminates as well.
bool start_plain_thread(std::thread& thread, std::function<void()> body) {
    try {
        thread = std::thread(std::move(body));
    } catch (...) {
        return false;
    }
    return true;
}

// Repeats the write until every byte is taken, because one call may accept fewer than it was
// given. With 10 bytes and a first write of 4, the next call gets the remaining 6 from p + 4. A
// size of 0 makes no call and returns 0. On failure the bytes already written stay in the file,
// and their number is not reported.
int write_all(FileSystem& files, int handle, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        long n = files.write(handle, p, size);
        if (n < 0) return static_cast<int>(n);
        // A write that takes nothing is treated as a full disk; going round again could loop for
        // ever, since neither p nor size would change.
        if (n == 0) return -ERR_NO_SPACE;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// The same loop as write_all, but the place in the file is passed with each call, so offset must
// advance together with p. Writing 10 bytes at 100, with 4 taken at first, goes on with 6 bytes at
// 104.
int write_all_at(FileSystem& files, int handle, const void* data, std::size_t size, std::uint64_t offset) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const long n = files.write_at(handle, p, size, offset);
        if (n < 0) return static_cast<int>(n);
        if (n == 0) return -ERR_NO_SPACE;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return 0;
}

int sync_current_directory(FileSystem& files) { return sync_directory(files, "."); }

// Flushes the names that a directory holds, which a flush of the files themselves need not cover.
// Returns 0 also where the system has no such operation, so that callers can treat a negative
// result as a real failure.
int sync_directory(FileSystem& files, const char* path) {
    FileHandle dir(files, files.open(path, OpenKind::directory));
    // A system that cannot open a directory as a handle has nothing to flush here, which counts as
    // success. Other failures to open, such as a folder that is not there, are returned.
    if (dir.get() == -ERR_NOT_SUPPORTED) return 0;
    if (dir.get() < 0) return dir.get();
    const int r = files.sync(dir.get());
    // A file system that cannot flush a directory says so; its names are
    // kept as its files are.
    if (r == -ERR_NOT_SUPPORTED || r == -ERR_INVALID) return 0;
    return r;
}

// Gathers short reads until the buffer is full or the file ends. A result below `size` therefore
// means the end was reached: for 10 bytes, reads of 4, 3 and 0 return 7. An error after some bytes
// returns the error alone, and what is then in the buffer must not be taken as complete.
long read_all(FileSystem& files, int handle, void* buffer, std::size_t size) {
    auto* p = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        long n = files.read(handle, p + got, size - got);
        if (n < 0) return n;
        // Zero is the end of the file, not an error; an empty file returns 0.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

// Gives each Call the spelling of its enumerator. The switch has no default, so a compiler that
// checks enum switches can point out a call added to the enum but not here; "?" is left for a
// value outside the enumerators.
const char* call_name(Call call) {
    switch (call) {
    case Call::open:
        return "open";
    case Call::read:
        return "read";
    case Call::write:
        return "write";
    case Call::close:
        return "close";
    case Call::status:
        return "status";
    case Call::status_of_path:
        return "status_of_path";
    case Call::set_modified:
        return "set_modified";
    case Call::sync:
        return "sync";
    case Call::lock:
        return "lock";
    case Call::try_lock:
        return "try_lock";
    case Call::truncate:
        return "truncate";
    case Call::reserve:
        return "reserve";
    case Call::copy_range:
        return "copy_range";
    case Call::read_at:
        return "read_at";
    case Call::write_at:
        return "write_at";
    case Call::remove:
        return "remove";
    case Call::rename:
        return "rename";
    case Call::list_directory:
        return "list_directory";
    case Call::make_directory:
        return "make_directory";
    case Call::current_directory:
        return "current_directory";
    case Call::is_volatile:
        return "is_volatile";
    case Call::path_style:
        return "path_style";
    case Call::start_writeback:
        return "start_writeback";
    case Call::sync_ahead:
        return "sync_ahead";
    case Call::open_folder:
        return "open_folder";
    case Call::create_in:
        return "create_in";
    case Call::status_in:
        return "status_in";
    case Call::rename_in:
        return "rename_in";
    case Call::remove_in:
        return "remove_in";
    case Call::standard_input:
        return "standard_input";
    case Call::standard_output:
        return "standard_output";
    case Call::standard_error:
        return "standard_error";
    case Call::is_console:
        return "is_console";
    case Call::is_terminal:
        return "is_terminal";
    case Call::write_console:
        return "write_console";
    case Call::path_for_output:
        return "path_for_output";
    case Call::expands_wildcards:
        return "expands_wildcards";
    case Call::console_alone:
        return "console_alone";
    case Call::console_watched:
        return "console_watched";
    case Call::wait_for_key:
        return "wait_for_key";
    case Call::start_thread:
        return "start_thread";
    case Call::usable_processors:
        return "usable_processors";
    case Call::hold_interrupts:
        return "hold_interrupts";
    case Call::release_interrupts:
        return "release_interrupts";
    case Call::user:
        return "user";
    case Call::steady_milliseconds:
        return "steady_milliseconds";
    case Call::environment:
        return "environment";
    }
    return "?";
}

// Tells which calls belong to a numbering of calls that should come out the same on each run of
// the same work. Calls whose order depends on threads would shift the numbers of those after them,
// so they are left out. It only classifies: sync_ahead is not counted, yet it still goes through
// fallible and its hook can refuse it.
bool is_counted(Call call) {
    switch (call) {
    // Hints: they never fail a run (start_writeback), or are made by a
    // thread of their own at times that the writing decides (sync_ahead).
    case Call::start_writeback:
    case Call::sync_ahead:
    // Threads start in no fixed order with the calls of those already
    // running.
    case Call::start_thread:
    // Queries that cannot fail, and calls that return nothing.
    case Call::path_style:
    case Call::is_console:
    case Call::is_terminal:
    case Call::path_for_output:
    case Call::expands_wildcards:
    case Call::console_alone:
    case Call::console_watched:
    case Call::wait_for_key:
    case Call::usable_processors:
    case Call::hold_interrupts:
    case Call::release_interrupts:
    case Call::user:
    case Call::steady_milliseconds:
        return false;
    case Call::open:
    case Call::read:
    case Call::write:
    case Call::close:
    case Call::status:
    case Call::status_of_path:
    case Call::set_modified:
    case Call::sync:
    case Call::lock:
    case Call::try_lock:
    case Call::truncate:
    case Call::reserve:
    case Call::copy_range:
    case Call::read_at:
    case Call::write_at:
    case Call::remove:
    case Call::rename:
    case Call::list_directory:
    case Call::make_directory:
    case Call::current_directory:
    case Call::is_volatile:
    case Call::open_folder:
    case Call::create_in:
    case Call::status_in:
    case Call::rename_in:
    case Call::remove_in:
    case Call::standard_input:
    case Call::standard_output:
    case Call::standard_error:
    case Call::write_console:
    case Call::environment:
        return true;
    }
    // Every enumerator is handled above and there is no default, so that a new one can be noticed
    // by the compiler. A value outside them counts.
    return true;
}

// The path of the calls that report errors as negative numbers. `before` sees the call first and
// may refuse it with a negative error, which becomes the result; neither the inner call nor
// `after` then runs. Otherwise `after` is told the inner result, and the caller gets that same
// result. `info` goes by reference because `before` may change it, and the transfers read the size
// back from it inside `made`.
template <class Made>
auto PlatformWrapper::fallible(Call call, CallInfo& info, Made made) -> decltype(made()) {
    using Result = decltype(made());
    // Only a negative value refuses; zero or more lets the call go on. The cast widens the error
    // for the calls that return long.
    if (const int e = before(call, info); e < 0) return static_cast<Result>(e);
    const Result r = made();
    after(call, info, static_cast<long>(r));
    return r;
}

// The path of calls whose result has no room for an error. A refusal is answered with the value at
// `refused`, and `after` is skipped. With a null `refused` there is no suitable answer, so the
// refusal is ignored and the call is made, `after` included. The value has to be one that the
// caller can already handle, such as false or one processor.
template <class Result, class Made>
Result PlatformWrapper::infallible(Call call, CallInfo& info, const Result* refused, Made made) {
    if (before(call, info) < 0 && refused != nullptr) return *refused;
    Result r = made();
    // Numbers and bools are reported to `after` as they are. An enum class or a string does not
    // convert to a number this way, so it is reported as 0; std::is_arithmetic is false for enums
    // too.
    if constexpr (std::is_arithmetic_v<Result>)
        after(call, info, static_cast<long>(r));
    else
        after(call, info, 0);
    return r;
}

// For calls that return nothing: the result of `before` is dropped, since a refusal could not be
// reported, and the call is always made. `info` is taken by value so that a caller with nothing to
// describe can pass {}.
template <class Made>
void PlatformWrapper::step(Call call, CallInfo info, Made made) {
    before(call, info);
    made();
    after(call, info, 0);
}

namespace {

// A hook may lower the size of a transfer, never raise it.
std::size_t lowered(std::size_t asked, const CallInfo& info) { return std::min(asked, info.size); }

// Answers for refused calls, named so that infallible can be given their address. Their types
// matter: Result is deduced both from the pointer and from the explicit or implied return type, so
// ONE is unsigned like usable_processors. Where nullptr is passed instead, nothing can be deduced,
// and the call names its Result.
constexpr bool NO = false;
constexpr unsigned ONE = 1;

}  // namespace

// The pattern for the wrappers below: describe the arguments in a CallInfo, then let fallible run
// the hooks around the same call on inner_. The hooks see the description, while the inner call
// gets the original arguments; only a transfer's size is taken back from it.
int PlatformWrapper::open(const char* path, OpenKind kind) {
    CallInfo info;
    info.path = path;
    info.kind = kind;
    return fallible(Call::open, info, [&] { return inner_.open(path, kind); });
}

// The lambda holds `info` by reference and runs after `before`, so lowered sees a size that the
// hook has cut. Asked for 100 with info.size set to 10, it reads 10; set to 500, it still reads
// 100, which keeps the read inside the buffer. The caller sees an ordinary short read, which
// read_all carries on from.
long PlatformWrapper::read(int handle, void* buffer, std::size_t size) {
    CallInfo info;
    info.handle = handle;
    info.size = size;
    return fallible(Call::read, info, [&] { return inner_.read(handle, buffer, lowered(size, info)); });
}

// A lowered size looks like a short write, so write_all sends the rest in further calls, each of
// them passing the hooks again.
long PlatformWrapper::write(int handle, const void* data, std::size_t size) {
    CallInfo info;
    info.handle = handle;
    info.size = size;
    return fallible(Call::write, info, [&] { return inner_.write(handle, data, lowered(size, info)); });
}

// Does not use fallible, which would skip the inner close on a refusal and leave the handle open.
int PlatformWrapper::close(int handle) {
    CallInfo info;
    info.handle = handle;
    // A refused close releases the handle all the same.
    const int refused = before(Call::close, info);
    const int r = inner_.close(handle);
    // `after` is told what the inner close returned, even when the caller is about to get the
    // refusal instead.
    after(Call::close, info, r);
    return refused < 0 ? refused : r;
}

int PlatformWrapper::status(int handle, FileStatus& out) {
    CallInfo info;
    info.handle = handle;
    return fallible(Call::status, info, [&] { return inner_.status(handle, out); });
}

int PlatformWrapper::status_of_path(const char* path, FileStatus& out) {
    CallInfo info;
    info.path = path;
    return fallible(Call::status_of_path, info, [&] { return inner_.status_of_path(path, out); });
}

int PlatformWrapper::set_modified(int handle, const FileTime& modified) {
    CallInfo info;
    info.handle = handle;
    return fallible(Call::set_modified, info, [&] { return inner_.set_modified(handle, modified); });
}

// Refusing this for an output's file makes finish_output_file remove the partial file instead of
// renaming it; for the folder, after the rename, the result is not looked at there.
int PlatformWrapper::sync(int handle) {
    CallInfo info;
    info.handle = handle;
    return fallible(Call::sync, info, [&] { return inner_.sync(handle); });
}

int PlatformWrapper::lock(int handle) {
    CallInfo info;
    info.handle = handle;
    return fallible(Call::lock, info, [&] { return inner_.lock(handle); });
}

int PlatformWrapper::try_lock(int handle) {
    CallInfo info;
    info.handle = handle;
    return fallible(Call::try_lock, info, [&] { return inner_.try_lock(handle); });
}

// A file size goes into `length`, not `size`: `size` is the transfer count that a hook may lower,
// and changing `length` has no effect on the inner call.
int PlatformWrapper::truncate(int handle, std::uint64_t size) {
    CallInfo info;
    info.handle = handle;
    info.length = size;
    return fallible(Call::truncate, info, [&] { return inner_.truncate(handle, size); });
}

int PlatformWrapper::reserve(int handle, std::uint64_t size) {
    CallInfo info;
    info.handle = handle;
    info.length = size;
    return fallible(Call::reserve, info, [&] { return inner_.reserve(handle, size); });
}

// The source fills handle and offset, the target to_handle and to_offset. Only the size may be
// lowered, so both ranges keep their starts and the caller sees a shorter copy.
long PlatformWrapper::copy_range(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                                 std::size_t size) {
    CallInfo info;
    info.handle = from;
    info.offset = from_offset;
    info.to_handle = to;
    info.to_offset = to_offset;
    info.size = size;
    return fallible(Call::copy_range, info,
                    [&] { return inner_.copy_range(from, from_offset, to, to_offset, lowered(size, info)); });
}

long PlatformWrapper::read_at(int handle, void* buffer, std::size_t size, std::uint64_t offset) {
    CallInfo info;
    info.handle = handle;
    info.size = size;
    info.offset = offset;
    return fallible(Call::read_at, info,
                    [&] { return inner_.read_at(handle, buffer, lowered(size, info), offset); });
}

// With a lowered size the write still begins at `offset`; write_all_at then moves on by the number
// of bytes that were really written.
long PlatformWrapper::write_at(int handle, const void* data, std::size_t size, std::uint64_t offset) {
    CallInfo info;
    info.handle = handle;
    info.size = size;
    info.offset = offset;
    return fallible(Call::write_at, info,
                    [&] { return inner_.write_at(handle, data, lowered(size, info), offset); });
}

int PlatformWrapper::remove(const char* path) {
    CallInfo info;
    info.path = path;
    return fallible(Call::remove, info, [&] { return inner_.remove(path); });
}

int PlatformWrapper::rename(const char* from, const char* to, bool replace) {
    CallInfo info;
    info.path = from;
    info.to = to;
    info.replace = replace;
    return fallible(Call::rename, info, [&] { return inner_.rename(from, to, replace); });
}

int PlatformWrapper::list_directory(const char* path, std::vector<DirEntry>& out) {
    CallInfo info;
    info.path = path;
    return fallible(Call::list_directory, info, [&] { return inner_.list_directory(path, out); });
}

int PlatformWrapper::make_directory(const char* path) {
    CallInfo info;
    info.path = path;
    return fallible(Call::make_directory, info, [&] { return inner_.make_directory(path); });
}

int PlatformWrapper::current_directory(std::string& out) {
    CallInfo info;
    return fallible(Call::current_directory, info, [&] { return inner_.current_directory(out); });
}

// Returns an int and not a bool, so a refusal can come back as a negative error; a caller must not
// take every nonzero result for yes.
int PlatformWrapper::is_volatile(const char* path) {
    CallInfo info;
    info.path = path;
    return fallible(Call::is_volatile, info, [&] { return inner_.is_volatile(path); });
}

// There is no neutral path style to answer with, so a refusal is ignored and the inner platform's
// own style is returned.
PathStyle PlatformWrapper::path_style() {
    CallInfo info;
    return infallible<PathStyle>(Call::path_style, info, nullptr, [&] { return inner_.path_style(); });
}

void PlatformWrapper::start_writeback(int handle, std::uint64_t offset, std::uint64_t size) {
    CallInfo info;
    info.handle = handle;
    info.offset = offset;
    info.length = size;
    step(Call::start_writeback, info, [&] { inner_.start_writeback(handle, offset, size); });
}

// Unlike start_writeback this has a result, so a refusal reaches the caller and the inner call is
// not made.
int PlatformWrapper::sync_ahead(int handle) {
    CallInfo info;
    info.handle = handle;
    return fallible(Call::sync_ahead, info, [&] { return inner_.sync_ahead(handle); });
}

// `handle` is the folder that the name is looked up in, and `path` only the name below it. Callers
// act on the exact error: look_at_output tells -ERR_NOT_FOUND and -ERR_LINK apart from the rest,
// so the codes must pass unchanged.
int PlatformWrapper::open_folder(int folder, const char* name, bool make) {
    CallInfo info;
    info.handle = folder;
    info.path = name;
    info.make = make;
    return fallible(Call::open_folder, info, [&] { return inner_.open_folder(folder, name, make); });
}

// create_output_file takes -ERR_EXISTS as a reason to try its next name and stops at other errors,
// so a refusal with that code leads to another attempt.
int PlatformWrapper::create_in(int folder, const char* name) {
    CallInfo info;
    info.handle = folder;
    info.path = name;
    return fallible(Call::create_in, info, [&] { return inner_.create_in(folder, name); });
}

int PlatformWrapper::status_in(int folder, const char* name, FileStatus& out) {
    CallInfo info;
    info.handle = folder;
    info.path = name;
    return fallible(Call::status_in, info, [&] { return inner_.status_in(folder, name, out); });
}

// Both names are in the one folder given by `handle`: `path` is the old name and `to` the new one,
// as in rename, where they are whole paths.
int PlatformWrapper::rename_in(int folder, const char* from, const char* to, bool replace) {
    CallInfo info;
    info.handle = folder;
    info.path = from;
    info.to = to;
    info.replace = replace;
    return fallible(Call::rename_in, info, [&] { return inner_.rename_in(folder, from, to, replace); });
}

int PlatformWrapper::remove_in(int folder, const char* name) {
    CallInfo info;
    info.handle = folder;
    info.path = name;
    return fallible(Call::remove_in, info, [&] { return inner_.remove_in(folder, name); });
}

int PlatformWrapper::standard_input() {
    CallInfo info;
    return fallible(Call::standard_input, info, [&] { return inner_.standard_input(); });
}

int PlatformWrapper::standard_output() {
    CallInfo info;
    return fallible(Call::standard_output, info, [&] { return inner_.standard_output(); });
}

int PlatformWrapper::standard_error() {
    CallInfo info;
    return fallible(Call::standard_error, info, [&] { return inner_.standard_error(); });
}

// A refusal answers false, as for a handle that is no console.
bool PlatformWrapper::is_console(int handle) {
    CallInfo info;
    info.handle = handle;
    return infallible(Call::is_console, info, &NO, [&] { return inner_.is_console(handle); });
}

bool PlatformWrapper::is_terminal(int handle) {
    CallInfo info;
    info.handle = handle;
    return infallible(Call::is_terminal, info, &NO, [&] { return inner_.is_terminal(handle); });
}

// The whole `size` is passed on even when a hook has lowered info.size, unlike in write. The
// `path` flag reaches the inner call only and is not part of what the hooks see.
int PlatformWrapper::write_console(int handle, const char* data, std::size_t size, bool path) {
    CallInfo info;
    info.handle = handle;
    info.size = size;
    return fallible(Call::write_console, info,
                    [&] { return inner_.write_console(handle, data, size, path); });
}

// Text has no value that would stand for a refusal, so the call is made in any case, and `after`
// gets 0 in place of the string.
std::string PlatformWrapper::path_for_output(const char* path) {
    CallInfo info;
    info.path = path;
    return infallible<std::string>(Call::path_for_output, info, nullptr,
                                   [&] { return inner_.path_for_output(path); });
}

bool PlatformWrapper::expands_wildcards() {
    CallInfo info;
    return infallible(Call::expands_wildcards, info, &NO, [&] { return inner_.expands_wildcards(); });
}

bool PlatformWrapper::console_alone() {
    CallInfo info;
    return infallible(Call::console_alone, info, &NO, [&] { return inner_.console_alone(); });
}

bool PlatformWrapper::console_watched() {
    CallInfo info;
    return infallible(Call::console_watched, info, &NO, [&] { return inner_.console_watched(); });
}

void PlatformWrapper::wait_for_key() {
    step(Call::wait_for_key, {}, [&] { inner_.wait_for_key(); });
}

// On a refusal the lambda does not run, so `body` is not moved on and `thread` is left untouched.
// The false is what start_plain_thread also gives when no thread can be had, so callers need one
// way of handling both.
bool PlatformWrapper::start_thread(std::thread& thread, std::function<void()> body) {
    CallInfo info;
    return infallible(Call::start_thread, info, &NO,
                      [&] { return inner_.start_thread(thread, std::move(body)); });
}

// A refusal answers 1 and not 0, so that work divided by this number still has one processor to
// run on.
unsigned PlatformWrapper::usable_processors() {
    CallInfo info;
    return infallible(Call::usable_processors, info, &ONE, [&] { return inner_.usable_processors(); });
}

void PlatformWrapper::hold_interrupts() {
    step(Call::hold_interrupts, {}, [&] { inner_.hold_interrupts(); });
}

void PlatformWrapper::release_interrupts() {
    step(Call::release_interrupts, {}, [&] { inner_.release_interrupts(); });
}

// Made even when refused: look_at_output compares this with the owner of each folder, and a
// made-up user would change that decision.
std::uint64_t PlatformWrapper::user() {
    CallInfo info;
    return infallible<std::uint64_t>(Call::user, info, nullptr, [&] { return inner_.user(); });
}

std::uint64_t PlatformWrapper::steady_milliseconds() {
    CallInfo info;
    return infallible<std::uint64_t>(Call::steady_milliseconds, info, nullptr,
                                     [&] { return inner_.steady_milliseconds(); });
}

// Counts from a starting point that the standard leaves open, so only the difference of two values
// means anything. The clock does not go back when the system time is set, and parts of a
// millisecond are dropped: 1.9 ms gives 1.
std::uint64_t steady_clock_milliseconds() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The variable's name travels in `path`, the field for names of all kinds. On a refusal `out` is
// not written by the inner call, so the result has to be checked before it is used.
int PlatformWrapper::environment(const char* name, std::string& out) {
    CallInfo info;
    info.path = name;
    return fallible(Call::environment, info, [&] { return inner_.environment(name, out); });
}

}  // namespace dtfix
