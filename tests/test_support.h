// Helpers shared by the tests: scratch directories, whole-file I/O, running
// the built program, and Shift-JIS conversion for readable fixtures.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/exit_status.h"
#include "files/platform.h"
#include "repair/process_log.h"
#include "sjis.h"

namespace dtfix {

// A call of the platform by its name, in the tests' messages.
inline std::ostream& operator<<(std::ostream& out, Call call) { return out << call_name(call); }

}  // namespace dtfix

namespace dtfix::testing {

// A variable of this process's environment set to `value`, or removed for
// none, while the object lives; as it was afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static void set(const std::string& name, const std::optional<std::string>& value);
    std::string name_;
    std::optional<std::string> before_;
};

// A fresh directory that is the current directory while the object lives;
// removed with everything in it afterwards. The program's state directory
// (XDG_STATE_HOME, LOCALAPPDATA) is "state" in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

#if defined(_WIN32)
    static constexpr const char* STATE_VARIABLE = "LOCALAPPDATA";
#else
    static constexpr const char* STATE_VARIABLE = "XDG_STATE_HOME";
#endif

private:
    std::string path_;
    std::string previous_;
    std::unique_ptr<ScopedEnvironment> state_;
};

// A directory on a file system that a restart empties, as the system's
// mount table names it ("/dev/shm" where that is tmpfs), or "" for none
// that the platform can tell.
std::string ram_disk_directory();

// Paths are UTF-8, as the program carries them.
void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
std::filesystem::path fs_path(const std::string& utf8);

// 2001-02-03, to 100 ns, which every file system here keeps: the time that
// logs get before a run, to see that it comes back.
inline const FileTime OLD_STAMP{981173106, 123456700};

// The modification time of a file, set and read through the platform, so
// that the same test runs on every system.
void set_stamp(const char* path, const FileTime& stamp);
FileTime stamp_of(const char* path);

// Whether two byte strings are equal; when not, says where they first differ
// and shows a little of each there, not the whole of large files.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string output;  // standard output, bytes as written
    std::string errors;  // standard error, the same way
};

struct RunOptions {
    int uid = -1;  // run as this user and group when >= 0
    long long file_size_limit = -1;  // RLIMIT_FSIZE in bytes when >= 0
    bool terminal = false;  // standard output a terminal in raw mode, not a pipe
    std::vector<std::string>
        environment;  // "NAME=value" settings added to the program's; "NAME" alone removes one
    bool with_input = false;  // standard input a pipe that carries `input`, not the null device
    std::string input;
    // Standard input read from this file, and standard output added at the
    // end of this one, as a shell's "<" and ">>" make them, when not empty;
    // the result's output is then empty.
    std::string input_file;
    std::string output_file;
    int timeout_seconds = 0;  // the program is killed after this long when > 0
};

// Whether the tests run with the scan's base classification, the one that a
// processor without AVX2 takes: the CTest runs *_base_classify set
// DTFIX_TEST_CLASSIFY=base in the tests' environment for it.
bool base_classify();
// RepairOptions with the classification that the tests run with.
RepairOptions test_options(RepairOptions options = {});
// The program that run_dtfix and start_dtfix run: the built dtfix, or with
// base_classify() the same program with the base classification.
const char* dtfix_program();
// Makes a symbolic link at `path` to `target`, a folder when `folder`;
// false where the system or the user may not make one.
bool make_symbolic_link(const std::string& target, const std::string& path, bool folder);

// Runs the built dtfix with `args` in the current directory.
RunResult run_dtfix(const std::vector<std::string>& args, const RunOptions& options = {});

// Starts the built dtfix with its output thrown away; returns its process.
int start_dtfix(const std::vector<std::string>& args);
// Waits for a process that start_dtfix started: its RunResult status.
int wait_for(int pid);

// The unprivileged user that tests run the program as when they need a
// permission to be refused, as root would override it.
inline constexpr int NOBODY = 65534;

#if !defined(_WIN32)
// The options of a run that a permission must refuse: as NOBODY where the
// tests run as root, whose rights would override it, with a state folder of
// NOBODY's own beside the scratch directory's; as the user itself
// otherwise.
RunOptions unprivileged();
#endif

}  // namespace dtfix::testing
