#include "repair/process_log.h"

#include "files/stream_pump.h"
#include "files/temp_file.h"
#include "files/write_back.h"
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

const char* write_back_failure_format(WriteBack outcome) {
    switch (outcome) {
    case WriteBack::not_written:
        return "Log not written, repaired copy is in dtfixtmp.log ... %s\n";
    case WriteBack::changed:
        return "Log changed during the run, nothing written, run again ... %s\n";
    case WriteBack::partly_written:
        return "Write error on log, repaired copy is in dtfixtmp.log ... %s\n";
    case WriteBack::stamp_not_restored:
        return "Log repaired, date and time not restored ... %s\n";
    case WriteBack::done:
        break;
    }
    return nullptr;
}

enum class Scan { done, read_error, write_error };

// Reads the log, repairs it line by line and writes the result, and any
// tail behind the end-of-file mark, to `temp`.
Scan scan_log(TextStream& log, TextStream& temp) {
    // The reading and writing go on in a second thread while the lines are
    // worked on; without one the streams do it themselves.
    StreamPump pump;
    pump.start(log, temp);
    ScanState state;
    TextLine line;
    while (read_line(line, log)) {
        const KeySet keys = find_keys(line);
        detect_screen(keys, state);
        count_line(state);
        apply_rules(line, state, keys);
        // A chunk is written whole, NUL bytes and all.
        if (write_line(temp, line) < 0) break;
    }
    if (!temp.error) copy_raw_tail(log, temp);
    pump.stop();
    if (log.error) return Scan::read_error;
    if (temp.error) return Scan::write_error;
    return Scan::done;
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
        say(messages, temp_failure_format(opened), opened == TempOpen::is_log ? path : TEMP_FILE_NAME);
        return EXIT_NOT_REPAIRED;
    }

    temp.write_behind = true;
    const Scan scan = scan_log(log, temp);
    // Line ends of CR alone would all be lost: such a log is left alone.
    const bool cr_alone = log.saw_cr && !log.saw_lf;
    close_stream(log);
    const char* failure = nullptr;
    const char* failed_path = path;
    if (scan == Scan::read_error) {
        failure = "Read error ... %s\n";
    } else if (scan == Scan::write_error || !finish_temp_file(platform, temp, created)) {
        failure = "Cannot write temporary file ... %s\n";
        failed_path = TEMP_FILE_NAME;
    } else if (cr_alone) {
        failure = "Lines end in CR alone, log left as it was ... %s\n";
    }
    if (failure != nullptr) {
        close_stream(temp);
        say(messages, failure, failed_path);
        return EXIT_NOT_REPAIRED;
    }

    // From the first change of the log to its stamp, an interrupt waits;
    // so does the message, which must get out before the run ends.
    hold_signals();
    const WriteBack outcome = write_back(platform, path, log_status, temp.handle, temp.bytes_out);
    if (const char* format = write_back_failure_format(outcome)) say(messages, format, path);
    flush_stream(messages);
    release_signals();
    // Closing the copy releases the lock that kept other runs waiting.
    close_stream(temp);
    return outcome == WriteBack::done ? EXIT_REPAIRED : EXIT_NOT_REPAIRED;
}

}  // namespace dtfix
