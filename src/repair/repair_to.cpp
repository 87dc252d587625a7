#include "repair/repair_to.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "files/recovery.h"
#include "files/run_files.h"
#include "repair/change_printer.h"
#include "repair/encoding_guess.h"
#include "repair/log_door.h"
#include "repair/log_messages.h"
#include "repair/messages.h"
#include "repair/scan_log.h"
#include "repair/scan_verdict.h"

namespace dtfix {
namespace {

// Whether what has the name of `out` is a file that may hold the only
// whole copy of a log: the current directory's dtfixtmp.log, or a copy
// that a record in `state` names.
bool is_run_file(Platform& platform, const OutputFile& out, const std::string& state) {
    FileStatus there;
    if (output_name_status(platform, out, there) < 0) return false;
    FileStatus copy;
    if (platform.status_of_path(TEMP_FILE_NAME, copy) == 0 && same_file(copy, there)) return true;
    std::vector<WriteBackRecord> records;
    if (state.empty() || list_records(platform, state, records) < 0) return false;
    return std::any_of(records.begin(), records.end(),
                       [&](const WriteBackRecord& record) { return record.copy == file_id(there); });
}

// Says why no file can be made for `out`.
void say_output_refusal(TextStream& messages, OutputOpen why, const OutputFile& out) {
    const char* output = out.path.c_str();
    switch (why) {
    case OutputOpen::ok:
        break;
    case OutputOpen::exists:
        say(messages, MSG_OUTPUT_EXISTS, output);
        break;
    case OutputOpen::is_log:
        say(messages, MSG_OUTPUT_IS_THE_LOG, output);
        break;
    case OutputOpen::is_input:
        say(messages, MSG_OUTPUT_IS_ONE_OF_THE_LOGS, output);
        break;
    case OutputOpen::folder_is_link:
        say(messages, MSG_OUTPUT_FOLDER_IS_A_LINK, out.refused.c_str());
        break;
    case OutputOpen::folder_not_owned:
        say(messages, MSG_OUTPUT_FOLDER_NOT_OWNED, out.refused.c_str());
        break;
    case OutputOpen::cannot_create:
        say_failure(messages, MSG_CANNOT_CREATE_OUTPUT_FILE, out.error, "", output);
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

// Whether an output file may be made for the log, which this run has open,
// at `target`: its folders opened into `out` (made when `make`, else only
// looked at) and its name looked at. Said when not.
bool output_may_go(Platform& platform, TextStream& messages, const OutputTarget& target, bool make,
                   const OpenLog& opened, const RepairOptions& options, OutputFile& out) {
    const OutputOpen looked = look_at_output(platform, target, make, opened.status, options.force, out);
    if (looked != OutputOpen::ok) {
        say_output_refusal(messages, looked, out);
        return false;
    }
    if (options.force && is_run_file(platform, out, opened.state)) {
        say(messages, MSG_OUTPUT_IS_OWN_FILE, out.path.c_str());
        return false;
    }
    return true;
}

// A dry run into a folder: what would change, as a dry run in place tells
// it, then what would be written, or why nothing would be. No folder is
// made.
LogOutcome dry_run_into(Platform& platform, TextStream& messages, const char* path,
                        const OutputTarget& target, const RepairOptions& options, OpenLog& opened) {
    ChangePrinter printer(messages);
    ScanOptions scanning;
    scanning.size = opened.status.size;
    scanning.base_classify = options.base_classify;
    scanning.encoding = options.encoding;
    const ScanResult scan = scan_log(opened.log, nullptr, &printer, scanning);
    opened.log.close();
    const ScanVerdict verdict = judge_scan(scan, options);
    say_scan_verdict(messages, verdict, scan, true, path);
    if (verdict != ScanVerdict::go_on && verdict != ScanVerdict::passed_over) return LogOutcome::not_repaired;
    if (verdict == ScanVerdict::go_on) say_dry_run_count(messages, scan, path);
    OutputFile out;
    if (!output_may_go(platform, messages, target, false, opened, options, out))
        return LogOutcome::not_repaired;
    say(messages, MSG_WOULD_WRITE, out.path.c_str());
    const bool changes = verdict == ScanVerdict::go_on && scan.changed();
    return changes ? LogOutcome::would_change : LogOutcome::unchanged;
}

// Writes the bytes of the log at `path` unchanged into a new file for
// `out`, whose folders are open. False when that failed, which it says.
bool copy_as_it_stands(Platform& platform, TextStream& messages, const char* path,
                       const FileStatus& log_status, OutputFile& out) {
    if (const OutputOpen made = create_output_file(platform, out); made != OutputOpen::ok) {
        say_output_refusal(messages, made, out);
        return false;
    }
    FileHandle log(platform, platform.open(path, OpenKind::read));
    int r = log.valid() ? 0 : log.get();
    FileStatus now;
    if (r == 0) r = platform.status(log.get(), now);
    // The same file as it was scanned, or nothing.
    if (r == 0 && !unchanged_since(now, log_status)) r = -ERR_IN_USE;
    static char block[STREAM_BUFFER_SIZE];
    while (r == 0) {
        const long n = platform.read(log.get(), block, sizeof block);
        if (n <= 0) {
            r = static_cast<int>(n);
            break;
        }
        if (write_raw(out.stream, block, static_cast<std::size_t>(n)) < 0) r = out.stream.failure();
    }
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

LogOutcome repair_into(Platform& platform, TextStream& messages, const char* path, const OutputTarget& target,
                       const RepairOptions& options) {
    OpenLog opened;
    if (auto ended = open_through_door(platform, messages, path, Door::read_only, opened)) return *ended;
    if (options.dry_run) return dry_run_into(platform, messages, path, target, options, opened);

    OutputFile out;
    if (!output_may_go(platform, messages, target, true, opened, options, out))
        return LogOutcome::not_repaired;
    if (const OutputOpen made = create_output_file(platform, out); made != OutputOpen::ok) {
        say_output_refusal(messages, made, out);
        return LogOutcome::not_repaired;
    }
    out.stream.set_write_behind(true);
    ScanOptions scanning;
    scanning.size = opened.status.size;
    scanning.base_classify = options.base_classify;
    scanning.encoding = options.encoding;
    const ScanResult scan = scan_log(opened.log, &out.stream, nullptr, scanning);
    // A log that changed while it was read would give a copy of no moment
    // of it.
    FileStatus after;
    const bool changed =
        platform.status(opened.log.handle(), after) < 0 || !unchanged_since(after, opened.status);
    opened.log.close();
    if (changed) {
        discard_output_file(platform, out);
        say(messages, MSG_LOG_CHANGED_DURING_RUN, path);
        return LogOutcome::not_repaired;
    }
    const ScanVerdict verdict = judge_scan(scan, options);
    // A file of a folder with no dated line to repair goes over as it
    // stands, whatever it holds.
    if (verdict == ScanVerdict::passed_over && scan.changed()) {
        discard_output_file(platform, out);
        if (!copy_as_it_stands(platform, messages, path, opened.status, out)) return LogOutcome::not_repaired;
    } else if (verdict != ScanVerdict::go_on && verdict != ScanVerdict::passed_over) {
        discard_output_file(platform, out);
        say_scan_verdict(messages, verdict, scan, false, path);
        return LogOutcome::not_repaired;
    }
    // A failed write of the copy fails the finish.
    if (int r = finish_output_file(platform, out, opened.status.modified, options.force); r < 0) {
        if (r == -ERR_EXISTS)
            say(messages, MSG_OUTPUT_EXISTS, out.path.c_str());
        else
            say_failure(messages, MSG_CANNOT_WRITE_OUTPUT_FILE, r, "", out.path.c_str());
        return LogOutcome::not_repaired;
    }
    return verdict == ScanVerdict::go_on && scan.changed() ? LogOutcome::repaired : LogOutcome::unchanged;
}

LogOutcome repair_to_output(Platform& platform, TextStream& messages, const char* path,
                            const RepairOptions& options) {
    FilterPlatform filter(platform, !options.force);
    OpenLog opened;
    if (std::strcmp(path, STANDARD_INPUT_NAME) == 0) {
        const int handle = platform.standard_input();
        FileStatus status;
        const int r = handle < 0 ? handle : platform.status(handle, status);
        if (r < 0) {
            say_failure(messages, MSG_CANNOT_READ_LOG, r, "", path);
            return LogOutcome::not_repaired;
        }
        say(messages, MSG_PROCESSING, path);
        if (auto ended = check_open_log(filter, messages, path, handle, status, Door::read_only, opened))
            return *ended;
        filter.keep_open(handle);
        opened.log.attach(filter, handle, StreamMode::read, status.char_device);
    } else if (auto ended = open_through_door(filter, messages, path, Door::read_only, opened)) {
        return *ended;
    }
    const int output = platform.standard_output();
    filter.watch(opened.log.handle(), opened.status.regular ? opened.status.size : 0);

    filter.set_output(output);
    TextStream data;
    data.attach(filter, output, StreamMode::write, false);
    ScanOptions scanning;
    scanning.size = opened.status.regular ? opened.status.size : 0;
    scanning.base_classify = options.base_classify;
    scanning.encoding = options.encoding;
    const ScanResult scan = scan_log(opened.log, &data, nullptr, scanning);
    opened.log.close();
    const int written = data.close() < 0 ? (data.failure() < 0 ? data.failure() : -ERR_IO) : 0;
    RepairOptions judged = options;
    judged.only_dated = false;
    const ScanVerdict verdict = judge_scan(scan, judged, filter.refused());
    if (verdict != ScanVerdict::go_on) {
        say_scan_verdict(messages, verdict, scan, false, path);
        return LogOutcome::not_repaired;
    }
    if (written < 0 || scan.write_failure < 0) {
        say_failure(messages, MSG_CANNOT_WRITE_STANDARD_OUTPUT, written < 0 ? written : scan.write_failure,
                    "", path);
        return LogOutcome::not_repaired;
    }
    return scan.changed() ? LogOutcome::repaired : LogOutcome::unchanged;
}

}  // namespace dtfix
