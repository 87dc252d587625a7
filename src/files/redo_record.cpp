/*
 * Turns a write-back's details into a small text record and back, and keeps that record in a file
 * between runs. Writing formats the whole text first, then creates the file, syncs it and syncs
 * its directory. Reading checks the file by name and again once open, then hands its bytes to the
 * parser. The formatter and the parser share one fixed order of lines, closed by a checksum of
 * everything before it, so a change to one needs the same change in the other.
 */
#include "files/redo_record.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace dtfix {
namespace {

constexpr const char* HEADER = "dtfix write-back record 1\n";
// Bounds the buffer that read_redo_record allocates: a file of 65536 bytes is still read, one of
// 65537 is reported as damaged without being opened.
constexpr std::size_t MAX_RECORD = std::size_t{64} * 1024;

// FNV-1a, enough to tell a whole record from a torn one.
std::uint64_t checksum(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended where char is
    // signed, which would give another sum for the same path. The multiplication wraps modulo
    // 2^64.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string status_fields(const FileStatus& status) {
    // The longest result is 20 + 20 + 20 + 20 + 11 characters and 4 spaces, 95 in all, so the text
    // is not cut short.
    char text[160];
    std::snprintf(text, sizeof text, "%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId32,
                  status.device, status.inode, status.size, status.modified.seconds,
                  status.modified.nanoseconds);
    return text;
}

// Reads one "name value..." line from `text` at `at`.
bool take_line(const std::string& text, std::size_t& at, const char* name, std::string& value) {
    const std::size_t n = std::strlen(name);
    // `at` must not be past the end of `text`, or compare throws. It moves only on success: "size
    // 42" and its newline, read from 0, give the value "42" and leave `at` at 8.
    if (text.compare(at, n, name) != 0 || text.size() < at + n + 1 || text[at + n] != ' ') return false;
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    value = text.substr(at + n + 1, end - at - n - 1);
    at = end + 1;
    return true;
}

bool parse_status(const std::string& value, FileStatus& status) {
    int used = 0;
    const int got = std::sscanf(
        value.c_str(), "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd32 "%n", &status.device,
        &status.inode, &status.size, &status.modified.seconds, &status.modified.nanoseconds, &used);
    // %n stores how many characters were consumed and does not count towards the 5, so comparing
    // it with the length refuses a value with anything after the fifth number.
    return got == 5 && static_cast<std::size_t>(used) == value.size();
}

}  // namespace

std::string format_redo_record(const RedoRecord& record) {
    std::string text = HEADER;
    text += "log " + status_fields(record.log) + "\n";
    text += "size " + std::to_string(record.size) + "\n";
    text += "copy " + status_fields(record.copy) + "\n";
    // The length goes first, so that a path holding a newline of its own reads back whole: a/b.log
    // becomes "path 7", a newline, the 7 bytes and another newline.
    text += "path " + std::to_string(record.path.size()) + "\n" + record.path + "\n";
    char check[40];
    std::snprintf(check, sizeof check, "check %016" PRIx64 "\n", checksum(text));
    return text + check;
}

bool parse_redo_record(const std::string& text, RedoRecord& record) {
    const std::size_t header = std::strlen(HEADER);
    if (text.compare(0, header, HEADER) != 0) return false;
    std::size_t at = header;
    std::string value;
    // Filled in place of `record`, which stays as the caller had it unless every check passes.
    RedoRecord made;
    if (!take_line(text, at, "log", value) || !parse_status(value, made.log)) return false;
    if (!take_line(text, at, "size", value)) return false;
    char* end = nullptr;
    made.size = std::strtoull(value.c_str(), &end, 10);
    // strtoull reads an empty value as 0 and leaves `end` on the terminator, so emptiness needs
    // its own test.
    if (value.empty() || *end != '\0') return false;
    if (!take_line(text, at, "copy", value) || !parse_status(value, made.copy)) return false;
    if (!take_line(text, at, "path", value)) return false;
    const std::size_t length = std::strtoull(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || text.size() < at + length + 1 || text[at + length] != '\n')
        return false;
    made.path = text.substr(at, length);
    at += length + 1;
    // Taken before the next take_line moves `at`: the checksum covers the text up to the check
    // line, not that line itself.
    const std::string body = text.substr(0, at);
    // The check line must be the last thing in the text; a single byte after it makes the record
    // invalid.
    if (!take_line(text, at, "check", value) || at != text.size()) return false;
    char expected[20];
    std::snprintf(expected, sizeof expected, "%016" PRIx64, checksum(body));
    if (value != expected) return false;
    record = made;
    return true;
}

int write_redo_record(Platform& platform, const RedoRecord& record) {
    const std::string text = format_redo_record(record);
    int handle = platform.open(RECORD_FILE_NAME, OpenKind::create);
    // Tried once more only; if the name still exists after that, the error goes to the caller.
    if (handle == -ERR_EXISTS) {
        // Left by a run that ended while writing it, before the log was
        // touched: such a record says nothing.
        platform.remove(RECORD_FILE_NAME);
        handle = platform.open(RECORD_FILE_NAME, OpenKind::create);
    }
    if (handle < 0) return handle;
    int r = write_all(platform, handle, text.data(), text.size());
    if (r == 0) r = platform.sync(handle);
    // Closed whether or not the write worked. The first error is the one returned, so a failed
    // close counts only when nothing failed before it.
    const int closed = platform.close(handle);
    if (r == 0) r = closed;
    if (r == 0) r = sync_current_directory(platform);
    if (r < 0) {
        platform.remove(RECORD_FILE_NAME);
        return r;
    }
    return 0;
}

RecordRead read_redo_record(Platform& platform, RedoRecord& record, int& error) {
    // Stays 0 for a missing or damaged record, so the caller must go by the returned value and not
    // by `error` alone.
    error = 0;
    FileStatus status;
    const int looked = platform.status_of_path(RECORD_FILE_NAME, status);
    if (looked == -ERR_NOT_FOUND) return RecordRead::none;
    if (looked < 0) {
        error = looked;
        return RecordRead::unreadable;
    }
    if (!status.regular) {
        error = -ERR_INVALID;
        return RecordRead::unreadable;
    }
    if (!owned_by(status, platform.user())) return RecordRead::not_owned;
    if (status.size > MAX_RECORD) return RecordRead::damaged;
    const int handle = platform.open(RECORD_FILE_NAME, OpenKind::read);
    if (handle < 0) {
        error = handle;
        return RecordRead::unreadable;
    }
    // Another file may have taken the name since it was looked at.
    FileStatus opened;
    if (int r = platform.status(handle, opened);
        r < 0 || !same_file(opened, status) || !owned_by(opened, platform.user())) {
        platform.close(handle);
        error = r;
        return r < 0 ? RecordRead::unreadable : RecordRead::not_owned;
    }
    // One byte more than the size seen, so that a file that has grown since shows it: a 200-byte
    // record with text appended fills 201 bytes, and the parser refuses what follows the check
    // line.
    std::string text(static_cast<std::size_t>(status.size) + 1, '\0');
    const long n = read_all(platform, handle, text.data(), text.size());
    platform.close(handle);
    if (n < 0) {
        error = static_cast<int>(n);
        return RecordRead::unreadable;
    }
    text.resize(static_cast<std::size_t>(n));
    return parse_redo_record(text, record) ? RecordRead::found : RecordRead::damaged;
}

int remove_redo_record(Platform& platform) {
    const int r = platform.remove(RECORD_FILE_NAME);
    // A name that is already gone counts as removed, so calling this twice does no harm.
    if (r < 0 && r != -ERR_NOT_FOUND) return r;
    // A removal that a power cut undoes brings back a record of a finished
    // write-back, which the next run finishes again: no failure.
    sync_current_directory(platform);
    return 0;
}

bool record_matches_copy(const RedoRecord& record, const FileStatus& copy) {
    // The copy must have the length noted for the finished log as well as its own noted status. If
    // the two noted sizes differ, say 500 and 512, no copy matches.
    return same_file(record.copy, copy) && copy.size == record.size && copy.size == record.copy.size &&
           copy.modified == record.copy.modified;
}

}  // namespace dtfix
