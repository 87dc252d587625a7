// Which host screen the log shows at the current line, and how many lines
// have passed since the last mail or message start marker.
#pragma once

#include <cstdint>

#include "repair/find_text.h"

namespace dtfix {

using ScreenContext = std::int16_t;
inline constexpr ScreenContext CTX_NONE = 0;
inline constexpr ScreenContext CTX_MAIN = 1;
inline constexpr ScreenContext CTX_MAIL = 2;
inline constexpr ScreenContext CTX_BOARD = 3;
inline constexpr ScreenContext CTX_USERBOARD = 4;
inline constexpr ScreenContext CTX_LIBRARY = 5;
inline constexpr ScreenContext CTX_PROFILE = 6;
inline constexpr ScreenContext CTX_SYSTEM = 7;

// How the last line ended. A log that is not Shift-JIS keeps its line ends,
// and where a rule makes a line end of its own (inside a line that is more
// than one chunk, or at the end of the log) it is the one of the line
// before; before the first (none), CR LF, as in a Shift-JIS log.
enum class LineEnd : std::uint8_t { none, lf, cr_lf };

struct ScanState {
    ScreenContext context = CTX_NONE;
    std::uint16_t lines_since_marker = 0;  // wraps from 65535 to 0
    bool marker_seen = false;  // a start marker set the counter back
    LineEnd line_end = LineEnd::none;  // kept by the scan of a log that is not Shift-JIS
};

// The detection step, given the keys that the line holds: every prompt,
// menu title and start marker among them sets the context, in the order of
// the detection table, so the last one of them decides; a start marker also
// sets the counter to 0.
void detect_screen(KeySet keys, ScanState& state);

// The count step: one more line since the marker, modulo 65536.
inline void count_line(ScanState& state) { ++state.lines_since_marker; }

}  // namespace dtfix
