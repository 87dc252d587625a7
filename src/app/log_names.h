// The logs that the names of the command line stand for: a folder's files,
// the matches of a wildcard where the program expands them, or the name as
// it stands; and what a walk over a folder passed over, to be said.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/platform.h"

namespace dtfix {

// What a name that stands for no log to open came to, to be said in its
// place.
enum class NameNote {
    none,  // a log to open
    not_found,  // an empty name, or a wildcard that matched no file
    cannot_list,  // a folder that could not be listed: `error` says why
    no_file_name,  // a folder listed a name that no file can have
    link,  // a link met in a folder, passed over
};

struct LogName {
    std::string path;
    bool in_folder = false;  // found in a folder that was named
    // In a folder: the names of the folders below the folder named, and
    // the file's name last, as the listings gave them.
    std::vector<std::string> below;
    NameNote note = NameNote::none;
    int error = 0;  // a negative error, for `cannot_list`
};

// Whether `name` matches `pattern`, where "*" stands for any run of bytes
// and "?" for one character; letters match in either case, as on Windows.
bool matches_wildcard(std::string_view pattern, std::string_view name);

// A name as it stands, for a run that takes it without looking at what
// it is (standard output's one log): not found when empty.
LogName name_as_it_stands(const std::string& name);

// Expands `names` in their order: a folder into the files in it and below,
// in name order, dtfixtmp.log, dtfixtmp.rec, FIFOs, devices and links to
// folders passed over, a link to a file, a folder that cannot be listed
// and a name that no file can have noted; where the platform wants it, a
// wildcard in a name's last part into the files that match, in name order,
// folders left out. An empty name is not found; any other name stays as it
// is. Nothing is opened, only folders are listed.
std::vector<LogName> expand_log_names(Platform& platform, const std::vector<std::string>& names);

// The identities of the files that `logs` name, as they are now (a link
// named followed); a name that cannot be opened has none.
std::vector<FileId> identities_of(Platform& platform, const std::vector<LogName>& logs);

}  // namespace dtfix
