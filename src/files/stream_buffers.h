// The buffers of the text streams and of the stream pump, kept for reuse:
// a run over many logs clears its buffers and has the system map their
// pages once, not again for every log.
#pragma once

#include <cstddef>
#include <memory>

#include "files/byte_scan.h"

namespace dtfix {

// Bytes moved per system call. Measured: larger buffers stop paying at
// about this size.
inline constexpr std::size_t STREAM_BUFFER_SIZE = std::size_t{256} * 1024;

// Gives a buffer back to be kept for the next one who asks (or frees it,
// when enough are kept already).
struct BufferReturn {
    void operator()(char* buffer) const;
};

// STREAM_BUFFER_SIZE bytes with SCAN_SLACK readable bytes behind them.
using StreamBuffer = std::unique_ptr<char[], BufferReturn>;

// A buffer: one given back before, holding what its last user left but
// with its slack cleared, or a new one, all cleared (so that no read past
// the data sees an undefined byte). Null without memory. Any thread.
StreamBuffer take_stream_buffer();

}  // namespace dtfix
