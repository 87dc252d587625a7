#include "repair/screen_context.h"

#include "repair/find_text.h"
#include "repair/host_texts.h"

namespace dtfix {
namespace {

struct DetectionTest {
    std::string_view text;
    std::string_view second;  // must be in the line too, when not empty
    ScreenContext context;
    bool marker;  // a start marker: the counter starts again
};

constexpr DetectionTest DETECTION_TESTS[] = {
    {MAIL_PROMPT, {}, CTX_MAIL, false},
    {MAIN_PROMPT, {}, CTX_MAIN, false},
    {BOARD_PROMPT, {}, CTX_BOARD, false},
    {USERBOARD_PROMPT, {}, CTX_USERBOARD, false},
    {LIBRARY_PROMPT, {}, CTX_LIBRARY, false},
    {PROFILE_PROMPT, {}, CTX_PROFILE, false},
    {SYSTEM_PROMPT, {}, CTX_SYSTEM, false},
    {BOARD_MENU, {}, CTX_BOARD, false},
    {USERBOARD_MENU, {}, CTX_USERBOARD, false},
    {MAIL_MARKER, {}, CTX_MAIL, true},
    {BOARD_MARKER, MESSAGE_MARKER_TAIL, CTX_BOARD, true},
    {USERBOARD_MARKER, MESSAGE_MARKER_TAIL, CTX_USERBOARD, true},
};

}  // namespace

void detect_screen(std::string_view line, ScanState& state) {
    for (const DetectionTest& test : DETECTION_TESTS) {
        if (!find_text(line, test.text)) continue;
        if (!test.second.empty() && !find_text(line, test.second)) continue;
        state.context = test.context;
        if (test.marker) state.lines_since_marker = 0;
    }
}

}  // namespace dtfix
