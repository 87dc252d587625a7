// What the tests of the scan share: the scan as the exact line reader alone
// does it, and the program's scan in memory with its reads cut short, on a
// given number of processors, with what it tells a listener.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "crlf.h"
#include "fault_platform.h"
#include "memory_platform.h"
#include "repair/scan_log.h"
#include "test_support.h"

namespace dtfix::testing {

struct Scanned {
    std::string copy;
    std::vector<std::string> repaired;  // what the listener was told
    ScanResult result;
};

class Recorder final : public RepairListener {
public:
    explicit Recorder(std::vector<std::string>& seen) : seen_(seen) {}
    void repaired(std::uint64_t line, std::string_view before, std::string_view after) override {
        seen_.push_back(std::to_string(line) + ": " + std::string(before) + " -> " + std::string(after));
    }

private:
    std::vector<std::string>& seen_;
};

// The scan as the exact line reader alone does it.
inline Scanned by_lines(const std::string& log) {
    MemoryPlatform files;
    files.put("log", log);
    TextStream in;
    FileStatus status;
    EXPECT_EQ(open_stream(in, files, "log", status), 0);
    Scanned scanned;
    ScanState state;
    TextLine line;
    TextLine before;
    std::uint64_t number = 1;
    while (read_line(line, in)) {
        const bool ends = line.bytes[line.length - 1] == '\n';
        if (repair_chunk(line, state, &before)) {
            ++scanned.result.lines_repaired;
            scanned.repaired.push_back(std::to_string(number) + ": " + std::string(before.visible()) +
                                       " -> " + std::string(line.visible()));
        }
        scanned.copy += crlf(std::string(line.bytes, line.length));
        if (ends) ++number;
    }
    const std::size_t mark = log.find('\x1a');
    if (mark != std::string::npos && log.find_first_not_of('\x1a', mark) != std::string::npos)
        scanned.copy += log.substr(mark);
    scanned.result.stats = in.stats();
    return scanned;
}

// A platform on which the process may run on `processors` processors; it
// counts the threads started.
class Processors final : public PlatformWrapper {
public:
    Processors(Platform& inner, unsigned processors) : PlatformWrapper(inner), processors_(processors) {}
    unsigned usable_processors() override { return processors_; }
    bool start_thread(std::thread& thread, std::function<void()> body) override {
        ++threads;
        return PlatformWrapper::start_thread(thread, std::move(body));
    }
    unsigned threads = 0;

private:
    unsigned processors_;
};

// The program's scan, its reads cut to `piece` bytes at most, on
// `processors` processors; with `hold`, into a copy that holds back what
// is the log's own (TextStream::hold_while_same).
inline Scanned by_blocks(const std::string& log, std::size_t piece, bool dry, ScanOptions options = {},
                         unsigned processors = 2, unsigned* threads = nullptr, bool hold = false) {
    options.base_classify = base_classify();
    MemoryPlatform files;
    files.put("log", log);
    FaultPlatform faults(files, 0);
    if (piece > 0) faults.cap_transfers(piece);
    Processors platform(faults, processors);
    TextStream in;
    FileStatus status;
    EXPECT_EQ(open_stream(in, platform, "log", status), 0);
    TextStream out;
    out.attach(platform, platform.open("copy", OpenKind::temporary), StreamMode::write, false);
    if (hold) out.hold_while_same(in);
    Scanned scanned;
    Recorder recorder(scanned.repaired);
    scanned.result =
        scan_log(in, dry ? nullptr : &out, options.segments_from == 0 ? nullptr : &recorder, options);
    out.close();
    scanned.copy = files.find("copy")->bytes;
    if (threads != nullptr) *threads = platform.threads;
    return scanned;
}

}  // namespace dtfix::testing
