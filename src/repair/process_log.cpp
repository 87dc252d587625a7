#include "repair/process_log.h"

#include "files/temp_file.h"
#include "repair/find_text.h"
#include "repair/rules.h"
#include "repair/screen_context.h"

namespace dtfix {
namespace {

void say(TextStream& messages, const char* format, const char* path) {
    write_formatted(messages, format, {path});
    flush_stream(messages);
}

const char* temp_failure_format(TempOpen why) {
    switch (why) {
    case TempOpen::not_regular:
        return "Temporary file is not a regular file ... %s\n";
    case TempOpen::is_log:
        return "Log is the temporary file, nothing done ... %s\n";
    default:
        return "Cannot create temporary file ... %s\n";
    }
}

}  // namespace

int process_log(Platform& platform, TextStream& messages, const char* path) {
    TextStream log;
    FileStatus log_status;
    if (open_stream(log, platform, path, log_status) < 0) {
        say(messages, "File not found ... %s\n", path);
        return EXIT_NOT_REPAIRED;
    }
    if (!log_status.regular) {
        close_stream(log);
        say(messages, "Not a regular file ... %s\n", path);
        return EXIT_NOT_REPAIRED;
    }
    say(messages, "Processing ... %s\n", path);

    TextStream temp;
    bool created = false;
    const TempOpen opened = open_temp_file(platform, log_status, temp, created);
    if (opened != TempOpen::ok) {
        close_stream(log);
        say(messages, temp_failure_format(opened),
            opened == TempOpen::is_log ? path : TEMP_FILE_NAME);
        return EXIT_NOT_REPAIRED;
    }

    ScanState state;
    TextLine line;
    bool written = true;
    while (written && read_line(line, log)) {
        const std::string_view visible = line.visible();
        const bool keys_possible = may_hold_key(visible);
        if (keys_possible) detect_screen(visible, state);
        count_line(state);
        apply_rules(line, state, keys_possible);
        // A chunk is written whole, NUL bytes and all.
        written = write_text(temp, line.bytes, line.length) == 0;
    }
    // A read error is told apart from a write error below.
    if (written) written = copy_raw_tail(log, temp) == 0 || log.error;
    const bool read_failed = log.error;
    if (written) written = flush_stream(temp) == 0;
    close_stream(log);
    const bool closed = close_stream(temp) == 0;

    if (read_failed) {
        say(messages, "Read error ... %s\n", path);
        return EXIT_NOT_REPAIRED;
    }
    if (!written || !closed) {
        say(messages, "Cannot write temporary file ... %s\n", TEMP_FILE_NAME);
        return EXIT_NOT_REPAIRED;
    }
    return EXIT_REPAIRED;
}

}  // namespace dtfix
