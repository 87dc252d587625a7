#include "files/stream_buffers.h"

#include <cstring>
#include <mutex>
#include <new>

namespace dtfix {
namespace {

// Enough for the busiest log: the pump's six blocks and the two streams.
// Memory that stays the same whatever the logs: 2 MiB.
constexpr std::size_t KEPT_BUFFERS = 8;

struct KeptBuffers {
    std::mutex mutex;
    char* buffers[KEPT_BUFFERS] = {};
    std::size_t count = 0;
};

// Never destroyed: a stream that lives until the program ends (standard
// output) gives its buffer back after every other static has gone.
KeptBuffers& kept() {
    static KeptBuffers* const buffers = new KeptBuffers;
    return *buffers;
}

}  // namespace

void BufferReturn::operator()(char* buffer) const {
    if (buffer == nullptr) return;
    KeptBuffers& k = kept();
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        if (k.count < KEPT_BUFFERS) {
            k.buffers[k.count++] = buffer;
            return;
        }
    }
    delete[] buffer;
}

StreamBuffer take_stream_buffer() {
    KeptBuffers& k = kept();
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        if (k.count > 0) {
            char* buffer = k.buffers[--k.count];
            std::memset(buffer + STREAM_BUFFER_SIZE, 0, SCAN_SLACK);
            return StreamBuffer(buffer);
        }
    }
    return StreamBuffer(new (std::nothrow) char[STREAM_BUFFER_SIZE + SCAN_SLACK]());
}

}  // namespace dtfix
