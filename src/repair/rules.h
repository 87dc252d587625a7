// The seven date repair rules and the year normalisation.
#pragma once

#include <cstdint>

#include "files/text_stream.h"
#include "repair/find_text.h"
#include "repair/screen_context.h"

namespace dtfix {

// 100..999 become two-digit years (100 is 0), 19000 and above four-digit
// years (19100 is 2000); every other year is returned unchanged.
std::int16_t fix_year(std::int16_t year);

// Runs the mail, message, library, log-list, last-login, current-time and
// login-time rules in that order on `line`, each on what the ones before it
// left. A rule whose gate holds and whose scan stores anything (or reaches
// the end of the line at its first field) rewrites the whole line in its
// output format. `keys` are the keys that the line holds (find_keys).
// Returns true when the line was rewritten.
bool apply_rules(TextLine& line, const ScanState& state, KeySet keys);

}  // namespace dtfix
