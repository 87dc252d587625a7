#include "files/write_back_record.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace dtfix {
namespace {

constexpr const char* HEADER = "dtfix write-back record 2\n";
// What the version before wrote: no birth times, first bytes, pointer or
// hash of the cut.
constexpr const char* OLD_HEADER = "dtfix write-back record 1\n";
constexpr const char* POINTER_HEADER = "dtfix write-back pointer 1\n";
constexpr std::size_t MAX_RECORD = std::size_t{64} * 1024;

// FNV-1a, enough to tell a whole record from a torn one.
std::uint64_t checksum(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string status_fields(const FileStatus& status) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId32 " %" PRId64 " %" PRId32,
                  status.device, status.inode, status.size, status.modified.seconds,
                  status.modified.nanoseconds, status.born.seconds, status.born.nanoseconds);
    return text;
}

// A field of any bytes: its length on one line, then the bytes and a
// newline.
std::string bytes_field(const char* name, const std::string& bytes) {
    return std::string(name) + " " + std::to_string(bytes.size()) + "\n" + bytes + "\n";
}

bool take_bytes(const std::string& text, std::size_t& at, const char* name, std::string& bytes);

// Reads one "name value..." line from `text` at `at`.
bool take_line(const std::string& text, std::size_t& at, const char* name, std::string& value) {
    const std::size_t n = std::strlen(name);
    if (text.compare(at, n, name) != 0 || text.size() < at + n + 1 || text[at + n] != ' ') return false;
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    value = text.substr(at + n + 1, end - at - n - 1);
    at = end + 1;
    return true;
}

bool parse_old_status(const std::string& value, FileStatus& status) {
    int used = 0;
    const int got = std::sscanf(
        value.c_str(), "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd32 "%n", &status.device,
        &status.inode, &status.size, &status.modified.seconds, &status.modified.nanoseconds, &used);
    return got == 5 && static_cast<std::size_t>(used) == value.size();
}

bool parse_status(const std::string& value, FileStatus& status) {
    int used = 0;
    const int got =
        std::sscanf(value.c_str(),
                    "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd32 " %" SCNd64 " %" SCNd32 "%n",
                    &status.device, &status.inode, &status.size, &status.modified.seconds,
                    &status.modified.nanoseconds, &status.born.seconds, &status.born.nanoseconds, &used);
    return got == 7 && static_cast<std::size_t>(used) == value.size();
}

bool take_bytes(const std::string& text, std::size_t& at, const char* name, std::string& bytes) {
    std::string value;
    if (!take_line(text, at, name, value)) return false;
    char* end = nullptr;
    const std::size_t length = std::strtoull(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || length > text.size() || text.size() < at + length + 1 ||
        text[at + length] != '\n')
        return false;
    bytes = text.substr(at, length);
    at += length + 1;
    return true;
}

// The checksum line after `body`.
std::string with_check(const std::string& body) {
    char check[40];
    std::snprintf(check, sizeof check, "check %016" PRIx64 "\n", checksum(body));
    return body + check;
}

// Whether `text` from `at` on is the checksum line of text[0, at).
bool check_holds(const std::string& text, std::size_t at) {
    const std::string body = text.substr(0, at);
    std::string value;
    if (!take_line(text, at, "check", value) || at != text.size()) return false;
    char expected[20];
    std::snprintf(expected, sizeof expected, "%016" PRIx64, checksum(body));
    return value == expected;
}

// Writes `text` to a new file at `path` (a file of the same name that a
// run left half-written goes first), on stable storage with its name in
// `directory`. 0, or a negative error; nothing is left behind then.
int write_small_file(Platform& platform, const char* path, const char* directory, const std::string& text) {
    int handle = platform.open(path, OpenKind::create);
    if (handle == -ERR_EXISTS) {
        platform.remove(path);
        handle = platform.open(path, OpenKind::create);
    }
    if (handle < 0) return handle;
    int r = write_all(platform, handle, text.data(), text.size());
    if (r == 0) r = platform.sync(handle);
    const int closed = platform.close(handle);
    if (r == 0) r = closed;
    if (r == 0) r = sync_directory(platform, directory);
    if (r < 0) {
        platform.remove(path);
        return r;
    }
    return 0;
}

enum class SmallRead { none, read, unreadable, not_owned, too_long };

// Reads the small file at `path` that this user made, into `text`.
SmallRead read_small_file(Platform& platform, const char* path, std::string& text, int& error) {
    error = 0;
    FileStatus status;
    const int looked = platform.status_of_path(path, status);
    if (looked == -ERR_NOT_FOUND) return SmallRead::none;
    if (looked < 0) {
        error = looked;
        return SmallRead::unreadable;
    }
    if (!status.regular) {
        error = -ERR_INVALID;
        return SmallRead::unreadable;
    }
    if (!owned_by(status, platform.user())) return SmallRead::not_owned;
    if (status.size > MAX_RECORD) return SmallRead::too_long;
    const int handle = platform.open(path, OpenKind::read);
    if (handle < 0) {
        error = handle;
        return SmallRead::unreadable;
    }
    // Another file may have taken the name since it was looked at.
    FileStatus opened;
    if (int r = platform.status(handle, opened);
        r < 0 || !same_file(opened, status) || !owned_by(opened, platform.user())) {
        platform.close(handle);
        error = r;
        return r < 0 ? SmallRead::unreadable : SmallRead::not_owned;
    }
    text.assign(static_cast<std::size_t>(status.size) + 1, '\0');
    const long n = read_all(platform, handle, text.data(), text.size());
    platform.close(handle);
    if (n < 0) {
        error = static_cast<int>(n);
        return SmallRead::unreadable;
    }
    text.resize(static_cast<std::size_t>(n));
    return SmallRead::read;
}

// The directory part of `path`, "." when there is none.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace

std::string format_record(const WriteBackRecord& record) {
    std::string text = HEADER;
    text += "log " + status_fields(record.log) + "\n";
    text += "size " + std::to_string(record.size) + "\n";
    text += "copy " + status_fields(record.copy) + "\n";
    text += bytes_field("path", record.path);
    text += bytes_field("loghead", record.log_head);
    text += bytes_field("copyhead", record.copy_head);
    text += bytes_field("pointer", record.pointer);
    text += "tail " + std::to_string(record.tail_hash) + "\n";
    text += "added " + std::to_string(record.added) + " " + std::to_string(record.added_hash) + "\n";
    return with_check(text);
}

bool parse_record(const std::string& text, WriteBackRecord& record) {
    const std::size_t header = std::strlen(HEADER);
    // A record that the version before left when it was interrupted still
    // guards its copy.
    const bool old = text.compare(0, header, OLD_HEADER) == 0;
    if (!old && text.compare(0, header, HEADER) != 0) return false;
    auto status = old ? parse_old_status : parse_status;
    std::size_t at = header;
    std::string value;
    WriteBackRecord made;
    made.old_form = old;
    if (!take_line(text, at, "log", value) || !status(value, made.log)) return false;
    if (!take_line(text, at, "size", value)) return false;
    char* end = nullptr;
    made.size = std::strtoull(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0') return false;
    if (!take_line(text, at, "copy", value) || !status(value, made.copy)) return false;
    if (old) {
        if (!take_bytes(text, at, "path", made.path) || !check_holds(text, at)) return false;
        record = made;
        return true;
    }
    if (!take_bytes(text, at, "path", made.path) || !take_bytes(text, at, "loghead", made.log_head) ||
        !take_bytes(text, at, "copyhead", made.copy_head) || !take_bytes(text, at, "pointer", made.pointer))
        return false;
    if (!take_line(text, at, "tail", value)) return false;
    made.tail_hash = std::strtoull(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0') return false;
    if (!take_line(text, at, "added", value)) return false;
    made.added = std::strtoull(value.c_str(), &end, 10);
    if (value.empty() || *end != ' ') return false;
    made.added_hash = std::strtoull(end + 1, &end, 10);
    if (*end != '\0' || made.added > made.size) return false;
    if (!check_holds(text, at)) return false;
    record = made;
    return true;
}

int write_record(Platform& platform, const WriteBackRecord& record) {
    // A record of the same name was left by a run that ended while writing
    // it, before the log was touched: such a record says nothing.
    return write_small_file(platform, RECORD_FILE_NAME, ".", format_record(record));
}

int replace_record(Platform& platform, const WriteBackRecord& record) {
    const std::string fresh = path_in(record.directory, RECORD_FILE_NAME) + ".new";
    const std::string place = record.directory.empty() ? "." : record.directory;
    int r = write_small_file(platform, fresh.c_str(), place.c_str(), format_record(record));
    if (r == 0) r = platform.rename(fresh.c_str(), path_in(record.directory, RECORD_FILE_NAME).c_str(), true);
    if (r == 0) r = sync_directory(platform, place.c_str());
    if (r < 0) platform.remove(fresh.c_str());
    return r;
}

std::string path_in(const std::string& directory, const char* name) {
    if (directory.empty()) return name;
    const bool backslash =
        directory.find('\\') != std::string::npos && directory.find('/') == std::string::npos;
    const char separator = backslash ? '\\' : '/';
    return directory.back() == separator ? directory + name : directory + separator + name;
}

RecordRead read_record(Platform& platform, WriteBackRecord& record, int& error,
                       const std::string& directory) {
    std::string text;
    switch (read_small_file(platform, path_in(directory, RECORD_FILE_NAME).c_str(), text, error)) {
    case SmallRead::none:
        return RecordRead::none;
    case SmallRead::unreadable:
        return RecordRead::unreadable;
    case SmallRead::not_owned:
        return RecordRead::not_owned;
    case SmallRead::too_long:
        return RecordRead::damaged;
    case SmallRead::read:
        break;
    }
    if (!parse_record(text, record)) return RecordRead::damaged;
    record.directory = directory;
    return RecordRead::found;
}

int remove_record(Platform& platform, const std::string& directory) {
    const int r = platform.remove(path_in(directory, RECORD_FILE_NAME).c_str());
    if (r < 0 && r != -ERR_NOT_FOUND) return r;
    // A removal that a power cut undoes brings back a record of a finished
    // write-back, which the next run finishes again: no failure.
    sync_directory(platform, directory.empty() ? "." : directory.c_str());
    return 0;
}

bool record_matches_copy(const WriteBackRecord& record, const FileStatus& copy) {
    return same_file(record.copy, copy) && copy.size + record.added == record.size &&
           copy.size == record.copy.size && copy.modified == record.copy.modified;
}

int log_fits_record(Platform& platform, const WriteBackRecord& record, int handle, const FileStatus& now,
                    LogFit& fit) {
    fit = LogFit::fits;
    if (!same_file(now, record.log)) {
        fit = LogFit::other_file;
        return 0;
    }
    // The reservation, the copy and the cut leave a length between the
    // old one and the new one; text that another program added beyond
    // that is kept.
    const std::uint64_t before = record.log.size;
    const std::uint64_t size = record.size;
    if (now.size < std::min(before, size)) {
        fit = LogFit::other_length;
        return 0;
    }
    // A longer copy gives the log its length before the first byte of the
    // copy goes in: a log between the two lengths is the old one with
    // text added.
    if (size > before && now.size > before && now.size < size) {
        fit = LogFit::untouched;
        return 0;
    }
    char head[RECORD_HEAD];
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(now.size, RECORD_HEAD));
    std::size_t got = 0;
    while (got < want) {
        const long n = platform.read_at(handle, head + got, want - got, got);
        if (n < 0) return static_cast<int>(n);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    for (std::size_t i = 0; i < got && !record.old_form; ++i) {
        // Each byte is the log's, the copy's, or a zero that the reservation
        // wrote past the old end.
        const bool old_byte = i < record.log_head.size() && head[i] == record.log_head[i];
        const bool new_byte = i < record.copy_head.size() && head[i] == record.copy_head[i];
        const bool zero = i >= before && head[i] == '\0';
        if (!old_byte && !new_byte && !zero) {
            fit = LogFit::other_bytes;
            return 0;
        }
    }
    return 0;
}

std::string pointer_path(const std::string& state, const FileStatus& log) {
    char name[160];
    std::snprintf(name, sizeof name, "%" PRIu64 "-%" PRIu64 "-%" PRId64 "-%" PRId32 ".pending", log.device,
                  log.inode, log.born.seconds, log.born.nanoseconds);
    // The separator that the state directory's path uses already.
    const char* separator = state.find('\\') != std::string::npos ? "\\" : "/";
    return state + separator + name;
}

std::string format_pointer(const WriteBackPointer& pointer) {
    std::string text = POINTER_HEADER;
    text += "log " + status_fields(pointer.log) + "\n";
    text += bytes_field("directory", pointer.directory);
    return with_check(text);
}

bool parse_pointer(const std::string& text, WriteBackPointer& pointer) {
    const std::size_t header = std::strlen(POINTER_HEADER);
    if (text.compare(0, header, POINTER_HEADER) != 0) return false;
    std::size_t at = header;
    std::string value;
    WriteBackPointer made;
    if (!take_line(text, at, "log", value) || !parse_status(value, made.log)) return false;
    if (!take_bytes(text, at, "directory", made.directory)) return false;
    if (!check_holds(text, at)) return false;
    pointer = made;
    return true;
}

int write_pointer(Platform& platform, const std::string& path, const WriteBackPointer& pointer) {
    // The state directory and those above it, as far as they are missing.
    const std::string directory = directory_of(path);
    for (std::size_t at = 1; at <= directory.size(); ++at) {
        if (at < directory.size() && directory[at] != '/' && directory[at] != '\\') continue;
        const std::string part = directory.substr(0, at);
        if (part.size() < 2 || part.back() == ':') continue;  // the root, or a drive
        if (int r = platform.make_directory(part.c_str()); r < 0) return r;
    }
    return write_small_file(platform, path.c_str(), directory.c_str(), format_pointer(pointer));
}

PointerRead read_pointer(Platform& platform, const std::string& path, WriteBackPointer& pointer, int& error) {
    std::string text;
    switch (read_small_file(platform, path.c_str(), text, error)) {
    case SmallRead::none:
        return PointerRead::none;
    case SmallRead::unreadable:
        return error == -ERR_NOT_DIRECTORY ? PointerRead::none : PointerRead::unreadable;
    case SmallRead::not_owned:
        return PointerRead::not_owned;
    case SmallRead::too_long:
        return PointerRead::damaged;
    case SmallRead::read:
        break;
    }
    return parse_pointer(text, pointer) ? PointerRead::found : PointerRead::damaged;
}

int remove_pointer(Platform& platform, const std::string& path) {
    const int r = platform.remove(path.c_str());
    if (r < 0 && r != -ERR_NOT_FOUND) return r;
    const int synced = sync_directory(platform, directory_of(path).c_str());
    // No state directory: no pointer in it whose removal must reach the disk.
    if (r == -ERR_NOT_FOUND && synced == -ERR_NOT_FOUND) return 0;
    return synced;
}

}  // namespace dtfix
