// Text streams in the MS-DOS conventions: on reading every CR is dropped and
// 0x1A ends the text; on writing every LF goes out as CR LF. Lines come as
// chunks of at most 1023 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "files/byte_scan.h"
#include "files/platform.h"
#include "repair/fields.h"

namespace dtfix {

class StreamPump;

inline constexpr std::size_t LINE_BUFFER_SIZE = 1024;
inline constexpr char EOF_MARK = 0x1A;
// Bytes moved per system call. Measured: larger buffers stop paying at
// about this size.
inline constexpr std::size_t STREAM_BUFFER_SIZE = std::size_t{256} * 1024;
inline constexpr std::uint64_t WRITE_BEHIND = std::uint64_t{8} * 1024 * 1024;
inline constexpr std::uint64_t SYNC_AHEAD = std::uint64_t{32} * 1024 * 1024;

// One chunk of a line: 1 to 1023 bytes, then a NUL. The last byte is LF when
// the end of the line fitted, and no other byte is LF. NUL bytes of the file
// are kept and counted in `length`. The slack behind the line's
// LINE_BUFFER_SIZE bytes lets the searches read 16 bytes at a time.
struct TextLine {
    char bytes[LINE_BUFFER_SIZE + SCAN_SLACK] = {};
    std::size_t length = 0;

    // The chunk as the searches and scans see it: up to its first NUL.
    std::string_view visible() const;
};

enum class StreamMode { read, write };

struct TextStream {
    Platform* platform = nullptr;
    int handle = -1;
    StreamMode mode = StreamMode::read;
    bool unbuffered = false;  // a character device: writes go out at once
    bool end = false;  // no more text will be delivered
    bool error = false;  // a read or write-out failed
    bool eof_mark = false;  // reading stopped at 0x1A; the mark is next
    bool saw_cr = false;  // a CR was dropped from the text
    bool saw_lf = false;  // the text held an LF
    std::uint64_t bytes_out = 0;  // bytes handed to the file so far
    // When set, written bytes are sent on to the disk every WRITE_BEHIND
    // bytes, so that a later sync has little left to wait for.
    bool write_behind = false;
    std::uint64_t sent_on = 0;
    std::unique_ptr<char[]> buffer;  // taken on first use; none without memory
    char spare[1 + SCAN_SLACK] = {};  // the one-byte buffer when there is none
    char* data = nullptr;  // the bytes in use: buffer, spare, a pump's, or none yet
    std::size_t capacity = 0;
    StreamPump* pump = nullptr;  // moves the data in a second thread, when set
    std::size_t position = 0;  // next byte to read
    std::size_t filled = 0;  // bytes in the buffer
};

// Opens the file at `path` for reading and tells what it is. 0, or a
// negative errno value (nothing is left open then).
int open_stream(TextStream& stream, Platform& platform, const char* path, FileStatus& status);

// Makes a stream on a handle that is already open; the stream owns it from
// now on and closes it in close_stream.
void attach_stream(TextStream& stream, Platform& platform, int handle, StreamMode mode, bool char_device);

// The next chunk: true when one was stored, false at the end of the text
// (also after a read error, which sets `error`).
bool read_line(TextLine& line, TextStream& stream);

// After read_line stopped at 0x1A: hands every byte from the mark to the end
// of the file to `out` untranslated, unless they are all 0x1A, in which case
// nothing is written. 0, or -1 on a read or write failure (see the
// streams' `error`).
int copy_raw_tail(TextStream& in, TextStream& out);

// Write `size` bytes, each LF as CR LF. 0, or -1 when a write-out failed.
int write_text(TextStream& stream, const char* data, std::size_t size);
// write_text for a chunk, which can hold an LF only as its last byte.
int write_line(TextStream& stream, const TextLine& line);
// Write bytes unchanged. 0, or -1 when a write-out failed.
int write_raw(TextStream& stream, const char* data, std::size_t size);
// Write a NUL-terminated string as text. 0, or -1.
int write_string(TextStream& stream, const char* text);
// Format as format_text does and write the result as text. The number of
// bytes formatted, or -1 when a write-out failed.
long write_formatted(TextStream& stream, const char* format, std::initializer_list<FormatArg> args = {});

// Writes out what the buffer holds. 0, or -1.
int flush_stream(TextStream& stream);
// Flushes, then closes the handle, even after a failed flush. 0, or -1.
int close_stream(TextStream& stream);

// The process's standard output, buffered unless it is a character device.
TextStream& standard_output();

}  // namespace dtfix
