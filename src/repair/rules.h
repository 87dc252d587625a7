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
// Returns true when the line's bytes changed; `before`, when given, then
// holds the line as it came.
bool apply_rules(TextLine& line, const ScanState& state, KeySet keys, TextLine* before = nullptr);

// Whether `keys` holds the key of a rule (the date key among them).
bool holds_rule_key(KeySet keys);

// Whether a rule may rewrite a line with these keys in this state: false
// means apply_rules would leave it as it is.
bool rules_may_apply(const ScanState& state, KeySet keys);
// The same, sharper, for a line whose bytes are at hand: in the library
// screen a line without a rule's key can only be a library date line, which
// begins (white space aside) with the lead byte of "Ｄ".
bool rules_may_apply(const ScanState& state, KeySet keys, std::string_view line);

// The keys that a line holds once the rule at `index` (0 to 6, in the
// order above) has rewritten it: those of its output format's text, since
// the numbers between hold none.
KeySet rule_output_keys(std::size_t index);

}  // namespace dtfix
