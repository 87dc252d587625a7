// The logs that the names of the command line stand for: a folder's files,
// the matches of a wildcard where the program expands them, or the name as
// it stands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/platform.h"

namespace dtfix {

struct LogName {
    std::string path;
    bool in_folder = false;  // found in a folder that was named
    bool unmatched = false;  // a wildcard that matched no file: `path` is it
    std::string below;  // in a folder: the path below the folder named, "/" between parts
};

// Whether `name` matches `pattern`, where "*" stands for any run of bytes
// and "?" for one character; letters match in either case, as on Windows.
bool matches_wildcard(std::string_view pattern, std::string_view name);

// Expands `names` in their order: a folder into the files in it and below,
// in name order, dtfixtmp.log, dtfixtmp.rec and links to folders passed
// over; where the platform wants it, a wildcard in a name's last part into
// the files that match, in name order, folders left out. Any other name
// stays as it is. Nothing is opened, only folders are listed.
std::vector<LogName> expand_log_names(Platform& platform, const std::vector<std::string>& names);

}  // namespace dtfix
