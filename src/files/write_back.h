// Copying the repaired copy back over the log, in place, as a transaction
// whose redo image is the copy: a record of the write-back is on stable
// storage before the first byte of the log changes, and goes only once the
// log is complete, on stable storage and stamped.
#pragma once

#include <cstdint>
#include <string>

#include "files/platform.h"
#include "files/write_back_record.h"

namespace dtfix {

enum class WriteBack {
    done,  // the log holds the copy and its old stamp
    not_written,  // the log was not changed
    not_written_time_changed,  // the bytes of the log were not changed, its time was
    changed,  // the log changed during the run; not written
    partly_written,  // the log may be incomplete; the record stays
    stamp_not_restored,  // the log holds the copy, with a new stamp
    done_text_added,  // the log holds the copy, then text that another
                      // program added meanwhile, and that text's time
    grew,  // more text was added during the write-back than fits before
           // the cut; the log may be incomplete, the record stays
};

struct WriteBackResult {
    WriteBack outcome = WriteBack::done;
    int error = 0;  // the failure behind it, a negative error, or 0
    // Why the record could not be removed after a complete write-back, or
    // 0; a later run on the log then finishes again what is finished.
    int record_error = 0;
    // Why the pointer could not be removed, or 0; the record stays then.
    int pointer_error = 0;
};

// Where the write-back keeps its pointer: the pointer file's path, and the
// absolute path of the current directory, where record and copy lie. An
// empty path: no pointer.
struct PointerPlace {
    std::string path;
    std::string directory;
};

// Writes the copy in the file open at `temp` over the log at `path`, which
// must still be the file that `log` describes, unchanged: same file, so its
// inode, owner, permissions and links stay. `reader` is a handle of the log
// open for reading. `copy` is the copy's status, complete and on stable
// storage. The record goes first, then the pointer at `pointer`, then room
// for the copy is reserved, the copy written, the log cut to the copy's
// length, flushed and given back the modification time in `log`; the
// pointer goes, then the record.
WriteBackResult write_back(Platform& platform, const char* path, const FileStatus& log, int reader, int temp,
                           const FileStatus& copy, const PointerPlace& pointer);

// Finishes the write-back that `record` speaks of, from the copy open at
// `temp`, which must match it: the copy over the log at `path` (the file
// that the record names, open for reading at `reader`, which fits the
// record), the log cut, flushed and stamped, the pointer and the record
// removed. Text added to the log since ends up after the copy as in
// write_back. On failure the record stays.
WriteBackResult finish_write_back(Platform& platform, const WriteBackRecord& record, const char* path,
                                  int reader, int temp);

}  // namespace dtfix
