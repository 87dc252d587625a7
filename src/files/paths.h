// Path syntax, by the platform's rule: which bytes separate the parts of a
// path and what makes a path absolute. On POSIX systems only "/" does, and
// every other byte (a "\", the second byte of a Shift-JIS character) is a
// byte of a name; on Windows "\" and "/" both do, and a path may begin
// with a drive ("C:") or a share ("\\server\share").
#pragma once

#include <string>
#include <string_view>

#include "files/file_system.h"

namespace dtfix {

// Whether `c` separates the parts of a path.
bool is_separator(PathStyle style, char c);

// Whether `name` can be one part of a path and stand for itself there: not
// empty, "." or "..", with no separator (and on Windows no ":", which would
// name a stream of another file). The names that a folder listing gives
// are such names; a path below a folder is built of them alone.
bool is_plain_name(PathStyle style, std::string_view name);

// Where the last part of `path` begins ("C:name" is "name" on drive C).
std::size_t name_start(PathStyle style, std::string_view path);

// The last part of `path`, and the folder part before it: "." when there is
// none, and a root ("/", "C:\", "C:") as it stands.
std::string file_name_of(PathStyle style, std::string_view path);
std::string directory_of(PathStyle style, std::string_view path);

// The folder part of `path` with its separator ("logs/" for "logs/a.log"),
// "" when there is none: what goes in front of a name to put it beside
// the file.
std::string folder_prefix(PathStyle style, std::string_view path);

// `name` in the folder `folder` ("" for the current one), with the
// platform's separator between them unless `folder` ends in one.
std::string path_in(PathStyle style, std::string_view folder, std::string_view name);

}  // namespace dtfix
