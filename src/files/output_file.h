// A new file below a folder that the user named, which appears under its
// name only when it is complete: the folders on the way opened one by one
// without following a link, the file written under a name of its own in
// the last of them, flushed to stable storage, and renamed into place
// there. A crash leaves no file under the final name, or the whole one;
// nothing is made outside the folder named.
#pragma once

#include <string>
#include <vector>

#include "files/platform.h"
#include "files/text_stream.h"

namespace dtfix {

// Where an output goes: below the folder `folder` that the user named, the
// folders of `names` and the file's name last, each one name as a folder
// listing gives it (is_plain_name).
struct OutputTarget {
    std::string folder;
    std::vector<std::string> names;
    // The logs of the run, none of which an output may be or replace;
    // none when null.
    const std::vector<FileId>* logs = nullptr;
};

// The path of the target, for messages: its names below its folder, with
// the platform's separator.
std::string output_path(PathStyle style, const OutputTarget& target);

enum class OutputOpen {
    ok,
    exists,  // a file has the name, and it was not to be replaced
    is_log,  // the name is the log's own
    is_input,  // the name is another log of the run
    folder_is_link,  // a folder below the one named is a link: `refused`
    folder_not_owned,  // ... another user's, or others may write it
    cannot_create,  // see `error`
};

struct OutputFile {
    TextStream stream;
    std::string path;  // the final name, as a path for messages
    std::string refused;  // the folder that was refused
    int error = 0;  // why it could not be made, a negative error
    // The folders from the one named down, open while the output is made;
    // the last one holds it.
    std::vector<FileHandle> folders;
    // A look only found a folder on the way missing: a run would make it,
    // and the output in it.
    bool to_be_made = false;
    std::string name;  // the final name in the last folder
    std::string partial;  // the name there while it is written
};

// Opens the folders of `target` into `out` and looks at the name that the
// output would take. The folder named is opened as any name that the user
// gives (a link to it followed); each one below it never through a link,
// and refused when another user owns it or others may write it; with
// `make` a missing one is made (owner-only), else the look goes no further
// down and nothing is made at all. The name is refused when it is the
// file that `log` describes or one of the target's logs, or, unless
// `replace`, when it is taken. `ok` when a file could be made for it.
OutputOpen look_at_output(Platform& platform, const OutputTarget& target, bool make, const FileStatus& log,
                          bool replace, OutputFile& out);

// The status of what has the output's name now, as status_of_path gives
// it; -ERR_NOT_FOUND when nothing does, or the folder is yet to be made.
int output_name_status(Platform& platform, const OutputFile& out, FileStatus& there);

// After a look that made the folders and found the name free (or to be
// replaced): makes the file that is to become the output, new and
// owner-only, never through a link; `out.stream` writes it from its start.
// `ok`, or `cannot_create` with nothing made.
OutputOpen create_output_file(Platform& platform, OutputFile& out);

// Writes out what the stream holds, gives the file the modification time
// `modified`, puts it on stable storage and renames it to its final name
// (replacing a file there only when `replace`), then flushes the names of
// its folder. 0, or a negative error (-ERR_EXISTS when the name was taken
// meanwhile); on failure the file is removed and the final name is as it
// was.
int finish_output_file(Platform& platform, OutputFile& out, const FileTime& modified, bool replace);

// Closes and removes the file, which is not to be finished; the folders
// stay open, for another file.
void discard_output_file(Platform& platform, OutputFile& out);

}  // namespace dtfix
