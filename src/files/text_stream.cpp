#include "files/text_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "files/stream_pump.h"

namespace dtfix {
namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

char* data_of(TextStream& stream) { return stream.data; }

// Gives a stream its buffer when it first needs one. The slack behind the
// buffer lets the line search read ahead; it is cleared so that no read
// sees an undefined byte. Without memory for a buffer the stream works
// through its one spare byte, so every refill and write-out moves a single
// byte.
void ensure_buffer(TextStream& stream) {
    if (stream.data != nullptr) return;
    stream.buffer.reset(new (std::nothrow) char[STREAM_BUFFER_SIZE + SCAN_SLACK]());
    stream.data = stream.buffer ? stream.buffer.get() : stream.spare;
    stream.capacity = stream.buffer ? STREAM_BUFFER_SIZE : 1;
}

// Refills an empty read buffer. The bytes now in it, 0 at the end of the
// file, or -1 after a read error (which sets `error`).
long refill(TextStream& stream) {
    if (stream.pump) return stream.pump->refill(stream);
    ensure_buffer(stream);
    stream.position = 0;
    stream.filled = 0;
    long n = stream.platform->read(stream.handle, data_of(stream), stream.capacity);
    if (n < 0) {
        stream.error = true;
        return -1;
    }
    stream.filled = static_cast<std::size_t>(n);
    return n;
}

// Copies bytes into the write buffer, writing it out whenever it is full.
int put(TextStream& stream, const char* data, std::size_t size) {
    ensure_buffer(stream);
    while (size > 0) {
        // A write-out may hand the stream another buffer.
        if (stream.filled == stream.capacity && flush_stream(stream) < 0) return -1;
        std::size_t n = std::min(size, stream.capacity - stream.filled);
        std::memcpy(data_of(stream) + stream.filled, data, n);
        stream.filled += n;
        data += n;
        size -= n;
    }
    return 0;
}

// Copies text into the write buffer, each LF as CR LF.
int put_text(TextStream& stream, const char* data, std::size_t size) {
    while (size > 0) {
        const void* lf = std::memchr(data, LF, size);
        if (lf == nullptr) return put(stream, data, size);
        const auto n = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
        if (put(stream, data, n) < 0 || put(stream, "\r\n", 2) < 0) return -1;
        data += n + 1;
        size -= n + 1;
    }
    return 0;
}

// Ends a write call: a character device gets its bytes at once.
int finish_write(TextStream& stream, int result) {
    if (result == 0 && stream.unbuffered) return flush_stream(stream);
    return result;
}

}  // namespace

std::string_view TextLine::visible() const {
    const void* nul = std::memchr(bytes, '\0', length);
    std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : length;
    return {bytes, n};
}

int open_stream(TextStream& stream, Platform& platform, const char* path, FileStatus& status) {
    int handle = platform.open(path, OpenKind::read);
    if (handle < 0) return handle;
    int r = platform.status(handle, status);
    if (r < 0) {
        platform.close(handle);
        return r;
    }
    attach_stream(stream, platform, handle, StreamMode::read, status.char_device);
    return 0;
}

void attach_stream(TextStream& stream, Platform& platform, int handle, StreamMode mode, bool char_device) {
    stream.platform = &platform;
    stream.handle = handle;
    stream.mode = mode;
    stream.unbuffered = char_device && mode == StreamMode::write;
    stream.end = stream.error = stream.eof_mark = false;
    stream.saw_cr = stream.saw_lf = false;
    stream.bytes_out = stream.sent_on = 0;
    stream.write_behind = false;
    stream.position = stream.filled = 0;
    stream.buffer.reset();
    stream.data = nullptr;  // taken when first needed
    stream.capacity = 0;
    stream.pump = nullptr;
}

bool read_line(TextLine& line, TextStream& stream) {
    constexpr std::size_t max = LINE_BUFFER_SIZE - 1;
    std::size_t n = 0;

    while (n < max && !stream.end) {
        if (stream.position == stream.filled && refill(stream) <= 0) {
            stream.end = true;
            break;
        }
        const char* p = data_of(stream) + stream.position;
        const std::size_t avail = std::min(stream.filled - stream.position, max - n);
        const std::size_t k = copy_to_line_break(line.bytes + n, p, avail);
        n += k;
        stream.position += k;
        if (k == avail) continue;
        const char c = p[k];
        if (c == LF) {
            line.bytes[n++] = LF;
            ++stream.position;
            stream.saw_lf = true;
            break;
        }
        if (c == CR) {
            ++stream.position;
            stream.saw_cr = true;
            // CR LF, the usual line end, in one step.
            if (stream.position < stream.filled && data_of(stream)[stream.position] == LF) {
                line.bytes[n++] = LF;
                ++stream.position;
                stream.saw_lf = true;
                break;
            }
            continue;
        }
        // The end-of-file mark stays in the buffer for copy_raw_tail.
        stream.end = true;
        stream.eof_mark = true;
    }
    line.bytes[n] = '\0';
    line.length = n;
    return n > 0;
}

int copy_raw_tail(TextStream& in, TextStream& out) {
    if (!in.eof_mark) return 0;
    // Count the run of marks; only when something else follows is the tail
    // kept, from its first mark on.
    std::uint64_t marks = 0;
    for (;;) {
        if (in.position == in.filled) {
            long n = refill(in);
            if (n < 0) return -1;
            if (n == 0) return 0;
        }
        const char* p = data_of(in) + in.position;
        const std::size_t avail = in.filled - in.position;
        std::size_t k = 0;
        while (k < avail && p[k] == EOF_MARK) ++k;
        marks += k;
        in.position += k;
        if (k < avail) break;
    }
    char block[4096];
    std::memset(block, EOF_MARK, sizeof block);
    while (marks > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(marks, sizeof block));
        if (write_raw(out, block, n) < 0) return -1;
        marks -= n;
    }
    for (;;) {
        if (in.position == in.filled) {
            long n = refill(in);
            if (n < 0) return -1;
            if (n == 0) return 0;
        }
        if (write_raw(out, data_of(in) + in.position, in.filled - in.position) < 0) return -1;
        in.position = in.filled;
    }
}

int write_text(TextStream& stream, const char* data, std::size_t size) {
    if (stream.error) return -1;
    return finish_write(stream, put_text(stream, data, size));
}

int write_line(TextStream& stream, const TextLine& line) {
    if (stream.error) return -1;
    std::size_t n = line.length;
    const bool lf = n > 0 && line.bytes[n - 1] == LF;
    if (lf) --n;
    // The usual case, a line that fits in the buffer, in one copy; the
    // buffer has slack behind it for the copy to run over.
    if (!stream.unbuffered && stream.capacity - stream.filled >= n + 2) {
        char* to = data_of(stream) + stream.filled;
        copy_blocks(to, line.bytes, n);
        to[n] = '\r';
        to[n + 1] = '\n';
        stream.filled += n + (lf ? 2 : 0);
        return 0;
    }
    int r = put(stream, line.bytes, n);
    if (r == 0 && lf) r = put(stream, "\r\n", 2);
    return finish_write(stream, r);
}

int write_raw(TextStream& stream, const char* data, std::size_t size) {
    if (stream.error) return -1;
    return finish_write(stream, put(stream, data, size));
}

int write_string(TextStream& stream, const char* text) { return write_text(stream, text, std::strlen(text)); }

long write_formatted(TextStream& stream, const char* format, std::initializer_list<FormatArg> args) {
    int r = stream.error ? -1 : 0;
    std::size_t total = format_pieces(format, std::span<const FormatArg>(args.begin(), args.size()),
                                      [&](const char* data, std::size_t size) {
                                          // After the first failure no further byte is handed over.
                                          if (r == 0) r = put_text(stream, data, size);
                                      });
    r = finish_write(stream, r);
    return r < 0 ? -1 : static_cast<long>(total);
}

int flush_stream(TextStream& stream) {
    if (stream.mode != StreamMode::write) return 0;
    if (stream.error) return -1;
    if (stream.pump) return stream.pump->flush(stream);
    if (stream.filled == 0) return 0;
    int r = write_all(*stream.platform, stream.handle, data_of(stream), stream.filled);
    if (r < 0) {
        stream.error = true;
        return -1;
    }
    stream.bytes_out += stream.filled;
    stream.filled = 0;
    if (stream.write_behind && stream.bytes_out - stream.sent_on >= WRITE_BEHIND) {
        stream.platform->start_writeback(stream.handle, stream.sent_on, stream.bytes_out - stream.sent_on);
        stream.sent_on = stream.bytes_out;
    }
    return 0;
}

int close_stream(TextStream& stream) {
    if (stream.handle < 0) return 0;
    if (stream.pump) stream.pump->stop();
    int flushed = flush_stream(stream);
    int closed = stream.platform->close(stream.handle);
    stream.handle = -1;
    stream.buffer.reset();
    stream.data = nullptr;
    stream.capacity = 0;
    return flushed < 0 || closed < 0 ? -1 : 0;
}

TextStream& standard_output() {
    static TextStream stream = [] {
        TextStream s;
        FileStatus status;
        bool device = system_platform().status(1, status) == 0 && status.char_device;
        attach_stream(s, system_platform(), 1, StreamMode::write, device);
        return s;
    }();
    return stream;
}

}  // namespace dtfix
