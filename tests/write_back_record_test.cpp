#include "files/write_back_record.h"

#include <gtest/gtest.h>

#include <string>

#include "files/checksum.h"
#include "files/run_files.h"
#include "memory_platform.h"

namespace dtfix {
namespace {

using testing::MemoryPlatform;

constexpr const char* STATE = "/state/dtfix";

WriteBackRecord sample_record() {
    WriteBackRecord record;
    record.log = {0xfedcba9876543210ull, 1234567890123ull, {981000000, 5}};
    record.log_size = 1000;
    record.log_modified = {981173106, 123456789};
    record.log_path = "/logs/2000 \xe3\x83\xad\xe3\x82\xb0\n.log";  // a blank, UTF-8 and a newline
    record.size = 1200;
    record.added = 200;
    record.added_hash = 42;
    record.copy_path = "/sessions/dtfixtmp.log";
    record.copy = {7, 77, {}};
    record.copy_size = 1000;
    record.copy_modified = {-5, 0};
    record.copy_hash = 0x0123456789abcdefull;
    record.log_head = std::string("\0\r\nold", 6);
    record.copy_head = "new\n";
    record.tail_hash = 0;
    return record;
}

bool same(const WriteBackRecord& a, const WriteBackRecord& b) {
    return format_record(a) == format_record(b) && a.log == b.log && a.copy == b.copy &&
           a.log_path == b.log_path && a.log_head == b.log_head && a.copy_head == b.copy_head;
}

TEST(WriteBackRecord, ComesBackAsItWasWritten) {
    const WriteBackRecord record = sample_record();
    WriteBackRecord read;
    ASSERT_TRUE(parse_record(format_record(record), read));
    EXPECT_TRUE(same(read, record));
    EXPECT_EQ(read.log, record.log);
    EXPECT_EQ(read.size, 1200u);
    EXPECT_EQ(read.added, 200u);
    EXPECT_EQ(read.copy_hash, record.copy_hash);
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

TEST(WriteBackRecord, LengthsThatDoNotAddUpAreNoRecord) {
    WriteBackRecord record = sample_record();
    record.added = record.size + 1;
    WriteBackRecord read;
    EXPECT_FALSE(parse_record(format_record(record), read));
    record = sample_record();
    record.copy_size += 1;
    EXPECT_FALSE(parse_record(format_record(record), read));
}

TEST(WriteBackRecord, WrittenReadAndRemovedInTheStateFolder) {
    MemoryPlatform platform;
    ASSERT_EQ(make_state_folder(platform, STATE), 0);
    const WriteBackRecord record = sample_record();
    WriteBackRecord read;
    int error = 0;
    EXPECT_EQ(read_record(platform, STATE, record.log, read, error), RecordRead::none);
    ASSERT_EQ(write_record(platform, STATE, record), 0);
    ASSERT_EQ(read_record(platform, STATE, record.log, read, error), RecordRead::found);
    EXPECT_TRUE(same(read, record));
    // Named from the log: another log has none.
    FileId other = record.log;
    other.inode += 1;
    EXPECT_EQ(read_record(platform, STATE, other, read, error), RecordRead::none);
    // Under its own name only when whole: the name it is written under
    // first is gone.
    EXPECT_EQ(platform.find(fresh_record_path(PathStyle::posix, STATE, record.log)), nullptr);

    std::vector<WriteBackRecord> listed;
    ASSERT_EQ(list_records(platform, STATE, listed), 0);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(same(listed[0], record));

    platform.put(added_path(PathStyle::posix, STATE, record.log), "kept");
    EXPECT_EQ(remove_record(platform, STATE, record.log, false), 0);
    EXPECT_EQ(read_record(platform, STATE, record.log, read, error), RecordRead::none);
    EXPECT_EQ(platform.find(added_path(PathStyle::posix, STATE, record.log)), nullptr);
    ASSERT_EQ(list_records(platform, STATE, listed), 0);
    EXPECT_TRUE(listed.empty());
    // No state folder yet: nothing to list, no failure.
    MemoryPlatform empty;
    EXPECT_EQ(list_records(empty, STATE, listed), 0);
}

TEST(WriteBackRecord, ADamagedRecordIsSaidToBeSo) {
    MemoryPlatform platform;
    const WriteBackRecord record = sample_record();
    WriteBackRecord read;
    int error = 0;
    const std::string path = record_path(PathStyle::posix, STATE, record.log);
    platform.put(path, format_record(record).substr(0, 40));
    EXPECT_EQ(read_record(platform, STATE, record.log, read, error), RecordRead::damaged);
    // A whole record of another log under this log's name.
    WriteBackRecord other = record;
    other.log.inode += 1;
    platform.put(path, format_record(other));
    EXPECT_EQ(read_record(platform, STATE, record.log, read, error), RecordRead::damaged);
    // A record that is written replaces it.
    ASSERT_EQ(write_record(platform, STATE, record), 0);
    EXPECT_EQ(read_record(platform, STATE, record.log, read, error), RecordRead::found);
}

TEST(WriteBackRecord, AnotherUsersRecordIsNotRead) {
    MemoryPlatform platform;
    ASSERT_EQ(make_state_folder(platform, STATE), 0);
    ASSERT_EQ(write_record(platform, STATE, sample_record()), 0);
    platform.set_user(5);
    WriteBackRecord read;
    int error = 0;
    EXPECT_EQ(read_record(platform, STATE, sample_record().log, read, error), RecordRead::not_owned);
    std::vector<WriteBackRecord> listed;
    ASSERT_EQ(list_records(platform, STATE, listed), 0);
    EXPECT_TRUE(listed.empty());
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
    EXPECT_FALSE(file_id(a) == file_id(b));
    // Where one of them is not known, the number alone decides.
    b.born = {};
    EXPECT_TRUE(same_file(a, b));
}

TEST(Checksum, TheSameBytesGiveTheSameHashHoweverTheyAreCut) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7);
    const std::uint64_t whole = checksum_of(bytes);
    for (std::size_t piece : {1, 3, 31, 32, 33, 64, 999}) {
        Checksum sum;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            sum.add(std::string_view(bytes).substr(at, piece));
        EXPECT_EQ(sum.value(), whole) << piece;
    }
    // Any one byte changed, dropped or added changes it.
    for (std::size_t at = 0; at < bytes.size(); at += 37) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 0x20);
        EXPECT_NE(checksum_of(changed), whole) << at;
        EXPECT_NE(checksum_of(bytes.substr(0, at) + bytes.substr(at + 1)), whole) << at;
    }
    EXPECT_NE(checksum_of(bytes + '\0'), whole);
    EXPECT_NE(checksum_of(""), checksum_of(std::string(1, '\0')));
    EXPECT_NE(checksum_of(""), 0u);
    // Two blocks swapped.
    EXPECT_NE(checksum_of(bytes.substr(32, 32) + bytes.substr(0, 32)), checksum_of(bytes.substr(0, 64)));
    // The hashes that the records of earlier runs hold stay good.
    EXPECT_EQ(whole, 0x08e871f842129fafull);
    EXPECT_EQ(checksum_of(""), 0x112bdb2c94cbadf4ull);
    EXPECT_EQ(checksum_of(bytes.substr(0, 45)), 0x98df0bbe35a66abaull);
}

}  // namespace
}  // namespace dtfix
