// The folder that a log's run works in: where dtfixtmp.log and the record
// lie. It is the current directory, unless the run is to work beside each
// log, as when the program was started by a double-click or a drop, where
// the current directory is not one that the user chose.
#pragma once

#include <string>

#include "files/platform.h"

namespace dtfix {

// The folder part of `path`, with its separator ("logs/" for
// "logs/a.log"); empty when `path` has none.
std::string folder_of(const std::string& path, bool backslash_too);

// A platform on which the bare names of the run's own files (dtfixtmp.log,
// dtfixtmp.rec, and "." for their directory) lie in `folder` instead of the
// current directory. Every other path is passed on as it stands.
class LogFolderPlatform final : public PlatformWrapper {
public:
    LogFolderPlatform(Platform& inner, std::string folder)
        : PlatformWrapper(inner), folder_(std::move(folder)) {}

    int open(const char* path, OpenKind kind) override { return inner().open(placed(path).c_str(), kind); }
    int status_of_path(const char* path, FileStatus& out) override {
        return inner().status_of_path(placed(path).c_str(), out);
    }
    int remove(const char* path) override { return inner().remove(placed(path).c_str()); }
    int is_volatile(const char* path) override { return inner().is_volatile(placed(path).c_str()); }
    // The folder, as a path from the root, for what names it in a record.
    int current_directory(std::string& out) override;

private:
    // `path` in the folder, when it is one of the run's own names.
    std::string placed(const char* path) const;
    std::string folder_;
};

}  // namespace dtfix
