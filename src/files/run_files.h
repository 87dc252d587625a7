// Every name that a run keeps, built and recognised in one place: the copy
// in the work folder and the copies kept aside there, the state folder and
// the records in it, and the name an output file has while it is written.
#pragma once

#include <string>
#include <string_view>

#include "files/platform.h"

namespace dtfix {

// The repaired copy, in the work folder.
inline constexpr const char* TEMP_FILE_NAME = "dtfixtmp.log";

// The name under which the copy of a log that could not be written back is
// kept once more logs follow, the `n`th such name (1 for the first):
// dtfixtmp-1.log.
std::string kept_copy_name(int n);

// Whether `name`, a name from a folder listing, is one of the run's own
// files (the copy, the copies kept aside, and the record and kept text that
// earlier versions put beside the copy), which a walk over a folder passes
// over. Letters count in either case, as on Windows.
bool is_run_file_name(std::string_view name);

// Where a run keeps its copy: the current directory, or the folder of the
// log when the run works beside each log (a drop on the icon on Windows).
struct WorkFolder {
    std::string folder;  // "" for the current directory

    // The path of `name` there.
    std::string path_of(PathStyle style, std::string_view name) const;
    // The folder itself, as a path that open takes ("." for the current
    // directory).
    std::string as_path(PathStyle style) const;
};

// The directory where the user's own state lasts across restarts, which
// may not exist yet: $XDG_STATE_HOME/dtfix, else $HOME/.local/state/dtfix,
// each only when the variable holds an absolute path; where paths are
// Windows paths, %LOCALAPPDATA%\dtfix, the same way. 0, -ERR_NOT_FOUND
// when the environment names none, or the error of reading it.
int state_folder(Platform& platform, std::string& out);

// The variable of the environment by which the user names the state
// folder: XDG_STATE_HOME, or LOCALAPPDATA where paths are Windows paths.
const char* state_variable(PathStyle style);

// Makes the state folder `state`, and the folders above it, as far as they
// are missing; the name of each new one is flushed in its parent, so that
// a record in it is on disk once the record and the state folder are
// flushed. 0, or a negative error.
int make_state_folder(Platform& platform, const std::string& state);

// The paths of a log's record, of the record's name while it is written,
// and of the log's kept text, in the state folder `state`.
std::string record_path(PathStyle style, const std::string& state, const FileId& log);
std::string fresh_record_path(PathStyle style, const std::string& state, const FileId& log);
std::string added_path(PathStyle style, const std::string& state, const FileId& log);
// Whether `name`, in the state folder, is a record's.
bool is_record_name(std::string_view name);

// The name under which an output file for `path` is written until it is
// complete, the `attempt`th one tried (0 for the first): NAME.dtfix-part,
// NAME.dtfix-part1, ...
std::string partial_name(const std::string& path, int attempt);

}  // namespace dtfix
