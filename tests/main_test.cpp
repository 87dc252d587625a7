// End-to-end runs of the built program in scratch directories.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/banner.h"
#include "test_support.h"

namespace dtfix {
namespace {

using testing::file_exists;
using testing::read_file;
using testing::run_dtfix;
using testing::ScratchDir;
using testing::write_file;

std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string banner_bytes() {
    std::string out;
    for (std::string_view text : BANNER) out += crlf(text);
    return out;
}

TEST(Main, WithoutArgumentsPrintsBannerAndUsageAndExits1) {
    ScratchDir dir;
    std::string expected = banner_bytes();
    for (std::string_view text : USAGE) expected += crlf(text);
    const auto run = run_dtfix({});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, expected);
    EXPECT_FALSE(file_exists("dtfixtmp.log"));
}

TEST(Main, MissingLogIsReportedAndExits2) {
    ScratchDir dir;
    const auto run = run_dtfix({"nope.log"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, banner_bytes() + "File not found ... nope.log\r\n");
    EXPECT_FALSE(file_exists("dtfixtmp.log"));
}

TEST(Main, DirectoryAsLogIsRefusedAndExits2) {
    ScratchDir dir;
    const auto run = run_dtfix({"."});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, banner_bytes() + "Not a regular file ... .\r\n");
    EXPECT_FALSE(file_exists("dtfixtmp.log"));
}

TEST(Main, OnlyTheFirstArgumentIsProcessed) {
    ScratchDir dir;
    write_file("a.log", "first\r\n");
    write_file("b.log", "second\r\n");
    const auto run = run_dtfix({"a.log", "b.log", "c.log"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, banner_bytes() + "Processing ... a.log\r\n");
    EXPECT_EQ(read_file("dtfixtmp.log"), "first\r\n");
}

struct CopyCase {
    const char* name;
    std::string log;
    std::string copy;
};

TEST(Main, TemporaryFileHoldsTheLogInTextConventions) {
    const std::string l1023(1023, 'x');
    const std::string l3000(3000, 'y');
    const std::vector<CopyCase> cases = {
        {"CR LF", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"LF alone", "one\ntwo\n", "one\r\ntwo\r\n"},
        {"CR CR LF", "abc\r\r\n", "abc\r\n"},
        {"trailing end mark", "last\r\n\x1a", "last\r\n"},
        {"no line end at the end", "a\r\nb", "a\r\nb"},
        {"empty log", "", ""},
        {"line of 1023 bytes", l1023 + "\r\n", l1023 + "\r\n"},
        {"line of 3000 bytes", l3000 + "\r\n", l3000 + "\r\n"},
        {"NUL bytes", std::string("a\0b\r\n\0\r\n", 8), std::string("a\0b\r\n\0\r\n", 8)},
        {"Shift-JIS text", "\x82\xb1\x82\xf1\r\n", "\x82\xb1\x82\xf1\r\n"},
    };
    for (const CopyCase& c : cases) {
        ScratchDir dir;
        write_file("session.log", c.log);
        const auto run = run_dtfix({"session.log"});
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.output, banner_bytes() + "Processing ... session.log\r\n") << c.name;
        EXPECT_EQ(read_file("dtfixtmp.log"), c.copy) << c.name;
    }
}

}  // namespace
}  // namespace dtfix
