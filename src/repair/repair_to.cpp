#include "repair/repair_to.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "files/output_file.h"
#include "files/temp_file.h"
#include "files/write_back_record.h"
#include "repair/encoding_guess.h"
#include "repair/log_messages.h"
#include "repair/messages.h"
#include "repair/scan_log.h"

namespace dtfix {
namespace {

// The refusals that the whole of the scan decides, in the order in which
// an in-place run makes them. True when one was said.
bool refused_after_scan(TextStream& messages, const ScanResult& scan, bool binary, const char* path) {
    if (scan.read_failure < 0) {
        say_failure(messages, MSG_READ_ERROR, scan.read_failure, "", path);
        return true;
    }
    if (scan.encoding == Encoding::utf_16) {
        say(messages, MSG_LOG_IS_UTF16_TEXT, path);
        return true;
    }
    if (binary) {
        say(messages, MSG_NOT_A_TEXT_LOG, path);
        return true;
    }
    if (scan.stats.saw_cr && !scan.stats.saw_lf) {
        say(messages, MSG_LINES_END_IN_CR_ALONE, path);
        return true;
    }
    return false;
}

// Whether the file at `path` is dtfixtmp.log or the write-back record of
// the current directory, which may hold the only whole copy of a log.
bool is_own_file(Platform& platform, const char* path) {
    FileStatus there;
    if (platform.status_of_path(path, there) < 0) return false;
    for (const char* own : {TEMP_FILE_NAME, RECORD_FILE_NAME}) {
        FileStatus status;
        if (platform.status_of_path(own, status) == 0 && same_file(status, there)) return true;
    }
    return false;
}

// Says why no file can be made at `output`.
void say_output_refusal(TextStream& messages, OutputOpen why, int error, const char* output) {
    switch (why) {
    case OutputOpen::ok:
        break;
    case OutputOpen::exists:
        say(messages, MSG_OUTPUT_EXISTS, output);
        break;
    case OutputOpen::is_log:
        say(messages, MSG_OUTPUT_IS_THE_LOG, output);
        break;
    case OutputOpen::cannot_create:
        say_failure(messages, MSG_CANNOT_CREATE_OUTPUT_FILE, error, "", output);
        break;
    }
}

// The platform of a filter run. Standard input and output are shared with
// the rest of the process, so closing their streams leaves them open; the
// output carries bytes, never converted for a terminal; and the input is
// watched as it passes, so that a stream that is not a text log stops
// being read, and written, as soon as the text check can tell.
class FilterPlatform final : public PlatformWrapper {
public:
    FilterPlatform(Platform& inner, bool check) : PlatformWrapper(inner), check_(check) {}

    // Watches the reads of `handle`, whose file holds `size` bytes when
    // that is known (0: not known, as on a pipe).
    void watch(int handle, std::uint64_t size) {
        watched_ = handle;
        size_ = size;
    }
    // Closing `handle` leaves it open.
    void keep_open(int handle) { (kept_[0] < 0 ? kept_[0] : kept_[1]) = handle; }
    // The output, which takes nothing more once the input is refused.
    void set_output(int handle) {
        output_ = handle;
        keep_open(handle);
    }

    long read(int handle, void* buffer, std::size_t size) override {
        if (handle != watched_) return inner().read(handle, buffer, size);
        if (refused_) return 0;
        const long n = inner().read(handle, buffer, size);
        if (n < 0 || !check_) return n;
        // UTF-16 text is not refused on the way: the scan tells it from
        // its first bytes, and writes nothing.
        if (seen_.bytes == 0 && n > 0)
            utf16_ =
                guess_encoding(
                    std::string_view(static_cast<const char*>(buffer), static_cast<std::size_t>(n)), false)
                    .encoding == Encoding::utf_16;
        seen_.add(static_cast<const char*>(buffer), static_cast<std::size_t>(n));
        // At the end the whole text is judged. On the way: with the size
        // known, once the rest cannot change the verdict; without it, on
        // what has come so far, once that is a block's worth. The block
        // that decided it is not handed on.
        const bool judged = n == 0 || size_ > 0 || seen_.bytes >= STREAM_BUFFER_SIZE;
        TextCounts whole = seen_;
        whole.bytes = std::max(seen_.bytes, size_);
        if (judged && !utf16_ && looks_binary(whole)) {
            refused_ = true;
            return 0;
        }
        return n;
    }
    long write(int handle, const void* data, std::size_t size) override {
        // What has gone out stays; the rest is dropped.
        if (handle == output_ && refused_) return static_cast<long>(size);
        return inner().write(handle, data, size);
    }
    int close(int handle) override {
        if (handle >= 0 && (handle == kept_[0] || handle == kept_[1])) return 0;
        return inner().close(handle);
    }
    bool is_console(int /*handle*/) override { return false; }

    // Whether the text check refused what was read.
    bool refused() const { return refused_; }

private:
    bool check_;
    int watched_ = -1;
    int output_ = -1;
    int kept_[2] = {-1, -1};
    std::uint64_t size_ = 0;
    TextCounts seen_;
    bool utf16_ = false;
    // Set by the thread that reads, seen by the one that writes.
    std::atomic<bool> refused_{false};
};

// A dry run into a folder: what would change, as a dry run in place tells
// it, then what would be written, or why nothing would be.
LogOutcome dry_run_into(Platform& platform, TextStream& messages, const char* path, const char* output,
                        const RepairOptions& options) {
    LogOutcome result = process_log(platform, messages, path, options);
    if (failed(result)) return result;
    TextStream log;
    FileStatus log_status;
    int error = 0;
    const int opened = open_stream(log, platform, path, log_status);
    const OutputOpen looked = opened < 0
                                  ? OutputOpen::cannot_create
                                  : check_output_name(platform, output, log_status, options.force, error);
    log.close();
    if (opened < 0) {
        say_failure(messages, MSG_CANNOT_READ_LOG, opened, "", path);
    } else if (options.force && is_own_file(platform, output)) {
        say(messages, MSG_OUTPUT_IS_OWN_FILE, output);
    } else if (looked == OutputOpen::ok) {
        say(messages, MSG_WOULD_WRITE, output);
        return result;
    } else {
        say_output_refusal(messages, looked, error, output);
    }
    result = LogOutcome::not_repaired;
    return result;
}

// Writes the bytes of the log at `path` unchanged into a new `out` for
// `output`. False when that failed, which it says.
bool copy_as_it_stands(Platform& platform, TextStream& messages, const char* path, const char* output,
                       const FileStatus& log_status, const RepairOptions& options, OutputFile& out) {
    if (const OutputOpen opened = open_output_file(platform, output, log_status, options.force, out);
        opened != OutputOpen::ok) {
        say_output_refusal(messages, opened, out.error, output);
        return false;
    }
    const int handle = platform.open(path, OpenKind::read);
    int r = handle < 0 ? handle : 0;
    FileStatus now;
    if (r == 0) r = platform.status(handle, now);
    // The same file as it was scanned, or nothing.
    if (r == 0 && (!same_file(now, log_status) || now.size != log_status.size ||
                   !(now.modified == log_status.modified)))
        r = -ERR_IN_USE;
    static char block[STREAM_BUFFER_SIZE];
    while (r == 0) {
        const long n = platform.read(handle, block, sizeof block);
        if (n <= 0) {
            r = static_cast<int>(n);
            break;
        }
        if (write_raw(out.stream, block, static_cast<std::size_t>(n)) < 0) r = out.stream.failure();
    }
    if (handle >= 0) platform.close(handle);
    if (r < 0) {
        discard_output_file(platform, out);
        if (r == -ERR_IN_USE)
            say(messages, MSG_LOG_CHANGED_DURING_RUN, path);
        else
            say_failure(messages, MSG_READ_ERROR, r, "", path);
        return false;
    }
    return true;
}

}  // namespace

LogOutcome repair_into(Platform& platform, TextStream& messages, const char* path, const char* output,
                       const RepairOptions& options) {
    LogOutcome result = LogOutcome::not_repaired;
    if (options.dry_run) return dry_run_into(platform, messages, path, output, options);

    TextStream log;
    FileStatus log_status;
    if (!open_log(platform, messages, path, log, log_status)) return result;
    say(messages, MSG_PROCESSING, path);

    OutputFile out;
    if (options.force && is_own_file(platform, output)) {
        say(messages, MSG_OUTPUT_IS_OWN_FILE, output);
        return result;
    }
    if (const OutputOpen opened = open_output_file(platform, output, log_status, options.force, out);
        opened != OutputOpen::ok) {
        say_output_refusal(messages, opened, out.error, output);
        return result;
    }

    out.stream.set_write_behind(true);
    ScanOptions scanning;
    scanning.size = log_status.size;
    scanning.base_classify = options.base_classify;
    scanning.encoding = options.encoding;
    const ScanResult scan = scan_log(log, &out.stream, nullptr, scanning);
    // A log that changed while it was read would give a copy of no moment
    // of it.
    FileStatus after;
    const bool changed = platform.status(log.handle(), after) < 0 || after.size != log_status.size ||
                         !(after.modified == log_status.modified);
    log.close();
    if (changed) {
        discard_output_file(platform, out);
        say(messages, MSG_LOG_CHANGED_DURING_RUN, path);
        return result;
    }
    // A file of a folder with no dated line to repair goes over as it
    // stands, whatever it holds.
    const bool as_it_stands = options.only_dated && scan.read_failure == 0 && scan.lines_repaired == 0 &&
                              scan.encoding != Encoding::utf_16;
    if (as_it_stands && scan.changed()) {
        discard_output_file(platform, out);
        if (!copy_as_it_stands(platform, messages, path, output, log_status, options, out)) return result;
    } else {
        const bool binary = !as_it_stands && !options.force && looks_binary(scan.text);
        const ScanResult judged = as_it_stands ? ScanResult{} : scan;
        if (refused_after_scan(messages, judged, binary, path)) {
            discard_output_file(platform, out);
            return result;
        }
    }
    // A failed write of the copy fails the finish.
    if (int r = finish_output_file(platform, out, log_status.modified, options.force); r < 0) {
        if (r == -ERR_EXISTS)
            say(messages, MSG_OUTPUT_EXISTS, output);
        else
            say_failure(messages, MSG_CANNOT_WRITE_OUTPUT_FILE, r, "", output);
        return result;
    }
    result = LogOutcome::repaired;
    return result;
}

LogOutcome repair_to_output(Platform& platform, TextStream& messages, const char* path,
                            const RepairOptions& options) {
    LogOutcome result = LogOutcome::not_repaired;
    FilterPlatform filter(platform, !options.force);
    TextStream log;
    FileStatus log_status;
    if (std::strcmp(path, STANDARD_INPUT_NAME) == 0) {
        const int handle = platform.standard_input();
        const int r = handle < 0 ? handle : platform.status(handle, log_status);
        if (r < 0) {
            say_failure(messages, MSG_CANNOT_READ_LOG, r, "", path);
            return result;
        }
        filter.keep_open(handle);
        log.attach(filter, handle, StreamMode::read, log_status.char_device);
    } else if (!open_log(filter, messages, path, log, log_status)) {
        return result;
    }
    filter.watch(log.handle(), log_status.regular ? log_status.size : 0);
    say(messages, MSG_PROCESSING, path);

    const int output = platform.standard_output();
    filter.set_output(output);
    TextStream data;
    data.attach(filter, output, StreamMode::write, false);
    ScanOptions scanning;
    scanning.size = log_status.regular ? log_status.size : 0;
    scanning.base_classify = options.base_classify;
    scanning.encoding = options.encoding;
    const ScanResult scan = scan_log(log, &data, nullptr, scanning);
    log.close();
    const int written = data.close() < 0 ? (data.failure() < 0 ? data.failure() : -ERR_IO) : 0;
    if (refused_after_scan(messages, scan, filter.refused(), path)) return result;
    if (written < 0 || scan.write_failure < 0) {
        say_failure(messages, MSG_CANNOT_WRITE_STANDARD_OUTPUT, written < 0 ? written : scan.write_failure,
                    "", path);
        return result;
    }
    result = LogOutcome::repaired;
    return result;
}

}  // namespace dtfix
