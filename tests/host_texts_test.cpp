// The host's texts: each literal is the Shift-JIS of its readable text, as
// the C library converts it, and has the length that the host's layout
// gives it.
#include "repair/host_texts.h"

#include <gtest/gtest.h>

#include <string_view>

#include "test_support.h"

namespace dtfix {
namespace {

using testing::sjis;

struct Text {
    std::string_view literal;
    const char* utf8;
    std::size_t bytes;
};

TEST(HostTexts, EveryLiteralIsItsTextInShiftJis) {
    // clang-format off
    const Text texts[] = {
        {MAIL_PROMPT, "Ｍail Ｃommand:", 15},
        {MAIN_PROMPT, "ＭＡＩＮ Ｃommand:", 18},
        {BOARD_PROMPT, "Ｂoard Ｃommand:", 16},
        {USERBOARD_PROMPT, "ＵserＢoard Ｃommand:", 21},
        {LIBRARY_PROMPT, "Ｌib Ｃommand:", 14},
        {PROFILE_PROMPT, "Ｐrofile Ｃommand:", 18},
        {SYSTEM_PROMPT, "ＳysＣommand [", 14},
        {BOARD_MENU, "Ｂoard Ｓystem Ｃommand Ｍenu", 29},
        {USERBOARD_MENU, "ＵserＢoard Ｓystem Ｃommand Ｍenu", 34},
        {MAIL_MARKER, " ▼ Ｓtart  of Ｍail Ｎo.", 25},
        {BOARD_MARKER, " ▼ [Ｂ", 7},
        {USERBOARD_MARKER, " ▼ [ＵＢ", 9},
        {MESSAGE_MARKER_TAIL, "] Ｓtart  of Ｍsg  Ｎo.", 23},
        {DATE_KEY, "Ｄate: ", 7},
        {LOG_LIST_KEY, "Ｌogin  E:abort", 15},
        {LAST_LOGIN_KEY, "Ｌast  Ｌogin : ", 16},
        {NOW_TIME_KEY, "Ｎow    Ｔime : ", 16},
        {LOGIN_TIME_KEY, "Ｌogin  Ｔime : ", 16},
        {MAIL_INPUT, "Ｄate: %d/%d/%d %d:%d:%d               Ｄate: %d/%d/%d %d:%d:%d\n", 64},
        {MAIL_OUTPUT, "Ｄate: %.2d/%.2d/%.2d %.2d:%.2d:%.2d               Ｄate: %.2d/%.2d/%.2d %.2d:%.2d:%.2d\n", 88},
        {MESSAGE_INPUT, "Ｄate: %d/%d/%d %d:%d:%d  %dline(%dbyte)\n", 41},
        {MESSAGE_OUTPUT, "Ｄate: %.2d/%.2d/%.2d %.2d:%.2d:%.2d  %dline(%dbyte)\n", 53},
        {LIBRARY_INPUT, "Ｄate: %d/%d/%d %d:%d:%d\n", 25},
        {LIBRARY_OUTPUT, "Ｄate: %.2d/%.2d/%.2d %.2d:%.2d:%.2d\n", 37},
        {LOG_LIST_FORMAT, "   %d年%d月%d日  %dＬogin  E:abort\n", 35},
        {LAST_LOGIN_FORMAT, "Ｌast  Ｌogin : %d年%2d月%2d日 %2d時%2d分%2d秒\n", 47},
        {NOW_TIME_FORMAT, "Ｎow    Ｔime : %d年%2d月%2d日 %2d時%2d分%2d秒\n", 47},
        {LOGIN_TIME_FORMAT, "Ｌogin  Ｔime : %d年%2d月%2d日 %2d時%2d分%2d秒\n", 47},
    };
    // clang-format on
    for (const Text& text : texts) {
        EXPECT_EQ(text.literal, sjis(text.utf8)) << text.utf8;
        EXPECT_EQ(text.literal.size(), text.bytes) << text.utf8;
        // A literal is a C string too: the formats are handed on as one.
        EXPECT_EQ(text.literal.data()[text.literal.size()], '\0');
    }
}

TEST(HostTexts, RuleKeysBeginTheirFormats) {
    EXPECT_EQ(LAST_LOGIN_FORMAT.substr(0, 16), LAST_LOGIN_KEY);
    EXPECT_EQ(NOW_TIME_FORMAT.substr(0, 16), NOW_TIME_KEY);
    EXPECT_EQ(LOGIN_TIME_FORMAT.substr(0, 16), LOGIN_TIME_KEY);
}

}  // namespace
}  // namespace dtfix
