/*
 * Passes a run's file calls on to an inner platform while keeping one status line on the terminal.
 * Reads of the log in hand add to a byte count and may redraw the line; a write to a screen erases
 * it, goes through, and puts it back if it ended a line. One mutex guards this state, since reads
 * may come from another thread. start_log must come before the log is opened, because open knows
 * the log by its path.
 */
#include "app/progress.h"

#include <algorithm>

#include "app/run_summary.h"
#include "repair/messages.h"
#include "repair/repair_to.h"

namespace dtfix {

std::string progress_text(std::uint64_t done, std::uint64_t found, int share) {
    // A share of -1 makes "-1%" here, but the branches below then leave it out.
    const std::string percent = std::to_string(share) + "%";
    if (found > 1 && share >= 0)
        return filled(MSG_PROGRESS_LOGS_AND_SHARE, {with_commas(done), with_commas(found), percent});
    if (found > 1) return filled(MSG_PROGRESS_LOGS, {with_commas(done), with_commas(found)});
    return share >= 0 ? filled(MSG_PROGRESS_SHARE, {percent}) : std::string();
}

ProgressPlatform::ProgressPlatform(Platform& inner, std::uint64_t logs)
    : PlatformWrapper(inner), found_(logs), error_(inner.standard_error()) {
    started_ = inner.steady_milliseconds();
    add_screen(error_);
    const int output = inner.standard_output();
    if (inner.is_terminal(output)) add_screen(output);
}

bool ProgressPlatform::wanted(Platform& platform, int messages) {
    if (!platform.is_terminal(platform.standard_error())) return false;
    if (platform.is_terminal(messages)) return true;
    FileStatus status;
    return platform.status(messages, status) == 0 && (status.regular || status.char_device);
}

void ProgressPlatform::add_screen(int handle) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A free slot holds -1, so a negative handle must never be stored or taken for a screen.
    if (handle < 0 || is_screen(handle)) return;
    for (int& slot : screens_) {
        if (slot < 0) {
            slot = handle;
            return;
        }
    }
}

bool ProgressPlatform::is_screen(int handle) const {
    return std::find(std::begin(screens_), std::end(screens_), handle) != std::end(screens_);
}

bool ProgressPlatform::is_watched(int handle) const {
    return std::find(std::begin(watched_), std::end(watched_), handle) != std::end(watched_);
}

void ProgressPlatform::start_log(const std::string& path, std::uint64_t done) {
    // Standard input is open already; its reads come on its handle.
    const int input = path == STANDARD_INPUT_NAME ? inner().standard_input() : -1;
    const std::uint64_t now = inner().steady_milliseconds();
    const std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    // The handles of the log before are forgotten, so that reads on them no longer count.
    std::fill(std::begin(watched_), std::end(watched_), -1);
    watched_[0] = input;
    done_ = done;
    log_started_ = now;
    // A size of 0 means unknown and keeps the percentage off until status() on a watched handle
    // gives one.
    size_ = bytes_ = 0;
    update(now);
}

// A second call, as from the destructor, finds nothing shown and changes nothing.
void ProgressPlatform::finish() {
    const std::lock_guard<std::mutex> lock(mutex_);
    erase();
    finished_ = true;
}

int ProgressPlatform::open(const char* path, OpenKind kind) {
    const int handle = inner().open(path, kind);
    if (handle < 0 || kind != OpenKind::read) return handle;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (path == path_) {
        for (int& slot : watched_) {
            if (slot < 0) {
                slot = handle;
                break;
            }
        }
    }
    return handle;
}

long ProgressPlatform::read(int handle, void* buffer, std::size_t size) {
    // The read runs without the lock, so a slow one holds up no message from another thread.
    const long n = inner().read(handle, buffer, size);
    if (n <= 0) return n;
    const std::uint64_t now = inner().steady_milliseconds();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!is_watched(handle)) return n;
    bytes_ += static_cast<std::uint64_t>(n);
    update(now);
    return n;
}

int ProgressPlatform::status(int handle, FileStatus& out) {
    const int r = inner().status(handle, out);
    const std::lock_guard<std::mutex> lock(mutex_);
    // What is not a regular file has no size to take a share of.
    if (r == 0 && is_watched(handle)) size_ = out.regular ? out.size : 0;
    return r;
}

int ProgressPlatform::close(int handle) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The screens are the process's own streams: they stay open.
        if (handle >= 0 && is_screen(handle)) return 0;
        // The slot is freed before the handle closes: the system may give the same number to the
        // next file opened, whose reads would then count for this log.
        std::replace(std::begin(watched_), std::end(watched_), handle, -1);
    }
    return inner().close(handle);
}

long ProgressPlatform::write(int handle, const void* data, std::size_t size) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!is_screen(handle)) return inner().write(handle, data, size);
    // The lock is held from here until the line is back, so that a read on another thread cannot
    // draw in the middle of the message.
    erase();
    const long n = inner().write(handle, data, size);
    if (n > 0) after_screen_write(data, static_cast<std::size_t>(n));
    return n;
}

int ProgressPlatform::write_console(int handle, const char* data, std::size_t size, bool path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!is_screen(handle)) return inner().write_console(handle, data, size, path);
    erase();
    const int r = inner().write_console(handle, data, size, path);
    if (r == 0) after_screen_write(data, size);
    return r;
}

void ProgressPlatform::update(std::uint64_t now) {
    // While a message has left its line unfinished nothing is drawn, as the "\r" would put the
    // progress text over it.
    if (finished_ || !at_line_start_ || now - started_ < PROGRESS_AFTER_MS) return;
    if (shown_ > 0 && now - drawn_at_ < PROGRESS_EVERY_MS) return;
    // The share of a log shows once that log has taken a second.
    int share = -1;
    // The count is capped because a log read twice gives more bytes than its size: 250 of 1000
    // bytes make 25, and 1500 make 100.
    if (size_ > 0 && now - log_started_ >= PROGRESS_AFTER_MS)
        share = static_cast<int>(std::min(bytes_, size_) * 100 / size_);
    const std::string text = progress_text(done_, found_, share);
    if (text.empty() || (shown_ > 0 && text == text_)) return;
    draw(text, now);
}

void ProgressPlatform::draw(const std::string& text, std::uint64_t now) {
    // Over the line drawn before, spaces where it was longer.
    std::string line = "\r" + text;
    // Going from 9 columns to 7 adds two spaces. shown_ then stays 9, so a later erase covers them
    // too.
    if (shown_ > text.size()) line.append(shown_ - text.size(), ' ');
    // A terminal that takes no more shows no more.
    if (write_all(inner(), error_, line.data(), line.size()) < 0) finished_ = true;
    text_ = text;
    shown_ = line.size() - 1;
    drawn_at_ = now;
}

void ProgressPlatform::erase() {
    if (shown_ == 0) return;
    std::string blank = "\r";
    blank.append(shown_, ' ');
    // The message that follows must start in the first column.
    blank += '\r';
    if (write_all(inner(), error_, blank.data(), blank.size()) < 0) finished_ = true;
    shown_ = 0;
}

void ProgressPlatform::after_screen_write(const void* data, std::size_t size) {
    if (size == 0) return;
    // After "done" without a newline the line stays away until a later write ends that line. The
    // redraw passes the old drawing time, so that frequent messages do not put off the next
    // update.
    at_line_start_ = static_cast<const char*>(data)[size - 1] == '\n';
    // The line comes back under what ended a line, as it stood.
    if (at_line_start_ && !finished_ && !text_.empty()) draw(text_, drawn_at_);
}

RunProgress::RunProgress(Platform& platform, TextStream& messages, std::uint64_t logs)
    : platform_(platform), messages_(messages) {
    const int handle = messages.handle();
    if (!ProgressPlatform::wanted(platform, handle)) return;
    line_.emplace(platform, logs);
    // Messages that go to a file or the null device cannot run into the line, so they keep their
    // own stream.
    if (!platform.is_terminal(handle)) return;
    // The messages on the terminal go through the line's platform, which
    // erases the line before each of them.
    messages.flush();
    line_->add_screen(handle);
    screen_.attach(*line_, handle, StreamMode::write, true);
}

void RunProgress::finish() {
    if (!line_) return;
    // line_ is finished but not reset, because screen_ is attached to it and still has to close
    // through it.
    line_->finish();
    // Closing leaves the handle open: it is the messages' own.
    screen_.close();
}

}  // namespace dtfix
