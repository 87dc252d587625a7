// Copying the repaired copy back over the log, in place, as a transaction
// whose redo image is the copy: a record of the write-back is on disk before
// the first byte of the log changes, and goes once the log is whole and on
// disk. docs/write-back.md tells the protocol and why each step is safe.
#pragma once

#include <cstdint>
#include <string>

#include "files/platform.h"
#include "files/write_back_record.h"

namespace dtfix {

enum class WriteBack {
    done,  // the log holds the copy and its old time
    done_text_added,  // the log holds the copy, then text that another
                      // program added meanwhile, and that text's time
    stamp_not_restored,  // the log holds the copy, with a new time
    not_written,  // the log was not changed
    record_not_written,  // the record could not be put on disk; the log was
                         // not changed
    not_written_time_changed,  // the bytes of the log were not changed, its time was
    changed,  // the log changed before the write-back began; not written
    partly_written,  // the log may be torn; the record stays
    grew,  // text kept coming faster than it could be put after the copy;
           // the log may be torn, the record stays
};

// Whether the log holds the repair (with or without its old time).
constexpr bool written(WriteBack outcome) {
    return outcome == WriteBack::done || outcome == WriteBack::done_text_added ||
           outcome == WriteBack::stamp_not_restored;
}
// Whether the log may be torn, with the record and the copy its only whole
// form.
constexpr bool torn(WriteBack outcome) {
    return outcome == WriteBack::partly_written || outcome == WriteBack::grew;
}

struct WriteBackResult {
    WriteBack outcome = WriteBack::done;
    int error = 0;  // the failure behind it, a negative error, or 0
    // Why the record could not be removed once the log was whole, or 0; a
    // later run finds the log whole and removes it.
    int record_error = 0;
};

// The copy that a write-back writes back: open at `handle`, complete and on
// disk, with its status, absolute path and the hash of its bytes.
struct CopyToWrite {
    int handle = -1;
    FileStatus status;
    std::string path;
    std::uint64_t hash = 0;
};

// The log that a write-back writes: its path as given, and as the record
// keeps it, from the root; its status when it was read; and a handle that
// reads it.
struct LogToWrite {
    const char* path = nullptr;
    std::string absolute_path;
    FileStatus status;
    int reader = -1;
};

// Writes `copy` over `log`, which must still be the file that it was when
// read, unchanged: the same file, so its inode, owner, permissions and
// links stay. The record goes to the state folder `state` first.
WriteBackResult write_back(Platform& platform, const std::string& state, const LogToWrite& log,
                           const CopyToWrite& copy);

// Where an interrupted write-back stopped, as far as the log tells.
enum class StoppedAt {
    before_length,  // a longer copy whose new length is not on disk: the
                    // log is the old one, text beyond its old end added
    before_cut,  // the log's old tail (and text beyond it) still there
    at_new_length,  // the log has its new length (cut, or made longer); text
                    // beyond it was added
};

// Finishes the write-back that `record` (read from `state`) speaks of,
// from the copy open at `copy` and, where the record keeps text, the kept
// text open at `added`: over the log at `path`, open for reading at
// `reader`. Text added to the log since is kept after the repaired text.
// On failure the record stays.
WriteBackResult finish_write_back(Platform& platform, const std::string& state, const WriteBackRecord& record,
                                  StoppedAt stopped, const char* path, int reader, int copy, int added);

}  // namespace dtfix
