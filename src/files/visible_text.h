// Text from outside (a path, a name from a record) made safe to print: its
// control bytes shown in caret notation, so that none of them can move the
// cursor, change colours or hide a part of the line on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace dtfix {

// `text` with each control byte (0x00 to 0x1f, and 0x7f) written as a caret
// and a letter or sign: ESC as "^[", a tab as "^I", DEL as "^?". Every other
// byte is kept, so that Shift-JIS and UTF-8 characters pass as they are
// (neither uses these bytes inside a character). Never fails.
std::string visible_controls(std::string_view text);

// Whether `text` holds a byte that visible_controls would change.
bool has_controls(std::string_view text);

}  // namespace dtfix
