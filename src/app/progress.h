// The progress line of a run, on standard error where that is a terminal:
// once the run has lasted a second, how many logs are done of those found,
// and within a log that has taken a second, the share of it read. It
// changes at most four times a second, is erased before anything else is
// written to a terminal (and put back under a message that ends a line),
// and is erased at the end. It never goes into a pipe or a file.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "files/platform.h"
#include "files/text_stream.h"

namespace dtfix {

// How long a run goes before the line shows, and how long the line shows
// one text at least.
inline constexpr std::uint64_t PROGRESS_AFTER_MS = 1000;
inline constexpr std::uint64_t PROGRESS_EVERY_MS = 250;

// The line's text for `done` logs done of `found`, and `share` percent of
// the one being read (none when negative); empty when there is nothing to
// say (one log, no share).
std::string progress_text(std::uint64_t done, std::uint64_t found, int share);

// A platform that draws the progress line on the standard error of the one
// that it wraps. It counts what read() gives on the handles of the log in
// hand (a scan's helper thread may read them) and draws the line as reads
// come and logs begin; a write to a terminal erases the line first.
class ProgressPlatform final : public PlatformWrapper {
public:
    // For a run of `logs` logs, from now on.
    ProgressPlatform(Platform& inner, std::uint64_t logs);
    ~ProgressPlatform() override { finish(); }
    ProgressPlatform(const ProgressPlatform&) = delete;
    ProgressPlatform& operator=(const ProgressPlatform&) = delete;

    // Whether the line is to be shown: standard error is a terminal, and
    // the run's messages (on `messages`) go to a terminal, a file or the
    // null device, not into a pipe, whose reader might write them beside
    // the line on the same screen.
    static bool wanted(Platform& platform, int messages);
    // Makes `handle` one that the line's screen shows: a write to it erases
    // the line first, and closing it leaves it open.
    void add_screen(int handle);
    // The log at `path` ("-": standard input) is in hand, `done` logs
    // before it done.
    void start_log(const std::string& path, std::uint64_t done);
    // Erases the line, which shows no more.
    void finish();

    int open(const char* path, OpenKind kind) override;
    long read(int handle, void* buffer, std::size_t size) override;
    int status(int handle, FileStatus& out) override;
    int close(int handle) override;
    long write(int handle, const void* data, std::size_t size) override;
    int write_console(int handle, const char* data, std::size_t size, bool path) override;

private:
    bool is_screen(int handle) const;
    bool is_watched(int handle) const;
    // Draws the line anew when it is due; the mutex held.
    void update(std::uint64_t now);
    void draw(const std::string& text, std::uint64_t now);
    // Takes the line off the screen; the mutex held.
    void erase();
    // After `size` bytes of `data` went to a screen; the mutex held.
    void after_screen_write(const void* data, std::size_t size);

    static constexpr int HANDLES = 4;
    mutable std::mutex mutex_;
    const std::uint64_t found_;
    const int error_;  // standard error, where the line is drawn
    int screens_[HANDLES] = {-1, -1, -1, -1};
    std::uint64_t started_ = 0;  // the run's start, on the steady clock
    bool finished_ = false;
    // The log in hand: its path, the handles that read it, its size where
    // known, and the bytes that reads of it gave.
    std::string path_;
    int watched_[HANDLES] = {-1, -1, -1, -1};
    std::uint64_t done_ = 0;
    std::uint64_t log_started_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t bytes_ = 0;
    // The screen: the text drawn last, how many columns of it stand there
    // now (0 when erased), when it was drawn, and whether the writes to the
    // screen ended a line.
    std::string text_;
    std::size_t shown_ = 0;
    std::uint64_t drawn_at_ = 0;
    bool at_line_start_ = true;
};

// The platform and the messages stream of a run, with the progress line
// between them and the screen where it is wanted; else the run's own.
class RunProgress {
public:
    RunProgress(Platform& platform, TextStream& messages, std::uint64_t logs);
    ~RunProgress() { finish(); }
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;

    Platform& platform() { return line_ ? static_cast<Platform&>(*line_) : platform_; }
    // Until finish, the stream that the run's messages are written to.
    TextStream& messages() { return screen_.is_open() ? screen_ : messages_; }
    void start_log(const std::string& path, std::uint64_t done) {
        if (line_) line_->start_log(path, done);
    }
    // Erases the line for good; the messages go on as before.
    void finish();

private:
    Platform& platform_;
    TextStream& messages_;
    std::optional<ProgressPlatform> line_;
    // The messages on a terminal, through the line's platform.
    TextStream screen_;
};

}  // namespace dtfix
