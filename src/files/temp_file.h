// The temporary file that receives the repaired copy of the log:
// dtfixtmp.log in the work folder.
#pragma once

#include <string>

#include "files/checksum.h"
#include "files/platform.h"
#include "files/run_files.h"
#include "files/text_stream.h"

namespace dtfix {

enum class TempOpen {
    ok,
    cannot_open,  // could not be created or opened; `error` says why
    not_regular,  // a symbolic link, directory, FIFO, device or the like
    is_log,  // the same file as the log
    cannot_lock,  // `error` says why
    not_owned,  // another user's, or others may write it: not trusted
};

struct TempFile {
    TextStream stream;
    std::string path;  // where it lies
    bool created = false;  // the file is new
    int error = 0;  // why it could not be opened or locked, a negative error
    Checksum written;  // of the bytes written into it, when asked for
};

// Opens the copy in `work` for the copy of the log described by `log`:
// never through a symbolic link and never when it is not a regular file;
// created readable by its owner only when missing, else reused in place so
// that it keeps its permissions, but only when it is the user's own and
// nobody else may write it (another user could read or plant the copy). It
// is locked for this run, waiting while another run holds it, and the lock
// lasts until the stream is closed. On `ok`, `temp.stream` writes from its
// start; otherwise nothing is left open and nothing that was there was
// changed. An old file is not emptied here: the copy goes over its bytes
// and finish_temp_file cuts it to the copy's length, which spares the file
// system freeing its blocks only to take them again.
TempOpen open_temp_file(Platform& platform, const WorkFolder& work, const FileStatus& log, TempFile& temp);

// What open_temp_file would refuse, told from the file's status alone,
// so that a dry run says what a run would; `ok` when it would open it.
TempOpen check_temp_file(Platform& platform, const WorkFolder& work, const FileStatus& log);

// Writes out the copy and cuts the file to its length; when `durable`,
// also writes the bytes that it holds back (TextStream::hold_while_same)
// and puts it on disk, with a new file's name in its folder (a folder that
// cannot be flushed is an error); else what it holds back is dropped.
// `status` is then the file as it stands. 0, or a negative error.
int finish_temp_file(Platform& platform, TempFile& temp, bool durable, FileStatus& status);

// A copy that could not be written whole goes: removed when this run made
// the file, else emptied, so that no part of a copy stays behind or holds
// the disk's room. The stream is closed.
void discard_temp_file(Platform& platform, TempFile& temp);

// Keeps the copy under the first free name dtfixtmp-N.log beside it, so
// that no later log of the run writes over it. The path it has now, or ""
// when it could not be renamed (it stays where it was then).
std::string keep_copy_aside(Platform& platform, TempFile& temp);

}  // namespace dtfix
