// The record of a write-back in progress. While the repaired copy in
// dtfixtmp.log is being copied over the log, the log is neither the original
// nor the repair; this small file beside the copy says which log that is, so
// that a later run finishes the write-back from the copy instead of taking
// the torn log for a log and overwriting the copy.
#pragma once

#include <cstdint>
#include <string>

#include "files/platform.h"

namespace dtfix {

// A bare relative name, beside TEMP_FILE_NAME in the current directory.
inline constexpr const char* RECORD_FILE_NAME = "dtfixtmp.rec";

// Beside the record: text that another program added to the log during a
// write-back, more than can be moved in front of the cut, kept until the
// log holds it after the repaired text.
inline constexpr const char* ADDED_FILE_NAME = "dtfixtmp.add";

// How many of the first bytes of the log and of its copy a record keeps.
inline constexpr std::size_t RECORD_HEAD = 64;

struct WriteBackRecord {
    FileStatus log;  // identity, length before, and the time to restore
    std::uint64_t size = 0;  // the log's length once written back
    // Of `size`, the bytes that come from ADDED_FILE_NAME after the copy's;
    // with their hash (never 0 when there are any).
    std::uint64_t added = 0;
    std::uint64_t added_hash = 0;
    FileStatus copy;  // dtfixtmp.log as it was when complete
    std::string path;  // the log's path as given, from the current directory
    // The first bytes (up to RECORD_HEAD) of the log before and of the
    // copy: what the start of the log may hold after an interruption.
    std::string log_head;
    std::string copy_head;
    // The pointer to this record in the user's state directory, or "".
    std::string pointer;
    // Where the copy is the shorter, a hash of the log's bytes that the
    // cut takes away (never 0); else 0.
    std::uint64_t tail_hash = 0;
    // Read from the form that the version before wrote, which has no
    // first bytes, pointer or hash.
    bool old_form = false;
    // Where it was read: its directory, "" for the current one. Not kept
    // in the file.
    std::string directory;
};

// The path of `name` in `directory` ("" for the current directory), joined
// with the separator that `directory` uses.
std::string path_in(const std::string& directory, const char* name);

// Writes `record` to RECORD_FILE_NAME and puts it on stable storage with
// its name. 0, or a negative error (also when the directory cannot be
// flushed); nothing is left behind then.
int write_record(Platform& platform, const WriteBackRecord& record);
// Puts `record` in the place of the record in `record.directory` in one
// step, on stable storage: a crash leaves the old one or the new one. 0,
// or a negative error; the old one stands then.
int replace_record(Platform& platform, const WriteBackRecord& record);

enum class RecordRead {
    none,  // there is none
    found,  // `record` is filled
    damaged,  // not a whole record: a run ended while writing it, before
              // the log was touched
    unreadable,  // it cannot be read, or is no regular file; `error` says why
    not_owned,  // another user's, or others may write it: not read at all
};
// Reads RECORD_FILE_NAME in `directory` ("" for the current one).
RecordRead read_record(Platform& platform, WriteBackRecord& record, int& error,
                       const std::string& directory = "");

// Removes RECORD_FILE_NAME in `directory` ("" for the current one) and
// puts its removal on stable storage where it can. 0, or a negative error when the name could not be removed.
int remove_record(Platform& platform, const std::string& directory = "");

// Whether `copy`, the status of dtfixtmp.log now, is the copy that the
// record speaks of.
bool record_matches_copy(const WriteBackRecord& record, const FileStatus& copy);

enum class LogFit {
    fits,  // what an interrupted write-back of the record leaves
    other_file,  // another file, or one made anew under the same number
    other_length,  // a length that the write-back cannot have left
    other_bytes,  // a first byte that is neither the log's nor the copy's
    untouched,  // the write-back ended before the log got the copy's
                // length, and text was added to the log since: the log is
                // whole, and the record says nothing
};
// Whether the log open at `handle` (readable), whose status is `now`, is
// what the write-back in `record` can have left. A negative error when its
// first bytes cannot be read.
int log_fits_record(Platform& platform, const WriteBackRecord& record, int handle, const FileStatus& now,
                    LogFit& fit);

// A small file in the user's state directory for each write-back in
// progress, named from the log's identity, that says where its record and
// copy lie: a run from any directory on that log finds it.
struct WriteBackPointer {
    FileStatus log;  // the log's identity
    std::string directory;  // the absolute path of the record's directory
};

// The path of the pointer for the log `log` in the state directory `state`,
// joined with the separator that `state` uses.
std::string pointer_path(const std::string& state, const FileStatus& log);

// Makes the state directory where needed, writes the pointer at `path`
// and puts it on stable storage with its name. 0, or a negative error;
// nothing is left behind then.
int write_pointer(Platform& platform, const std::string& path, const WriteBackPointer& pointer);

enum class PointerRead {
    none,
    found,
    damaged,  // a run ended while writing it, before the log was touched
    unreadable,  // `error` says why
    not_owned,  // another user's, or others may write it
};
PointerRead read_pointer(Platform& platform, const std::string& path, WriteBackPointer& pointer, int& error);

// Removes the pointer at `path`, its removal on stable storage. 0, or a
// negative error, also when its directory cannot be flushed.
int remove_pointer(Platform& platform, const std::string& path);

std::string format_pointer(const WriteBackPointer& pointer);
bool parse_pointer(const std::string& text, WriteBackPointer& pointer);

// The record's bytes, and back (false when they are not a whole record).
std::string format_record(const WriteBackRecord& record);
bool parse_record(const std::string& text, WriteBackRecord& record);

}  // namespace dtfix
