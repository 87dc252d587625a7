#include "repair/find_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repair/host_texts.h"

namespace dtfix {
namespace {

struct FindCase {
    const char* name;
    std::string line;
    std::string key;
    std::optional<std::size_t> position;
};

TEST(FindText, FindsTheFirstOccurrenceByBytes) {
    const std::string date(DATE_KEY);
    const std::vector<FindCase> cases = {
        {"at the start", date + "100/01/05\n", date, 0},
        {"after other text", "xx" + date + "1\n", date, 2},
        {"twice: the first", "a" + date + "b" + date, date, 1},
        {"not there", "plain line\n", date, std::nullopt},
        {"empty line", "", date, std::nullopt},
        {"key longer than the line", "\x82\x63" "at", date, std::nullopt},
        {"key's space would have to match the newline", "\x82\x63" "ate:\n", date, std::nullopt},
        // モ (0x83 0x82) followed by "cate: ": the key's lead byte is the
        // katakana's trail byte.
        {"straddling a double-byte character", "\x83\x82" "cate: ", date, 1},
        {"at the very end", "xyz" + date, date, 3},
    };
    for (const FindCase& c : cases) EXPECT_EQ(find_text(c.line, c.key), c.position) << c.name;
}

TEST(MayHoldKey, IsTrueForEveryKeyTheProgramSearches) {
    for (std::string_view key :
         {MAIL_PROMPT, MAIN_PROMPT, BOARD_PROMPT, USERBOARD_PROMPT, LIBRARY_PROMPT,
          PROFILE_PROMPT, SYSTEM_PROMPT, BOARD_MENU, USERBOARD_MENU, MAIL_MARKER,
          BOARD_MARKER, USERBOARD_MARKER, MESSAGE_MARKER_TAIL, DATE_KEY, LOG_LIST_KEY,
          LAST_LOGIN_KEY, NOW_TIME_KEY, LOGIN_TIME_KEY})
        EXPECT_TRUE(may_hold_key(key)) << key;
}

TEST(MayHoldKey, PassesOverLinesWithoutFullWidthCapitals) {
    EXPECT_FALSE(may_hold_key(""));
    EXPECT_FALSE(may_hold_key("plain ASCII text\n"));
    // こんにちは: hiragana share the lead byte 0x82 but not the trail bytes.
    EXPECT_FALSE(may_hold_key("\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\n"));
    EXPECT_FALSE(may_hold_key("ends in a lead byte \x82"));
    EXPECT_TRUE(may_hold_key("\x82\x82\x60"));  // a lead byte after a lead byte
    EXPECT_TRUE(may_hold_key("x\x82\x6c"));
}

}  // namespace
}  // namespace dtfix
