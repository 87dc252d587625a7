#include "files/text_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "fault_platform.h"
#include "memory_platform.h"
#include "test_support.h"

namespace dtfix {
namespace {

using testing::FaultPlatform;
using testing::MemoryPlatform;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Every chunk that read_line delivers for a file holding `bytes`.
std::vector<std::string> chunks_of(std::string_view bytes, Platform& platform = system_platform()) {
    write_file("in.txt", bytes);
    TextStream stream;
    FileStatus status;
    EXPECT_EQ(open_stream(stream, platform, "in.txt", status), 0);
    std::vector<std::string> chunks;
    TextLine line;
    while (read_line(line, stream)) {
        EXPECT_EQ(line.bytes[line.length], '\0');
        chunks.emplace_back(line.bytes, line.length);
    }
    close_stream(stream);
    return chunks;
}

// What a write stream puts into a file for `data`, written in one call.
std::string written_bytes(std::string_view data) {
    int handle = system_platform().open("out.txt", OpenKind::temporary);
    EXPECT_GE(handle, 0);
    TextStream stream;
    stream.attach(system_platform(), handle, StreamMode::write, false);
    EXPECT_EQ(write_text(stream, data.data(), data.size()), 0);
    EXPECT_EQ(close_stream(stream), 0);
    return read_file("out.txt");
}

struct ReadCase {
    const char* name;
    std::string input;
    std::vector<std::string> chunks;
};

TEST(ReadLine, DeliversChunksByTheTextRules) {
    const std::string l1022(1022, 'a');
    const std::string l1023(1023, 'b');
    const std::string l3000(3000, 'c');
    // clang-format off
    const std::vector<ReadCase> cases = {
        {"CR LF becomes LF", "one\r\ntwo\r\n", {"one\n", "two\n"}},
        {"LF alone", "one\ntwo\n", {"one\n", "two\n"}},
        {"CR CR LF", "abc\r\r\n", {"abc\n"}},
        {"CR inside a line is dropped", "a\rb\n", {"ab\n"}},
        {"empty file", "", {}},
        {"only the end mark", "\x1a", {}},
        {"end mark after CR LF", "last\r\n\x1a", {"last\n"}},
        {"nothing after the mark is delivered", "a\n\x1a" "b\n", {"a\n"}},
        {"end mark inside a line", "ab\x1a" "cd\n", {"ab"}},
        {"last line without LF", "x\ny", {"x\n", "y"}},
        {"empty lines", "\r\n\r\n", {"\n", "\n"}},
        {"0xFF is data", "a\xff" "b\n\xff", {"a\xff" "b\n", "\xff"}},
        {"line of 1022 bytes fits with its LF", l1022 + "\n", {l1022 + "\n"}},
        {"line of 1023 bytes", l1023 + "\r\n", {l1023, "\n"}},
        {"line of 3000 bytes", l3000 + "\r\n",
         {std::string(1023, 'c'), std::string(1023, 'c'), std::string(954, 'c') + "\n"}},
        {"CR dropped across a chunk boundary", l1022 + "\r\rz\n", {l1022 + "z", "\n"}},
        {"NUL bytes are kept", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
    };
    // clang-format on
    for (const ReadCase& c : cases) {
        ScratchDir dir;
        EXPECT_EQ(chunks_of(c.input), c.chunks) << c.name;
    }
}

struct StatsCase {
    const char* name;
    std::string input;
    bool saw_cr, saw_lf, stray_cr, bare_lf, eof_mark;
};

TEST(ReadLine, ReportsWhatTheTextHeld) {
    const std::string l1022(1022, 'a');
    // clang-format off
    const std::vector<StatsCase> cases = {
        //                                           CR     LF     stray  bare   mark
        {"CR LF only", "a\r\nb\r\n",                  true,  true,  false, false, false},
        {"LF alone", "a\nb\r\n",                       true,  true,  false, true,  false},
        {"CR inside a line", "a\rb\r\n",                true,  true,  true,  false, false},
        {"CR CR LF", "a\r\r\n",                        true,  true,  true,  false, false},
        {"CR at the end", "a\r\nb\r",                   true,  true,  true,  false, false},
        {"CR before the mark", "a\r\x1a" "b\n",         true,  false, true,  false, true},
        {"CR LF across the block", l1022 + "\r\n",      true,  true,  false, false, false},
        {"CR LF after a full chunk", std::string(1023, 'z') + "\r\n", true, true, false, false, false},
        {"nothing after the mark counts", "a\r\n\x1a\r\n\n", true, true, false, false, true},
        {"empty", "",                                   false, false, false, false, false},
    };
    // clang-format on
    for (const StatsCase& c : cases) {
        ScratchDir dir;
        write_file("in.txt", c.input);
        TextStream stream;
        FileStatus status;
        ASSERT_EQ(open_stream(stream, system_platform(), "in.txt", status), 0);
        TextLine line;
        while (read_line(line, stream)) {
        }
        const TextStats& seen = stream.stats();
        EXPECT_EQ(seen.saw_cr, c.saw_cr) << c.name;
        EXPECT_EQ(seen.saw_lf, c.saw_lf) << c.name;
        EXPECT_EQ(seen.stray_cr, c.stray_cr) << c.name;
        EXPECT_EQ(seen.bare_lf, c.bare_lf) << c.name;
        EXPECT_EQ(seen.eof_mark, c.eof_mark) << c.name;
        EXPECT_FALSE(stream.error());
    }
}

TEST(ReadLine, CountsTheBytesThatNoTextHolds) {
    ScratchDir dir;
    // Every byte value once: NUL to ACK, DLE to EM and FS to US are not
    // text; BEL to SI (the terminal's BEL, BS, SO and SI among them), 0x1A
    // and ESC are.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string input = all + all;
    write_file("in.txt", input);
    TextStream stream;
    FileStatus status;
    ASSERT_EQ(open_stream(stream, system_platform(), "in.txt", status), 0);
    TextLine line;
    while (read_line(line, stream)) {
    }
    bool dropped = false;
    copy_raw_tail(stream, nullptr, dropped);
    EXPECT_EQ(stream.bytes_in(), input.size());
    EXPECT_EQ(stream.text_counts().binary, 2u * (7 + 10 + 4));
    EXPECT_EQ(stream.text_counts().cr, 2u);
    TextCounts some;
    some.add(all.data() + 1, 40);
    EXPECT_EQ(some.binary, 6u + 10 + 4);
    EXPECT_EQ(some.cr, 1u);
}

// The counts of the wide steps against one byte at a time, at every length
// up to past a lane's overflow and at every offset within a step.
TEST(ReadLine, CountsBinaryBytesAsOneByteAtATimeDoes) {
    std::string bytes;
    for (int i = 0; i < 40 * 256; ++i) bytes += static_cast<char>((i * 7 + i / 256) % 256);
    // A long run of one binary byte fills a lane of the counter, and so
    // does one of CRs.
    bytes += std::string(9000, '\x01') + std::string(9000, '\r');
    for (const std::size_t size :
         {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 4095u, 4096u, 8200u, 17000u, 20000u}) {
        for (std::size_t offset = 0; offset < 33; ++offset) {
            const std::string_view part = std::string_view(bytes).substr(bytes.size() - size - offset, size);
            std::uint64_t binary = 0;
            std::uint64_t cr = 0;
            for (char c : part) {
                binary += is_binary_byte(static_cast<unsigned char>(c)) ? 1 : 0;
                cr += c == '\r' ? 1 : 0;
            }
            TextCounts best;
            best.add(part.data(), part.size());
            TextCounts base;
            count_text_bytes_base(part.data(), part.size(), base);
            for (const TextCounts& got : {best, base}) {
                EXPECT_EQ(got.binary, binary) << size << " at " << offset;
                EXPECT_EQ(got.cr, cr) << size << " at " << offset;
                EXPECT_EQ(got.bytes, size) << size << " at " << offset;
            }
        }
    }
}

TEST(ReadLine, ReadErrorEndsTheTextAndIsFlagged) {
    ScratchDir dir;
    // Calls: open, status, then the first refill succeeds, the second fails.
    FaultPlatform platform(4);
    write_file("in.txt", "one\ntwo\n");
    TextStream stream;
    FileStatus status;
    ASSERT_EQ(open_stream(stream, platform, "in.txt", status), 0);
    TextLine line;
    ASSERT_TRUE(read_line(line, stream));
    ASSERT_TRUE(read_line(line, stream));
    EXPECT_FALSE(read_line(line, stream));
    EXPECT_TRUE(stream.error());
    close_stream(stream);
}

// The first part of a stream read before the scan, with reads cut short:
// what came before a failed read stays, and nothing after it is read.
TEST(Peek, ReadsOnToWhatIsAskedAndStopsAtAFailure) {
    MemoryPlatform files;
    files.put("in.txt", std::string(5000, 'a') + "\nend\n");
    FaultPlatform platform(files, 0);
    platform.cap_transfers(1000);
    TextStream stream;
    FileStatus status;
    ASSERT_EQ(open_stream(stream, platform, "in.txt", status), 0);
    EXPECT_EQ(stream.peek(2500, 3000), 3000u);
    EXPECT_EQ(stream.unread(), std::string(3000, 'a'));
    // The next read fails; the bytes before it stay unread.
    platform.fail_nth(Call::read, 1, ERR_IO);
    EXPECT_EQ(stream.peek(4000, 4000), 3000u);
    EXPECT_TRUE(stream.error());
    stream.consume(3000);
    EXPECT_EQ(stream.fill(), -1);
    TextLine line;
    EXPECT_FALSE(read_line(line, stream));
    close_stream(stream);
}

TEST(OpenStream, MissingFileGivesAnError) {
    ScratchDir dir;
    TextStream stream;
    FileStatus status;
    EXPECT_EQ(open_stream(stream, system_platform(), "missing.txt", status), -ERR_NOT_FOUND);
}

TEST(WriteText, WidensEveryLfAndNothingElse) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\r\n", "a\r\r\n"},
        {"no newline", "no newline"},
        {"\n\n", "\r\n\r\n"},
        {"", ""},
        {std::string("x\0y\n", 4), std::string("x\0y\r\n", 5)},
    };
    for (const auto& [data, file] : cases) {
        ScratchDir dir;
        EXPECT_EQ(written_bytes(data), file) << data;
    }
}

TEST(WriteText, LargeWritesCrossTheBufferWhole) {
    ScratchDir dir;
    std::string data;
    std::string expected;
    for (int i = 0; i < 40000; ++i) {
        data += "line " + std::to_string(i) + "\n";
        expected += "line " + std::to_string(i) + "\r\n";
    }
    EXPECT_EQ(written_bytes(data), expected);
}

TEST(WriteRaw, CopiesBytesUnchanged) {
    ScratchDir dir;
    int handle = system_platform().open("out.txt", OpenKind::temporary);
    ASSERT_GE(handle, 0);
    TextStream stream;
    stream.attach(system_platform(), handle, StreamMode::write, false);
    ASSERT_EQ(write_raw(stream, "a\nb\r", 4), 0);
    ASSERT_EQ(close_stream(stream), 0);
    EXPECT_EQ(read_file("out.txt"), "a\nb\r");
}

TEST(WriteFormatted, ReplacesEachStringConversion) {
    ScratchDir dir;
    int handle = system_platform().open("out.txt", OpenKind::temporary);
    ASSERT_GE(handle, 0);
    TextStream stream;
    stream.attach(system_platform(), handle, StreamMode::write, false);
    EXPECT_EQ(write_formatted(stream, "Processing ... %s\n", {"log.txt"}), 23);
    EXPECT_EQ(write_formatted(stream, "%s", {""}), 0);
    ASSERT_EQ(close_stream(stream), 0);
    EXPECT_EQ(read_file("out.txt"), "Processing ... log.txt\r\n");
}

TEST(WriteText, CharacterDeviceStreamWritesAtOnce) {
    ScratchDir dir;
    int handle = system_platform().open("out.txt", OpenKind::temporary);
    ASSERT_GE(handle, 0);
    TextStream stream;
    stream.attach(system_platform(), handle, StreamMode::write, true);
    ASSERT_EQ(write_string(stream, "now\n"), 0);
    EXPECT_EQ(read_file("out.txt"), "now\r\n");
    close_stream(stream);
}

TEST(WriteText, FailedWriteOutIsReportedAndSticks) {
    ScratchDir dir;
    // Calls: open, then the write-out at close fails.
    FaultPlatform platform(2, ERR_NO_SPACE);
    int handle = platform.open("out.txt", OpenKind::temporary);
    ASSERT_GE(handle, 0);
    TextStream stream;
    stream.attach(platform, handle, StreamMode::write, false);
    ASSERT_EQ(write_string(stream, "data\n"), 0);  // still in the buffer
    EXPECT_EQ(flush_stream(stream), -1);
    EXPECT_TRUE(stream.error());
    EXPECT_EQ(write_string(stream, "more\n"), -1);
    EXPECT_EQ(close_stream(stream), -1);
}

TEST(WriteText, CloseOfAFullDiskIsReported) {
    ScratchDir dir;
    FaultPlatform platform(2, ERR_NO_SPACE);
    int handle = platform.open("out.txt", OpenKind::temporary);
    ASSERT_GE(handle, 0);
    TextStream stream;
    stream.attach(platform, handle, StreamMode::write, false);
    ASSERT_EQ(write_string(stream, "data\n"), 0);
    EXPECT_EQ(close_stream(stream), -1);
    EXPECT_EQ(stream.handle(), -1);  // closed all the same
}

struct TailCase {
    const char* name;
    std::string input;
    std::string text;  // what the chunks give, written as text
    std::string tail;  // what follows them raw
};

// A console that records each piece that it is given.
class PieceConsole final : public PlatformWrapper {
public:
    using PlatformWrapper::PlatformWrapper;
    bool is_console(int /*handle*/) override { return true; }
    int write_console(int /*handle*/, const char* data, std::size_t size, bool path) override {
        pieces.emplace_back(data, size);
        paths.push_back(path);
        return 0;
    }
    std::vector<std::string> pieces;
    std::vector<bool> paths;
};

// Control bytes but TAB as ^X; pieces of the console writer end between
// characters, Shift-JIS ones in text and UTF-8 ones in a path.
TEST(WriteConsole, ShowsControlBytesAndCutsNoCharacter) {
    ScratchDir dir;
    PieceConsole console(system_platform());
    TextStream stream;
    const int handle = system_platform().open("out.txt", OpenKind::temporary);
    ASSERT_GE(handle, 0);
    stream.attach(console, handle, StreamMode::write, false);
    ASSERT_TRUE(stream.console());

    const std::string ro_sjis = "\x83\x8d";  // ロ
    const std::string ro_utf8 = "\xe3\x83\xad";  // ロ
    std::string text = "\x1b[1m\x07\t\x7f\n";
    for (int i = 0; i < 400; ++i) text += ro_sjis;
    std::string path = "x";
    for (int i = 0; i < 400; ++i) path += ro_utf8;
    ASSERT_GE(write_formatted(stream, "%s", {text.c_str()}), 0);
    ASSERT_GE(write_formatted(stream, "%s", {path_arg(path.c_str())}), 0);

    // Each piece ends where a character ends: after "x" and whole UTF-8
    // characters of three bytes in the path, after the shown controls and
    // whole characters of two bytes in the text.
    const std::size_t controls = std::string("^[[1m^G\t^?\r\n").size();
    std::string shown_text;
    std::string shown_path;
    for (std::size_t i = 0; i < console.pieces.size(); ++i) {
        EXPECT_LE(console.pieces[i].size(), 511u);
        if (console.paths[i]) {
            shown_path += console.pieces[i];
            EXPECT_EQ((shown_path.size() - 1) % 3, 0u) << "a character of the path is cut";
        } else {
            shown_text += console.pieces[i];
            EXPECT_EQ((shown_text.size() - controls) % 2, 0u) << "a character of the text is cut";
        }
    }
    EXPECT_GT(console.pieces.size(), 4u);
    std::string expected = "^[[1m^G\t^?\r\n";
    for (int i = 0; i < 400; ++i) expected += ro_sjis;
    EXPECT_EQ(shown_text, expected);
    EXPECT_EQ(shown_path, path);
    stream.close();
}

// A path's control bytes are shown in caret notation, into a file and on a
// console alike, so that an escape in a log's name cannot act on a
// terminal that shows the messages.
TEST(WriteFormatted, ShowsThePathsControlBytes) {
    const std::string name = "a\x1b]0;owned\x07\t.log";
    for (const bool console : {false, true}) {
        SCOPED_TRACE(console ? "a console" : "a file");
        ScratchDir dir;
        PieceConsole pieces(system_platform());
        Platform& platform = console ? static_cast<Platform&>(pieces) : system_platform();
        const int handle = system_platform().open("out.txt", OpenKind::temporary);
        ASSERT_GE(handle, 0);
        TextStream stream;
        stream.attach(platform, handle, StreamMode::write, false);
        ASSERT_EQ(stream.console(), console);
        ASSERT_GE(write_formatted(stream, "Processing ... %s\n", {path_arg(name.c_str())}), 0);
        ASSERT_EQ(close_stream(stream), 0);
        std::string shown = read_file("out.txt");
        for (const std::string& piece : pieces.pieces) shown += piece;
        EXPECT_EQ(shown, "Processing ... a^[]0;owned^G^I.log\r\n");
    }
}

// A copy that holds back the bytes that are the log's own: a step of what
// is written into it.
struct HoldStep {
    enum Kind { same, raw, flush } kind;
    std::size_t at = 0;  // same: the log's bytes [at, at + size)
    std::size_t size = 0;
    std::string bytes = {};  // raw
};

struct HoldCase {
    const char* name;
    std::string log;
    std::vector<HoldStep> steps;
    bool holding;  // at the end of the steps
    std::string file;  // what reached the file by then
    std::string released;  // and after the release
};

TEST(HoldWhileSame, WritesNothingUntilAByteDiffersAndThenTheLogsBytesFirst) {
    using S = HoldStep;
    // clang-format off
    const std::vector<HoldCase> cases = {
        {"the log's own spans", "one\r\ntwo\r\n", {{S::same, 0, 5}, {S::same, 5, 5}, {S::flush}},
         true, "", "one\r\ntwo\r\n"},
        {"the log's bytes written as any others", "one\r\ntwo\r\n",
         {{S::raw, 0, 0, "one\r\n"}, {S::same, 5, 5}, {S::flush}}, true, "", "one\r\ntwo\r\n"},
        {"a byte that differs", "one\r\ntwo\r\n", {{S::same, 0, 4}, {S::raw, 0, 0, "X"}, {S::same, 5, 5}, {S::flush}},
         false, "one\rXtwo\r\n", "one\rXtwo\r\n"},
        // A span of the log behind a byte that the copy dropped goes one
        // place further forward in the copy than in the log.
        {"a span out of its place", "abc\r\x1aXYZ", {{S::same, 0, 3}, {S::same, 4, 4}, {S::flush}},
         false, "abc\x1aXYZ", "abc\x1aXYZ"},
        {"bytes past the log's end", "abc", {{S::same, 0, 3}, {S::raw, 0, 0, "\r\n"}, {S::flush}},
         false, "abc\r\n", "abc\r\n"},
        {"a first part of the log", "abc\r", {{S::same, 0, 3}, {S::flush}}, true, "", "abc"},
    };
    // clang-format on
    for (const HoldCase& c : cases) {
        MemoryPlatform files;
        files.put("log", c.log);
        TextStream log;
        FileStatus status;
        ASSERT_EQ(open_stream(log, files, "log", status), 0);
        ASSERT_EQ(log.peek(c.log.size(), c.log.size()), c.log.size());
        TextStream copy;
        copy.attach(files, files.open("copy", OpenKind::temporary), StreamMode::write, false);
        copy.hold_while_same(log);
        for (const HoldStep& step : c.steps) {
            if (step.kind == HoldStep::same)
                ASSERT_EQ(write_same(copy, log.unread().data() + step.at, step.size), 0) << c.name;
            else if (step.kind == HoldStep::raw)
                ASSERT_EQ(write_raw(copy, step.bytes.data(), step.bytes.size()), 0) << c.name;
            else
                ASSERT_EQ(copy.flush(), 0) << c.name;
        }
        EXPECT_EQ(copy.holding(), c.holding) << c.name;
        EXPECT_EQ(files.find("copy")->bytes, c.file) << c.name;
        ASSERT_EQ(copy.release(), 0) << c.name;
        ASSERT_EQ(copy.close(), 0) << c.name;
        EXPECT_EQ(files.find("copy")->bytes, c.released) << c.name;
    }
}

TEST(HoldWhileSame, ClosedHoldingTheFileGetsNothingAndAFailedReadFailsBoth) {
    MemoryPlatform files;
    files.put("log", "one\r\ntwo\r\n");
    FaultPlatform platform(files, 0);
    for (const bool fail : {false, true}) {
        TextStream log;
        FileStatus status;
        ASSERT_EQ(open_stream(log, platform, "log", status), 0);
        log.peek(10, 10);
        TextStream copy;
        copy.attach(platform, platform.open("copy", OpenKind::temporary), StreamMode::write, false);
        copy.hold_while_same(log);
        // Compared with the log when the buffer goes out.
        ASSERT_EQ(write_raw(copy, "one\r\n", 5), 0);
        if (fail) platform.fail_every(Call::read_at, ERR_IO);
        EXPECT_EQ(copy.flush(), fail ? -1 : 0);
        EXPECT_EQ(copy.error(), fail);
        EXPECT_EQ(log.failure(), fail ? -ERR_IO : 0);
        // A byte that differs, and then the close: nothing goes out.
        write_raw(copy, "X", 1);
        copy.close();
        EXPECT_EQ(files.find("copy")->bytes, "");
    }
}

TEST(HoldWhileSame, ALogCutShortSinceItWasReadFailsTheRelease) {
    MemoryPlatform files;
    files.put("log", "one\r\ntwo\r\n");
    TextStream log;
    FileStatus status;
    ASSERT_EQ(open_stream(log, files, "log", status), 0);
    log.peek(10, 10);
    TextStream copy;
    copy.attach(files, files.open("copy", OpenKind::temporary), StreamMode::write, false);
    copy.hold_while_same(log);
    ASSERT_EQ(write_same(copy, log.unread().data(), 10), 0);
    // Another program cuts it.
    const int other = files.open("log", OpenKind::write);
    ASSERT_EQ(files.truncate(other, 4), 0);
    files.close(other);
    EXPECT_EQ(copy.release(), -1);
    EXPECT_EQ(log.failure(), -ERR_IO);
    EXPECT_TRUE(copy.error());
}

TEST(CopyRawTail, KeepsAnyTailThatIsNotAllMarks) {
    std::string long_tail(600001, 'z');
    long_tail[0] = '\x1a';
    // clang-format off
    const std::vector<TailCase> cases = {
        {"no mark", "a\r\n", "a\r\n", ""},
        {"one mark at the end", "a\r\n\x1a", "a\r\n", ""},
        {"many marks at the end", "a\r\n\x1a\x1a\x1a", "a\r\n", ""},
        {"data after the mark", "a\r\n\x1a" "b\r\n", "a\r\n", "\x1a" "b\r\n"},
        {"marks then data", "a\n\x1a\x1a\rb", "a\r\n", "\x1a\x1a\rb"},
        {"mark inside a line", "ab\x1a" "cd\n", "ab", "\x1a" "cd\n"},
        {"a long run of marks then data", "x\n" + std::string(70000, '\x1a') + "!",
         "x\r\n", std::string(70000, '\x1a') + "!"},
        {"a long tail", "x\n" + long_tail, "x\r\n", long_tail},
    };
    // clang-format on
    for (const TailCase& c : cases) {
        ScratchDir dir;
        write_file("in.txt", c.input);
        TextStream in;
        FileStatus status;
        ASSERT_EQ(open_stream(in, system_platform(), "in.txt", status), 0);
        int handle = system_platform().open("out.txt", OpenKind::temporary);
        TextStream out;
        out.attach(system_platform(), handle, StreamMode::write, false);
        TextLine line;
        while (read_line(line, in)) write_text(out, line.bytes, line.length);
        bool dropped = false;
        EXPECT_EQ(copy_raw_tail(in, &out, dropped), 0) << c.name;
        EXPECT_EQ(dropped, c.tail.empty() && c.input.find('\x1a') != std::string::npos) << c.name;
        close_stream(in);
        ASSERT_EQ(close_stream(out), 0);
        EXPECT_EQ(read_file("out.txt"), c.text + c.tail) << c.name;
    }
}

}  // namespace
}  // namespace dtfix
