// The repair done the plain way: a byte at a time through a 1 KiB buffer,
// every key searched by comparing at each position, every byte written on
// its own. It shares only the field scanner and formatter and the host's
// texts with the program, and tells whether the fast paths changed a byte.
#pragma once

#include <string>

namespace dtfix::bench {

// Repairs the log at `in` into `out` (no write-back). False when a file
// cannot be read or written.
bool reference_repair(const std::string& in, const std::string& out);

}  // namespace dtfix::bench
