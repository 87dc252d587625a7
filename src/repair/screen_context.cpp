/*
 * Updates the screen state from the keys found in one line. The table is walked to its end without
 * stopping at a match, so its order is the precedence among matching entries.
 */
#include "repair/screen_context.h"

namespace dtfix {
namespace {

struct DetectionTest {
    KeySet needs;  // all of these keys
    ScreenContext context;
    bool marker;  // a start marker: the counter starts again
};

// Markers stand last, so they outrank prompts: KEY_MAIN_PROMPT with KEY_MAIL_MARKER ends in
// CTX_MAIL.
constexpr DetectionTest DETECTION_TESTS[] = {
    {key_bit(KEY_MAIL_PROMPT), CTX_MAIL, false},
    {key_bit(KEY_MAIN_PROMPT), CTX_MAIN, false},
    {key_bit(KEY_BOARD_PROMPT), CTX_BOARD, false},
    {key_bit(KEY_USERBOARD_PROMPT), CTX_USERBOARD, false},
    {key_bit(KEY_LIBRARY_PROMPT), CTX_LIBRARY, false},
    {key_bit(KEY_PROFILE_PROMPT), CTX_PROFILE, false},
    {key_bit(KEY_SYSTEM_PROMPT), CTX_SYSTEM, false},
    {key_bit(KEY_BOARD_MENU), CTX_BOARD, false},
    {key_bit(KEY_USERBOARD_MENU), CTX_USERBOARD, false},
    {key_bit(KEY_MAIL_MARKER), CTX_MAIL, true},
    {key_bit(KEY_BOARD_MARKER) | key_bit(KEY_MESSAGE_MARKER_TAIL), CTX_BOARD, true},
    {key_bit(KEY_USERBOARD_MARKER) | key_bit(KEY_MESSAGE_MARKER_TAIL), CTX_USERBOARD, true},
};

}  // namespace

void detect_screen(KeySet keys, ScanState& state) {
    if (keys == 0) return;
    for (const DetectionTest& test : DETECTION_TESTS) {
        // All needed bits must be there: KEY_BOARD_MARKER without KEY_MESSAGE_MARKER_TAIL changes
        // nothing.
        if ((keys & test.needs) != test.needs) continue;
        state.context = test.context;
        if (test.marker) {
            // The count step follows on the same chunk, so the rules see 1 on the marker's line.
            state.lines_since_marker = 0;
            state.marker_seen = true;
        }
    }
}

}  // namespace dtfix
