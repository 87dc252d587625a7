#include "files/write_back_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "memory_platform.h"

namespace dtfix {
namespace {

using testing::MemoryPlatform;

WriteBackRecord sample_record() {
    WriteBackRecord record;
    record.log.device = 2049;
    record.log.inode = 1234567890123ull;
    record.log.size = 1000;
    record.log.modified = {981173106, 123456789};
    record.size = 1200;
    record.copy = record.log;
    record.copy.inode = 77;
    record.copy.size = 1200;
    record.copy.modified = {-5, 0};
    record.log.born = {981000000, 5};
    record.path = "logs/2000 \xe3\x83\xad\xe3\x82\xb0\n.log";  // a blank, UTF-8 and a newline
    record.log_head = std::string("\0\r\nold", 6);
    record.copy_head = "new\n";
    record.pointer = "/home/a/.local/state/dtfix/1-2-3-4.pending";
    record.tail_hash = 0xfedcba9876543210ull;
    return record;
}

bool same(const WriteBackRecord& a, const WriteBackRecord& b) {
    auto eq = [](const FileStatus& x, const FileStatus& y) {
        return same_file(x, y) && x.size == y.size && x.modified == y.modified && x.born == y.born;
    };
    return eq(a.log, b.log) && eq(a.copy, b.copy) && a.size == b.size && a.path == b.path &&
           a.log_head == b.log_head && a.copy_head == b.copy_head && a.pointer == b.pointer &&
           a.tail_hash == b.tail_hash;
}

TEST(WriteBackRecord, ComesBackAsItWasWritten) {
    const WriteBackRecord record = sample_record();
    WriteBackRecord read;
    ASSERT_TRUE(parse_record(format_record(record), read));
    EXPECT_TRUE(same(read, record));
}

TEST(WriteBackRecord, APartOfARecordIsNoRecord) {
    const std::string text = format_record(sample_record());
    WriteBackRecord read;
    for (std::size_t n = 0; n < text.size(); ++n)
        EXPECT_FALSE(parse_record(text.substr(0, n), read)) << n << " bytes";
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string changed = text;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_FALSE(parse_record(changed, read)) << "byte " << at;
    }
    EXPECT_FALSE(parse_record(text + "x", read));
    EXPECT_FALSE(parse_record(std::string(text.size(), '\0'), read));
}

TEST(WriteBackRecord, WrittenReadAndRemoved) {
    MemoryPlatform platform;
    WriteBackRecord read;
    int error = 0;
    EXPECT_EQ(read_record(platform, read, error), RecordRead::none);
    ASSERT_EQ(write_record(platform, sample_record()), 0);
    ASSERT_EQ(read_record(platform, read, error), RecordRead::found);
    EXPECT_TRUE(same(read, sample_record()));
    EXPECT_EQ(remove_record(platform), 0);
    EXPECT_EQ(read_record(platform, read, error), RecordRead::none);

    // What a run left when it ended while writing one.
    platform.put(RECORD_FILE_NAME, format_record(sample_record()).substr(0, 40));
    EXPECT_EQ(read_record(platform, read, error), RecordRead::damaged);
    // Such a file does not stand in the way of the next record.
    ASSERT_EQ(write_record(platform, sample_record()), 0);
    EXPECT_EQ(read_record(platform, read, error), RecordRead::found);
}

TEST(WriteBackRecord, MatchesOnlyTheCopyItSpeaksOf) {
    const WriteBackRecord record = sample_record();
    FileStatus copy = record.copy;
    EXPECT_TRUE(record_matches_copy(record, copy));
    FileStatus other = copy;
    other.inode += 1;
    EXPECT_FALSE(record_matches_copy(record, other));
    other = copy;
    other.size -= 1;
    EXPECT_FALSE(record_matches_copy(record, other));
    other = copy;
    other.modified.nanoseconds += 1;
    EXPECT_FALSE(record_matches_copy(record, other));
}

TEST(WriteBackRecord, ARecordOfTheVersionBeforeIsRead) {
    // As the version before wrote it, left by a run interrupted before an
    // upgrade: it still guards its copy.
    std::string text =
        "dtfix write-back record 1\n"
        "log 2049 77 1000 981173106 123456789\n"
        "size 1200\n"
        "copy 2049 78 1200 981173200 0\n"
        "path 11\nsession.log\n";
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char check[40];
    std::snprintf(check, sizeof check, "check %016llx\n", static_cast<unsigned long long>(h));
    text += check;
    WriteBackRecord read;
    ASSERT_TRUE(parse_record(text, read));
    EXPECT_TRUE(read.old_form);
    EXPECT_EQ(read.log.inode, 77u);
    EXPECT_EQ(read.size, 1200u);
    EXPECT_EQ(read.copy.modified, (FileTime{981173200, 0}));
    EXPECT_EQ(read.path, "session.log");
    text[text.size() - 2] ^= 1;
    EXPECT_FALSE(parse_record(text, read));
}

TEST(WriteBackRecord, AFileMadeAnewUnderTheSameNumberIsAnotherFile) {
    FileStatus a;
    a.device = 1;
    a.inode = 2;
    a.born = {100, 0};
    FileStatus b = a;
    EXPECT_TRUE(same_file(a, b));
    b.born = {101, 0};
    EXPECT_FALSE(same_file(a, b));
    // Where one of them is not known, the number alone decides.
    b.born = {};
    EXPECT_TRUE(same_file(a, b));
}

TEST(WriteBackPointer, ComesBackWrittenInItsStateDirectory) {
    MemoryPlatform platform;
    WriteBackPointer pointer;
    pointer.log = sample_record().log;
    pointer.directory = "/home/a/work \x1b dir";  // a blank and ESC
    const std::string path = pointer_path("/state/dtfix", pointer.log);
    EXPECT_EQ(path, "/state/dtfix/2049-1234567890123-981000000-5.pending");
    WriteBackPointer read;
    int error = 0;
    EXPECT_EQ(read_pointer(platform, path, read, error), PointerRead::none);
    ASSERT_EQ(write_pointer(platform, path, pointer), 0);
    ASSERT_EQ(read_pointer(platform, path, read, error), PointerRead::found);
    EXPECT_EQ(read.directory, pointer.directory);
    EXPECT_TRUE(same_file(read.log, pointer.log));
    EXPECT_EQ(remove_pointer(platform, path), 0);
    EXPECT_EQ(read_pointer(platform, path, read, error), PointerRead::none);

    const std::string text = format_pointer(pointer);
    for (std::size_t n = 0; n < text.size(); ++n) EXPECT_FALSE(parse_pointer(text.substr(0, n), read)) << n;
    platform.put(path, text.substr(0, 30));
    EXPECT_EQ(read_pointer(platform, path, read, error), PointerRead::damaged);
}

TEST(WriteBackRecord, AnotherUsersRecordIsNotRead) {
    MemoryPlatform platform;
    ASSERT_EQ(write_record(platform, sample_record()), 0);
    platform.set_user(5);
    WriteBackRecord read;
    int error = 0;
    EXPECT_EQ(read_record(platform, read, error), RecordRead::not_owned);
}

}  // namespace
}  // namespace dtfix
