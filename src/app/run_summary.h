// The line that ends a run of several logs: how many logs the names stood
// for and what came of them, as "3,112 logs: 2,950 repaired, 160 needed no
// change, 2 not repaired".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/exit_status.h"
#include "files/text_stream.h"

namespace dtfix {

// `n` in digits, a comma between each three from the right: "3,112".
std::string with_commas(std::uint64_t n);

// `format` with each "%s" replaced by the next of `values` (by nothing
// when they run out).
std::string filled(std::string_view format, std::initializer_list<std::string> values);

// The count of `tally` as one line with its LF: the logs found, then each
// kind of end that some of them came to, in the words of a dry run when
// `dry_run`.
std::string summary_line(const RunTally& tally, bool dry_run);

// Writes summary_line to `messages` and flushes.
void say_summary(TextStream& messages, const RunTally& tally, bool dry_run);

}  // namespace dtfix
