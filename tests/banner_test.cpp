/*
 * Checks the banner and usage literals against UTF-8 copies that sjis converts, and against fixed
 * byte counts. The two sources are independent, so a slip in a literal or its copy shows as a
 * mismatch.
 */
#include "app/banner.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace dtfix {
namespace {

using testing::sjis;

// The texts as they read, converted by the C library: a second source for
// the bytes of every literal.
const char* const BANNER_TITLE_UTF8 = "ペルモダ２０００年問題ログ修復ツール Version 1.00β1\n";
// Entry i here, USAGE[i] and lengths[i] below describe the same text, so a changed or added usage
// line needs all three.
const char* const USAGE_UTF8[15] = {
    " << 使用方法 >>\n",
    "\n",
    "  DTFIX LogFile\n",
    "\n",
    "  【機能概要】\n",
    "  ２０００年問題の発生しているペルモダログを修復します。\n",
    "  修復には、ログファイルと同じサイズの空き領域が必要です。\n",
    "  カラーログは修復できませんので、ご注意ください。\n",
    "\n",
    "  【動作説明】\n",
    "  オフ書きツールで参照していそうな、ログ中の日付の２０００年問題を\n",
    "  修復します。\n",
    "  修復部位は、以下の通りです。\n",
    "    メール、ボード／ユーザーボードメッセージ、ライブラリ、\n",
    "    ログリスト、ラストログイン、現在時刻、ログイン時刻\n",
};

TEST(Banner, TitleIsByteExactShiftJis) {
    EXPECT_EQ(BANNER_TITLE, sjis(BANNER_TITLE_UTF8));
    // 18 two-byte characters make 36, " Version 1.00" adds 13, β 2, and "1" with LF 2: 53.
    EXPECT_EQ(BANNER_TITLE.size(), 53u);
    // Full-width digits are two bytes each; the title ends in β, "1", LF.
    EXPECT_EQ(BANNER_TITLE.substr(8, 8), "\x82\x51\x82\x4f\x82\x4f\x82\x4f");
    EXPECT_EQ(BANNER_TITLE.substr(BANNER_TITLE.size() - 4, 2), "\x83\xc0");  // β
    EXPECT_EQ(BANNER_TITLE.substr(BANNER_TITLE.size() - 2), "1\n");
}

TEST(Banner, CopyrightIsOneAsciiLineAndAnEmptyLineFollows) {
    ASSERT_EQ(BANNER.size(), 3u);
    EXPECT_EQ(BANNER[0], BANNER_TITLE);
    std::string_view copyright = BANNER[1];
    // back() on an empty view is undefined, so this must stop the test first.
    ASSERT_FALSE(copyright.empty());
    EXPECT_EQ(copyright.back(), '\n');
    EXPECT_EQ(copyright.find('\n'), copyright.size() - 1);
    // Unsigned, since a signed char from 0x80 up would be negative and pass.
    for (unsigned char c : copyright) EXPECT_LT(c, 0x80);
    EXPECT_NE(copyright.find("the dtfix authors"), std::string_view::npos);
    EXPECT_EQ(BANNER[2], "\n");
}

TEST(Usage, EveryTextIsByteExactShiftJis) {
    const std::size_t lengths[15] = {16, 1, 16, 1, 15, 57, 59, 51, 1, 15, 67, 15, 31, 59, 55};
    for (std::size_t i = 0; i < USAGE.size(); ++i) {
        EXPECT_EQ(USAGE[i], sjis(USAGE_UTF8[i])) << "usage text " << i + 1;
        EXPECT_EQ(USAGE[i].size(), lengths[i]) << "usage text " << i + 1;
    }
}

// A Shift-JIS trail byte is never below 0x40, so a '%' (0x25) found here is a real percent sign
// and not half of a character.
TEST(Banner, NoTextHoldsAConversion) {
    for (std::string_view text : BANNER) EXPECT_EQ(text.find('%'), std::string_view::npos);
    for (std::string_view text : USAGE) EXPECT_EQ(text.find('%'), std::string_view::npos);
}

}  // namespace
}  // namespace dtfix
