// Small files that a run keeps for itself (write-back records), read only
// when they are the user's own and written so that a crash leaves either
// the old file or the whole new one.
#pragma once

#include <string>

#include "files/platform.h"

namespace dtfix {

enum class SmallRead {
    none,  // no file of that name
    read,  // `text` holds it
    unreadable,  // it cannot be read, or is no regular file; `error` says why
    not_owned,  // another user's, or others may write it: not read at all
    too_long,  // larger than a small file of the program's can be
};

// Reads the file at `path` into `text`, when it is this user's own and
// nobody else may write it. Never follows a symbolic link.
SmallRead read_small_file(Platform& platform, const char* path, std::string& text, int& error);

// Puts `text` at `path` in one step: written to `fresh` (a file of that
// name that a crash left goes first), flushed, renamed over `path`, and
// `folder`, the folder of both, flushed. 0, or a negative error; `path` is
// as it was then, and `fresh` is gone.
int replace_small_file(Platform& platform, const std::string& path, const std::string& fresh,
                       const std::string& folder, const std::string& text);

}  // namespace dtfix
