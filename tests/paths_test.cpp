#include "files/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace dtfix {
namespace {

struct PathCase {
    PathStyle style;
    const char* path;
    const char* folder;  // directory_of
    const char* name;  // file_name_of
    bool absolute;
};

// clang-format off
const PathCase PATH_CASES[] = {
    {PathStyle::posix, "a.log", ".", "a.log", false},
    {PathStyle::posix, "logs/a.log", "logs", "a.log", false},
    {PathStyle::posix, "/a.log", "/", "a.log", true},
    {PathStyle::posix, "/logs//a.log", "/logs", "a.log", true},
    // On POSIX a backslash is a byte of a name, and so is the second byte
    // of a Shift-JIS character (表 is 95 5C).
    {PathStyle::posix, "my\\logs\\a.log", ".", "my\\logs\\a.log", false},
    {PathStyle::posix, "\x95\x5c\x8e\xa6/a.log", "\x95\x5c\x8e\xa6", "a.log", false},
    {PathStyle::posix, "\x95\x5c", ".", "\x95\x5c", false},
    {PathStyle::windows, "logs\\a.log", "logs", "a.log", false},
    {PathStyle::windows, "logs/a.log", "logs", "a.log", false},
    {PathStyle::windows, "C:\\a.log", "C:\\", "a.log", true},
    {PathStyle::windows, "C:a.log", "C:", "a.log", false},
    {PathStyle::windows, "\\\\server\\share\\a.log", "\\\\server\\share", "a.log", true},
    {PathStyle::windows, "\\a.log", "\\", "a.log", false},
};
// clang-format on

TEST(Paths, PartsAndRootsByEachSystemsRule) {
    for (const PathCase& c : PATH_CASES) {
        EXPECT_EQ(directory_of(c.style, c.path), c.folder) << c.path;
        EXPECT_EQ(file_name_of(c.style, c.path), c.name) << c.path;
        EXPECT_EQ(is_absolute(c.style, c.path), c.absolute) << c.path;
    }
}

// A part of a path below a folder stands for itself, or is no such part.
TEST(Paths, APlainNameIsOnePartOfAPath) {
    struct Case {
        const char* name;
        bool posix;
        bool windows;
    };
    // clang-format off
    const Case cases[] = {
        {"a.log", true, true},
        {"...", true, true},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"a/b", false, false},
        {"..\\.ssh\\authorized_keys", true, false},
        {"\x95\x5c", true, false},  // 表, whose second byte is a backslash
        {"a.log:stream", true, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(is_plain_name(PathStyle::posix, c.name), c.posix) << c.name;
        EXPECT_EQ(is_plain_name(PathStyle::windows, c.name), c.windows) << c.name;
    }
}

TEST(Paths, ANameGoesInAFolderWithTheSystemsSeparator) {
    EXPECT_EQ(path_in(PathStyle::posix, "", "a.log"), "a.log");
    EXPECT_EQ(path_in(PathStyle::posix, "logs", "a.log"), "logs/a.log");
    EXPECT_EQ(path_in(PathStyle::posix, "logs/", "a.log"), "logs/a.log");
    EXPECT_EQ(path_in(PathStyle::posix, "/", "a.log"), "/a.log");
    // A folder whose name ends in the second byte of ソ (83 5C) gets its
    // separator.
    EXPECT_EQ(path_in(PathStyle::posix, "\x83\x5c", "a.log"), "\x83\x5c/a.log");
    EXPECT_EQ(path_in(PathStyle::windows, "logs", "a.log"), "logs\\a.log");
    EXPECT_EQ(path_in(PathStyle::windows, "logs/", "a.log"), "logs/a.log");
    EXPECT_EQ(path_in(PathStyle::windows, "C:", "a.log"), "C:a.log");
    EXPECT_EQ(folder_prefix(PathStyle::windows, "C:\\logs\\a.log"), "C:\\logs\\");
    EXPECT_EQ(folder_prefix(PathStyle::windows, "C:a.log"), "C:");
    EXPECT_EQ(folder_prefix(PathStyle::posix, "a.log"), "");
}

}  // namespace
}  // namespace dtfix
