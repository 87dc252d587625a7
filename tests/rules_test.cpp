/*
 * Feeds single lines to the repair rules and compares what comes back byte for byte. Table cases
 * are written in UTF-8 and turned into Shift-JIS; cases about odd bytes are spelled out as raw
 * strings. Each line is copied into a TextLine, its keys are searched, and apply_rules rewrites it
 * in place under a ScanState that stands for the screen and position the scan would have reached.
 * The state is given anew for each line, so the cases do not depend on their order.
 */
#include "repair/rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "repair/find_text.h"
#include "repair/host_texts.h"
#include "test_support.h"

namespace dtfix {
namespace {

using testing::sjis;

// The pairs sit on both sides of each boundary. Years 100 to 999 lose 100, so 999 gives 899, and
// years from 19000 up lose 17100, so 19100 gives 2000 and 32767 gives 15667. Negative years, 0 to
// 99 and 1000 to 18999 stay as they are.
TEST(FixYear, RangeEdges) {
    const std::pair<int, int> cases[] = {
        {-32768, -32768}, {-1, -1},      {0, 0},        {99, 99},      {100, 0},       {101, 1},
        {999, 899},       {1000, 1000},  {1999, 1999},  {2000, 2000},  {9999, 9999},   {10000, 10000},
        {18999, 18999},   {19000, 1900}, {19099, 1999}, {19100, 2000}, {32767, 15667},
    };
    // The table's ends are the limits of a 16-bit integer, so the cast changes none of its values.
    for (auto [year, fixed] : cases) EXPECT_EQ(fix_year(static_cast<std::int16_t>(year)), fixed) << year;
}

struct RuleCase {
    const char* name;
    // The same mail header is rewritten at {CTX_MAIL, 5} and left alone at {CTX_MAIL, 4}, so both
    // members matter to the outcome.
    ScanState state;
    std::string line;  // UTF-8, converted to Shift-JIS
    // Equal to the input line where no rule may touch it.
    std::string result;
};

// Runs the rules on one line as the scan loop would.
std::string repaired(const std::string& bytes, const ScanState& state) {
    TextLine line;
    // The copy is not bounded, so a case must leave room in the buffer for the NUL that follows.
    std::memcpy(line.bytes, bytes.data(), bytes.size());
    // The NUL ends the text for the key searches but is not counted in the length.
    line.bytes[bytes.size()] = '\0';
    line.length = bytes.size();
    // The keys are taken from the line as it stands before the rules rewrite it.
    apply_rules(line, state, find_keys(line));
    // The length is read after the rules have run, since a rewrite can lengthen or shorten the
    // line. Building by length also keeps NUL bytes inside it.
    return std::string(line.bytes, line.length);
}

TEST(ApplyRules, GatesAndRewrites) {
    const ScanState mail5{CTX_MAIL, 5};
    const ScanState board5{CTX_BOARD, 5};
    const ScanState userboard5{CTX_USERBOARD, 5};
    // Library lines are rewritten at 40 here and at 5 and 9 in later tests, so their rule does not
    // hang on one position as the mail header's does.
    const ScanState library{CTX_LIBRARY, 40};
    const ScanState main{CTX_MAIN, 5};
    // clang-format off
    const std::vector<RuleCase> cases = {
        {"mail header", mail5,
         "Ｄate: 100/01/05 09:03:07               Ｄate: 100/01/06 10:00:00\n",
         "Ｄate: 00/01/05 09:03:07               Ｄate: 00/01/06 10:00:00\n"},
        {"mail header on the wrong line", {CTX_MAIL, 4},
         "Ｄate: 100/01/05 09:03:07               Ｄate: 100/01/06 10:00:00\n",
         "Ｄate: 100/01/05 09:03:07               Ｄate: 100/01/06 10:00:00\n"},
        {"mail header with its first date only", mail5, "Ｄate: 100/01/05 09:03:07\n",
         "Ｄate: 00/01/05 09:03:07               Ｄate: 00/00/00 00:00:00\n"},
        {"board message header", board5, "Ｄate: 101/12/31 23:59:59  12line(345byte)\n",
         "Ｄate: 01/12/31 23:59:59  12line(345byte)\n"},
        {"user-board message header", userboard5, "Ｄate: 19100/2/3 4:5:6  1line(9byte)\n",
         "Ｄate: 2000/02/03 04:05:06  1line(9byte)\n"},
        {"message header in the main screen", main, "Ｄate: 101/12/31 23:59:59  12line(345byte)\n",
         "Ｄate: 101/12/31 23:59:59  12line(345byte)\n"},
        {"library entry", library, "Ｄate: 100/03/01 12:00:00\n", "Ｄate: 00/03/01 12:00:00\n"},
        {"library: right years are rewritten with two digits", library, "Ｄate: 0/1/5 9:3:7\n",
         "Ｄate: 00/01/05 09:03:07\n"},
        {"library: bare key without its space", library, "Ｄate:\n", "Ｄate: 00/00/00 00:00:00\n"},
        {"library: other lines pass", library, "  No. 15  dtview.lzh\n", "  No. 15  dtview.lzh\n"},
        {"library: blanks before the key are not kept", library, "   Ｄate: 99/1/2 3:4:5\n",
         "Ｄate: 99/01/02 03:04:05\n"},
        {"log list", main, "   100年1月5日  1Ｌogin  E:abort\n", "   0年1月5日  1Ｌogin  E:abort\n"},
        {"log list: exactly three leading blanks", main, " 100年1月5日  1Ｌogin  E:abort\n",
         "   0年1月5日  1Ｌogin  E:abort\n"},
        {"last login", {CTX_NONE, 0}, "Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒\n",
         "Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒\n"},
        {"current time", main, "Ｎow    Ｔime : 19100年12月31日 23時59分59秒\n",
         "Ｎow    Ｔime : 2000年12月31日 23時59分59秒\n"},
        {"login time", main, "Ｌogin  Ｔime : 100年 1月 5日  9時 3分 7秒\n",
         "Ｌogin  Ｔime : 0年 1月 5日  9時 3分 7秒\n"},
        {"bare last-login key", main, "Ｌast  Ｌogin : \n", "Ｌast  Ｌogin : 0年 0月 0日  0時 0分 0秒\n"},
        {"key after other text", main, "> Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒\n",
         "> Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒\n"},
        {"last login then login time: the second part goes", main,
         "Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒 Ｌogin  Ｔime : 19100年 1月 5日 12時 3分 8秒\n",
         "Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒\n"},
        {"a matched line without newline gains one", main, "Ｎow    Ｔime : 19100年 1月 5日 12時 3分 7秒",
         "Ｎow    Ｔime : 2000年 1月 5日 12時 3分 7秒\n"},
        {"partial match keeps zeros for the rest", main, "Ｌogin  Ｔime : 19100年12月\n",
         "Ｌogin  Ｔime : 2000年12月 0日  0時 0分 0秒\n"},
        {"plain text", mail5, "あけましておめでとう\n", "あけましておめでとう\n"},
    };
    // clang-format on
    for (const RuleCase& c : cases) EXPECT_EQ(repaired(sjis(c.line), c.state), sjis(c.result)) << c.name;
}

// The order of the lines matters: the index of each is also the rule number given to
// rule_output_keys.
TEST(ApplyRules, ARewrittenLineHoldsTheKeysOfItsRulesOutput) {
    // The rules take a rewritten line's keys from its rule; a search of
    // what each rule writes, whatever its numbers, finds the same.
    // clang-format off
    const std::vector<std::pair<ScanState, std::string>> lines = {
        {{CTX_MAIL, 5}, "Ｄate: %d/%d/%d %d:%d:%d               Ｄate: %d/%d/%d %d:%d:%d"},
        {{CTX_BOARD, 5}, "Ｄate: %d/%d/%d %d:%d:%d  %dline(%dbyte)"},
        {{CTX_LIBRARY, 5}, "Ｄate: %d/%d/%d %d:%d:%d"},
        {{CTX_MAIN, 1}, "   %d年%d月%d日  %dＬogin  E:abort"},
        {{CTX_MAIN, 1}, "Ｌast  Ｌogin : %d年%d月%d日 %d時%d分%d秒"},
        {{CTX_MAIN, 1}, "Ｎow    Ｔime : %d年%d月%d日 %d時%d分%d秒"},
        {{CTX_MAIN, 1}, "Ｌogin  Ｔime : %d年%d月%d日 %d時%d分%d秒"},
    };
    // clang-format on
    for (std::size_t r = 0; r < lines.size(); ++r) {
        // One number fills all the fields of a line. The choices vary sign and width up to the
        // 16-bit limits, and include 100 and 19100, whose years get corrected.
        for (const char* number : {"0", "5", "-5", "10", "100", "19100", "-32768", "32767"}) {
            std::string text = sjis(lines[r].second);
            // No number contains "%d", so each replacement leaves one fewer and the loop ends.
            // With "5" the library line becomes 5/5/5 5:5:5 after its key. Replacing after the
            // conversion is sound because a percent sign cannot be the second byte of a Shift-JIS
            // character.
            for (std::size_t at; (at = text.find("%d")) != std::string::npos;) text.replace(at, 2, number);
            TextLine line;
            std::memcpy(line.bytes, text.data(), text.size());
            line.bytes[text.size()] = '\0';
            line.length = text.size();
            apply_rules(line, lines[r].first, find_keys(line));
            // This searches the rewritten bytes, while the search before the call saw the original
            // ones.
            EXPECT_EQ(find_keys(line), rule_output_keys(r)) << lines[r].second << " with " << number;
        }
    }
}

TEST(ApplyRules, LibraryRuleSeesBlanksBetweenTheKeysBytes) {
    // The scan passes blanks even between the two bytes of Ｄ, which no key
    // search would find.
    EXPECT_EQ(repaired("\x82 \x63"
                       "ate: 100/1/2 3:4:5\n",
                       {CTX_LIBRARY, 9}),
              sjis("Ｄate: 00/01/02 03:04:05\n"));
}

TEST(ApplyRules, LineNotRewrittenKeepsEveryByte) {
    // The "x" keeps the date key from the line's start, so no rule applies although the state
    // suits a mail header. The explicit length of 7 keeps the NUL, at which a plain C string would
    // end.
    const std::string odd = "x" + std::string(DATE_KEY) + "100/1/2 3:4:5" + std::string("\0\xff\x1b[0m\n", 7);
    EXPECT_EQ(repaired(odd, {CTX_MAIL, 5}), odd);
}

TEST(ApplyRules, KeySearchesSeeTheLineOnlyUpToItsFirstNul) {
    // The length of 2 puts a real NUL before the key, so a search that stops there sees only "x".
    const std::string line = std::string("x\0", 2) + sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒\n");
    EXPECT_EQ(repaired(line, {CTX_MAIN, 1}), line);
}

}  // namespace
}  // namespace dtfix
