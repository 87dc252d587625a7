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

struct RedoRecord {
    FileStatus log;  // identity, and the modification time to restore
    std::uint64_t size = 0;  // the log's length once written back
    FileStatus copy;  // dtfixtmp.log as it was when complete
    std::string path;  // the log's path as given, from the current directory
};

// Writes `record` to RECORD_FILE_NAME and puts it on stable storage with
// its name. 0, or a negative error (also when the directory cannot be
// flushed); nothing is left behind then.
int write_redo_record(Platform& platform, const RedoRecord& record);

enum class RecordRead {
    none,  // there is none
    found,  // `record` is filled
    damaged,  // not a whole record: a run ended while writing it, before
              // the log was touched
    unreadable,  // it cannot be read, or is no regular file; `error` says why
    not_owned,  // another user's, or others may write it: not read at all
};
RecordRead read_redo_record(Platform& platform, RedoRecord& record, int& error);

// Removes RECORD_FILE_NAME and puts its removal on stable storage where it
// can. 0, or a negative error when the name could not be removed.
int remove_redo_record(Platform& platform);

// Whether `copy`, the status of dtfixtmp.log now, is the copy that the
// record speaks of.
bool record_matches_copy(const RedoRecord& record, const FileStatus& copy);

// The record's bytes, and back (false when they are not a whole record).
std::string format_redo_record(const RedoRecord& record);
bool parse_redo_record(const std::string& text, RedoRecord& record);

}  // namespace dtfix
