// The platform layer: the only code that calls the operating system or
// reads the environment. It offers the few services that the program needs
// behind three interfaces, the file system (file_system.h), the console
// (console.h) and the process (process.h), which a Platform puts together,
// so that tests can put a fake in front of the real system (or of a system
// in memory) and see or fail any call. One file implements it for each
// operating system: platform_posix.cpp and platform_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files/console.h"
#include "files/errors.h"
#include "files/file_system.h"
#include "files/process.h"

namespace dtfix {

// What a run is given: the file system, the console and the process of one
// system.
class Platform : public FileSystem, public Console, public Process {};

// Every call of the three interfaces, in their order.
enum class Call {
    // FileSystem
    open,
    read,
    write,
    close,
    status,
    status_of_path,
    set_modified,
    sync,
    lock,
    try_lock,
    truncate,
    reserve,
    copy_range,
    read_at,
    write_at,
    remove,
    rename,
    list_directory,
    make_directory,
    current_directory,
    is_volatile,
    path_style,
    start_writeback,
    sync_ahead,
    open_folder,
    create_in,
    status_in,
    rename_in,
    remove_in,
    // Console
    standard_input,
    standard_output,
    standard_error,
    is_console,
    is_terminal,
    write_console,
    path_for_output,
    expands_wildcards,
    console_alone,
    console_watched,
    wait_for_key,
    // Process
    start_thread,
    usable_processors,
    hold_interrupts,
    release_interrupts,
    user,
    steady_milliseconds,
    environment,
};
// The last of them: a new call goes before it or becomes it.
inline constexpr Call LAST_CALL = Call::environment;

// The call's name, as "open".
const char* call_name(Call call);
// Whether the call is one of the counted steps of a run: made in the same
// order each time the run is made, and able to fail with an error, so that
// a test can fail it by its number. The others are hints, calls whose
// order the threads decide, and queries that cannot fail.
bool is_counted(Call call);

// What a call was given, as the hooks of PlatformWrapper see it; each call
// fills what it has.
struct CallInfo {
    // open, status_of_path, remove, list_directory, make_directory,
    // is_volatile, path_for_output; the name of open_folder, create_in,
    // status_in, remove_in; rename's and rename_in's old name;
    // environment's variable.
    const char* path = nullptr;
    const char* to = nullptr;  // rename's and rename_in's new name
    // The handle called on; copy_range's source; the folder of the calls
    // that take one (NO_FOLDER for none).
    int handle = -1;
    int to_handle = -1;  // copy_range's destination
    std::uint64_t offset = 0;  // read_at, write_at, start_writeback; copy_range's source
    std::uint64_t to_offset = 0;  // copy_range's destination
    // The bytes of a transfer (read, write, read_at, write_at, copy_range):
    // a hook may lower it, and the call then moves at most that many.
    std::size_t size = 0;
    std::uint64_t length = 0;  // truncate, reserve, start_writeback
    OpenKind kind = OpenKind::read;  // open
    bool replace = false;  // rename, rename_in
    bool make = false;  // open_folder
};

// Passes every call to another platform, each through one hook: a base
// for platforms that see, fail or change the calls of another (the tests'
// fault and power-loss platforms), or that change a few of them by
// overriding those calls.
class PlatformWrapper : public Platform {
public:
    explicit PlatformWrapper(Platform& inner) : inner_(inner) {}
    // Not copied: a wrapper of a wrapper is made from a Platform&.
    PlatformWrapper(const PlatformWrapper&) = delete;
    PlatformWrapper& operator=(const PlatformWrapper&) = delete;
    Platform& inner() const { return inner_; }

    int open(const char* path, OpenKind kind) override;
    long read(int handle, void* buffer, std::size_t size) override;
    long write(int handle, const void* data, std::size_t size) override;
    int close(int handle) override;
    int status(int handle, FileStatus& out) override;
    int status_of_path(const char* path, FileStatus& out) override;
    int set_modified(int handle, const FileTime& modified) override;
    int sync(int handle) override;
    int lock(int handle) override;
    int try_lock(int handle) override;
    int truncate(int handle, std::uint64_t size) override;
    int reserve(int handle, std::uint64_t size) override;
    long copy_range(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                    std::size_t size) override;
    long read_at(int handle, void* buffer, std::size_t size, std::uint64_t offset) override;
    long write_at(int handle, const void* data, std::size_t size, std::uint64_t offset) override;
    int remove(const char* path) override;
    int rename(const char* from, const char* to, bool replace) override;
    int list_directory(const char* path, std::vector<DirEntry>& out) override;
    int make_directory(const char* path) override;
    int current_directory(std::string& out) override;
    int is_volatile(const char* path) override;
    PathStyle path_style() override;
    void start_writeback(int handle, std::uint64_t offset, std::uint64_t size) override;
    int sync_ahead(int handle) override;
    int open_folder(int folder, const char* name, bool make) override;
    int create_in(int folder, const char* name) override;
    int status_in(int folder, const char* name, FileStatus& out) override;
    int rename_in(int folder, const char* from, const char* to, bool replace) override;
    int remove_in(int folder, const char* name) override;

    int standard_input() override;
    int standard_output() override;
    int standard_error() override;
    bool is_console(int handle) override;
    bool is_terminal(int handle) override;
    int write_console(int handle, const char* data, std::size_t size, bool path) override;
    std::string path_for_output(const char* path) override;
    bool expands_wildcards() override;
    bool console_alone() override;
    bool console_watched() override;
    void wait_for_key() override;

    bool start_thread(std::thread& thread, std::function<void()> body) override;
    unsigned usable_processors() override;
    void hold_interrupts() override;
    void release_interrupts() override;
    std::uint64_t user() override;
    std::uint64_t steady_milliseconds() override;
    int environment(const char* name, std::string& out) override;

protected:
    // Runs before every call, from whichever thread makes it: 0 lets the
    // call go on; a negative error is what a call that can fail returns,
    // without being made (a close is made all the same, since a failed
    // close releases the handle). A call that cannot fail takes its
    // degraded result: false for start_thread (no thread), is_console,
    // is_terminal, expands_wildcards, console_alone and console_watched, 1
    // for usable_processors; the others (path_style, path_for_output, user,
    // steady_milliseconds and the calls that return nothing) go on as if
    // the hook had said 0.
    virtual int before(Call /*call*/, CallInfo& /*info*/) { return 0; }
    // Runs after every call that was made, with its result: the count or
    // the negative error; a handle for open; 1 or 0 for a bool; 0 for a
    // call that returns nothing, a string or a path style.
    virtual void after(Call /*call*/, const CallInfo& /*info*/, long /*result*/) {}

private:
    // A call that can fail: the hook's error in its place, when it refuses.
    template <class Made>
    auto fallible(Call call, CallInfo& info, Made made) -> decltype(made());
    // A call that cannot fail: `refused` in its place when the hook refuses
    // and there is one, else the call all the same.
    template <class Result, class Made>
    Result infallible(Call call, CallInfo& info, const Result* refused, Made made);
    // A call that returns nothing: made whatever the hook says.
    template <class Made>
    void step(Call call, CallInfo info, Made made);

    Platform& inner_;
};

// The real system.
Platform& system_platform();

// Milliseconds on the standard library's steady clock, for the systems'
// steady_milliseconds.
std::uint64_t steady_clock_milliseconds();

// Sets up the process before anything else runs: a file size limit is
// then a write error that the run reports, not a signal that ends it.
void prepare_process();

#if defined(_WIN32)
// The command-line arguments after the program's name, from the system's
// UTF-16 to the UTF-8 in which the program carries paths.
std::vector<std::string> arguments_from_wide(int argc, wchar_t** argv);
#endif

}  // namespace dtfix
