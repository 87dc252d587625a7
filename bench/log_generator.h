// Synthetic host session logs for benchmarks and smoke tests: prompts,
// mail and board headers, library and log lists, the three time lines,
// Japanese body text, damaged and sound years, CR LF line ends.
#pragma once

#include <cstdint>
#include <string>

namespace dtfix::bench {

// How often a log holds a dated line.
enum class Density {
    dense,  // a dated line every few hundred bytes: the rules at their busiest
    sparse,  // long bodies, a dated header every few KiB, as in a real log
};

// Writes a log of at least `size` bytes (it ends after the session that
// passes the size) to `path`. The same seed gives the same bytes. False when
// the file cannot be written. With `hard_lines`, for the tests, the log
// also holds lines around and beyond 1023 bytes (body text, dated lines
// with a long tail of ASCII, a mail subject that pushes its header one
// chunk down) and ends in an end mark, followed by a later session for an
// odd seed, by another mark for an even one.
bool generate_log(const std::string& path, std::uint64_t size, std::uint32_t seed = 2000,
                  Density density = Density::dense, bool hard_lines = false);

}  // namespace dtfix::bench
