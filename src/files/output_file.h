// A new file that appears under its name only when it is complete: written
// under a name of its own beside the final one, flushed to stable storage,
// and renamed into place. A crash leaves no file under the final name, or
// the whole one.
#pragma once

#include <string>

#include "files/platform.h"
#include "files/text_stream.h"

namespace dtfix {

enum class OutputOpen {
    ok,
    exists,  // a file has the name, and it was not to be replaced
    is_log,  // the name is the log's own
    cannot_create,  // see `error`
};

struct OutputFile {
    TextStream stream;
    std::string path;  // the final name
    std::string partial;  // the name while it is written
    int error = 0;  // why it could not be made, a negative error
};

// Looks at `path` as open_output_file does, without making anything:
// `ok` when a file could be made for it.
OutputOpen check_output_name(Platform& platform, const std::string& path, const FileStatus& log, bool replace,
                             int& error);

// Makes the file that is to become `path`, which must not be the file that
// `log` describes and, unless `replace`, must not exist. The file is new,
// owner-only, never made through a symbolic link; `out.stream` writes it
// from its start. On any result but `ok` nothing is left open or made.
OutputOpen open_output_file(Platform& platform, const std::string& path, const FileStatus& log, bool replace,
                            OutputFile& out);

// Writes out what the stream holds, gives the file the modification time
// `modified`, puts it on stable storage and renames it to its final name
// (replacing a file there only when `replace`), then flushes the name in
// its directory. 0, or a negative error (-ERR_EXISTS when the name was
// taken meanwhile); on failure the file is removed and the final name is
// as it was.
int finish_output_file(Platform& platform, OutputFile& out, const FileTime& modified, bool replace);

// Closes and removes the file, which is not to be finished.
void discard_output_file(Platform& platform, OutputFile& out);

}  // namespace dtfix
