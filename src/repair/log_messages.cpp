#include "repair/log_messages.h"

#include <string>

#include "repair/messages.h"

namespace dtfix {

void say(TextStream& messages, const char* format, const char* path) {
    write_formatted(messages, format, {path_arg(path)});
    messages.flush();
}

void say_failure(TextStream& messages, const char* what, int error, const char* rest, const char* path) {
    std::string format = what;
    const std::string reason = error < 0 ? error_text(error) : "";
    if (error < 0) format += " (%s)";
    format += rest;
    format += " ... %s\n";
    if (error < 0)
        write_formatted(messages, format.c_str(), {reason.c_str(), path_arg(path)});
    else
        write_formatted(messages, format.c_str(), {path_arg(path)});
    messages.flush();
}

bool open_log(Platform& platform, TextStream& messages, const char* path, TextStream& log,
              FileStatus& status) {
    if (int r = open_stream(log, platform, path, status); r < 0) {
        if (r == -ERR_NOT_FOUND || r == -ERR_NOT_DIRECTORY)
            say(messages, MSG_FILE_NOT_FOUND, path);
        else if (r == -ERR_IS_DIRECTORY)
            say(messages, MSG_NOT_REGULAR_FILE, path);
        else
            say_failure(messages, MSG_CANNOT_READ_LOG, r, "", path);
        return false;
    }
    if (!status.regular) {
        log.close();
        say(messages, MSG_NOT_REGULAR_FILE, path);
        return false;
    }
    return true;
}

}  // namespace dtfix
