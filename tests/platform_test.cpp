// What every platform must do, checked on the real system and on the one in
// memory that the fuzzers and the crash tests stand on; and the wrapper
// that the test platforms build on.
#include "files/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "memory_platform.h"
#include "platform_subject.h"
#include "test_support.h"

namespace dtfix {
namespace {

using testing::MemoryPlatform;
using testing::PlatformSubject;

// Each test gets a fixture of its own, and with it a new subject, so no file made by one test is
// seen by the next. The tests reach the platform only through p(), which lets the same body run on
// the real system and in memory; what only one of them can do goes through subject().
class PlatformContract : public ::testing::TestWithParam<const char*> {
protected:
    PlatformContract() : subject_(GetParam()) {}
    Platform& p() { return subject_.platform(); }
    PlatformSubject& subject() { return subject_; }

    // A new file at `path` holding `bytes`.
    void make(const char* path, const std::string& bytes) {
        // The create fails on a name that exists, so each path can be made once in a test. The
        // ASSERTs need a void function, and a failure leaves only this helper, not the test that
        // called it.
        const int h = p().open(path, OpenKind::create);
        ASSERT_GE(h, 0) << path;
        ASSERT_EQ(write_all(p(), h, bytes.data(), bytes.size()), 0);
        ASSERT_EQ(p().close(h), 0);
    }
    std::string contents(const char* path) {
        const int h = p().open(path, OpenKind::read);
        EXPECT_GE(h, 0) << path;
        // Reads 65536 bytes at the most, so a longer file comes back cut.
        std::string bytes(1 << 16, '\0');
        const long n = read_all(p(), h, bytes.data(), bytes.size());
        p().close(h);
        // An error gives an empty string, as an empty file does; a failed open has been reported
        // above by then.
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    }
    FileStatus status_of(const char* path) {
        FileStatus status;
        EXPECT_EQ(p().status_of_path(path, status), 0) << path;
        return status;
    }

private:
    PlatformSubject subject_;
};

TEST_P(PlatformContract, OpenKinds) {
    // Failures come back as negated error codes where a handle would be, so one signed result
    // carries both.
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
    // On a missing name a temporary open makes the file, where the write open above gave
    // -ERR_NOT_FOUND.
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
    // The handle stands at 3 after "abc". The X goes to 0 and the next plain write must still land
    // at 3, giving "Xbcd"; had write_at moved the handle, the d would have fallen on the b.
    EXPECT_EQ(p().write_at(h, "X", 1, 0), 1);
    ASSERT_EQ(write_all(p(), h, "d", 1), 0);
    char got[8] = {};
    // Eight bytes are asked for from position 1 of a file of four, so a short count of 3 is right.
    EXPECT_EQ(p().read_at(h, got, sizeof got, 1), 3);
    EXPECT_EQ(std::string(got, 3), "bcd");
    // A read past the end gives 0, as at the end of a file, and not an error.
    EXPECT_EQ(p().read_at(h, got, sizeof got, 10), 0);
    EXPECT_EQ(p().close(h), 0);
    EXPECT_EQ(contents("a.txt"), "Xbcd");
}

TEST_P(PlatformContract, StatusTellsIdentitySizeAndTime) {
    make("a.txt", "12345");
    make("b.txt", "1");
    const int a1 = p().open("a.txt", OpenKind::read);
    // Two handles of different kinds on one file, so that identity is shown to belong to the file
    // and not to the handle or the way it was opened.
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
    // Set through one handle and read through the other: the time belongs to the file. The cut
    // below is checked in the same way.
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
    // Copies "23456", the five bytes from position 2, over "efghi" at position 4. A platform
    // without such a copy may say so, and must then leave the target as it was.
    const long n = p().copy_range(from, 2, to, 4, 5);
    if (n != -ERR_NOT_SUPPORTED) {
        EXPECT_EQ(n, 5);
        EXPECT_EQ(p().copy_range(from, 10, to, 0, 5), 0);  // at the end of the source
    }
    // Room ahead of need is a help that a platform may lack, so both answers are right.
    const int reserved = p().reserve(to, 1 << 20);
    EXPECT_TRUE(reserved == 0 || reserved == -ERR_NOT_SUPPORTED) << reserved;
    p().close(from);
    p().close(to);
    // Only the 16 bytes that to.txt began with are compared, so the check does not depend on
    // whether the reserve changed the file's size.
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
        // The result is not checked, because a platform that opens a directory may still be unable
        // to flush it.
        p().sync(dir);
        EXPECT_EQ(p().close(dir), 0);
    }
}

TEST_P(PlatformContract, RenamesReplacingOnlyWhenTold) {
    make("a.txt", "a");
    make("b.txt", "b");
    // A refused rename must leave both files as they were, which the next two lines check.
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

TEST_P(PlatformContract, AnExclusiveLockKeepsEveryOtherHandleOut) {
    make("a.txt", "x");
    // Both handles belong to one process and are open only for reading. The lock must therefore go
    // by the handle: one held by the whole process, as POSIX record locks are, would let the
    // second handle in.
    const int a = p().open("a.txt", OpenKind::read);
    const int b = p().open("a.txt", OpenKind::read);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(p().try_lock(a), 0);
    EXPECT_EQ(p().try_lock(b), -ERR_IN_USE);
    // The lock goes with the handle that held it.
    EXPECT_EQ(p().close(a), 0);
    EXPECT_EQ(p().try_lock(b), 0);
    EXPECT_EQ(p().close(b), 0);
    // A lock that was waited for keeps them out too.
    const int c = p().open("a.txt", OpenKind::write);
    const int d = p().open("a.txt", OpenKind::read);
    // Nobody holds the file at this point, so the waiting form returns at once and the test cannot
    // hang here.
    ASSERT_EQ(p().lock(c), 0);
    EXPECT_EQ(p().try_lock(d), -ERR_IN_USE);
    EXPECT_EQ(p().close(c), 0);
    EXPECT_EQ(p().try_lock(d), 0);
    EXPECT_EQ(p().close(d), 0);
}

TEST_P(PlatformContract, ALockWaitsUntilItsHolderCloses) {
    make("a.txt", "x");
    const int held = p().open("a.txt", OpenKind::temporary);
    ASSERT_GE(held, 0);
    ASSERT_EQ(p().lock(held), 0);
    // Atomic because this thread reads it while the other may be writing it. `waiting` can be a
    // plain int, since it is read here only after the join.
    std::atomic<bool> locked{false};
    int waiting = -1;
    std::thread other([&] {
        waiting = p().open("a.txt", OpenKind::read);
        EXPECT_EQ(p().lock(waiting), 0);
        locked = true;
    });
    // Gives the other thread time to reach its lock. If it starts late, `locked` is still false,
    // so a slow machine cannot make the test fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(locked) << "a second lock was had while the first was held";
    // The close has to come before the join: the other thread waits for this lock, and joining it
    // first would wait for ever.
    EXPECT_EQ(p().close(held), 0);
    other.join();
    EXPECT_TRUE(locked);
    EXPECT_EQ(p().close(waiting), 0);
}

TEST_P(PlatformContract, NewFilesAndDirectoriesAreTheirOwnersAlone) {
    make("made.txt", "x");
    const int h = p().open("temporary.txt", OpenKind::temporary);
    ASSERT_GE(h, 0);
    EXPECT_EQ(p().close(h), 0);
    ASSERT_EQ(p().make_directory("folder"), 0);
    for (const char* path : {"made.txt", "temporary.txt", "folder"}) {
        const FileStatus status = status_of(path);
        // A mode of 0 stands for a system without permission bits. The skip leaves the whole test,
        // so the owner is not compared there either.
        if (status.mode == 0) GTEST_SKIP() << "no permission bits on this system";
        // The mask 077 covers the bits of the group and of others: 0600 & 077 is 0, while 0644 &
        // 077 is 044 and would fail.
        EXPECT_EQ(status.mode & 077, 0u) << path << " is " << std::oct << status.mode;
        EXPECT_FALSE(status.others_may_write) << path;
        EXPECT_EQ(status.owner, p().user()) << path;
    }
}

TEST_P(PlatformContract, MakesDirectories) {
    make("file", "x");
    struct Case {
        const char* path;
        int result;
    };
    // The rows run in order on one platform: the second finds the folder that the first made and
    // still succeeds. A parent is not made on the way, and a file of that name is an error, unlike
    // a folder.
    const Case cases[] = {
        {"new", 0},
        {"new", 0},  // there already
        {"missing/below", -ERR_NOT_FOUND},
        {"file", -ERR_EXISTS},
    };
    for (const Case& c : cases) EXPECT_EQ(p().make_directory(c.path), c.result) << c.path;
    const FileStatus made = status_of("new");
    EXPECT_TRUE(made.directory);
    EXPECT_FALSE(made.regular);
    EXPECT_FALSE(status_of("file").directory);
    FileStatus status;
    EXPECT_EQ(p().status_of_path("missing", status), -ERR_NOT_FOUND);
    // A file goes into the new directory, and into no missing one.
    make("new/a.txt", "a");
    EXPECT_EQ(contents("new/a.txt"), "a");
    for (OpenKind kind : {OpenKind::create, OpenKind::temporary})
        EXPECT_EQ(p().open("missing/a.txt", kind), -ERR_NOT_FOUND);
    // Where the system keeps names on disk by itself, no directory is
    // opened to flush them.
    const int dir = p().open("new", OpenKind::directory);
    // What follows is only about opening directories, so a platform that has no such open is done
    // here.
    if (dir == -ERR_NOT_SUPPORTED) return;
    EXPECT_GE(dir, 0);
    EXPECT_EQ(p().close(dir), 0);
    EXPECT_EQ(p().open("missing", OpenKind::directory), -ERR_NOT_FOUND);
    EXPECT_EQ(p().open("file", OpenKind::directory), -ERR_NOT_DIRECTORY);
}

TEST_P(PlatformContract, ListsTheEntriesOfADirectory) {
    ASSERT_EQ(p().make_directory("d"), 0);
    ASSERT_EQ(p().make_directory("d/sub"), 0);
    make("d/a.txt", "a");
    std::vector<DirEntry> entries;
    ASSERT_EQ(p().list_directory("d", entries), 0);
    // A listing promises no order, so it is sorted by name before entries are compared by index.
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& x, const DirEntry& y) { return x.name < y.name; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_EQ(entries[0].kind, EntryKind::file);
    EXPECT_EQ(entries[1].name, "sub");
    EXPECT_EQ(entries[1].kind, EntryKind::folder);
    // The vector still holds the two entries from before. That it is empty afterwards shows that a
    // listing replaces what it is given and does not add to it.
    ASSERT_EQ(p().list_directory("d/sub", entries), 0);
    EXPECT_TRUE(entries.empty());
    const int file = p().list_directory("d/a.txt", entries);
    // Systems differ in how they refuse to list a file, so either error will do.
    EXPECT_TRUE(file == -ERR_NOT_DIRECTORY || file == -ERR_NOT_FOUND) << file;
    EXPECT_EQ(p().list_directory("missing", entries), -ERR_NOT_FOUND);
}

TEST_P(PlatformContract, ListsLinksAsLinksWithWhatTheyLeadTo) {
    ASSERT_EQ(p().make_directory("d"), 0);
    ASSERT_EQ(p().make_directory("d/sub"), 0);
    make("d/a.txt", "a");
    // Only the first link may be refused; once it is made, the others must work too. The targets
    // are relative to the folder that holds the link, so "a.txt" means d/a.txt.
    if (!subject().make_link("a.txt", "d/to-file", false)) GTEST_SKIP() << "no links here";
    ASSERT_TRUE(subject().make_link("sub", "d/to-folder", true));
    ASSERT_TRUE(subject().make_link("missing", "d/to-nothing", false));
    std::vector<DirEntry> entries;
    ASSERT_EQ(p().list_directory("d", entries), 0);
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& x, const DirEntry& y) { return x.name < y.name; });
    ASSERT_EQ(entries.size(), 5u);
    // In the order of the sorted names. The second kind is what a link leads to, and a link to
    // nothing counts as other.
    const std::pair<EntryKind, EntryKind> kinds[] = {
        {EntryKind::file, EntryKind::other},  // a.txt
        {EntryKind::folder, EntryKind::other},  // sub
        {EntryKind::link, EntryKind::file},  // to-file
        {EntryKind::link, EntryKind::folder},  // to-folder
        {EntryKind::link, EntryKind::other},  // to-nothing
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].kind, kinds[i].first) << entries[i].name;
        // For an entry that is no link the target means nothing, so that half of its row is not
        // compared.
        if (entries[i].kind == EntryKind::link) {
            EXPECT_EQ(entries[i].target, kinds[i].second) << entries[i].name;
        }
    }
}

// Folders opened one by one, and files made, looked at, renamed and
// removed in them: never through a link below the folder that was named.
TEST_P(PlatformContract, OpensFoldersOneByOneNeverThroughALink) {
    ASSERT_EQ(p().make_directory("top"), 0);
    make("top/file", "x");
    // Held by FileHandle so that the folder is closed even when an ASSERT leaves the test early.
    FileHandle top(p(), p().open_folder(NO_FOLDER, "top", false));
    ASSERT_TRUE(top.valid()) << top.get();
    EXPECT_EQ(p().open_folder(NO_FOLDER, "missing", false), -ERR_NOT_FOUND);
    // The last argument tells whether a missing folder is made: the same name fails here and
    // succeeds below with true. A file in the way is an error in both forms.
    EXPECT_EQ(p().open_folder(top.get(), "new", false), -ERR_NOT_FOUND);
    EXPECT_EQ(p().open_folder(top.get(), "file", false), -ERR_NOT_DIRECTORY);
    EXPECT_EQ(p().open_folder(top.get(), "file", true), -ERR_NOT_DIRECTORY);
    FileHandle made(p(), p().open_folder(top.get(), "new", true));
    ASSERT_TRUE(made.valid()) << made.get();
    FileStatus status;
    ASSERT_EQ(p().status(made.get(), status), 0);
    EXPECT_TRUE(status.directory);
    if (status.mode != 0) {
        EXPECT_EQ(status.mode & 077, 0u) << std::oct << status.mode;
    }
    EXPECT_EQ(status.owner, p().user());
    EXPECT_TRUE(status_of("top/new").directory);
    // Made again, it is the same folder.
    FileHandle again(p(), p().open_folder(top.get(), "new", true));
    ASSERT_TRUE(again.valid());

    const int h = p().create_in(made.get(), "a.txt");
    ASSERT_GE(h, 0) << h;
    ASSERT_EQ(write_all(p(), h, "new", 3), 0);
    ASSERT_EQ(p().close(h), 0);
    EXPECT_EQ(contents("top/new/a.txt"), "new");
    // A new file never takes over an existing one, so the three bytes written above are still
    // there for the status below.
    EXPECT_EQ(p().create_in(made.get(), "a.txt"), -ERR_EXISTS);
    ASSERT_EQ(p().status_in(made.get(), "a.txt", status), 0);
    EXPECT_TRUE(status.regular);
    EXPECT_EQ(status.size, 3u);
    EXPECT_TRUE(same_file(status, status_of("top/new/a.txt")));
    EXPECT_EQ(p().status_in(made.get(), "b.txt", status), -ERR_NOT_FOUND);
    // Flushing a folder may be beyond a platform, but it has to say so with this one error.
    const int sync = p().sync(made.get());
    EXPECT_TRUE(sync == 0 || sync == -ERR_NOT_SUPPORTED) << sync;

    const int b = p().create_in(made.get(), "b.txt");
    ASSERT_GE(b, 0);
    ASSERT_EQ(p().close(b), 0);
    EXPECT_EQ(p().rename_in(made.get(), "a.txt", "b.txt", false), -ERR_EXISTS);
    EXPECT_EQ(p().rename_in(made.get(), "a.txt", "b.txt", true), 0);
    EXPECT_EQ(contents("top/new/b.txt"), "new");
    EXPECT_EQ(p().rename_in(made.get(), "b.txt", "c.txt", false), 0);
    EXPECT_EQ(p().status_in(made.get(), "b.txt", status), -ERR_NOT_FOUND);
    EXPECT_EQ(p().remove_in(made.get(), "c.txt"), 0);
    EXPECT_EQ(p().remove_in(made.get(), "c.txt"), -ERR_NOT_FOUND);
    // NO_FOLDER: from the current directory.
    const int here = p().create_in(NO_FOLDER, "here.txt");
    ASSERT_GE(here, 0);
    ASSERT_EQ(p().close(here), 0);
    EXPECT_EQ(p().remove_in(NO_FOLDER, "here.txt"), 0);

    // A link below the folder named is never gone through; named, one is.
    ASSERT_EQ(p().make_directory("elsewhere"), 0);
    make("elsewhere/a.txt", "theirs");
    // The link leads from inside top to its sibling, hence the "..". The skip comes after the
    // checks that need no links, so those have run on every platform.
    if (!subject().make_link("../elsewhere", "top/link", true)) GTEST_SKIP() << "no links here";
    ASSERT_TRUE(subject().make_link("../elsewhere/a.txt", "top/file-link", false));
    // Being allowed to make the folder changes nothing: a link in its place is not accepted as a
    // folder that is already there.
    for (const bool make_it : {false, true})
        EXPECT_EQ(p().open_folder(top.get(), "link", make_it), -ERR_LINK) << make_it;
    EXPECT_EQ(p().create_in(top.get(), "file-link"), -ERR_EXISTS);
    // The status is that of the link and not of what it leads to: elsewhere/a.txt is a regular
    // file, yet `regular` is false.
    ASSERT_EQ(p().status_in(top.get(), "file-link", status), 0);
    EXPECT_FALSE(status.regular);
    // The removal takes away the link alone; the next line checks that the file it led to is
    // untouched.
    EXPECT_EQ(p().remove_in(top.get(), "file-link"), 0);
    EXPECT_EQ(contents("elsewhere/a.txt"), "theirs");
    // The same link, now part of the path that the caller names from NO_FOLDER, is followed.
    FileHandle named(p(), p().open_folder(NO_FOLDER, "top/link", false));
    EXPECT_TRUE(named.valid()) << named.get();
}

TEST_P(PlatformContract, TellsAFileSystemThatARestartEmpties) {
    const std::string ram = subject().ram_disk();
    if (ram.empty()) GTEST_SKIP() << "no RAM disk here";
    // The answer has three forms: 1 for yes, 0 for no and a negated error, so a caller must not
    // test it as a plain bool.
    EXPECT_EQ(p().is_volatile(ram.c_str()), 1);
    EXPECT_EQ(p().is_volatile((ram + "/dtfix-missing").c_str()), -ERR_NOT_FOUND);
    // The scratch directory of the real system may lie on one itself.
    if (subject().in_memory()) {
        EXPECT_EQ(p().is_volatile("."), 0);
    }
}

TEST_P(PlatformContract, OneFileSystemIsOneVolume) {
    make("a.txt", "a");
    ASSERT_EQ(p().make_directory("d"), 0);
    make("d/b.txt", "b");
    const FileStatus a = status_of("a.txt");
    // Were 0 allowed, a platform that told no volume at all would pass the comparisons below.
    EXPECT_NE(a.volume, 0u);
    EXPECT_EQ(status_of("d/b.txt").volume, a.volume);
    EXPECT_EQ(status_of("d").volume, a.volume);
    const int h = p().open("a.txt", OpenKind::read);
    // Asked by handle as well as by path, since the two go through different calls and must agree.
    FileStatus by_handle;
    ASSERT_EQ(p().status(h, by_handle), 0);
    EXPECT_EQ(by_handle.volume, a.volume);
    EXPECT_EQ(p().close(h), 0);
}

TEST_P(PlatformContract, ReadsTheEnvironment) {
    subject().set_environment("DTFIX_TEST_VALUE", "a value");
    // Removed and not merely left alone, because the environment that the tests run in might hold
    // it.
    subject().set_environment("DTFIX_TEST_NONE", std::nullopt);
    std::string value;
    EXPECT_EQ(p().environment("DTFIX_TEST_VALUE", value), 0);
    EXPECT_EQ(value, "a value");
    EXPECT_EQ(p().environment("DTFIX_TEST_NONE", value), -ERR_NOT_FOUND);
}

// A file is no terminal: the progress line never goes into one.
TEST_P(PlatformContract, AFileIsNoTerminal) {
    make("a.txt", "text");
    const int h = p().open("a.txt", OpenKind::write);
    ASSERT_GE(h, 0);
    EXPECT_FALSE(p().is_terminal(h));
    p().close(h);
}

// Runs every test of the contract once for each name. "memory" must be spelled as PlatformSubject
// expects it: its constructor takes every other string for the real system.
INSTANTIATE_TEST_SUITE_P(Platforms, PlatformContract, ::testing::Values("system", "memory"),
                         PlatformSubject::name);

TEST(MemoryPlatform, ADiskPluggedInAgainKeepsItsVolume) {
    MemoryPlatform files;
    files.put("a.txt", "a");
    FileStatus before;
    ASSERT_EQ(files.status_of_path("a.txt", before), 0);
    // Changes the device numbers while the file stays as it is. A file met again later can
    // therefore be matched by its volume, but not by its device.
    files.renumber_devices();
    FileStatus after;
    ASSERT_EQ(files.status_of_path("a.txt", after), 0);
    EXPECT_NE(after.device, before.device);
    EXPECT_EQ(after.volume, before.volume);
}

// What set_volatile marks: the folder and all below it; the root marks
// every file and folder.
TEST(MemoryPlatform, AFileSystemThatARestartEmptiesIsWhereItWasMarked) {
    struct Case {
        const char* marked;
        std::vector<std::pair<const char*, int>> seen;
    };
    // "/ramdisk" begins with the letters of "/ram" but is another folder, so the mark has to be
    // compared by whole parts of the path. The root needs its own row, because it already ends in
    // the separator.
    const Case cases[] = {
        {"/ram", {{"/ram", 1}, {"/ram/a.log", 1}, {"/ramdisk/b.log", 0}, {"/c.log", 0}, {"/", 0}}},
        {"/", {{"/", 1}, {"/ram/a.log", 1}, {"/ramdisk/b.log", 1}, {"/c.log", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marked);
        MemoryPlatform files;
        files.put("/ram/a.log", "a");
        files.put("/ramdisk/b.log", "b");
        files.put("/c.log", "c");
        files.set_volatile(c.marked);
        for (const auto& [path, volatile_] : c.seen) EXPECT_EQ(files.is_volatile(path), volatile_) << path;
        // A missing path is an error even below a marked root: the mark does not answer for names
        // that do not exist.
        EXPECT_EQ(files.is_volatile("/missing"), -ERR_NOT_FOUND);
    }
}

TEST(FileHandle, ClosesItsHandleOnceWhereverItGoes) {
    MemoryPlatform files;
    files.put("a.txt", "a");
    // Asks for the status of the bare number, which fails once the handle is closed. This shows
    // what the FileHandle did without going through it.
    auto is_open = [&](int handle) {
        FileStatus status;
        return files.status(handle, status) == 0;
    };
    const int gone = files.open("a.txt", OpenKind::read);
    { FileHandle handle(files, gone); }
    EXPECT_FALSE(is_open(gone));
    // Moved: closed by its new owner only, and once.
    const int moved = files.open("a.txt", OpenKind::read);
    FileHandle second;
    {
        FileHandle first(files, moved);
        // `first` goes out of scope right after the move. If it still held the number, its
        // destructor would close the file that `second` now owns.
        second = std::move(first);
    }
    EXPECT_TRUE(is_open(moved));
    EXPECT_EQ(second.close(), 0);
    EXPECT_FALSE(is_open(moved));
    // A second close finds nothing to close and gives 0, so closing by hand and then leaving the
    // scope does no harm.
    EXPECT_EQ(second.close(), 0);
    // Given up: left open.
    const int kept = files.open("a.txt", OpenKind::read);
    {
        FileHandle handle(files, kept);
        // Gives the number back and ends the ownership, so the caller has to close it, as the last
        // line of the test does.
        EXPECT_EQ(handle.release(), kept);
    }
    EXPECT_TRUE(is_open(kept));
    // An error in place of a handle closes nothing.
    FileHandle missing(files, files.open("missing.txt", OpenKind::read));
    // The error can be read from get(), so the result of an open may go straight into a FileHandle
    // and be checked afterwards.
    EXPECT_EQ(missing.get(), -ERR_NOT_FOUND);
    EXPECT_EQ(missing.close(), 0);
    EXPECT_EQ(files.close(kept), 0);
}

// Every call of the three interfaces, made once on `platform` with a file
// open at `handle`.
struct Invocation {
    // The call that the wrapper's hook should be told of when `make` runs.
    Call call;
    // Drops the results: the test looks at which hooks were reached, not at what the call gave.
    std::function<void(Platform& platform, int handle)> make;
};

std::vector<Invocation> every_call() {
    // Static, so that the lambdas can use it without a capture and it is still there when they
    // run, after this function has returned.
    static char buffer[4];
    // The rows stand in the order of the Call values, which the test below checks by index. A new
    // call goes in at the place that its value gives it.
    return {
        {Call::open, [](Platform& p, int) { p.open("a.txt", OpenKind::read); }},
        {Call::read, [](Platform& p, int h) { p.read(h, buffer, 1); }},
        {Call::write, [](Platform& p, int h) { p.write(h, "x", 1); }},
        {Call::close, [](Platform& p, int h) { p.close(h); }},
        {Call::status,
         [](Platform& p, int h) {
             FileStatus s;
             p.status(h, s);
         }},
        {Call::status_of_path,
         [](Platform& p, int) {
             FileStatus s;
             p.status_of_path("a.txt", s);
         }},
        {Call::set_modified, [](Platform& p, int h) { p.set_modified(h, FileTime{}); }},
        {Call::sync, [](Platform& p, int h) { p.sync(h); }},
        {Call::lock, [](Platform& p, int h) { p.lock(h); }},
        {Call::try_lock, [](Platform& p, int h) { p.try_lock(h); }},
        {Call::truncate, [](Platform& p, int h) { p.truncate(h, 1); }},
        {Call::reserve, [](Platform& p, int h) { p.reserve(h, 1); }},
        {Call::copy_range, [](Platform& p, int h) { p.copy_range(h, 0, h, 1, 1); }},
        {Call::read_at, [](Platform& p, int h) { p.read_at(h, buffer, 1, 0); }},
        {Call::write_at, [](Platform& p, int h) { p.write_at(h, "x", 1, 0); }},
        {Call::remove, [](Platform& p, int) { p.remove("b.txt"); }},
        {Call::rename, [](Platform& p, int) { p.rename("a.txt", "c.txt", false); }},
        {Call::list_directory,
         [](Platform& p, int) {
             std::vector<DirEntry> e;
             p.list_directory(".", e);
         }},
        {Call::make_directory, [](Platform& p, int) { p.make_directory("d"); }},
        {Call::current_directory,
         [](Platform& p, int) {
             std::string s;
             p.current_directory(s);
         }},
        {Call::is_volatile, [](Platform& p, int) { p.is_volatile("."); }},
        {Call::path_style, [](Platform& p, int) { p.path_style(); }},
        {Call::start_writeback, [](Platform& p, int h) { p.start_writeback(h, 0, 1); }},
        {Call::sync_ahead, [](Platform& p, int h) { p.sync_ahead(h); }},
        {Call::open_folder, [](Platform& p, int) { p.open_folder(NO_FOLDER, ".", false); }},
        {Call::create_in, [](Platform& p, int) { p.create_in(NO_FOLDER, "b.txt"); }},
        {Call::status_in,
         [](Platform& p, int) {
             FileStatus s;
             p.status_in(NO_FOLDER, "a.txt", s);
         }},
        {Call::rename_in, [](Platform& p, int) { p.rename_in(NO_FOLDER, "a.txt", "c.txt", false); }},
        {Call::remove_in, [](Platform& p, int) { p.remove_in(NO_FOLDER, "b.txt"); }},
        {Call::standard_input, [](Platform& p, int) { p.standard_input(); }},
        {Call::standard_output, [](Platform& p, int) { p.standard_output(); }},
        {Call::standard_error, [](Platform& p, int) { p.standard_error(); }},
        {Call::is_console, [](Platform& p, int h) { p.is_console(h); }},
        {Call::is_terminal, [](Platform& p, int h) { p.is_terminal(h); }},
        {Call::write_console, [](Platform& p, int h) { p.write_console(h, "x", 1, false); }},
        {Call::path_for_output, [](Platform& p, int) { p.path_for_output("a.txt"); }},
        {Call::expands_wildcards, [](Platform& p, int) { p.expands_wildcards(); }},
        {Call::console_alone, [](Platform& p, int) { p.console_alone(); }},
        {Call::console_watched, [](Platform& p, int) { p.console_watched(); }},
        {Call::wait_for_key, [](Platform& p, int) { p.wait_for_key(); }},
        {Call::start_thread,
         [](Platform& p, int) {
             std::thread thread;
             // Joined only if it was started: joining a thread that never ran throws, and
             // destroying a running one that was not joined ends the program.
             if (p.start_thread(thread, [] {})) thread.join();
         }},
        {Call::usable_processors, [](Platform& p, int) { p.usable_processors(); }},
        {Call::hold_interrupts, [](Platform& p, int) { p.hold_interrupts(); }},
        {Call::release_interrupts, [](Platform& p, int) { p.release_interrupts(); }},
        {Call::user, [](Platform& p, int) { p.user(); }},
        {Call::steady_milliseconds, [](Platform& p, int) { p.steady_milliseconds(); }},
        {Call::environment,
         [](Platform& p, int) {
             std::string s;
             p.environment("HOME", s);
         }},
    };
}

// A wrapper that records the calls that its hooks see, and refuses them
// all when told.
class Watching final : public PlatformWrapper {
public:
    using PlatformWrapper::PlatformWrapper;
    std::vector<Call> before_calls;
    std::vector<Call> after_calls;
    // Read at each call, so a test may switch it after the wrapper is made.
    bool refuse = false;

protected:
    int before(Call call, CallInfo&) override {
        // Recorded before the decision, so a refused call is seen here as well. Whatever is not 0
        // refuses the call and becomes its error where it can give one.
        before_calls.push_back(call);
        return refuse ? -ERR_IO : 0;
    }
    // Reached only for calls that were made, so comparing the two lists tells a refused call from
    // one that went through.
    void after(Call call, const CallInfo&, long) override { after_calls.push_back(call); }
};

TEST(PlatformWrapper, PassesEveryCallThroughItsHookToThePlatformInside) {
    const std::vector<Invocation> calls = every_call();
    // One row for each call, so that a call added later needs one.
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(LAST_CALL) + 1);
    // Catches a row in the wrong place, which the count alone would let through.
    for (std::size_t i = 0; i < calls.size(); ++i) ASSERT_EQ(calls[i].call, static_cast<Call>(i)) << i;
    for (const bool refuse : {false, true}) {
        for (const Invocation& c : calls) {
            SCOPED_TRACE(std::string(call_name(c.call)) + (refuse ? ", refused" : ""));
            // New files for each row, because some calls close the handle, cut the file or rename
            // it, and the next row needs them as they were.
            MemoryPlatform files;
            files.put("a.txt", "abc");
            const int handle = files.open("a.txt", OpenKind::temporary);
            // The inner wrapper shows what reached the platform inside.
            Watching inner(files);
            // Without the cast the copy constructor would be the better match, and `outer` would
            // be a copy of `inner` around `files` instead of a wrapper around `inner`.
            Watching outer(static_cast<Platform&>(inner));
            outer.refuse = refuse;
            c.make(outer, handle);
            EXPECT_EQ(outer.before_calls, std::vector<Call>{c.call});
            // A refused call that can fail is not made, but for a close,
            // which releases its handle all the same; one that cannot
            // fail is made unless it has a result to stand for it.
            const bool stands_in = c.call == Call::start_thread || c.call == Call::is_console ||
                                   c.call == Call::is_terminal || c.call == Call::expands_wildcards ||
                                   c.call == Call::console_alone || c.call == Call::console_watched ||
                                   c.call == Call::usable_processors;
            const bool made = !refuse || c.call == Call::close ||
                              ((!is_counted(c.call) && c.call != Call::sync_ahead) && !stands_in);
            // What reached the platform inside and what the outer after-hook saw must agree: both
            // have the call once, or neither has it.
            EXPECT_EQ(inner.before_calls, made ? std::vector<Call>{c.call} : std::vector<Call>{});
            EXPECT_EQ(outer.after_calls, made ? std::vector<Call>{c.call} : std::vector<Call>{});
            // In the row for close the handle is gone already, and the error that this gives is
            // ignored.
            files.close(handle);
        }
    }
}

TEST(PlatformWrapper, ARefusedCallGivesTheHooksError) {
    MemoryPlatform files;
    files.put("a.txt", "abc");
    Watching outer(files);
    outer.refuse = true;
    EXPECT_EQ(outer.open("a.txt", OpenKind::read), -ERR_IO);
    std::thread thread;
    // Refused, it reports that no thread was started, so `thread` stays empty and needs no join.
    EXPECT_FALSE(outer.start_thread(thread, [] {}));
    // A count has no room for an error, so the refusal is answered with the least that can be
    // true, one processor.
    EXPECT_EQ(outer.usable_processors(), 1u);
    // The close of a refused close is made: the handle is gone.
    const int h = files.open("a.txt", OpenKind::read);
    // The caller is told of the error, yet the handle is closed inside, so it must not be closed
    // again.
    EXPECT_EQ(outer.close(h), -ERR_IO);
    EXPECT_EQ(files.close(h), -ERR_BAD_HANDLE);
}

TEST(PlatformWrapper, AHookMayMoveFewerBytes) {
    struct Halving final : PlatformWrapper {
        using PlatformWrapper::PlatformWrapper;
        int before(Call, CallInfo& info) override {
            // The hook may change the size before the call is made: of the 6 bytes asked for 3 are
            // read, and of "XY" only the X is written. The caller gets the smaller count, as from
            // a real short read or write, and has to go on from there.
            info.size = info.size / 2;
            return 0;
        }
    };
    MemoryPlatform files;
    files.put("a.txt", "abcdef");
    Halving halving(files);
    const int h = files.open("a.txt", OpenKind::temporary);
    char got[6] = {};
    EXPECT_EQ(halving.read(h, got, sizeof got), 3);
    EXPECT_EQ(halving.write_at(h, "XY", 2, 0), 1);
    files.close(h);
    EXPECT_EQ(files.find("a.txt")->bytes, "Xbcdef");
}

TEST(ErrorText, NamesEveryError) {
    EXPECT_EQ(error_text(-ERR_ACCESS), "Permission denied");
    EXPECT_EQ(error_text(-ERR_NO_SPACE), "No space left on device");
    EXPECT_EQ(error_text(-ERR_NOT_FOUND), "No such file or directory");
    // Walks the codes by number, so it relies on the named errors following one another from
    // ERR_NOT_FOUND to ERR_NO_MEMORY. A new one is covered only if it lies between these two.
    for (int e = ERR_NOT_FOUND; e <= ERR_NO_MEMORY; ++e) {
        EXPECT_FALSE(error_text(-e).empty()) << e;
        EXPECT_NE(error_text(-e), "Unknown error") << e;
    }
    // A native code with no name here keeps the system's own text.
    EXPECT_FALSE(error_text(-(ERR_NATIVE + 1)).empty());
}

}  // namespace
}  // namespace dtfix
