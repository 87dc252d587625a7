// Moving and hashing ranges of files by handle, for the write-back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/checksum.h"
#include "files/platform.h"

namespace dtfix {

inline constexpr std::size_t COPY_BLOCK = std::size_t{256} * 1024;

// Copies `size` bytes of `from` at `from_at` to `to` at `to_at`: inside the
// system where it can, else through a buffer. 0, or a negative error
// (-ERR_IO when `from` ends before `size` bytes).
int copy_bytes(Platform& platform, int from, std::uint64_t from_at, int to, std::uint64_t to_at,
               std::uint64_t size);

// The hash `kind` (Checksum) of bytes [from, to) of the file open at
// `handle`, or of the bytes there are when the file ends first. 0, or a
// negative error.
int hash_range(Platform& platform, int handle, std::uint64_t from, std::uint64_t to, HashKind kind,
               std::uint64_t& hash);

// Reads up to `size` bytes at `offset`, retrying short reads until the end
// of the file. Bytes read, or a negative error.
long read_all_at(Platform& platform, int handle, void* buffer, std::size_t size, std::uint64_t offset);

// Up to `size` bytes from the start of the file open at `handle`, fewer
// where it is shorter. 0, or a negative error.
int read_head(Platform& platform, int handle, std::string& head, std::size_t size = 64);

}  // namespace dtfix
