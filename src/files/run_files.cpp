#include "files/run_files.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>

#include "files/paths.h"

namespace dtfix {
namespace {

constexpr std::string_view RECORD_SUFFIX = ".rec";

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (folded(a[i]) != folded(b[i])) return false;
    return true;
}

// The name of a log's record in the state folder, without its suffix.
std::string record_stem(const FileId& log) {
    char name[128];
    std::snprintf(name, sizeof name, "%016" PRIx64 "-%" PRIu64 "-%" PRId64 ".%09" PRId32, log.volume,
                  log.inode, log.born.seconds, log.born.nanoseconds);
    return name;
}

// The variable's value when it is set to an absolute path: 1; 0 when it is
// not; or the error of reading it, which stops the search, so that a
// variable that was set is never passed over for the next one.
int absolute_variable(Platform& platform, const char* name, std::string& value) {
    const int r = platform.environment(name, value);
    if (r == -ERR_NOT_FOUND) return 0;
    if (r < 0) return r;
    return is_absolute(platform.path_style(), value) ? 1 : 0;
}

}  // namespace

std::string kept_copy_name(int n) { return "dtfixtmp-" + std::to_string(n) + ".log"; }

bool is_run_file_name(std::string_view name) {
    if (same_name(name, TEMP_FILE_NAME) || same_name(name, "dtfixtmp.rec") || same_name(name, "dtfixtmp.add"))
        return true;
    // dtfixtmp-N.log
    constexpr std::string_view head = "dtfixtmp-";
    constexpr std::string_view tail = ".log";
    if (name.size() <= head.size() + tail.size()) return false;
    if (!same_name(name.substr(0, head.size()), head) ||
        !same_name(name.substr(name.size() - tail.size()), tail))
        return false;
    for (char c : name.substr(head.size(), name.size() - head.size() - tail.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

std::string WorkFolder::path_of(PathStyle style, std::string_view name) const {
    return path_in(style, folder, name);
}

std::string WorkFolder::as_path(PathStyle style) const {
    if (folder.empty()) return ".";
    // The folder without a separator at its end, but a root as it is.
    return directory_of(style, path_in(style, folder, "x"));
}

int state_folder(Platform& platform, std::string& out) {
    struct Place {
        const char* variable;
        const char* below;
    };
    static constexpr Place POSIX[] = {{"XDG_STATE_HOME", "dtfix"}, {"HOME", ".local/state/dtfix"}};
    static constexpr Place WINDOWS[] = {{"LOCALAPPDATA", "dtfix"}};
    const bool windows = platform.path_style() == PathStyle::windows;
    const Place* begin = windows ? std::begin(WINDOWS) : std::begin(POSIX);
    const Place* end = windows ? std::end(WINDOWS) : std::end(POSIX);
    for (const Place* place = begin; place != end; ++place) {
        std::string value;
        const int r = absolute_variable(platform, place->variable, value);
        if (r < 0) return r;
        if (r == 1) {
            out = path_in(platform.path_style(), value, place->below);
            return 0;
        }
    }
    return -ERR_NOT_FOUND;
}

const char* state_variable(PathStyle style) {
    return style == PathStyle::windows ? "LOCALAPPDATA" : "XDG_STATE_HOME";
}

int make_state_folder(Platform& platform, const std::string& state) {
    const PathStyle style = platform.path_style();
    // The folders from the top down; each one that is made has its name
    // flushed in its parent.
    std::string made;
    std::size_t at = 0;
    while (at < state.size()) {
        std::size_t end = at;
        while (end < state.size() && !is_separator(style, state[end])) ++end;
        const std::string part = state.substr(0, end);
        at = end + 1;
        // The root, a drive, or a share's name: there already.
        if (part.empty() || (style == PathStyle::windows && (part.back() == ':' || part.size() <= 2)))
            continue;
        // A part that cannot be looked at (a share's server) is taken to be
        // there; writing in it says what is wrong.
        FileStatus status;
        if (platform.status_of_path(part.c_str(), status) != -ERR_NOT_FOUND) continue;
        if (int r = platform.make_directory(part.c_str()); r < 0) return r;
        if (int r = sync_directory(platform, directory_of(style, part).c_str()); r < 0) return r;
    }
    return 0;
}

std::string record_path(PathStyle style, const std::string& state, const FileId& log) {
    return path_in(style, state, record_stem(log) + std::string(RECORD_SUFFIX));
}

std::string fresh_record_path(PathStyle style, const std::string& state, const FileId& log) {
    return path_in(style, state, record_stem(log) + ".new");
}

std::string added_path(PathStyle style, const std::string& state, const FileId& log) {
    return path_in(style, state, record_stem(log) + ".add");
}

bool is_record_name(std::string_view name) { return name.ends_with(RECORD_SUFFIX); }

std::string partial_name(const std::string& path, int attempt) {
    std::string name = path + ".dtfix-part";
    if (attempt > 0) name += std::to_string(attempt);
    return name;
}

}  // namespace dtfix
