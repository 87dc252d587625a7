// The temporary file that receives the repaired copy of the log.
#pragma once

#include <string>

#include "files/platform.h"
#include "files/text_stream.h"

namespace dtfix {

// A bare relative name: the file lies in the current directory.
inline constexpr const char* TEMP_FILE_NAME = "dtfixtmp.log";

enum class TempOpen {
    ok,
    cannot_open,  // could not be created or opened, or was swapped meanwhile
    not_regular,  // a symbolic link, directory, FIFO, device or the like
    is_log,  // the same file as the log
    cannot_lock,
    not_owned,  // another user's, or others may write it: not trusted
};

struct TempFile {
    TextStream stream;
    bool created = false;  // the file is new
    int error = 0;  // why it could not be opened or locked, a negative error
};

// Opens TEMP_FILE_NAME for the copy of the log described by `log`: never
// through a symbolic link and never when it is not a regular file; created
// readable by its owner only when missing, else reused in place so that it
// keeps its permissions, but only when it is the user's own and nobody else
// may write it (another user could read or plant the copy). It is locked for this run, waiting while
// another run holds it, and the lock lasts until the stream is closed. On
// `ok`, `temp.stream` writes from its start; otherwise nothing is left open
// and nothing that was there before was changed. An old file is not emptied
// here: the copy goes over its bytes and finish_temp_file cuts it to the
// copy's length, which spares the file system freeing its blocks only to
// take them again.
TempOpen open_temp_file(Platform& platform, const FileStatus& log, TempFile& temp);

// Opens the copy that an interrupted write-back left as TEMP_FILE_NAME in
// `directory` (another than the current one), under the same checks, but
// never creates it (cannot_open, ERR_NOT_FOUND) and never waits for its
// lock (cannot_lock, ERR_IN_USE).
TempOpen open_left_copy(Platform& platform, const FileStatus& log, const std::string& directory,
                        TempFile& temp);

// Writes out the copy and cuts the file to its length; when `durable`,
// also puts it on stable storage, with a new file's name in its directory
// (a directory that cannot be flushed is an error). `status` is then the
// file as it stands. 0, or a negative error.
int finish_temp_file(Platform& platform, TempFile& temp, bool durable, FileStatus& status);

}  // namespace dtfix
