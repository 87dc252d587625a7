// The places and names that a run keeps for itself.
#pragma once

#include <string>

#include "files/platform.h"

namespace dtfix {

// The directory where the user's own state lasts across restarts, which
// may not exist yet: $XDG_STATE_HOME/dtfix, else $HOME/.local/state/dtfix,
// each only when the variable holds an absolute path; where paths are
// Windows paths, %LOCALAPPDATA%\dtfix, the same way. 0, -ERR_NOT_FOUND
// when the environment names none, or the error of reading it.
int state_folder(Platform& platform, std::string& out);

}  // namespace dtfix
