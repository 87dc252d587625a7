/*
 * Checks how numbers are read from a log line by a scan format and printed again by a print
 * format. Both directions exist twice: scan_fields and format_text interpret the format at run
 * time, while the _fixed templates work from plans made at compile time. Scan rows run through
 * both forms against the same expected fields. The fixed print is compared with format_text
 * instead of with literal texts, so its test is only as good as the format_text tests before it.
 * The tests share constants but no changing state, so they can run in any order.
 */
#include "repair/fields.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "repair/host_texts.h"

namespace dtfix {
namespace {

// The rows join the keys to literals with +, which a string_view does not offer.
std::string s(std::string_view v) { return std::string(v); }

// The value is not expected from a scan in any row, so a field that still holds it was not
// written, whereas a 0 could be either.
constexpr std::int16_t UNSET = 4321;  // marks fields that the scan must not reach

// The formats of the rules, taken apart when the program is built.
constexpr FormatPlan LIBRARY_SCAN = plan_scan(LIBRARY_INPUT.data());
// The plans must be constexpr because they are used as template arguments. data() passes no
// length, so the format constants have to end in a NUL.
constexpr FormatPlan MAIL_SCAN = plan_scan(MAIL_INPUT.data());
constexpr FormatPlan LAST_LOGIN_SCAN = plan_scan(LAST_LOGIN_FORMAT.data());
constexpr FormatPlan MAIL_PRINT = plan_print(MAIL_OUTPUT.data());
constexpr FormatPlan MESSAGE_PRINT = plan_print(MESSAGE_OUTPUT.data());
constexpr FormatPlan LIBRARY_PRINT = plan_print(LIBRARY_OUTPUT.data());
// The last-login format serves both directions, so it has a scan plan and a print plan.
constexpr FormatPlan LAST_LOGIN_PRINT = plan_print(LAST_LOGIN_FORMAT.data());

// scan_fields_fixed for the format, when it is one of the plans above; 99
// for any other.
int scan_fixed(std::string_view format, const char* line, std::span<std::int16_t> fields) {
    // The plan is a template argument and cannot be chosen at run time, hence one branch for each
    // format. The comparison is by content, not by address.
    if (format == LIBRARY_INPUT) return scan_fields_fixed<LIBRARY_SCAN>(line, fields);
    if (format == MAIL_INPUT) return scan_fields_fixed<MAIL_SCAN>(line, fields);
    if (format == LAST_LOGIN_FORMAT) return scan_fields_fixed<LAST_LOGIN_SCAN>(line, fields);
    // No row expects a result outside -1 to 6, so 99 cannot be mistaken for one.
    return 99;
}

struct ScanCase {
    const char* name;
    std::string line;
    std::string_view format;
    // The count of numbers stored. It is 0 when the line departs from the format, or ends inside
    // the key, before the first number, and -1 when nothing but white space follows the key. An
    // empty line gives 0, but -1 for a format that begins with white space.
    int result;
    // Only the fields listed are compared. A closing UNSET proves that the scan stopped there.
    std::vector<std::int16_t> fields;  // the first fields after the scan
};

// White space in the line is skipped even between the bytes of the key, which sscanf would not do.
// Numbers wrap to 16 bits: 100000 - 65536 = 34464, which is stored as -31072. A width counts the
// sign, so "-12" read with width 2 gives -1 and leaves the 2, which then fails to match the next
// character of the format.
TEST(ScanFields, Outcomes) {
    const std::string date = s(DATE_KEY);
    const std::string last = s(LAST_LOGIN_KEY);
    // Text is in Shift-JIS bytes. In the rows, a literal is split after an escape when a hex digit
    // follows, as in "\x9e" "59", because the escape would otherwise swallow the digits.
    const std::string nen = "\x94\x4e";  // 年
    const std::string tsuki = "\x8c\x8e";  // 月
    // clang-format off
    const std::vector<ScanCase> cases = {
        {"full match", date + "100/01/05 12:34:56\n", LIBRARY_INPUT, 6, {100, 1, 5, 12, 34, 56}},
        {"bare key and newline", date + "\n", LIBRARY_INPUT, -1, {UNSET}},
        {"bare key without newline", date, LIBRARY_INPUT, -1, {UNSET}},
        {"key without its space", "\x82\x63" "ate:\n", LIBRARY_INPUT, -1, {UNSET}},
        {"key and blanks and tabs", date + " \t  \t\n", LIBRARY_INPUT, -1, {UNSET}},
        {"empty line", "", LIBRARY_INPUT, 0, {UNSET}},
        {"empty line, format beginning with white space", "", LOG_LIST_FORMAT, -1, {UNSET}},
        {"line ends inside the key", "\x82\x63" "at", LIBRARY_INPUT, 0, {UNSET}},
        {"blanks before the key", "  \t" + date + "1/2/3 4:5:6\n", LIBRARY_INPUT, 6, {1, 2, 3, 4, 5, 6}},
        {"blanks between the key's bytes", "\x82 \x63 a t e :1/2/3 4:5:6", LIBRARY_INPUT, 6, {1, 2, 3, 4, 5, 6}},
        {"a letter before the key", "x" + date + "1/2/3 4:5:6\n", LIBRARY_INPUT, 0, {UNSET}},
        {"first date of a mail header only", date + "100/01/05 09:03:07\n", MAIL_INPUT, 6,
         {100, 1, 5, 9, 3, 7, UNSET}},
        {"second key followed by nothing", date + "1/2/3 4:5:6               " + date, MAIL_INPUT, 6,
         {1, 2, 3, 4, 5, 6, UNSET}},
        {"colon is no digit", date + "1/2/34:5:6\n", LIBRARY_INPUT, 3, {1, 2, 34, UNSET}},
        {"words after the last number", date + "5/6/7 8:9:10 and more\n", LIBRARY_INPUT, 6, {5, 6, 7, 8, 9, 10}},
        {"signs and leading zeros", date + "-5/+7/0007 0:0:0\n", LIBRARY_INPUT, 6, {-5, 7, 7, 0, 0, 0}},
        {"reduced modulo 65536", date + "100000/65536/-32769 1:1:1\n", LIBRARY_INPUT, 6,
         {-31072, 0, 32767, 1, 1, 1}},
        {"full-width digit after a digit", date + "1\x82\x51/2/3 4:5:6\n", LIBRARY_INPUT, 1, {1, UNSET}},
        {"sign without a digit at the first field", date + "-\n", LIBRARY_INPUT, 0, {UNSET}},
        {"sign before a blank", date + "5/- 6/7 8:9:10\n", LIBRARY_INPUT, 1, {5, UNSET}},
        {"last login, blanks before one-digit numbers", last + "100" + nen + " 1" + tsuki + " 5\x93\xfa  9\x8e\x9e 5\x95\xaa 7\x95\x62\n",
         LAST_LOGIN_FORMAT, 6, {100, 1, 5, 9, 5, 7}},
        {"last login, five-digit year", last + "19100" + nen + "12" + tsuki + "31\x93\xfa 23\x8e\x9e" "59\x95\xaa" "59\x95\x62\n",
         LAST_LOGIN_FORMAT, 6, {19100, 12, 31, 23, 59, 59}},
        {"width 2 takes two digits", last + "2000" + nen + "123" + tsuki, LAST_LOGIN_FORMAT, 2, {2000, 12, UNSET}},
        {"the sign uses one byte of the width", last + "100" + nen + "-12" + tsuki, LAST_LOGIN_FORMAT, 2, {100, -1, UNSET}},
        {"a plus sign in a width", last + "100" + nen + "+5" + tsuki, LAST_LOGIN_FORMAT, 2, {100, 5, UNSET}},
        {"last-login key alone", last + "\n", LAST_LOGIN_FORMAT, -1, {UNSET}},
        {"year only", last + "100" + nen + "\n", LAST_LOGIN_FORMAT, 1, {100, UNSET}},
        {"key after other text", "> " + last + "100" + nen, LAST_LOGIN_FORMAT, 0, {UNSET}},
        {"width 1 spent on the sign", "-5", "%1d", 0, {UNSET}},
        {"format shorter than the line", "12 34", "%d", 1, {12, UNSET}},
        {"every white-space byte is skipped", date + "\t1/\n2/\v3 \f4:\r5: 6\n", LIBRARY_INPUT, 6,
         {1, 2, 3, 4, 5, 6}},
        {"vertical tab and form feed before the key", "\v\f" + date + "1/2/3 4:5:6\n", LIBRARY_INPUT, 6,
         {1, 2, 3, 4, 5, 6}},
    };
    // clang-format on
    for (const ScanCase& c : cases) {
        // Twelve fields are more than a row here fills (six at most), so the one after the last
        // number can be checked too.
        std::array<std::int16_t, 12> fields{};
        fields.fill(UNSET);
        EXPECT_EQ(scan_fields(c.line.c_str(), c.format.data(), fields), c.result) << c.name;
        for (std::size_t i = 0; i < c.fields.size(); ++i)
            EXPECT_EQ(fields[i], c.fields[i]) << c.name << ", field " << i;
        // The scan fixed in the code reads the same.
        std::array<std::int16_t, 12> fixed{};
        // A fresh array, so that values left by the first scan cannot make the fixed one pass.
        fixed.fill(UNSET);
        const int result = scan_fixed(c.format, c.line.c_str(), fixed);
        // The format has no plan, as with "%d" or LOG_LIST_FORMAT, so only the run-time scan is
        // checked.
        if (result == 99) continue;
        EXPECT_EQ(result, c.result) << c.name << ", fixed";
        for (std::size_t i = 0; i < c.fields.size(); ++i)
            EXPECT_EQ(fixed[i], c.fields[i]) << c.name << ", fixed, field " << i;
    }
}

// Three conversions meet room for two numbers: the scan returns 2 and must not write past the
// span.
TEST(ScanFields, StopsAtAConversionBeyondItsFields) {
    std::array<std::int16_t, 2> fields{UNSET, UNSET};
    EXPECT_EQ(scan_fields("1 2 3", "%d %d %d", fields), 2);
    EXPECT_EQ(fields[0], 1);
    EXPECT_EQ(fields[1], 2);
}

struct FormatCase {
    const char* format;
    int value;
    const char* text;
};

TEST(Formats, ScanWidthsTakeEveryDigitPrintWidthsStopAtTheirLimit) {
    // A scan width of any length is a conversion; a print width or
    // precision of more than 999 leaves the "%" an ordinary byte.
    std::array<std::int16_t, 1> fields{UNSET};
    EXPECT_EQ(scan_fields("7", "%999d", fields), 1);
    EXPECT_EQ(fields[0], 7);
    // Reset, or the 7 from the scan before would satisfy the next check even if nothing were
    // stored.
    fields[0] = UNSET;
    EXPECT_EQ(scan_fields("7", "%1000d", fields), 1);
    EXPECT_EQ(fields[0], 7);
    fields[0] = UNSET;
    EXPECT_EQ(scan_fields("7", "%99999999d", fields), 1);
    EXPECT_EQ(fields[0], 7);
    // Holds the 999 characters of the widest number and the NUL after them.
    char buffer[1100];
    EXPECT_EQ(format_text(buffer, "%999d", {5}), 999u);
    // The format comes out as its own six bytes and the 5 goes unused. The buffer is filled before
    // std::string reads it, since the length argument is evaluated before the constructor runs.
    EXPECT_EQ(std::string(buffer, format_text(buffer, "%1000d", {5})), "%1000d");
    EXPECT_EQ(std::string(buffer, format_text(buffer, "%.1000d", {5})), "%.1000d");
}

// A precision counts digits only, so -5 under "%.2d" becomes "-05". A width counts the sign as
// well, so -1 under "%2d" needs no blank. Neither cuts a longer number: 123 stays whole.
TEST(FormatText, NumberConversions) {
    // clang-format off
    const std::vector<FormatCase> cases = {
        {"%.2d", 0, "00"},     {"%.2d", 5, "05"},      {"%.2d", 12, "12"},
        {"%.2d", 123, "123"},  {"%.2d", -1, "-01"},    {"%.2d", -5, "-05"},
        {"%.2d", -123, "-123"}, {"%.2d", -32768, "-32768"}, {"%.2d", 2000, "2000"},
        {"%2d", 0, " 0"},      {"%2d", 5, " 5"},       {"%2d", -1, "-1"},
        {"%2d", 12, "12"},     {"%2d", 123, "123"},    {"%2d", -32768, "-32768"},
        {"%d", 0, "0"},        {"%d", -1, "-1"},       {"%d", 19100, "19100"},
        {"%d", 32767, "32767"},
        // The edges of the two-digit fast path.
        {"%d", 9, "9"},        {"%d", 10, "10"},       {"%d", 99, "99"},       {"%d", 100, "100"},
        {"%2d", 9, " 9"},      {"%2d", 10, "10"},      {"%2d", 99, "99"},      {"%2d", 100, "100"},
        {"%.2d", 9, "09"},     {"%.2d", 10, "10"},     {"%.2d", 99, "99"},     {"%.2d", 100, "100"},
        {"%3d", 10, " 10"},    {"%.3d", 10, "010"},
    };
    // clang-format on
    for (const FormatCase& c : cases) {
        char buffer[64];
        std::size_t n = format_text(buffer, c.format, {c.value});
        EXPECT_EQ(std::string(buffer, n), c.text) << c.format << " of " << c.value;
        // The returned length leaves out the closing NUL, which must still be there.
        EXPECT_EQ(buffer[n], '\0');
    }
}

TEST(FormatText, OrdinaryBytesAndStrings) {
    char buffer[128];
    // An empty string prints nothing, yet the buffer must be ended, as the next line reads it up
    // to the NUL.
    EXPECT_EQ(format_text(buffer, "%s", {""}), 0u);
    EXPECT_EQ(std::string(buffer), "");
    EXPECT_EQ(format_text(buffer, "%s", {"a line\n"}), 7u);
    EXPECT_EQ(std::string(buffer), "a line\n");
    const std::string nen = "\x94\x4e\n";  // 年 and a newline are copied as they stand
    // One digit, the two bytes of the character and the newline make 4. The temporary format
    // string lives until the call is over.
    EXPECT_EQ(format_text(buffer, (std::string("%d") + nen).c_str(), {7}), 4u);
    EXPECT_EQ(std::string(buffer), "7" + nen);
}

TEST(FormatText, ZeroFieldsThroughTheRuleFormats) {
    const std::string date = s(DATE_KEY);
    char buffer[1024];
    std::array<FormatArg, 12> zeros{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::size_t n = format_text(buffer, MAIL_OUTPUT.data(), zeros);
    EXPECT_EQ(std::string(buffer, n),
              date + "00/00/00 00:00:00               " + date + "00/00/00 00:00:00\n");
    // A key of 7 bytes and a date of 17 make 24; two of these, 15 blanks and the newline make 64.
    EXPECT_EQ(n, 64u);
    // The format has six conversions, so it gets only the first six zeros. The year has no width
    // and prints as "0", the others as " 0".
    n = format_text(buffer, LAST_LOGIN_FORMAT.data(), std::span<const FormatArg>(zeros.data(), 6));
    EXPECT_EQ(std::string(buffer, n),
              s(LAST_LOGIN_KEY) + "0\x94\x4e 0\x8c\x8e 0\x93\xfa  0\x8e\x9e 0\x95\xaa 0\x95\x62\n");
    EXPECT_EQ(n, 41u);
}

// Lengths in bytes without the NUL: shortest with 0 in each conversion, longest with -32768, which
// at six characters is the longest a 16-bit number can be.
struct LengthCase {
    std::string_view format;
    std::size_t conversions;
    std::size_t shortest;
    std::size_t longest;
};

// The two lengths differ by what each number can grow: 4 bytes where two are the least, 5 where
// one is. LIBRARY_OUTPUT has six of the first kind, so 25 + 6 * 4 = 49. LAST_LOGIN_FORMAT has five
// and a bare year, so 41 + 5 * 4 + 5 = 66.
TEST(FormatText, OutputLengthsOfThePrintFormats) {
    // clang-format off
    const LengthCase cases[] = {
        {MAIL_OUTPUT, 12, 64, 112},
        {MESSAGE_OUTPUT, 8, 39, 73},
        {LIBRARY_OUTPUT, 6, 25, 49},
        {LOG_LIST_FORMAT, 4, 31, 51},
        {LAST_LOGIN_FORMAT, 6, 41, 66},
        {NOW_TIME_FORMAT, 6, 41, 66},
        {LOGIN_TIME_FORMAT, 6, 41, 66},
    };
    // clang-format on
    for (const LengthCase& c : cases) {
        std::vector<FormatArg> small(c.conversions, FormatArg(0));
        std::vector<FormatArg> large(c.conversions, FormatArg(-32768));
        char buffer[1024];
        EXPECT_EQ(format_text(buffer, c.format.data(), small), c.shortest) << c.format;
        EXPECT_EQ(format_text(buffer, c.format.data(), large), c.longest) << c.format;
    }
}

TEST(FormatText, FixedPlansPrintAsTheFormats) {
    // Every width of number, and fewer numbers than conversions (0 for the
    // rest).
    const std::vector<std::int16_t> values = {0, 7, 10, 99, 100, 2000, 19100, -1, -32768, 5, 31, 59};
    // Picks the plan by the format. The last return stands for LAST_LOGIN_FORMAT, the only other
    // one in the loop below, so a format added there needs its own branch here.
    const auto fixed_print = [&](std::string_view format, char* out, std::span<const std::int16_t> fields) {
        if (format == MAIL_OUTPUT) return format_fields_fixed<MAIL_PRINT>(out, fields);
        if (format == MESSAGE_OUTPUT) return format_fields_fixed<MESSAGE_PRINT>(out, fields);
        if (format == LIBRARY_OUTPUT) return format_fields_fixed<LIBRARY_PRINT>(out, fields);
        return format_fields_fixed<LAST_LOGIN_PRINT>(out, fields);
    };
    for (std::string_view format : {MAIL_OUTPUT, MESSAGE_OUTPUT, LIBRARY_OUTPUT, LAST_LOGIN_FORMAT}) {
        // Rotating the list brings each value to each conversion in turn. With shift 1 and count
        // 3, for instance, the fields are 7, 10 and 99.
        for (std::size_t shift = 0; shift < values.size(); ++shift) {
            // No numbers, too few, and twelve, which is just enough for MAIL_OUTPUT and more than
            // the other formats use.
            for (std::size_t count : {std::size_t{0}, std::size_t{3}, values.size()}) {
                std::vector<std::int16_t> fields;
                std::vector<FormatArg> args;
                for (std::size_t i = 0; i < count; ++i) {
                    fields.push_back(values[(i + shift) % values.size()]);
                    // Both lists take the same number, so a difference in the output can only come
                    // from the printing.
                    args.emplace_back(fields.back());
                }
                // Larger than the longest output of these formats, 112 bytes and a NUL.
                char expected[256];
                char got[256];
                const std::size_t n = format_text(expected, format.data(), args);
                EXPECT_EQ(fixed_print(format, got, fields), n) << format;
                // n + 1 takes in the closing NUL, so the fixed print must end its text as well.
                EXPECT_EQ(std::string(got, n + 1), std::string(expected, n + 1)) << format;
            }
        }
    }
}

}  // namespace
}  // namespace dtfix
