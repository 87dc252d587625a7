/*
 * Turns a write-back record into text and back, and keeps it as a file in the state folder, at a
 * path derived from the log's id. format_record writes the fields in one fixed order and ends with
 * a check line over everything before it. parse_record reads them in that same order, so the two
 * must change together. The functions that write, read, remove and list the files build on this
 * pair, and a record is handed on as found or listed only after it parsed whole.
 */
#include "files/write_back_record.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "files/checksum.h"
#include "files/paths.h"
#include "files/run_files.h"
#include "files/small_file.h"

namespace dtfix {
namespace {

// The first line of a record: format 4 hashes with the stripes hash, format
// 3, which earlier runs wrote, with the lanes hash; both are read.
constexpr const char* HEADER = "dtfix write-back record 4\n";
constexpr const char* LANES_HEADER = "dtfix write-back record 3\n";

std::string id_fields(const FileId& id) {
    char text[128];
    // At most 20 + 20 + 20 + 11 characters and three spaces, 74 in all, so the text is never cut
    // short.
    std::snprintf(text, sizeof text, "%" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId32, id.volume, id.inode,
                  id.born.seconds, id.born.nanoseconds);
    return text;
}

std::string time_fields(const FileTime& time) {
    char text[64];
    std::snprintf(text, sizeof text, "%" PRId64 " %" PRId32, time.seconds, time.nanoseconds);
    return text;
}

// A field of any bytes: its length on one line, then the bytes and a
// newline.
std::string bytes_field(const char* name, const std::string& bytes) {
    // The length in front lets a path hold a newline: the four bytes "a\nbc" under "logpath" give
    // "logpath 4\n", the bytes, then "\n".
    return std::string(name) + " " + std::to_string(bytes.size()) + "\n" + bytes + "\n";
}

// Reads one "name value..." line from `text` at `at`.
bool take_line(const std::string& text, std::size_t& at, const char* name, std::string& value) {
    const std::size_t n = std::strlen(name);
    // The space must follow the name, or "copy" would also match a "copysize" line. The length
    // test comes before text[at + n] is read. `at` moves only on success, to just past the
    // newline, so it never exceeds the text's size.
    if (text.compare(at, n, name) != 0 || text.size() < at + n + 1 || text[at + n] != ' ') return false;
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    value = text.substr(at + n + 1, end - at - n - 1);
    at = end + 1;
    return true;
}

bool take_bytes(const std::string& text, std::size_t& at, const char* name, std::string& bytes) {
    std::string value;
    if (!take_line(text, at, name, value)) return false;
    char* end = nullptr;
    const std::size_t length = std::strtoull(value.c_str(), &end, 10);
    // The length is held against the whole text first, since a huge one could wrap at + length + 1
    // round to a small number and pass. The newline after the bytes confirms that the length was
    // right.
    if (value.empty() || *end != '\0' || length > text.size() || text.size() < at + length + 1 ||
        text[at + length] != '\n')
        return false;
    bytes = text.substr(at, length);
    at += length + 1;
    return true;
}

bool take_number(const std::string& text, std::size_t& at, const char* name, std::uint64_t& number) {
    std::string value;
    if (!take_line(text, at, name, value)) return false;
    char* end = nullptr;
    number = std::strtoull(value.c_str(), &end, 10);
    return !value.empty() && *end == '\0';
}

bool take_id(const std::string& text, std::size_t& at, const char* name, FileId& id) {
    std::string value;
    if (!take_line(text, at, name, value)) return false;
    int used = 0;
    // "%n" stores how many characters were used and does not count in `got`. So "1 2 3 4x" gives
    // got 4 but used 7 of 8, and is refused.
    const int got = std::sscanf(value.c_str(), "%" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd32 "%n",
                                &id.volume, &id.inode, &id.born.seconds, &id.born.nanoseconds, &used);
    return got == 4 && static_cast<std::size_t>(used) == value.size();
}

bool take_time(const std::string& text, std::size_t& at, const char* name, FileTime& time) {
    std::string value;
    if (!take_line(text, at, name, value)) return false;
    int used = 0;
    const int got =
        std::sscanf(value.c_str(), "%" SCNd64 " %" SCNd32 "%n", &time.seconds, &time.nanoseconds, &used);
    return got == 2 && static_cast<std::size_t>(used) == value.size();
}

std::string check_line(const std::string& body, HashKind kind) {
    char check[40];
    // Padded to 16 digits, the line has one form for each hash, so parse_record can compare it as
    // text.
    std::snprintf(check, sizeof check, "check %016" PRIx64 "\n", checksum_of(body, kind));
    return check;
}

}  // namespace

std::string format_record(const WriteBackRecord& record) {
    // The header tells parse_record which hash to check with, so it must follow record.hash.
    std::string text = record.hash == HashKind::lanes ? LANES_HEADER : HEADER;
    text += "log " + id_fields(record.log) + "\n";
    text += "logsize " + std::to_string(record.log_size) + "\n";
    text += "logtime " + time_fields(record.log_modified) + "\n";
    text += bytes_field("logpath", record.log_path);
    text += "size " + std::to_string(record.size) + "\n";
    text += "added " + std::to_string(record.added) + "\n";
    text += "addedhash " + std::to_string(record.added_hash) + "\n";
    text += bytes_field("copypath", record.copy_path);
    text += "copy " + id_fields(record.copy) + "\n";
    text += "copysize " + std::to_string(record.copy_size) + "\n";
    text += "copytime " + time_fields(record.copy_modified) + "\n";
    text += "copyhash " + std::to_string(record.copy_hash) + "\n";
    text += bytes_field("loghead", record.log_head);
    text += bytes_field("copyhead", record.copy_head);
    text += "tail " + std::to_string(record.tail_hash) + "\n";
    return text + check_line(text, record.hash);
}

bool parse_record(const std::string& text, WriteBackRecord& record) {
    // Filled on the side, so that `record` stays as it was when the text is refused.
    WriteBackRecord made;
    const char* header = HEADER;
    if (text.compare(0, std::strlen(LANES_HEADER), LANES_HEADER) == 0) {
        header = LANES_HEADER;
        made.hash = HashKind::lanes;
    } else if (text.compare(0, std::strlen(HEADER), HEADER) != 0) {
        return false;
    }
    std::size_t at = std::strlen(header);
    // Each call moves `at` to the next field, and && stops at the first that does not fit.
    const bool whole =
        take_id(text, at, "log", made.log) && take_number(text, at, "logsize", made.log_size) &&
        take_time(text, at, "logtime", made.log_modified) && take_bytes(text, at, "logpath", made.log_path) &&
        take_number(text, at, "size", made.size) && take_number(text, at, "added", made.added) &&
        take_number(text, at, "addedhash", made.added_hash) &&
        take_bytes(text, at, "copypath", made.copy_path) && take_id(text, at, "copy", made.copy) &&
        take_number(text, at, "copysize", made.copy_size) &&
        take_time(text, at, "copytime", made.copy_modified) &&
        take_number(text, at, "copyhash", made.copy_hash) && take_bytes(text, at, "loghead", made.log_head) &&
        take_bytes(text, at, "copyhead", made.copy_head) && take_number(text, at, "tail", made.tail_hash);
    // A copy of 1000 bytes with 200 added needs a size of 1200. The first test keeps the sum from
    // wrapping: with size 5, copy size 6 and added 2^64 - 1, the sum would also come to 5.
    if (!whole || made.added > made.size || made.copy_size + made.added != made.size) return false;
    // The rest of the text must be the check line and nothing more, so bytes after it are refused
    // as well.
    if (text.substr(at) != check_line(text.substr(0, at), made.hash)) return false;
    record = made;
    return true;
}

int write_record(Platform& platform, const std::string& state, const WriteBackRecord& record) {
    const PathStyle style = platform.path_style();
    return replace_small_file(platform, record_path(style, state, record.log),
                              fresh_record_path(style, state, record.log), state, format_record(record));
}

RecordRead read_record(Platform& platform, const std::string& state, const FileId& log,
                       WriteBackRecord& record, int& error) {
    std::string text;
    switch (read_small_file(platform, record_path(platform.path_style(), state, log).c_str(), text, error)) {
    case SmallRead::none:
        return RecordRead::none;
    case SmallRead::unreadable:
        // A state folder that is a file, or a path through one, holds none.
        return error == -ERR_NOT_DIRECTORY ? RecordRead::none : RecordRead::unreadable;
    case SmallRead::not_owned:
        return RecordRead::not_owned;
    case SmallRead::too_long:
        return RecordRead::damaged;
    case SmallRead::read:
        break;
    }
    // A record that parses but names another log counts as damaged too; `record` has been
    // overwritten by then, so the caller must go by the result.
    if (!parse_record(text, record) || !(record.log == log)) return RecordRead::damaged;
    return RecordRead::found;
}

int remove_record(Platform& platform, const std::string& state, const FileId& log, bool flush) {
    const PathStyle style = platform.path_style();
    // The record goes before the kept text that it may name: a run that ends between the two
    // leaves text without a record, which keep_added removes before it starts its own.
    const int removed = platform.remove(record_path(style, state, log).c_str());
    // A record already gone counts as removed, so a second call does no harm.
    int r = removed == -ERR_NOT_FOUND ? 0 : removed;
    const int added = platform.remove(added_path(style, state, log).c_str());
    if (r == 0 && added < 0 && added != -ERR_NOT_FOUND) r = added;
    // Where there was none, there is no removal to flush (and maybe no
    // folder).
    if (r == 0 && flush && removed == 0) r = sync_directory(platform, state.c_str());
    return r;
}

// A missing state folder gives an empty list and 0. A file that cannot be read or parsed is passed
// over without an error, so that one bad record does not hide the others.
int list_records(Platform& platform, const std::string& state, std::vector<WriteBackRecord>& records) {
    records.clear();
    std::vector<DirEntry> entries;
    const int r = platform.list_directory(state.c_str(), entries);
    if (r == -ERR_NOT_FOUND || r == -ERR_NOT_DIRECTORY) return 0;
    if (r < 0) return r;
    for (const DirEntry& entry : entries) {
        if (entry.kind != EntryKind::file || !is_record_name(entry.name)) continue;
        std::string text;
        int error = 0;
        WriteBackRecord record;
        const std::string path = path_in(platform.path_style(), state, entry.name);
        if (read_small_file(platform, path.c_str(), text, error) == SmallRead::read &&
            parse_record(text, record))
            records.push_back(std::move(record));
    }
    return 0;
}

}  // namespace dtfix
