#include "files/text_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "files/character_bytes.h"
#include "files/file_bytes.h"
#include "files/visible_text.h"

namespace dtfix {
namespace {

// Copies bytes into the write buffer, writing it out whenever it is full.
int put(TextStream& stream, const char* data, std::size_t size) {
    while (size > 0) {
        // With a full buffer room() writes it out first.
        char* to = stream.room(1);
        if (to == nullptr) return -1;
        const std::size_t n = std::min(size, stream.space());
        std::memcpy(to, data, n);
        stream.commit(n);
        data += n;
        size -= n;
    }
    return 0;
}

}  // namespace

long FileEnd::read(char* buffer, std::size_t capacity) {
    const long n = platform->read(handle, buffer, capacity);
    if (n > 0) read_counts.add(buffer, static_cast<std::size_t>(n));
    return n;
}

int FileEnd::write(const char* data, std::size_t size) {
    const int r = write_all(*platform, handle, data, size);
    if (r < 0) return r;
    if (checksum != nullptr) checksum->add(data, size);
    bytes_written += size;
    if (write_behind && bytes_written - sent_on >= WRITE_BEHIND) {
        platform->start_writeback(handle, sent_on, bytes_written - sent_on);
        sent_on = bytes_written;
    }
    return 0;
}

std::string_view TextLine::visible() const {
    const void* nul = std::memchr(bytes, '\0', length);
    std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : length;
    return {bytes, n};
}

TextStream::~TextStream() { close(); }

void TextStream::attach(Platform& platform, int handle, StreamMode mode, bool char_device) {
    close();
    file_ = FileEnd{};
    file_.platform = &platform;
    file_.handle = handle;
    open_ = true;
    mode_ = mode;
    console_ = mode == StreamMode::write && platform.is_console(handle);
    unbuffered_ = mode == StreamMode::write && (char_device || console_);
    end_ = false;
    failure_ = 0;
    stats_ = TextStats{};
    source_ = nullptr;
    held_ = 0;
    block_offset_ = 0;
}

void TextStream::attach_blocks(BlockMover& mover, StreamMode mode) {
    close();
    file_ = FileEnd{};
    open_ = true;
    mode_ = mode;
    console_ = unbuffered_ = end_ = false;
    failure_ = 0;
    stats_ = TextStats{};
    source_ = nullptr;
    held_ = 0;
    block_offset_ = 0;
    use_mover(&mover);
}

// Gives a stream its buffer when it first needs one. The slack behind the
// buffer lets the searches read ahead (take_stream_buffer clears it).
// Without memory for a buffer the stream works through its one spare
// byte, so every refill and write-out moves a single byte.
void TextStream::ensure_buffer() {
    if (capacity_ != 0) return;
    buffer_ = take_stream_buffer();
    data_ = buffer_ ? buffer_.get() : spare_;
    capacity_ = buffer_ ? STREAM_BUFFER_SIZE : 1;
    if (mode_ == StreamMode::read) block_ = data_;
}

void TextStream::add_stats(const TextStats& other) {
    stats_.saw_cr = stats_.saw_cr || other.saw_cr;
    stats_.saw_lf = stats_.saw_lf || other.saw_lf;
    stats_.stray_cr = stats_.stray_cr || other.stray_cr;
    stats_.bare_lf = stats_.bare_lf || other.bare_lf;
    stats_.eof_mark = stats_.eof_mark || other.eof_mark;
}

void TextStream::fail(int error) {
    if (failure_ == 0) failure_ = error < 0 ? error : -ERR_IO;
}

void TextStream::use_mover(BlockMover* mover) {
    if (mode_ == StreamMode::write) {
        if (mover != nullptr) {
            // The mover's blocks take the place of the buffer.
            mover_ = mover;
            filled_ = 0;
            const int r = mover_->next_write(data_, 0, capacity_);
            if (r < 0) fail(r);
            return;
        }
        mover_ = nullptr;
        data_ = buffer_ ? buffer_.get() : nullptr;
        capacity_ = buffer_ ? STREAM_BUFFER_SIZE : 0;
        filled_ = 0;
        return;
    }
    mover_ = mover;
    if (mover == nullptr) {
        // Whatever the mover's last block held stays unread.
        block_offset_ += filled_;
        block_ = buffer_ ? buffer_.get() : spare_;
        capacity_ = buffer_ ? STREAM_BUFFER_SIZE : 0;
        position_ = filled_ = 0;
    }
}

long TextStream::fill() {
    if (error()) return -1;
    block_offset_ += filled_;
    position_ = 0;
    filled_ = 0;
    long n = 0;
    if (mover_ != nullptr) {
        n = mover_->next_read(block_);
    } else {
        ensure_buffer();
        n = file_.read(data_, capacity_);
        block_ = data_;
    }
    if (n < 0) {
        fail(static_cast<int>(n));
        return -1;
    }
    filled_ = static_cast<std::size_t>(n);
    return n;
}

std::size_t TextStream::peek(std::size_t least, std::size_t most) {
    if (mode_ != StreamMode::read || mover_ != nullptr || error()) return filled_ - position_;
    ensure_buffer();
    if (block_ != data_ || position_ > 0) {
        std::memmove(data_, block_ + position_, filled_ - position_);
        block_offset_ += position_;
        filled_ -= position_;
        position_ = 0;
        block_ = data_;
    }
    most = std::min(most, capacity_);
    least = std::min(least, most);
    while (filled_ < least) {
        const long n = file_.read(data_ + filled_, most - filled_);
        if (n < 0) fail(static_cast<int>(n));
        if (n <= 0) break;
        filled_ += static_cast<std::size_t>(n);
    }
    return filled_ - position_;
}

char* TextStream::room(std::size_t size) {
    if (error()) return nullptr;
    if (mover_ == nullptr) ensure_buffer();
    if (capacity_ - filled_ < size && filled_ > 0 && flush() < 0) return nullptr;
    if (capacity_ - filled_ < size) return nullptr;
    return data_ + filled_;
}

int TextStream::flush() {
    if (mode_ != StreamMode::write) return 0;
    if (error()) return -1;
    if (source_ != nullptr) {
        if (settle_held() < 0) return -1;
        if (source_ != nullptr) return 0;
    }
    if (mover_ != nullptr) {
        const int r = mover_->next_write(data_, filled_, capacity_);
        filled_ = 0;
        if (r < 0) {
            fail(r);
            return -1;
        }
        return 0;
    }
    if (filled_ == 0) return 0;
    const int r = file_.write(data_, filled_);
    if (r < 0) {
        fail(r);
        return -1;
    }
    filled_ = 0;
    return 0;
}

int TextStream::close() {
    if (!is_open()) return 0;
    drop_held();
    const int flushed = flush();
    const int closed = file_.handle >= 0 ? file_.platform->close(file_.handle) : 0;
    file_.handle = -1;
    open_ = false;
    // Nothing of the buffers stays: the next attach starts afresh.
    buffer_.reset();
    data_ = nullptr;
    block_ = spare_;
    capacity_ = 0;
    position_ = filled_ = 0;
    mover_ = nullptr;
    return flushed < 0 || closed < 0 ? -1 : 0;
}

namespace {

// The piece in which held-back bytes are compared with the source's.
constexpr std::size_t COMPARE_PIECE = 4096;

}  // namespace

void TextStream::hold_while_same(TextStream& source) {
    // Only from the start, and for a stream that writes a file itself.
    if (mode_ != StreamMode::write || unbuffered_ || mover_ != nullptr || file_.bytes_written > 0 ||
        filled_ > 0)
        return;
    source_ = &source;
    held_ = 0;
}

// Holding, the bytes in the buffer against the source's at the place where
// they go: the same ones are held back too; at the first that differs the
// holding ends, and the buffer goes out behind the bytes held back.
int TextStream::settle_held() {
    if (filled_ == 0) return 0;
    const FileEnd& from = source_->file_;
    char piece[COMPARE_PIECE];
    for (std::size_t done = 0; done < filled_;) {
        const std::size_t n = std::min(filled_ - done, sizeof piece);
        const long got = read_all_at(*from.platform, from.handle, piece, n, held_ + done);
        if (got < 0) {
            source_->fail(static_cast<int>(got));
            fail(static_cast<int>(got));
            return -1;
        }
        if (static_cast<std::size_t>(got) != n || std::memcmp(piece, data_ + done, n) != 0)
            return write_held();
        done += n;
    }
    held_ += filled_;
    filled_ = 0;
    return 0;
}

// Ends the holding: the source's bytes held back go into the file, which
// takes them as it takes every byte written (the checksum, the count).
int TextStream::write_held() {
    TextStream& source = *source_;
    source_ = nullptr;
    const FileEnd& from = source.file_;
    const StreamBuffer buffer = take_stream_buffer();
    char piece[COMPARE_PIECE];
    char* into = buffer ? buffer.get() : piece;
    const std::size_t capacity = buffer ? STREAM_BUFFER_SIZE : sizeof piece;
    for (std::uint64_t at = 0; at < held_;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(held_ - at, capacity));
        const long got = read_all_at(*from.platform, from.handle, into, n, at);
        if (got < 0 || static_cast<std::size_t>(got) != n) {
            // Bytes that were read once are gone from the log.
            const int error = got < 0 ? static_cast<int>(got) : -ERR_IO;
            source.fail(error);
            fail(error);
            return -1;
        }
        if (const int r = file_.write(into, n); r < 0) {
            fail(r);
            return -1;
        }
        at += n;
    }
    held_ = 0;
    return 0;
}

void TextStream::drop_held() {
    // What was written behind the bytes held back has no place in the file
    // without them.
    if (source_ == nullptr) return;
    source_ = nullptr;
    held_ = 0;
    filled_ = 0;
}

int TextStream::release() {
    if (error()) return -1;
    return source_ != nullptr ? write_held() : 0;
}

namespace {

// How many bytes at the end of `piece` begin a character that goes on past
// it: a Shift-JIS lead byte, or the start of a UTF-8 sequence in a path.
std::size_t unfinished_tail(const char* piece, std::size_t n, bool path, bool after_lead) {
    if (n == 0) return 0;
    if (!path) return after_lead ? 1 : 0;
    std::size_t back = 0;
    while (back < 3 && back + 1 < n && (static_cast<unsigned char>(piece[n - 1 - back]) & 0xc0) == 0x80)
        ++back;
    const std::size_t length = utf8_length(static_cast<unsigned char>(piece[n - 1 - back]));
    return length > back + 1 ? back + 1 : 0;
}

}  // namespace

int TextStream::write_console(const char* data, std::size_t size, bool path) {
    if (error()) return -1;
    // Each LF as CR LF, and in a log's text the control bytes shown as "^"
    // and a letter, as cat -v does, so that a log's escapes cannot work on
    // the screen (a path comes with its control bytes shown already). The
    // pieces of a small buffer end between characters, so that no
    // character reaches the console in halves.
    char piece[512];
    std::size_t n = 0;
    bool after_lead = false;  // the last byte of the text is a lead byte
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || n + 2 > sizeof piece) {
            const std::size_t kept = i == size ? 0 : unfinished_tail(piece, n, path, after_lead);
            const int r = file_.platform->write_console(file_.handle, piece, n - kept, path);
            if (r < 0) {
                fail(r);
                return -1;
            }
            std::memmove(piece, piece + n - kept, kept);
            n = kept;
            if (i == size) break;
        }
        const auto c = static_cast<unsigned char>(data[i]);
        if (path) {
            if (c == LF) piece[n++] = CR;
            piece[n++] = data[i];
            continue;
        }
        const bool trail = after_lead && is_sjis_trail(c);
        after_lead = !trail && is_sjis_lead(c);
        if (c == LF) {
            piece[n++] = CR;
            piece[n++] = LF;
        } else if (!trail && shown_as_caret(c, ShownAs::log_text)) {
            piece[n++] = '^';
            piece[n++] = caret_letter(c);
        } else {
            piece[n++] = data[i];
        }
    }
    return 0;
}

int open_stream(TextStream& stream, Platform& platform, const char* path, FileStatus& status) {
    FileHandle handle(platform, platform.open(path, OpenKind::read));
    if (handle.get() < 0) return handle.get();
    if (int r = platform.status(handle.get(), status); r < 0) return r;
    stream.attach(platform, handle.release(), StreamMode::read, status.char_device);
    return 0;
}

bool read_line(TextLine& line, TextStream& stream) {
    constexpr std::size_t max = LINE_BUFFER_SIZE - 1;
    std::size_t n = 0;
    TextStats& stats = stream.stats_;

    while (n < max && !stream.at_end()) {
        std::string_view block = stream.unread();
        if (block.empty()) {
            if (stream.fill() <= 0) {
                stream.set_end();
                break;
            }
            block = stream.unread();
        }
        const std::size_t avail = std::min(block.size(), max - n);
        const std::size_t k = copy_to_line_break(line.bytes + n, block.data(), avail);
        n += k;
        stream.consume(k);
        if (k > 0 && stats.pending_cr) {
            stats.stray_cr = true;
            stats.pending_cr = false;
        }
        if (k == avail) continue;
        const char c = block[k];
        if (c == LF) {
            line.bytes[n++] = LF;
            stream.consume(1);
            stats.saw_lf = true;
            if (!stats.pending_cr) stats.bare_lf = true;
            stats.pending_cr = false;
            break;
        }
        if (c == CR) {
            stream.consume(1);
            stats.saw_cr = true;
            if (stats.pending_cr) stats.stray_cr = true;
            stats.pending_cr = true;
            // CR LF, the usual line end, in one step.
            if (k + 1 < block.size() && block[k + 1] == LF) {
                line.bytes[n++] = LF;
                stream.consume(1);
                stats.saw_lf = true;
                stats.pending_cr = false;
                break;
            }
            continue;
        }
        // The end-of-file mark stays in the buffer for copy_raw_tail.
        stream.set_end();
        stats.eof_mark = true;
    }
    if (stream.at_end() && stats.pending_cr) {
        stats.stray_cr = true;
        stats.pending_cr = false;
    }
    line.bytes[n] = '\0';
    line.length = n;
    return n > 0;
}

int copy_raw_tail(TextStream& in, TextStream* out, bool& dropped) {
    dropped = false;
    if (!in.stats().eof_mark) return 0;
    // Count the run of marks; only when something else follows is the tail
    // kept, from its first mark on.
    std::uint64_t marks = 0;
    for (;;) {
        std::string_view block = in.unread();
        if (block.empty()) {
            long n = in.fill();
            if (n < 0) return -1;
            if (n == 0) {
                dropped = true;
                return 0;
            }
            block = in.unread();
        }
        std::size_t k = 0;
        while (k < block.size() && block[k] == EOF_MARK) ++k;
        marks += k;
        in.consume(k);
        if (k < block.size()) break;
    }
    char run[4096];
    std::memset(run, EOF_MARK, sizeof run);
    while (out != nullptr && marks > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(marks, sizeof run));
        if (write_same(*out, run, n) < 0) return -1;
        marks -= n;
    }
    for (;;) {
        std::string_view block = in.unread();
        if (block.empty()) {
            long n = in.fill();
            if (n < 0) return -1;
            if (n == 0) return 0;
            block = in.unread();
        }
        if (out != nullptr && write_same(*out, block.data(), block.size()) < 0) return -1;
        in.consume(block.size());
    }
}

namespace {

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
    if (result == 0 && stream.unbuffered()) return stream.flush();
    return result;
}

}  // namespace

int write_text(TextStream& stream, const char* data, std::size_t size) {
    if (stream.error()) return -1;
    if (stream.console()) return stream.write_console(data, size, false);
    return finish_write(stream, put_text(stream, data, size));
}

int write_line(TextStream& stream, const TextLine& line) {
    if (stream.error()) return -1;
    std::size_t n = line.length;
    const bool lf = n > 0 && line.bytes[n - 1] == LF;
    if (lf) --n;
    // The usual case, a line that fits in the buffer, in one copy; the
    // buffer has slack behind it for the copy to run over.
    if (!stream.unbuffered()) {
        if (char* to = stream.room(n + 2)) {
            copy_blocks(to, line.bytes, n);
            to[n] = CR;
            to[n + 1] = LF;
            stream.commit(n + (lf ? 2 : 0));
            return 0;
        }
        if (stream.error()) return -1;
    }
    return write_text(stream, line.bytes, line.length);
}

int write_raw(TextStream& stream, const char* data, std::size_t size) {
    if (stream.error()) return -1;
    return finish_write(stream, put(stream, data, size));
}

int write_same(TextStream& stream, const char* data, std::size_t size) {
    const TextStream* source = stream.source_;
    if (source != nullptr && source->in_block(data) && source->in_block(data + size)) {
        if (stream.error() || stream.settle_held() < 0) return -1;
        if (stream.source_ != nullptr && source->offset_of(data) == stream.held_) {
            stream.held_ += size;
            return 0;
        }
    }
    return write_raw(stream, data, size);
}

int write_string(TextStream& stream, const char* text) { return write_text(stream, text, std::strlen(text)); }

long write_formatted(TextStream& stream, const char* format, std::initializer_list<TextArg> args) {
    int r = stream.error() ? -1 : 0;
    std::size_t total = 0;
    const TextArg* next = args.begin();
    // After the first failure no further byte is handed over.
    auto emit = [&](const char* data, std::size_t size, bool path) {
        total += size;
        if (r < 0 || size == 0) return;
        if (stream.console())
            r = stream.write_console(data, size, path);
        else
            r = put_text(stream, data, size);
    };
    const char* run = format;
    const char* p = format;
    for (; *p != '\0'; ++p) {
        if (p[0] != '%' || (p[1] != 's' && p[1] != '%')) continue;
        emit(run, static_cast<std::size_t>(p - run), false);
        if (p[1] == '%') {
            emit("%", 1, false);
        } else if (next != args.end()) {
            const TextArg& arg = *next++;
            // A path's control bytes are shown, never sent to a terminal.
            if (arg.path && !stream.console()) {
                const std::string shown = visible_controls(stream.platform().path_for_output(arg.text));
                emit(shown.data(), shown.size(), true);
            } else if (arg.path && has_controls(arg.text)) {
                const std::string shown = visible_controls(arg.text);
                emit(shown.data(), shown.size(), true);
            } else {
                emit(arg.text, std::strlen(arg.text), arg.path);
            }
        }
        ++p;
        run = p + 1;
    }
    emit(run, static_cast<std::size_t>(p - run), false);
    r = finish_write(stream, r);
    return r < 0 ? -1 : static_cast<long>(total);
}

namespace {

// The stream on one of the process's standard handles, attached on first
// use. The platform first, so that it outlives the stream, which is
// written out and closed when the program ends.
void attach_standard(TextStream& stream, int (Console::*handle_of)()) {
    Platform& platform = system_platform();
    Console& console = platform;
    const int handle = (console.*handle_of)();
    FileStatus status;
    const bool device = platform.status(handle, status) == 0 && status.char_device;
    stream.attach(platform, handle, StreamMode::write, device);
}

}  // namespace

TextStream& standard_output() {
    system_platform();
    static TextStream stream;
    static const bool attached = (attach_standard(stream, &Console::standard_output), true);
    (void)attached;
    return stream;
}

TextStream& standard_error() {
    system_platform();
    static TextStream stream;
    static const bool attached = (attach_standard(stream, &Console::standard_error), true);
    (void)attached;
    return stream;
}

}  // namespace dtfix
