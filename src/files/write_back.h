// Copying the repaired copy back over the log, in place.
#pragma once

#include <cstdint>

#include "files/platform.h"

namespace dtfix {

enum class WriteBack {
    done,  // the log holds the copy and its old stamp
    not_written,  // the log was not changed
    changed,  // the log changed during the run; not written
    partly_written,  // the log may be incomplete
    stamp_not_restored,  // the log holds the copy, with a new stamp
};

// Writes the first `size` bytes of the file open at `temp` over the log at
// `path`, which must still be the file that `log` describes, unchanged:
// same file, so its inode, owner, permissions and links stay; room for the
// copy is reserved before the first byte changes; the log is cut to `size`,
// flushed to stable storage and given back the modification time in `log`.
WriteBack write_back(Platform& platform, const char* path, const FileStatus& log, int temp,
                     std::uint64_t size);

}  // namespace dtfix
