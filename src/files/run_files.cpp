#include "files/run_files.h"

#include <iterator>

namespace dtfix {

namespace {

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

int state_folder(Platform& platform, std::string& out) {
    struct Place {
        const char* variable;
        const char* below;
    };
    static constexpr Place POSIX[] = {{"XDG_STATE_HOME", "/dtfix"}, {"HOME", "/.local/state/dtfix"}};
    static constexpr Place WINDOWS[] = {{"LOCALAPPDATA", "\\dtfix"}};
    const bool windows = platform.path_style() == PathStyle::windows;
    const Place* begin = windows ? std::begin(WINDOWS) : std::begin(POSIX);
    const Place* end = windows ? std::end(WINDOWS) : std::end(POSIX);
    for (const Place* place = begin; place != end; ++place) {
        std::string value;
        const int r = absolute_variable(platform, place->variable, value);
        if (r < 0) return r;
        if (r == 1) {
            out = value + place->below;
            return 0;
        }
    }
    return -ERR_NOT_FOUND;
}

}  // namespace dtfix
