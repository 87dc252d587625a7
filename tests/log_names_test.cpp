#include "app/log_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_platform.h"
#include "planted_listing.h"

namespace dtfix {
namespace {

using testing::MemoryPlatform;
using testing::PlantedListing;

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

std::string note_name(NameNote note) {
    switch (note) {
    case NameNote::none:
        return "";
    case NameNote::not_found:
        return " (not found)";
    case NameNote::cannot_list:
        return " (cannot list)";
    case NameNote::no_file_name:
        return " (no file name)";
    case NameNote::link:
        return " (link)";
    }
    return "?";
}

// A folder's files with the names of their path below it, as the listings
// gave them: a backslash and the second byte of a Shift-JIS character are
// bytes of a name; a name that no file can have, a link, and a folder that
// cannot be listed are noted, and nothing of them goes into a path.
TEST(LogNames, AFolderWalkKeepsTheListingsNamesAndNotesTheRest) {
    MemoryPlatform files;
    files.put("logs/a.log", "");
    files.put("logs/my\\logs\\b.log", "");
    files.put("logs/\x95\x5c/c.log", "");  // 表/c.log
    files.put("logs/locked/d.log", "");
    files.put("elsewhere/e.log", "");
    files.put_link("logs/e-link.log", "../elsewhere/e.log");
    files.put_link("logs/up", "..");
    PlantedListing listing(files);
    listing.planted["logs"] = {"..", ".", "", "x/y"};
    listing.fails["logs/locked"] = -ERR_ACCESS;
    std::vector<std::string> got;
    for (const LogName& log : expand_log_names(listing, {"logs", ""})) {
        std::string below;
        for (const std::string& name : log.below) below += " [" + name + "]";
        got.push_back(log.path + below + note_name(log.note) +
                      (log.error < 0 ? " " + error_text(log.error) : ""));
    }
    EXPECT_EQ(got, (std::vector<std::string>{
                       "logs/ (no file name)",
                       "logs/. (no file name)",
                       "logs/.. (no file name)",
                       "logs/a.log [a.log]",
                       "logs/e-link.log [e-link.log] (link)",
                       "logs/locked (cannot list) Permission denied",
                       "logs/my\\logs\\b.log [my\\logs\\b.log]",
                       "logs/x/y (no file name)",
                       "logs/\x95\x5c/c.log [\x95\x5c] [c.log]",
                       " (not found)",
                   }));
}

// An empty name is no name, never the current folder.
TEST(LogNames, AnEmptyNameIsNotFound) {
    MemoryPlatform files;
    files.put("a.log", "");
    for (const bool wildcards : {false, true}) {
        struct Expanding final : PlatformWrapper {
            using PlatformWrapper::PlatformWrapper;
            bool expands_wildcards() override { return wildcards; }
            bool wildcards = false;
        } platform(files);
        platform.wildcards = wildcards;
        const std::vector<LogName> expanded = expand_log_names(platform, {""});
        ASSERT_EQ(expanded.size(), 1u);
        EXPECT_EQ(expanded[0].note, NameNote::not_found);
        EXPECT_EQ(name_as_it_stands("").note, NameNote::not_found);
    }
}

}  // namespace
}  // namespace dtfix
