/*
 * Splits and joins paths as plain text under the PathStyle that the caller passes, with no call to
 * the system. Everything rests on two tests, is_separator and has_drive. name_start uses both to
 * find where the last part begins, and file_name_of, directory_of and folder_prefix cut the path
 * at that one index. path_in goes the other way and joins a folder and a name.
 */
#include "files/paths.h"

namespace dtfix {
namespace {

bool has_drive(PathStyle style, std::string_view path) {
    return style == PathStyle::windows && path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

bool is_separator(PathStyle style, char c) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

// On Windows a drive needs a separator after it: "C:\a" is absolute, while "C:a" and "\a" depend
// on the current drive or folder and are not.
bool is_absolute(PathStyle style, std::string_view path) {
    const auto separator = [style](char c) { return is_separator(style, c); };
    if (style == PathStyle::posix) return !path.empty() && separator(path[0]);
    if (has_drive(style, path) && path.size() >= 3 && separator(path[2])) return true;
    // "\\server\share", and "\\?\C:\..." as well.
    return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

bool is_plain_name(PathStyle style, std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name)
        if (is_separator(style, c) || (style == PathStyle::windows && c == ':')) return false;
    return true;
}

std::size_t name_start(PathStyle style, std::string_view path) {
    std::size_t at = path.size();
    while (at > 0 && !is_separator(style, path[at - 1])) --at;
    // Without a separator, a drive still ends the folder part: "C:name" gives 2, but "C:\name" has
    // already stopped at 3.
    if (at == 0 && has_drive(style, path)) at = 2;
    return at;
}

std::string file_name_of(PathStyle style, std::string_view path) {
    return std::string(path.substr(name_start(style, path)));
}

std::string directory_of(PathStyle style, std::string_view path) {
    const std::size_t at = name_start(style, path);
    if (at == 0) return ".";
    std::string folder(path.substr(0, at));
    // The separator stays on a root ("/", "C:\"); a drive alone stays too.
    const bool root = folder.size() == 1 || (has_drive(style, folder) && folder.size() <= 3);
    while (!root && folder.size() > 1 && is_separator(style, folder.back())) folder.pop_back();
    return folder;
}

std::string folder_prefix(PathStyle style, std::string_view path) {
    return std::string(path.substr(0, name_start(style, path)));
}

std::string path_in(PathStyle style, std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty()) return std::string(name);
    // A drive alone gets no separator, since "C:" with "a" must stay "C:a"; "C:\a" would be
    // another file.
    const bool ends = is_separator(style, path.back()) || (path.size() == 2 && has_drive(style, path));
    if (!ends) path += style == PathStyle::windows ? '\\' : '/';
    path += name;
    return path;
}

}  // namespace dtfix
