// Text streams in the MS-DOS conventions: on reading every CR is dropped and
// 0x1A ends the text; on writing every LF goes out as CR LF. Lines come as
// chunks of at most 1023 bytes. A stream also offers its buffer as a block
// view, for code that works on whole blocks at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "files/byte_scan.h"
#include "files/checksum.h"
#include "files/platform.h"
#include "files/stream_buffers.h"
#include "files/text_check.h"

namespace dtfix {

inline constexpr std::size_t LINE_BUFFER_SIZE = 1024;
inline constexpr char EOF_MARK = 0x1A;
inline constexpr char CR = '\r';
inline constexpr char LF = '\n';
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

// The file end of a stream: moves whole blocks between a buffer and the
// file, and keeps count. Whoever moves a stream's blocks (the stream itself,
// or a helper thread for it) goes through it.
struct FileEnd {
    Platform* platform = nullptr;
    int handle = -1;
    // The bytes read, and of them those that the text check counts.
    TextCounts read_counts;
    std::uint64_t bytes_written = 0;
    // When set, written bytes are sent on to the disk every WRITE_BEHIND
    // bytes, so that a later sync has little left to wait for.
    bool write_behind = false;
    std::uint64_t sent_on = 0;
    // When set, takes every byte written, in order.
    Checksum* checksum = nullptr;

    // Reads up to `capacity` bytes: how many, 0 at the end of the file, or
    // a negative error.
    long read(char* buffer, std::size_t capacity);
    // Writes all of `size` bytes. 0, or a negative error.
    int write(const char* data, std::size_t size);
};

// Moves a stream's blocks in its place, from a thread of its own.
class BlockMover {
public:
    virtual ~BlockMover() = default;
    // Reading: the next block of the file in a buffer of the mover's, with
    // SCAN_SLACK readable bytes behind it. Its size, 0 at the end of the
    // file, or a negative error.
    virtual long next_read(const char*& data) = 0;
    // Writing: takes the `size` bytes written into `data`, the block that
    // the mover gave last (none at first), to be written, and gives an
    // empty block of `capacity` bytes with SCAN_SLACK bytes of room behind.
    // 0, or a negative error once a write has failed.
    virtual int next_write(char*& data, std::size_t size, std::size_t& capacity) = 0;
};

enum class StreamMode { read, write };

// What reading the text met, for the checks after a scan.
struct TextStats {
    bool saw_cr = false;  // a CR was dropped from the text
    bool saw_lf = false;  // the text held an LF
    bool stray_cr = false;  // a CR that did not stand directly before an LF
    bool bare_lf = false;  // an LF without a CR directly before it
    bool eof_mark = false;  // the text ended at 0x1A
    bool pending_cr = false;  // the last byte was a CR; the next one tells
};

// A value for a "%s" of write_formatted: bytes of the program's text
// (Shift-JIS), or a path as the user gave it.
struct TextArg {
    TextArg(const char* value) : text(value) {}  // NOLINT(google-explicit-constructor)
    const char* text;
    bool path = false;
};
inline TextArg path_arg(const char* path) {
    TextArg arg(path);
    arg.path = true;
    return arg;
}

class TextStream {
public:
    TextStream() = default;
    ~TextStream();
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;

    // Makes a stream on a handle that is already open; the stream owns it
    // from now on and closes it in close_stream. A write stream on a
    // character device writes out at the end of every write call; on a
    // console that shows another character set it converts the text.
    void attach(Platform& platform, int handle, StreamMode mode, bool char_device);
    // Makes a stream on no file at all, whose blocks `mover` alone moves:
    // text in memory, read or written with the same rules.
    void attach_blocks(BlockMover& mover, StreamMode mode);
    bool is_open() const { return open_; }
    int handle() const { return file_.handle; }
    Platform& platform() const { return *file_.platform; }
    // Whether a read or write-out failed; `failure` is its error.
    bool error() const { return failure_ < 0; }
    int failure() const { return failure_; }
    // Marks the stream failed with `error` (a negative error), as a failed
    // write-out would; the first failure is the one kept.
    void fail(int error);
    const TextStats& stats() const { return stats_; }
    // A reader of the block view took a whole line through its LF, with a
    // CR directly before the LF when `crlf`: the stream notes it as
    // read_line would have.
    void took_line(bool crlf) {
        stats_.saw_lf = true;
        if (crlf)
            stats_.saw_cr = true;
        else
            stats_.bare_lf = true;
    }
    // Adds what reading another part of the same text met (see TextStats).
    void add_stats(const TextStats& other);
    // Bytes handed to the file so far, and bytes read from it.
    std::uint64_t bytes_out() const { return file_.bytes_written; }
    std::uint64_t bytes_in() const { return file_.read_counts.bytes; }
    const TextCounts& text_counts() const { return file_.read_counts; }
    void set_write_behind(bool on) { file_.write_behind = on; }
    // Hashes every byte that goes to the file into `sum` (none: stops).
    void set_checksum(Checksum* sum) { file_.checksum = sum; }

    // Hands the moving of the blocks to `mover`, or back to the stream
    // when null; nothing must be buffered then.
    void use_mover(BlockMover* mover);

    // The block view of a read stream: the bytes of the current block not
    // read yet, with SCAN_SLACK readable bytes behind them.
    std::string_view unread() const { return {block_ + position_, filled_ - position_}; }
    void consume(std::size_t n) { position_ += n; }
    // Where the byte at `p` of the current block stands in the file, for a
    // stream that has read its file from the start.
    std::uint64_t offset_of(const char* p) const {
        return block_offset_ + static_cast<std::uint64_t>(p - block_);
    }
    // Whether `p` points into the current block.
    bool in_block(const char* p) const { return p >= block_ && p <= block_ + filled_; }
    // When the current block is used up, makes the next one current: its
    // bytes, 0 at the end of the file, or -1 after a read error (also once
    // one has happened).
    long fill();
    // Reads on into the current block until at least `least` bytes of it
    // are unread, or the file has ended, or a read failed (which `error`
    // then tells), each read for as much as makes `most` unread (at most a
    // buffer's worth); the scan looks at the first part of a log so before
    // it starts. The unread bytes: fewer than `least` only when the file
    // has ended or a read failed. A stream whose blocks a mover moves reads
    // nothing here.
    std::size_t peek(std::size_t least, std::size_t most);
    // Whether the text has ended (0x1A, the end of the file or an error);
    // set_end marks it so.
    bool at_end() const { return end_; }
    void set_end() { end_ = true; }

    // The block view of a write stream: room for `size` bytes (at most
    // STREAM_BUFFER_SIZE) with SCAN_SLACK bytes behind, the buffer written
    // out first when it has less; null once a write-out failed. `commit`
    // then takes the bytes put there.
    char* room(std::size_t size);
    void commit(std::size_t size) { filled_ += size; }
    // How many bytes fit in the write buffer as it stands.
    std::size_t space() const { return capacity_ - filled_; }

    // Writes out what the buffer holds. 0, or -1.
    int flush();
    // Flushes, then closes the handle, even after a failed flush; bytes
    // still held back (hold_while_same) are dropped. 0, or -1.
    int close();

    // A write stream holds back what is written for as long as it is the
    // bytes of the file of `source` (a read stream), from its start: none
    // of it reaches the file. At the first byte that differs, the source's
    // bytes before it are copied into the file and the writing goes on as
    // usual. So the copy of a log that needs no change costs no write.
    void hold_while_same(TextStream& source);
    // Whether every byte written so far is held back.
    bool holding() const { return source_ != nullptr; }
    // Copies the bytes held back into the file, and ends the holding. 0, or
    // -1 (a failed read is the failure of the source as well). The source
    // must still be open.
    int release();
    // Ends the holding without writing what is held back, nor what was
    // written behind it: the file keeps what reached it.
    void drop_held();

    // Writes text for a console stream, piece by piece. 0, or -1.
    int write_console(const char* data, std::size_t size, bool path);
    bool console() const { return console_; }
    bool unbuffered() const { return unbuffered_; }

private:
    friend bool read_line(TextLine& line, TextStream& stream);
    // The movers that read or write a stream's file in its place.
    friend class StreamPump;
    friend class BatchReader;
    friend int write_same(TextStream& stream, const char* data, std::size_t size);
    FileEnd& file() { return file_; }

    void ensure_buffer();
    int settle_held();
    int write_held();

    FileEnd file_;
    bool open_ = false;
    StreamMode mode_ = StreamMode::read;
    bool unbuffered_ = false;
    bool console_ = false;
    bool end_ = false;
    int failure_ = 0;
    TextStats stats_;
    StreamBuffer buffer_;  // taken on first use; none without memory
    char spare_[1 + SCAN_SLACK] = {};  // the one-byte buffer when there is none
    char* data_ = nullptr;  // writing: buffer, spare, a mover's, or none yet
    const char* block_ = spare_;  // reading: the current block
    std::size_t capacity_ = 0;
    std::size_t position_ = 0;  // next byte to read
    std::size_t filled_ = 0;  // bytes in the buffer
    std::uint64_t block_offset_ = 0;  // reading: where the current block stands in the file
    BlockMover* mover_ = nullptr;
    TextStream* source_ = nullptr;  // holding back the bytes that are its own
    std::uint64_t held_ = 0;  // the bytes held back: the source's first ones
};

// Opens the file at `path` for reading and tells what it is. 0, or a
// negative error (nothing is left open then).
int open_stream(TextStream& stream, Platform& platform, const char* path, FileStatus& status);

// The next chunk: true when one was stored, false at the end of the text
// (also after a read error, which sets `error`).
bool read_line(TextLine& line, TextStream& stream);

// After the text stopped at 0x1A: hands every byte from the mark to the end
// of the file to `out` untranslated, unless they are all 0x1A, in which case
// nothing is written and `dropped` is set. Without `out` the bytes are only
// read. 0, or -1 on a read or write failure (see the streams' `error`).
int copy_raw_tail(TextStream& in, TextStream* out, bool& dropped);

// Write `size` bytes, each LF as CR LF. 0, or -1 when a write-out failed.
int write_text(TextStream& stream, const char* data, std::size_t size);
// write_text for a chunk, which can hold an LF only as its last byte.
int write_line(TextStream& stream, const TextLine& line);
// Write bytes unchanged. 0, or -1 when a write-out failed.
int write_raw(TextStream& stream, const char* data, std::size_t size);
// write_raw for bytes of the current block of the source that a stream
// holds back for (hold_while_same), such as an unchanged span of the log:
// where they go to the place in the copy where they stand in the log, the
// stream only counts them; other bytes it compares as any it is given.
int write_same(TextStream& stream, const char* data, std::size_t size);
// Write a NUL-terminated string as text. 0, or -1.
int write_string(TextStream& stream, const char* text);
// Writes `format` as text with each "%s" replaced by the next argument (""
// when there is none) and "%%" by "%". The number of bytes formatted, or -1
// when a write-out failed.
long write_formatted(TextStream& stream, const char* format, std::initializer_list<TextArg> args = {});

// Writes out what the buffer holds. 0, or -1.
inline int flush_stream(TextStream& stream) { return stream.flush(); }
// Flushes, then closes the handle, even after a failed flush. 0, or -1.
inline int close_stream(TextStream& stream) { return stream.close(); }

// The process's standard output, buffered unless it is a character device.
TextStream& standard_output();
// The process's standard error, the same way: the messages of a run whose
// standard output carries the repaired text.
TextStream& standard_error();

}  // namespace dtfix
