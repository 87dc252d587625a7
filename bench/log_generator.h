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
// the file cannot be written.
bool generate_log(const std::string& path, std::uint64_t size, std::uint32_t seed = 2000,
                  Density density = Density::dense);

}  // namespace dtfix::bench
