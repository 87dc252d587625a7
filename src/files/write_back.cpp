#include "files/write_back.h"

#include <algorithm>

namespace dtfix {
namespace {

constexpr std::size_t COPY_BLOCK = std::size_t{256} * 1024;
constexpr std::size_t COPY_PIECE = std::size_t{16} * 1024 * 1024;

// Where the file system cannot reserve room, writing zeros past the end
// does it, for the part of the copy that lies beyond the log's end.
int extend_with_zeros(Platform& platform, int handle, std::uint64_t from, std::uint64_t to) {
    static const char zeros[COPY_BLOCK] = {};
    while (from < to) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, COPY_BLOCK));
        if (int r = write_all_at(platform, handle, zeros, n, from); r < 0) return r;
        from += n;
    }
    return 0;
}

// Copies `size` bytes of `from` at `from_at` to `to` at `to_at`: inside
// the system where it can, else through a buffer. 0, or a negative error.
int copy_bytes(Platform& platform, int from, std::uint64_t from_at, int to, std::uint64_t to_at,
               std::uint64_t size) {
    std::uint64_t done = 0;
    while (done < size) {
        // In pieces, each sent on to the disk while the next is copied.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, COPY_PIECE));
        long r = platform.copy_range(from, from_at + done, to, to_at + done, n);
        if (r == -ERR_NOT_SUPPORTED) break;
        if (r < 0) return static_cast<int>(r);
        if (r == 0) return -ERR_IO;  // the copy is shorter than it was written
        platform.start_writeback(to, to_at + done, static_cast<std::uint64_t>(r));
        done += static_cast<std::uint64_t>(r);
    }
    // Static, so that no allocation can fail half-way through the log.
    static char buffer[COPY_BLOCK];
    while (done < size) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, COPY_BLOCK));
        long r = platform.read_at(from, buffer, n, from_at + done);
        if (r < 0) return static_cast<int>(r);
        if (r == 0) return -ERR_IO;
        const auto got = static_cast<std::size_t>(r);
        if (int w = write_all_at(platform, to, buffer, got, to_at + done); w < 0) return w;
        done += got;
    }
    return 0;
}

// The hash of bytes [from, to) of the file open at `handle`, as the record
// keeps it; never 0. 0, or a negative error.
int hash_range(Platform& platform, int handle, std::uint64_t from, std::uint64_t to, std::uint64_t& hash) {
    static char buffer[COPY_BLOCK];
    std::uint64_t h = 14695981039346656037ull;
    while (from < to) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, COPY_BLOCK));
        const long got = platform.read_at(handle, buffer, n, from);
        if (got < 0) return static_cast<int>(got);
        if (got == 0) break;
        for (long i = 0; i < got; ++i) {
            h ^= static_cast<unsigned char>(buffer[i]);
            h *= 1099511628211ull;
        }
        from += static_cast<std::uint64_t>(got);
    }
    hash = h == 0 ? 1 : h;
    return 0;
}

// Up to RECORD_HEAD bytes from the start of the file open at `handle`, or
// a negative error.
int read_head(Platform& platform, int handle, std::string& head) {
    char bytes[RECORD_HEAD];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const long n = platform.read_at(handle, bytes + got, sizeof bytes - got, got);
        if (n < 0) return static_cast<int>(n);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    head.assign(bytes, got);
    return 0;
}

// Moves bytes [from, to) of the log to `at`, front first; `at` + (to -
// from) <= from, so that the bytes moved stay where they were too, and a
// move that stops half-way can be made again.
int move_bytes(Platform& platform, int reader, int handle, std::uint64_t from, std::uint64_t to,
               std::uint64_t at) {
    static char buffer[COPY_BLOCK];
    while (from < to) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, COPY_BLOCK));
        const long got = platform.read_at(reader, buffer, n, from);
        if (got < 0) return static_cast<int>(got);
        if (got == 0) return -ERR_IO;
        const auto size = static_cast<std::size_t>(got);
        if (int w = write_all_at(platform, handle, buffer, size, at); w < 0) return w;
        from += size;
        at += size;
    }
    return 0;
}

// Keeps bytes [from, to) of the log (`reader`) in ADDED_FILE_NAME beside
// the record, after what the record has kept there already, on stable
// storage; then puts a record of the write-back with them after the copy
// in place of `record`: `longer`. The file only grows, so that the record
// before stays true until the new one is in its place. A handle that reads
// the file, or a negative error; the old record stands then.
int keep_added(Platform& platform, int reader, const WriteBackRecord& record, std::uint64_t from,
               std::uint64_t to, WriteBackRecord& longer) {
    const std::string path = path_in(record.directory, ADDED_FILE_NAME);
    // One that a run left whose record never named it says nothing.
    if (record.added == 0) platform.remove(path.c_str());
    int file = platform.open(path.c_str(), record.added == 0 ? OpenKind::create : OpenKind::write);
    if (file < 0) return file;
    const std::uint64_t kept = record.added;
    int r = copy_bytes(platform, reader, from, file, kept, to - from);
    if (r == 0) r = platform.truncate(file, kept + (to - from));
    if (r == 0) r = platform.sync(file);
    const int closed = platform.close(file);
    if (r == 0) r = closed;
    // Its name goes to disk with the new record's, which lies beside it.
    file = r == 0 ? platform.open(path.c_str(), OpenKind::read) : -1;
    if (r == 0 && file < 0) r = file;
    longer = record;
    longer.added = kept + (to - from);
    longer.size = record.size + (to - from);
    longer.log.size = to;
    if (r == 0) r = hash_range(platform, file, 0, longer.added, longer.added_hash);
    // What the log may hold at its start from now on, and what the cut
    // takes away: as long as before, after the longer copy.
    if (r == 0) r = read_head(platform, reader, longer.log_head);
    if (r == 0 && record.copy_head.size() < RECORD_HEAD) {
        std::string head;
        r = read_head(platform, file, head);
        longer.copy_head =
            (record.copy_head.substr(0, record.size - record.added) + head).substr(0, RECORD_HEAD);
    }
    if (r == 0) r = hash_range(platform, reader, longer.size, to, longer.tail_hash);
    if (r == 0) r = replace_record(platform, longer);
    if (r < 0) {
        if (file >= 0) platform.close(file);
        return r;
    }
    return file;
}

// How many times bytes added at the end during the write-back are moved
// before the run gives up on a log that keeps growing.
constexpr int MOVES = 8;

// The copy over the log open at `handle` (`reader` reads it), the cut, the
// flush and the stamp; the pointer and then the record go once the log is
// complete. Text that another program adds to the log meanwhile ends up
// after the copy: where the copy is the longer, the log is made as long as
// the copy first, so that the text lands beyond it; where it is the
// shorter, the text is moved to just after the copy before the cut. The
// log then keeps the time of that text. The handle is closed.
WriteBackResult complete(Platform& platform, int handle, int reader, int temp, const WriteBackRecord& record,
                         int added_file = -1) {
    WriteBackResult result;
    const std::uint64_t before = record.log.size;
    const std::uint64_t size = record.size;
    auto fail = [&](WriteBack outcome, int error) {
        platform.close(handle);
        if (added_file >= 0) platform.close(added_file);
        return WriteBackResult{outcome, error};
    };
    FileStatus now;
    int r = platform.status(handle, now);
    if (r == 0 && size > before && now.size < size) r = platform.truncate(handle, size);
    const std::uint64_t copied = size - record.added;
    if (r == 0) r = copy_bytes(platform, temp, 0, handle, 0, copied);
    if (r == 0 && record.added > 0) r = copy_bytes(platform, added_file, 0, handle, copied, record.added);
    if (r == 0) r = platform.status(handle, now);
    if (r < 0) return fail(WriteBack::partly_written, r);

    std::uint64_t end = size;  // where the log is cut
    bool added = false;
    if (size >= before) {
        added = now.size > size;
        if (added) end = now.size;
    } else if (now.size > before) {
        // Moved again, from the start, while the log keeps growing; each
        // time the log is looked at once more right before the cut.
        for (int moves = 0; now.size > before; ++moves) {
            if (moves == MOVES) return fail(WriteBack::grew, 0);
            if (now.size - before > before - size) {
                // More than fits in front of the cut: kept aside first, then
                // the write-back goes on as one of the longer copy.
                WriteBackRecord longer;
                const int kept = keep_added(platform, reader, record, before, now.size, longer);
                if (kept < 0) return fail(WriteBack::partly_written, kept);
                if (added_file >= 0) platform.close(added_file);
                return complete(platform, handle, reader, temp, longer, kept);
            }
            r = move_bytes(platform, reader, handle, before, now.size, size);
            FileStatus after;
            if (r == 0) r = platform.status(handle, after);
            if (r < 0) return fail(WriteBack::partly_written, r);
            if (after.size == now.size) break;
            now = after;
        }
        added = true;
        end = size + (now.size - before);
    } else if (now.size < before) {
        // Moved and cut by a run that ended before the record went: the
        // text added then is at the end already.
        added = now.size > size;
        end = now.size;
    } else if (size < before && record.tail_hash != 0) {
        // As long as before: either not cut yet, or cut after text as
        // long as the part to be cut was moved over it.
        std::uint64_t hash = 0;
        r = hash_range(platform, reader, size, before, hash);
        if (r < 0) return fail(WriteBack::partly_written, r);
        added = hash != record.tail_hash;
        if (added) end = now.size;
    }
    if (record.added > 0) added = true;
    // A copy as long as the log or longer gave the log its length before:
    // there is nothing to cut, and text added since stays.
    if (size < before) r = platform.truncate(handle, end);
    if (r == 0) r = platform.sync(handle);
    if (r < 0) return fail(WriteBack::partly_written, r);
    if (added) {
        result.outcome = WriteBack::done_text_added;
    } else {
        // The stamp goes on after the data is on disk, so that nothing
        // written later can move it, and is flushed in turn.
        r = platform.set_modified(handle, record.log.modified);
        if (r == 0) r = platform.sync(handle);
        if (r < 0) result = {WriteBack::stamp_not_restored, r};
    }
    // Everything is on disk: a failing close cannot undo it.
    platform.close(handle);
    // The pointer first: a record without one is found only here, where
    // it is finished again, while a pointer without its record would stop
    // every run on the log.
    if (!record.pointer.empty()) {
        result.pointer_error = remove_pointer(platform, record.pointer);
        if (result.pointer_error < 0) return result;
    }
    result.record_error = remove_record(platform, record.directory);
    // Needed only while the record was there.
    if (added_file >= 0) {
        platform.close(added_file);
        if (result.record_error == 0) platform.remove(path_in(record.directory, ADDED_FILE_NAME).c_str());
    }
    return result;
}

}  // namespace

WriteBackResult write_back(Platform& platform, const char* path, const FileStatus& log, int reader, int temp,
                           const FileStatus& copy, const PointerPlace& pointer) {
    const int handle = platform.open(path, OpenKind::write);
    if (handle < 0) return {WriteBack::not_written, handle};
    auto give_up = [&](WriteBack outcome, int error) {
        platform.close(handle);
        return WriteBackResult{outcome, error};
    };

    // Another file under the name, or more text captured into the log since
    // it was read: the copy must not go over it.
    FileStatus now;
    if (int r = platform.status(handle, now); r < 0) return give_up(WriteBack::not_written, r);
    if (!same_file(now, log) || now.size != log.size || !(now.modified == log.modified))
        return give_up(WriteBack::changed, 0);

    WriteBackRecord record;
    record.log = log;
    record.size = copy.size;
    record.copy = copy;
    record.path = path;
    record.pointer = pointer.path;
    if (int r = read_head(platform, reader, record.log_head); r < 0)
        return give_up(WriteBack::not_written, r);
    if (int r = read_head(platform, temp, record.copy_head); r < 0) return give_up(WriteBack::not_written, r);
    // What the cut takes away, so that a later run can tell whether it was
    // made.
    if (copy.size < log.size) {
        if (int r = hash_range(platform, reader, copy.size, log.size, record.tail_hash); r < 0)
            return give_up(WriteBack::not_written, r);
    }
    if (int r = write_record(platform, record); r < 0) return give_up(WriteBack::not_written, r);
    if (!pointer.path.empty()) {
        WriteBackPointer made{log, pointer.directory};
        if (int r = write_pointer(platform, pointer.path, made); r < 0) {
            remove_record(platform);
            return give_up(WriteBack::not_written, r);
        }
    }

    // A longer copy: the log gets its length at once, so that what another
    // program adds meanwhile goes beyond the copy.
    int r = 0;
    if (copy.size > log.size) {
        // Text added while the record and the pointer went to disk: the log
        // is still whole, and is left so.
        r = platform.status(handle, now);
        if (r == 0 && now.size != log.size) {
            platform.close(handle);
            if (pointer.path.empty() || remove_pointer(platform, pointer.path) == 0) remove_record(platform);
            return {WriteBack::changed, 0};
        }
        if (r == 0) r = platform.truncate(handle, copy.size);
    }
    // Room, while the log still holds its text.
    if (r == 0) r = platform.reserve(handle, copy.size);
    if (r == -ERR_NOT_SUPPORTED && copy.size > log.size)
        r = extend_with_zeros(platform, handle, log.size, copy.size);
    else if (r == -ERR_NOT_SUPPORTED)
        r = 0;
    if (r < 0) {
        // Whatever the reservation added beyond the old end goes again, and
        // so does the time that it gave the log; the record stays until
        // that is on disk.
        FileStatus after;
        const bool known = platform.status(handle, after) == 0;
        // Text added meanwhile beyond the copy's length: the next run
        // finishes the write-back with it.
        if (!known || after.size > std::max(log.size, copy.size))
            return give_up(WriteBack::partly_written, r);
        const bool grown = after.size != log.size;
        if (grown) {
            if (int cut = platform.truncate(handle, log.size); cut < 0)
                return give_up(WriteBack::partly_written, cut);
        }
        bool stamped = true;
        if (grown || !(after.modified == log.modified)) {
            stamped = platform.set_modified(handle, log.modified) == 0;
            if (int synced = platform.sync(handle); synced < 0)
                return give_up(WriteBack::partly_written, synced);
        }
        platform.close(handle);
        if (pointer.path.empty() || remove_pointer(platform, pointer.path) == 0) remove_record(platform);
        return {stamped ? WriteBack::not_written : WriteBack::not_written_time_changed, r};
    }
    return complete(platform, handle, reader, temp, record);
}

WriteBackResult finish_write_back(Platform& platform, const WriteBackRecord& record, const char* path,
                                  int reader, int temp) {
    const int handle = platform.open(path, OpenKind::write);
    if (handle < 0) return {WriteBack::partly_written, handle};
    FileStatus now;
    const int r = platform.status(handle, now);
    if (r < 0 || !same_file(now, record.log)) {
        platform.close(handle);
        return {WriteBack::changed, r};
    }
    int added_file = -1;
    if (record.added > 0) {
        // The text kept aside, as the record has it.
        added_file = platform.open(path_in(record.directory, ADDED_FILE_NAME).c_str(), OpenKind::read);
        FileStatus kept;
        std::uint64_t hash = 0;
        int e = added_file < 0 ? added_file : platform.status(added_file, kept);
        if (e == 0 && kept.size < record.added) e = -ERR_INVALID;
        if (e == 0) e = hash_range(platform, added_file, 0, record.added, hash);
        if (e < 0 || hash != record.added_hash) {
            if (added_file >= 0) platform.close(added_file);
            platform.close(handle);
            return {WriteBack::changed, e};
        }
    }
    return complete(platform, handle, reader, temp, record, added_file);
}

}  // namespace dtfix
