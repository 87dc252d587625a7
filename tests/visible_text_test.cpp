// Control bytes in text from outside, shown in caret notation.
#include "files/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace dtfix {
namespace {

// Caret notation flips bit 0x40 of a control byte: 0x1b becomes 0x5b, shown as ^[, and 0x7f
// becomes 0x3f, shown as ^?.
TEST(VisibleControls, ShowsControlBytesAndKeepsEveryOther) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // Bytes from 0x80 up must pass, even 0x8d, or Shift-JIS and UTF-8 text would be torn.
    const std::string kanji = "\x83\x8d\x83\x4f";  // ログ
    ASSERT_EQ(kanji.size(), 4u);
    const Case cases[] = {
        {"logs/session.log", "logs/session.log"},
        {"a\x1b[2Jb", "a^[[2Jb"},
        {std::string("a\0b", 3), "a^@b"},
        {"tab\there\r\n", "tab^Ihere^M^J"},
        {"del\x7f", "del^?"},
        {"\x1f", "^_"},
        {kanji + "\x1b" + kanji, kanji + "^[" + kanji},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // café in UTF-8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visible_controls(c.text), c.shown) << c.text;
        // has_controls must agree with visible_controls: true exactly where the shown text
        // differs.
        EXPECT_EQ(has_controls(c.text), c.text != c.shown) << c.text;
    }
}

}  // namespace
}  // namespace dtfix
