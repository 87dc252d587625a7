/*
 * Sends the run's own bare file names into one folder by rewriting the path, and leaves the file
 * work itself to the wrapped platform. An empty folder turns the rewriting off.
 */
#include "app/log_folder.h"

#include <cstring>

#include "files/temp_file.h"
#include "files/write_back_record.h"

namespace dtfix {

std::string folder_of(const std::string& path, bool backslash_too) {
    const std::size_t last = path.find_last_of(backslash_too ? "/\\:" : "/");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string LogFolderPlatform::placed(const char* path) const {
    if (folder_.empty()) return path;
    if (std::strcmp(path, TEMP_FILE_NAME) == 0 || std::strcmp(path, RECORD_FILE_NAME) == 0)
        return folder_ + path;
    if (std::strcmp(path, ".") != 0) return path;
    // The folder itself, without the separator, but a root ("/", "C:\") or
    // a drive's current folder ("C:") as it is.
    std::string folder = folder_;
    // "logs/" becomes "logs". The size test keeps "/", the byte before the separator keeps "C:\",
    // and the last byte keeps "C:".
    if (folder.size() > 1 && folder.back() != ':' && folder[folder.size() - 2] != ':') folder.pop_back();
    return folder;
}

int LogFolderPlatform::current_directory(std::string& out) {
    const int r = inner().current_directory(out);
    if (r < 0 || folder_.empty()) return r;
    std::string folder = placed(".");
    const bool absolute = folder[0] == '/' || folder[0] == '\\' || (folder.size() > 1 && folder[1] == ':');
    if (absolute) {
        out = folder;
    } else {
        // A relative folder goes under the directory that the inner platform gave: "/home/u" and
        // "logs" make "/home/u/logs".
        if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
        out += folder;
    }
    return 0;
}

}  // namespace dtfix
