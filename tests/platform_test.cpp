// What every platform must do, checked on the real system and on the one in
// memory that the fuzzers and the crash tests stand on.
#include "files/platform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "memory_platform.h"
#include "test_support.h"

namespace dtfix {
namespace {

using testing::MemoryPlatform;
using testing::ScratchDir;

// A platform and, for the real one, a scratch directory as the current one.
struct Subject {
    std::unique_ptr<ScratchDir> dir;
    std::unique_ptr<MemoryPlatform> memory;
    Platform& platform() { return memory ? static_cast<Platform&>(*memory) : system_platform(); }
};

class PlatformContract : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::string(GetParam()) == "memory")
            subject_.memory = std::make_unique<MemoryPlatform>();
        else
            subject_.dir = std::make_unique<ScratchDir>();
    }
    Platform& p() { return subject_.platform(); }

    // A new file at `path` holding `bytes`.
    void make(const char* path, const std::string& bytes) {
        const int h = p().open(path, OpenKind::create);
        ASSERT_GE(h, 0) << path;
        ASSERT_EQ(write_all(p(), h, bytes.data(), bytes.size()), 0);
        ASSERT_EQ(p().close(h), 0);
    }
    std::string contents(const char* path) {
        const int h = p().open(path, OpenKind::read);
        EXPECT_GE(h, 0) << path;
        std::string bytes(1 << 16, '\0');
        const long n = read_all(p(), h, bytes.data(), bytes.size());
        p().close(h);
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    }

private:
    Subject subject_;
};

TEST_P(PlatformContract, OpenKinds) {
    EXPECT_EQ(p().open("missing.txt", OpenKind::read), -ERR_NOT_FOUND);
    EXPECT_EQ(p().open("missing.txt", OpenKind::write), -ERR_NOT_FOUND);
    make("a.txt", "hello");
    EXPECT_EQ(p().open("a.txt", OpenKind::create), -ERR_EXISTS);
    // Neither a write nor a temporary open empties the file.
    for (OpenKind kind : {OpenKind::write, OpenKind::temporary}) {
        const int h = p().open("a.txt", kind);
        ASSERT_GE(h, 0);
        EXPECT_EQ(p().close(h), 0);
        EXPECT_EQ(contents("a.txt"), "hello");
    }
    const int h = p().open("new.txt", OpenKind::temporary);
    ASSERT_GE(h, 0);
    FileStatus status;
    ASSERT_EQ(p().status(h, status), 0);
    EXPECT_TRUE(status.regular);
    EXPECT_EQ(status.size, 0u);
    EXPECT_EQ(p().close(h), 0);
}

TEST_P(PlatformContract, ReadsAndWritesAtAPositionLeaveTheHandlesPositionAlone) {
    const int h = p().open("a.txt", OpenKind::temporary);
    ASSERT_GE(h, 0);
    ASSERT_EQ(write_all(p(), h, "abc", 3), 0);
    EXPECT_EQ(p().write_at(h, "X", 1, 0), 1);
    ASSERT_EQ(write_all(p(), h, "d", 1), 0);
    char got[8] = {};
    EXPECT_EQ(p().read_at(h, got, sizeof got, 1), 3);
    EXPECT_EQ(std::string(got, 3), "bcd");
    EXPECT_EQ(p().read_at(h, got, sizeof got, 10), 0);
    EXPECT_EQ(p().close(h), 0);
    EXPECT_EQ(contents("a.txt"), "Xbcd");
}

TEST_P(PlatformContract, StatusTellsIdentitySizeAndTime) {
    make("a.txt", "12345");
    make("b.txt", "1");
    const int a1 = p().open("a.txt", OpenKind::read);
    const int a2 = p().open("a.txt", OpenKind::write);
    const int b = p().open("b.txt", OpenKind::read);
    FileStatus s1, s2, sb, by_path;
    ASSERT_EQ(p().status(a1, s1), 0);
    ASSERT_EQ(p().status(a2, s2), 0);
    ASSERT_EQ(p().status(b, sb), 0);
    ASSERT_EQ(p().status_of_path("a.txt", by_path), 0);
    EXPECT_TRUE(same_file(s1, s2));
    EXPECT_TRUE(same_file(s1, by_path));
    EXPECT_FALSE(same_file(s1, sb));
    EXPECT_EQ(s1.size, 5u);
    EXPECT_TRUE(s1.regular);
    EXPECT_FALSE(s1.char_device);

    // The time set is the time read back.
    const FileTime stamp{981173106, 123456700};
    ASSERT_EQ(p().set_modified(a2, stamp), 0);
    ASSERT_EQ(p().status(a1, s1), 0);
    EXPECT_EQ(s1.modified, stamp);
    // Cutting and flushing.
    ASSERT_EQ(p().truncate(a2, 2), 0);
    ASSERT_EQ(p().sync(a2), 0);
    ASSERT_EQ(p().status(a1, s1), 0);
    EXPECT_EQ(s1.size, 2u);
    for (int h : {a1, a2, b}) EXPECT_EQ(p().close(h), 0);
    EXPECT_EQ(p().status_of_path("missing.txt", by_path), -ERR_NOT_FOUND);
}

TEST_P(PlatformContract, CopiesInsideTheSystemOrSaysItCannot) {
    make("from.txt", "0123456789");
    make("to.txt", "abcdefghijklmnop");
    const int from = p().open("from.txt", OpenKind::read);
    const int to = p().open("to.txt", OpenKind::write);
    const long n = p().copy_range(from, 2, to, 4, 5);
    if (n != -ERR_NOT_SUPPORTED) {
        EXPECT_EQ(n, 5);
        EXPECT_EQ(p().copy_range(from, 10, to, 0, 5), 0);  // at the end of the source
    }
    const int reserved = p().reserve(to, 1 << 20);
    EXPECT_TRUE(reserved == 0 || reserved == -ERR_NOT_SUPPORTED) << reserved;
    p().close(from);
    p().close(to);
    EXPECT_EQ(contents("to.txt").substr(0, 16), n == 5 ? "abcd23456jklmnop" : "abcdefghijklmnop");
}

TEST_P(PlatformContract, RemovesNames) {
    make("a.txt", "x");
    EXPECT_EQ(p().remove("a.txt"), 0);
    FileStatus status;
    EXPECT_EQ(p().status_of_path("a.txt", status), -ERR_NOT_FOUND);
    EXPECT_EQ(p().remove("a.txt"), -ERR_NOT_FOUND);
    // A directory can be opened to flush its names, where there is one.
    const int dir = p().open(".", OpenKind::directory);
    if (dir >= 0) {
        p().sync(dir);
        EXPECT_EQ(p().close(dir), 0);
    }
}

TEST_P(PlatformContract, RenamesReplacingOnlyWhenTold) {
    make("a.txt", "a");
    make("b.txt", "b");
    EXPECT_EQ(p().rename("a.txt", "b.txt", false), -ERR_EXISTS);
    EXPECT_EQ(contents("a.txt"), "a");
    EXPECT_EQ(contents("b.txt"), "b");
    EXPECT_EQ(p().rename("a.txt", "b.txt", true), 0);
    EXPECT_EQ(contents("b.txt"), "a");
    FileStatus status;
    EXPECT_EQ(p().status_of_path("a.txt", status), -ERR_NOT_FOUND);
    EXPECT_EQ(p().rename("b.txt", "c.txt", false), 0);
    EXPECT_EQ(contents("c.txt"), "a");
    EXPECT_EQ(p().status_of_path("b.txt", status), -ERR_NOT_FOUND);
    EXPECT_EQ(p().rename("b.txt", "d.txt", false), -ERR_NOT_FOUND);
}

TEST_P(PlatformContract, LocksAreTakenOnOpenFiles) {
    const int h = p().open("a.txt", OpenKind::temporary);
    ASSERT_GE(h, 0);
    EXPECT_EQ(p().lock(h), 0);
    EXPECT_EQ(p().close(h), 0);
}

// A file is no terminal: the progress line never goes into one.
TEST_P(PlatformContract, AFileIsNoTerminal) {
    make("a.txt", "text");
    const int h = p().open("a.txt", OpenKind::write);
    ASSERT_GE(h, 0);
    EXPECT_FALSE(p().is_terminal(h));
    p().close(h);
}

INSTANTIATE_TEST_SUITE_P(Platforms, PlatformContract, ::testing::Values("system", "memory"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                             return std::string(param_info.param);
                         });

TEST(ErrorText, NamesEveryError) {
    EXPECT_EQ(error_text(-ERR_ACCESS), "Permission denied");
    EXPECT_EQ(error_text(-ERR_NO_SPACE), "No space left on device");
    EXPECT_EQ(error_text(-ERR_NOT_FOUND), "No such file or directory");
    for (int e = ERR_NOT_FOUND; e <= ERR_NO_MEMORY; ++e) {
        EXPECT_FALSE(error_text(-e).empty()) << e;
        EXPECT_NE(error_text(-e), "Unknown error") << e;
    }
    // A native code with no name here keeps the system's own text.
    EXPECT_FALSE(error_text(-(ERR_NATIVE + 1)).empty());
}

}  // namespace
}  // namespace dtfix
