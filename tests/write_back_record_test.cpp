/*
 * Checks the record that lets a later run finish an interrupted write-back, and the checksums it
 * holds. A sample record is turned into text and parsed back, then cut, altered or given wrong
 * lengths, which the parser must refuse. The same record is written, read, listed and removed on a
 * platform held in memory, under names derived from the log's identity. The checksum tests cut the
 * same bytes in different ways and compare fixed results, since a hash stored by one run must
 * still match in a later one.
 */
#include "files/write_back_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "files/checksum.h"
#include "files/run_files.h"
#include "memory_platform.h"

namespace dtfix {
namespace {

using testing::MemoryPlatform;

constexpr const char* STATE = "/state/dtfix";

// The lengths belong together: copy_size 1000 plus added 200 gives size 1200. Tests below break
// this sum on purpose.
WriteBackRecord sample_record() {
    WriteBackRecord record;
    // The first number has its top bit set, so reading it as a signed value would show.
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
    // A negative second count, a time before 1970, must survive the text form too.
    record.copy_modified = {-5, 0};
    record.copy_hash = 0x0123456789abcdefull;
    // The explicit length 6 keeps the leading zero byte; without it the string would end there and
    // be empty.
    record.log_head = std::string("\0\r\nold", 6);
    record.copy_head = "new\n";
    record.tail_hash = 0;
    return record;
}

// Comparing the formatted text covers what format_record writes; the direct comparisons also catch
// a field that the text form would lose or garble.
bool same(const WriteBackRecord& a, const WriteBackRecord& b) {
    return format_record(a) == format_record(b) && a.log == b.log && a.copy == b.copy &&
           a.log_path == b.log_path && a.log_head == b.log_head && a.copy_head == b.copy_head;
}

TEST(WriteBackRecord, ComesBackAsItWasWritten) {
    // New records, and those of format 3 that earlier runs left, which
    // hold hashes of the lanes kind.
    for (const auto& [kind, header] :
         {std::pair{HashKind::stripes, std::string_view("dtfix write-back record 4\n")},
          std::pair{HashKind::lanes, std::string_view("dtfix write-back record 3\n")}}) {
        SCOPED_TRACE(header);
        WriteBackRecord record = sample_record();
        record.hash = kind;
        const std::string text = format_record(record);
        EXPECT_EQ(text.rfind(header, 0), 0u);
        WriteBackRecord read;
        ASSERT_TRUE(parse_record(text, read));
        EXPECT_TRUE(same(read, record));
        EXPECT_EQ(read.hash, kind);
        EXPECT_EQ(read.log, record.log);
        EXPECT_EQ(read.size, 1200u);
        EXPECT_EQ(read.added, 200u);
        EXPECT_EQ(read.copy_hash, record.copy_hash);
        // The check line is of the record's own kind.
        std::string other = text;
        // The digit stands just before the newline: the header has 26 bytes, so it is at index 24.
        // The changed header is valid for the other kind, which leaves the check line to refuse
        // the record.
        other[header.size() - 2] = kind == HashKind::lanes ? '4' : '3';
        EXPECT_FALSE(parse_record(other, read));
    }
}

// Tries each shorter length from 0 up, then one flipped bit in each byte, as a torn or damaged
// file might have.
TEST(WriteBackRecord, APartOfARecordIsNoRecord) {
    const std::string text = format_record(sample_record());
    WriteBackRecord read;
    for (std::size_t n = 0; n < text.size(); ++n)
        EXPECT_FALSE(parse_record(text.substr(0, n), read)) << n << " bytes";
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string changed = text;
        // Flipping the lowest bit turns one digit into another, such as 4 into 5, so the text
        // often still looks well formed and the check line has to catch it.
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_FALSE(parse_record(changed, read)) << "byte " << at;
    }
    EXPECT_FALSE(parse_record(text + "x", read));
    // A file of the right length but all zeros can be left by a power cut that saved the length
    // and not the bytes.
    EXPECT_FALSE(parse_record(std::string(text.size(), '\0'), read));
}

TEST(WriteBackRecord, LengthsThatDoNotAddUpAreNoRecord) {
    WriteBackRecord record = sample_record();
    // 1201 added bytes cannot fit in a size of 1200. The text is formatted after the change, so
    // its check line is right and the lengths alone must be refused.
    record.added = record.size + 1;
    WriteBackRecord read;
    EXPECT_FALSE(parse_record(format_record(record), read));
    record = sample_record();
    // Now 1001 + 200 = 1201, one more than the size of 1200.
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

    // Text kept aside for the log lies in a file of its own beside the record, and removing the
    // record must take it along.
    platform.put(added_path(PathStyle::posix, STATE, record.log), "kept");
    EXPECT_EQ(remove_record(platform, STATE, record.log, false), 0);
    EXPECT_EQ(read_record(platform, STATE, record.log, read, error), RecordRead::none);
    EXPECT_EQ(platform.find(added_path(PathStyle::posix, STATE, record.log)), nullptr);
    // The vector still holds the earlier entry, so list_records must clear it and not append.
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
    // 40 bytes hold the whole 26-byte header and 14 bytes more, so the header alone must not be
    // enough.
    platform.put(path, format_record(record).substr(0, 40));
    EXPECT_EQ(read_record(platform, STATE, record.log, read, error), RecordRead::damaged);
    // A whole record of another log under this log's name.
    WriteBackRecord other = record;
    // This text passes its own check, so the read must also compare the log named inside with the
    // one asked for.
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
    // The platform now acts for another user than the one who wrote the record. Reading it by name
    // reports this, while listing skips it without an error.
    platform.set_user(5);
    WriteBackRecord read;
    int error = 0;
    EXPECT_EQ(read_record(platform, STATE, sample_record().log, read, error), RecordRead::not_owned);
    std::vector<WriteBackRecord> listed;
    ASSERT_EQ(list_records(platform, STATE, listed), 0);
    EXPECT_TRUE(listed.empty());
}

// File systems reuse inode numbers, so the time of birth tells a new file from the old one. A
// birth of zero stands for not known.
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

// A generator with a fixed seed gives the same bytes in every run, which the fixed hashes below
// depend on.
std::string hash_test_bytes(std::size_t size) {
    std::string bytes;
    std::uint32_t x = 12345;
    while (bytes.size() < size) {
        x = x * 1103515245u + 12345u;
        // The cast keeps bits 23 to 30; the low bits of such a generator repeat after short
        // periods.
        bytes += static_cast<char>(x >> 23);
    }
    return bytes;
}

TEST(Checksum, TheSameBytesGiveTheSameHashHoweverTheyAreCut) {
    // 2500 bytes are two blocks of 1024, seven stripes of 64 and 4 bytes more, so whole blocks,
    // whole stripes and a partial end are all hashed.
    const std::string bytes = hash_test_bytes(2500);
    for (const HashKind kind : {HashKind::lanes, HashKind::stripes}) {
        SCOPED_TRACE(kind == HashKind::lanes ? "lanes" : "stripes");
        const auto hash = [kind](std::string_view b) { return checksum_of(b, kind); };
        const std::uint64_t whole = hash(bytes);
        // Sizes just below, at and above 32 and 64 make pieces end on both sides of those borders.
        for (std::size_t piece : {1, 3, 31, 32, 33, 63, 64, 65, 999, 1024}) {
            Checksum sum(kind);
            for (std::size_t at = 0; at < bytes.size(); at += piece)
                sum.add(std::string_view(bytes).substr(at, piece));
            EXPECT_EQ(sum.value(), whole) << piece;
        }
        // Any one byte changed, dropped or added changes it.
        for (std::size_t at = 0; at < bytes.size(); at += 37) {
            std::string changed = bytes;
            changed[at] = static_cast<char>(changed[at] ^ 0x20);
            EXPECT_NE(hash(changed), whole) << at;
            EXPECT_NE(hash(bytes.substr(0, at) + bytes.substr(at + 1)), whole) << at;
        }
        EXPECT_NE(hash(bytes + '\0'), whole);
        // Zeros at the end must count, or a file that grew by zero bytes would pass as unchanged.
        EXPECT_NE(hash(""), hash(std::string(1, '\0')));
        EXPECT_NE(hash(""), 0u);
        // 65 zeros leave a partial stripe that must not hash like the 64 before it.
        EXPECT_NE(hash(std::string(64, '\0')), hash(std::string(65, '\0')));
        // Pieces swapped: within a stripe, two stripes of a block, and two
        // at the same place of two blocks.
        const auto swapped = [&bytes](std::size_t a, std::size_t b, std::size_t n) {
            // swap_ranges needs ranges that do not overlap, so a and b must lie at least n apart.
            std::string s = bytes;
            std::swap_ranges(s.begin() + static_cast<long>(a), s.begin() + static_cast<long>(a + n),
                             s.begin() + static_cast<long>(b));
            return s;
        };
        EXPECT_NE(hash(swapped(0, 32, 32)), whole);
        EXPECT_NE(hash(swapped(0, 8, 8)), whole);
        EXPECT_NE(hash(swapped(64, 128, 64)), whole);
        // Offsets 64 and 1088 have the same place in neighbouring blocks, which a hash that
        // treated blocks alike would miss.
        EXPECT_NE(hash(swapped(64, 64 + 1024, 64)), whole);
    }
    // The hashes that records hold stay good: those of format 3 and those
    // of the records after it.
    std::string earlier;
    for (int i = 0; i < 1000; ++i) earlier += static_cast<char>(i * 7);
    EXPECT_EQ(checksum_of(earlier, HashKind::lanes), 0x08e871f842129fafull);
    EXPECT_EQ(checksum_of("", HashKind::lanes), 0x112bdb2c94cbadf4ull);
    // 45 bytes are 32 and 13 more, which fixes the handling of a partial end.
    EXPECT_EQ(checksum_of(earlier.substr(0, 45), HashKind::lanes), 0x98df0bbe35a66abaull);
    // Without a kind, checksum_of uses stripes, the kind of new records.
    EXPECT_EQ(checksum_of(bytes), 0x4b8a9105658e6bb4ull);
    EXPECT_EQ(checksum_of(""), 0x32d2c70af5031e1aull);
    EXPECT_EQ(checksum_of(bytes.substr(0, 45)), 0xcc1134ce45bdc65dull);
}

TEST(Checksum, EveryPathGivesTheSameStripesHash) {
    const std::string bytes = hash_test_bytes(5000);
    // The sizes lie around one stripe and one block; 2055 is two blocks and 7 bytes.
    for (std::size_t size : {0, 1, 63, 64, 65, 1023, 1024, 1025, 2055, 5000}) {
        Checksum best;
        // The second argument asks for the base path, while the other object picks its own; a
        // record written through one must be readable through the other.
        Checksum base(HashKind::stripes, true);
        best.add(bytes.data(), size);
        base.add(bytes.data(), size);
        EXPECT_EQ(best.value(), base.value()) << size;
    }
}

}  // namespace
}  // namespace dtfix
