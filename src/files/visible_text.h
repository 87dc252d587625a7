// Control bytes made safe to show, in caret notation, so that none of them
// can move the cursor, change colours or hide a part of the line on a
// terminal. The one rule set for every text that the program shows: what
// differs by purpose is TAB, and it is said where the text is shown.
#pragma once

#include <string>
#include <string_view>

namespace dtfix {

// What a text is shown as. A path, or a name from a record, shows every
// control byte, TAB too: a TAB in a name would pass for spaces. A log's own
// text on a console keeps TAB, with which the host laid out its columns,
// and LF, which ends its lines.
enum class ShownAs { path, log_text };

// Whether the byte `c` is shown in caret notation in text of that kind:
// the control bytes 0x00 to 0x1f and 0x7f, but those that the kind keeps.
// Shift-JIS and UTF-8 never use these bytes inside a character.
constexpr bool shown_as_caret(unsigned char c, ShownAs kind) {
    const bool control = c < 0x20 || c == 0x7f;
    const bool kept = kind == ShownAs::log_text && (c == '\t' || c == '\n');
    return control && !kept;
}

// The byte after the caret for the control byte `c`: "@" for NUL, "I" for
// TAB, "[" for ESC, "?" for DEL.
constexpr char caret_letter(unsigned char c) { return static_cast<char>(c ^ 0x40); }

// `text` (a path) with each control byte written as a caret and its letter.
// Every other byte is kept. Never fails.
std::string visible_controls(std::string_view text);

// Whether `text` (a path) holds a byte that visible_controls would change.
bool has_controls(std::string_view text);

}  // namespace dtfix
