/*
 * Feeds single lines through find_keys and detect_screen, then checks the screen context and the
 * count of lines since the last marker that come out. The table covers prompts, menus and markers,
 * and its rows build a fresh state each, so no row depends on another. Two short tests add what
 * the table cannot show: a context that a plain line must leave alone, and the counter's wrap in
 * count_line.
 */
#include "repair/screen_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repair/host_texts.h"

namespace dtfix {
namespace {

struct DetectCase {
    const char* name;
    std::string line;
    ScreenContext context;  // from CTX_NONE with the counter at 3
    // Stays at 3 when the line holds no full marker; 0 shows that a marker reset it.
    std::uint16_t counter;
};

std::string s(std::string_view v) { return std::string(v); }

TEST(DetectScreen, FollowsTheDetectionTable) {
    const std::string board_marker = s(BOARD_MARKER) + "12" + s(MESSAGE_MARKER_TAIL) + " 7\n";
    const std::string userboard_marker = s(USERBOARD_MARKER) + "3" + s(MESSAGE_MARKER_TAIL) + " 1\n";
    // clang-format off
    const std::vector<DetectCase> cases = {
        {"plain line", "hello\n", CTX_NONE, 3},
        {"mail prompt", s(MAIL_PROMPT) + " ?\n", CTX_MAIL, 3},
        {"main prompt", s(MAIN_PROMPT) + "\n", CTX_MAIN, 3},
        {"board prompt", s(BOARD_PROMPT) + "\n", CTX_BOARD, 3},
        {"user-board prompt holds the board prompt", s(USERBOARD_PROMPT) + "\n", CTX_USERBOARD, 3},
        {"library prompt", s(LIBRARY_PROMPT) + "\n", CTX_LIBRARY, 3},
        {"profile prompt", s(PROFILE_PROMPT) + "\n", CTX_PROFILE, 3},
        {"system prompt", s(SYSTEM_PROMPT) + "H]\n", CTX_SYSTEM, 3},
        {"board menu", "  " + s(BOARD_MENU) + "\n", CTX_BOARD, 3},
        {"user-board menu holds the board menu", s(USERBOARD_MENU) + "\n", CTX_USERBOARD, 3},
        {"mail marker", s(MAIL_MARKER) + "12\n", CTX_MAIL, 0},
        {"board marker", board_marker, CTX_BOARD, 0},
        {"user-board marker", userboard_marker, CTX_USERBOARD, 0},
        {"marker texts in either order", s(MESSAGE_MARKER_TAIL) + s(BOARD_MARKER) + "\n", CTX_BOARD, 0},
        {"board marker without its second text", s(BOARD_MARKER) + "1]\n", CTX_NONE, 3},
        {"second text alone", s(MESSAGE_MARKER_TAIL) + "\n", CTX_NONE, 3},
        {"the last test wins: main after mail", s(MAIN_PROMPT) + s(MAIL_PROMPT), CTX_MAIN, 3},
        {"the last test wins wherever it stands", s(MAIL_PROMPT) + s(SYSTEM_PROMPT) + s(LIBRARY_PROMPT),
         CTX_SYSTEM, 3},
        {"prompt with a marker", s(LIBRARY_PROMPT) + s(MAIL_MARKER), CTX_MAIL, 0},
        // モ (0x83 0x82) lends its trail byte to the prompt's Ｍ.
        {"key straddling a double-byte character", "\x83\x82" + s(MAIL_PROMPT).substr(1), CTX_MAIL, 3},
    };
    // clang-format on
    for (const DetectCase& c : cases) {
        // Starting at 3 and not at 0 makes a reset visible, and also a reset that should not have
        // happened.
        ScanState state{CTX_NONE, 3};
        detect_screen(find_keys(c.line), state);
        EXPECT_EQ(state.context, c.context) << c.name;
        EXPECT_EQ(state.lines_since_marker, c.counter) << c.name;
    }
}

// Starts from CTX_LIBRARY, because the table's plain line begins at CTX_NONE and could not show a
// context being lost.
TEST(DetectScreen, NothingSetsTheContextBackToNone) {
    ScanState state{CTX_LIBRARY, 9};
    detect_screen(find_keys("plain\n"), state);
    EXPECT_EQ(state.context, CTX_LIBRARY);
}

// From 65535 the counter goes to 0, the value that a marker also leaves, and counts on from there.
TEST(CountLine, WrapsAt65536) {
    ScanState state{CTX_NONE, 65535};
    count_line(state);
    EXPECT_EQ(state.lines_since_marker, 0);
    count_line(state);
    EXPECT_EQ(state.lines_since_marker, 1);
}

}  // namespace
}  // namespace dtfix
