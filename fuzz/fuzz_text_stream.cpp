// The text streams: the chunks that read_line delivers are the text in
// front of the first 0x1A without its CRs, cut after each LF and after
// every 1023 bytes; writing them and reading what was written gives them
// back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/text_stream.h"
#include "memory_platform.h"

namespace {

using namespace dtfix;

void check(bool holds) {
    if (!holds) std::abort();
}

std::vector<std::string> read_chunks(testing::MemoryPlatform& platform, const char* path) {
    TextStream stream;
    FileStatus status;
    check(open_stream(stream, platform, path, status) == 0);
    std::vector<std::string> chunks;
    TextLine line;
    while (read_line(line, stream)) {
        check(line.bytes[line.length] == '\0');
        chunks.emplace_back(line.bytes, line.length);
    }
    check(!stream.error());
    close_stream(stream);
    return chunks;
}

// What the chunks must be, by the text rules.
std::vector<std::string> expected_chunks(const std::string& input) {
    std::string text;
    for (char c : input) {
        if (c == 0x1a) break;
        if (c != '\r') text += c;
    }
    std::vector<std::string> chunks;
    std::string chunk;
    for (char c : text) {
        chunk += c;
        if (c == '\n' || chunk.size() == 1023) {
            chunks.push_back(chunk);
            chunk.clear();
        }
    }
    if (!chunk.empty()) chunks.push_back(chunk);
    return chunks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testing::MemoryPlatform platform;
    const std::string input(reinterpret_cast<const char*>(data), size);
    platform.put("in", input);
    const std::vector<std::string> chunks = read_chunks(platform, "in");
    check(chunks == expected_chunks(input));

    TextStream out;
    out.attach(platform, platform.open("out", OpenKind::temporary), StreamMode::write, false);
    for (const std::string& chunk : chunks) {
        TextLine line;
        std::memcpy(line.bytes, chunk.data(), chunk.size());
        line.bytes[chunk.size()] = '\0';
        line.length = chunk.size();
        check(write_line(out, line) == 0);
    }
    check(close_stream(out) == 0);
    check(read_chunks(platform, "out") == chunks);
    return 0;
}
