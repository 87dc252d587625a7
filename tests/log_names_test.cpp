#include "app/log_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_platform.h"

namespace dtfix {
namespace {

using testing::MemoryPlatform;

TEST(LogNames, MatchesWildcard) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*.log", "a.log", true},
        {"*.log", "a.log.txt", false},
        {"*.LOG", "a.Log", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*", "x", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"??.log",
         "\xe8\xa8\x98"
         "a.log",
         true},
        {"?.log", "\xe8\xa8\x98.log", true},
        {"**a", "ba", true},
        {"a", "ab", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matches_wildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

// Where the shell expands, a wildcard is a name like any other; folders
// stand for their files either way.
TEST(LogNames, FoldersAndWildcards) {
    MemoryPlatform files;
    files.put("logs/b.log", "");
    files.put("logs/A.log", "");
    files.put("logs/dtfixtmp.log", "");
    files.put("logs/DTFIXTMP.REC", "");
    files.put("logs/sub/c.log", "");
    const std::vector<LogName> expanded = expand_log_names(files, {"logs", "*.log", "x.log"});
    std::vector<std::string> paths;
    for (const LogName& name : expanded) paths.push_back(name.path + (name.in_folder ? " (folder)" : ""));
    EXPECT_EQ(paths, (std::vector<std::string>{"logs/A.log (folder)", "logs/b.log (folder)",
                                               "logs/sub/c.log (folder)", "*.log", "x.log"}));
}

}  // namespace
}  // namespace dtfix
