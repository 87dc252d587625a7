// The record of a write-back in progress: a small file in the user's state
// folder, named from the log's identity, on disk before the first byte of
// the log changes and removed once the log is whole. While it is there the
// log may be neither the original nor the repair; the record says which log
// it is, where its whole copy lies, and what the log may hold meanwhile, so
// that any later run on the log, from any directory, finishes the
// write-back instead of taking the torn log for a log. docs/write-back.md
// tells the whole protocol.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/checksum.h"
#include "files/platform.h"

namespace dtfix {

// How many of the first bytes of the log and of its copy a record keeps.
inline constexpr std::size_t RECORD_HEAD = 64;

struct WriteBackRecord {
    FileId log;  // the log
    std::uint64_t log_size = 0;  // its length before (L)
    FileTime log_modified{};  // its time before, to give back
    std::string log_path;  // the log's path as given, for messages
    std::uint64_t size = 0;  // the log's length once written back (S)
    // Of `size`, the bytes that come from the kept text after the copy's;
    // with their hash (0 when there are none).
    std::uint64_t added = 0;
    std::uint64_t added_hash = 0;
    std::string copy_path;  // the copy, as an absolute path
    FileId copy;  // and its identity, length and time when complete
    std::uint64_t copy_size = 0;
    FileTime copy_modified{};
    std::uint64_t copy_hash = 0;  // of the copy's bytes
    // The first bytes (up to RECORD_HEAD) of the log before and of the
    // copy: what the start of the log may hold after an interruption.
    std::string log_head;
    std::string copy_head;
    // Where S < L: a hash of the log's bytes [S, L) that the cut takes
    // away, never 0; else 0.
    std::uint64_t tail_hash = 0;
    // Which hash made the hashes above and the record's own check: the
    // stripes hash in new records, the lanes hash in those of format 3.
    HashKind hash = HashKind::stripes;
};

// The record's bytes, and back (false when they are not a whole record).
std::string format_record(const WriteBackRecord& record);
bool parse_record(const std::string& text, WriteBackRecord& record);

// Writes `record` in the state folder `state` under its log's name, in one
// step: under a name of its own first, flushed, then renamed into place,
// and the folder flushed, so that a record under its own name is always
// whole and on disk. Replaces a record of the same log. 0, or a negative
// error; the record that was there before stands then.
int write_record(Platform& platform, const std::string& state, const WriteBackRecord& record);

enum class RecordRead {
    none,  // there is none
    found,  // `record` is filled
    damaged,  // not a whole record, which only damage makes
    unreadable,  // it cannot be read, or is no regular file; `error` says why
    not_owned,  // another user's, or others may write it: not read at all
};
// Reads the record of the log `log` in `state`.
RecordRead read_record(Platform& platform, const std::string& state, const FileId& log,
                       WriteBackRecord& record, int& error);

// Removes the record of `log` and its kept text; with `flush`, the removal
// is put on disk. Without it, a power cut may bring the record back, which
// is safe only for a log that is whole (the next run sees that). 0, or a
// negative error.
int remove_record(Platform& platform, const std::string& state, const FileId& log, bool flush);

// Every record in `state` that could be read, for the runs that must know
// which copies are taken. 0 (also when `state` does not exist), or a
// negative error when the folder cannot be listed.
int list_records(Platform& platform, const std::string& state, std::vector<WriteBackRecord>& records);

}  // namespace dtfix
