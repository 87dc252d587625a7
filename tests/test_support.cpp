/*
 * Gives each test a private place to work and small helpers for reading, writing and comparing
 * files. ScratchDir creates a directory, makes it current and uses a ScopedEnvironment to point
 * the program's state there; its destructor undoes this and deletes the tree. The current
 * directory and the environment belong to the whole process, so nested objects have to end in the
 * reverse order of their creation. The file helpers take relative paths, which resolve inside the
 * scratch directory while one is alive.
 */
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace dtfix::testing {

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // The old value is copied before set runs, as changing the variable may invalidate the pointer
    // from getenv. With no old value before_ stays empty, which makes the destructor remove the
    // variable again.
    if (const char* before = std::getenv(name_.c_str())) before_ = before;
    set(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() { set(name_, before_); }

void ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
    // An empty value removes the variable.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    // The 1 lets setenv replace a value that is already there.
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
#endif
}

ScratchDir::ScratchDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0;; ++attempt) {
        const std::filesystem::path dir = base / ("dtfix-test-" + std::to_string(random()));
        // create_directory is false when the name is taken.
        if (std::filesystem::create_directory(dir)) {
            path_ = dir.string();
            break;
        }
        // Attempts count from 0, so the exception comes after 101 taken names. Any other failure
        // of create_directory throws by itself.
        if (attempt == 100) throw std::runtime_error("no scratch directory");
    }
    // Has to be saved before the change of directory below, or the destructor could not find its
    // way back.
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
    // The program's own state goes here too, never to the user's.
    state_ = std::make_unique<ScopedEnvironment>(STATE_VARIABLE,
                                                 (std::filesystem::path(path_) / "state").string());
}

// Uses the overloads that take an error_code, so that a file system error does not throw out of a
// destructor. The directory is left before it is removed, because Windows does not delete a
// process's current directory.
ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    state_.reset();
    // Tests may leave read-only directories and files behind.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Setting permissions follows links, so without this a link could change a file outside
        // the scratch directory.
        if (it->is_symlink(ignored)) continue;
        // The rights are added before the iterator advances into the directory, which it could not
        // list otherwise. Deleting the entries in it needs them as well.
        if (it->is_directory(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        else if (it->is_regular_file(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

bool base_classify() {
    // The environment is read once, on the first call. Later changes to it have no effect, so
    // test_options and dtfix_program agree for the whole run.
    static const bool base = [] {
        const char* choice = std::getenv("DTFIX_TEST_CLASSIFY");
        return choice != nullptr && std::string(choice) == "base";
    }();
    return base;
}

RepairOptions test_options(RepairOptions options) {
    // Replaces whatever the caller had set in this field.
    options.base_classify = base_classify();
    return options;
}

const char* dtfix_program() { return base_classify() ? DTFIX_BASE_CLASSIFY_BINARY : DTFIX_BINARY; }

std::filesystem::path fs_path(const std::string& utf8) {
    // Going through char8_t makes the path read the bytes as UTF-8 on every system. A plain string
    // would be taken in the native narrow encoding, which on Windows is often another one.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void write_file(const std::string& path, std::string_view bytes) {
    // Binary mode keeps "\n" and "\r\n" exactly as given on Windows too.
    std::ofstream out(fs_path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(fs_path(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool file_exists(const std::string& path) {
    std::error_code ignored;
    // Does not follow links, so a dangling link counts as existing. So does a path whose status
    // cannot be read for a reason other than being absent, as its type is then not not_found.
    return std::filesystem::symlink_status(fs_path(path), ignored).type() !=
           std::filesystem::file_type::not_found;
}

void set_stamp(const char* path, const FileTime& stamp) {
    const int handle = system_platform().open(path, OpenKind::write);
    // Leaves the function on failure, so that no negative handle is used below.
    ASSERT_GE(handle, 0) << path;
    ASSERT_EQ(system_platform().set_modified(handle, stamp), 0);
    system_platform().close(handle);
}

FileTime stamp_of(const char* path) {
    FileStatus status;
    EXPECT_EQ(system_platform().status_of_path(path, status), 0) << path;
    return status.modified;
}

::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    // Starts up to 16 bytes before the difference: for one at byte 20 it shows bytes 4 to 51. When
    // one string is the beginning of the other, the difference is at the shorter one's end, so
    // from never passes either size and substr does not throw.
    const std::size_t from = at > 16 ? at - 16 : 0;
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at byte " << at
           << ": " << ::testing::PrintToString(actual.substr(from, 48)) << " where "
           << ::testing::PrintToString(expected.substr(from, 48)) << " was expected";
}

std::string ram_disk_directory() {
#if !defined(DTFIX_HAVE_STATFS)
    // None that the platform can tell: Windows has none of its own (and
    // Wine shows the Linux one's mounts), and the portable build does not
    // ask the file system's type.
    return "";
#else
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, type, rest;
    // The fields are split at white space, and getline consumes the rest of the line so that the
    // next round starts at a new mount.
    while (mounts >> device >> point >> type && std::getline(mounts, rest))
        if (point == "/dev/shm" && type == "tmpfs") return point;
    return "";
#endif
}

}  // namespace dtfix::testing
