#include "files/write_back.h"

#include <algorithm>

#include "files/checksum.h"
#include "files/file_bytes.h"
#include "files/run_files.h"

namespace dtfix {
namespace {

// How many times text added at the end during the write-back is kept aside
// before the run gives up on a log that keeps growing.
constexpr int ROUNDS = 8;

// Where the file system cannot reserve room, writing zeros does it, for the
// part of the copy that lies beyond the log's old end.
int extend_with_zeros(Platform& platform, int handle, std::uint64_t from, std::uint64_t to) {
    static const char zeros[COPY_BLOCK] = {};
    while (from < to) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, COPY_BLOCK));
        if (int r = write_all_at(platform, handle, zeros, n, from); r < 0) return r;
        from += n;
    }
    return 0;
}

// One write-back from its record to its end: the copy (and kept text) over
// the log, text added meanwhile kept, the cut, the time, the flush, and the
// record's removal.
class Completion {
public:
    Completion(Platform& platform, const std::string& state, const WriteBackRecord& record, int handle,
               int reader, int copy, int added)
        : platform_(platform),
          state_(state),
          record_(record),
          handle_(handle),
          reader_(reader),
          copy_(copy),
          added_(platform, added) {}

    // Goes on from where `stopped` says the log stands.
    WriteBackResult run(StoppedAt stopped) {
        if (record_.size > record_.log_size && stopped == StoppedAt::before_length) {
            // Text beyond the old end came before the new length: kept aside
            // first, as the copy would go over it.
            FileStatus now;
            int r = platform_.status(handle_, now);
            for (int round = 0; r == 0 && now.size > record_.log_size; ++round) {
                if (round == ROUNDS) return {WriteBack::grew, 0};
                r = keep_added(now.size);
                if (r == 0) r = platform_.status(handle_, now);
            }
            // The new length, as in write_back.
            if (r == 0 && now.size < record_.size) r = platform_.truncate(handle_, record_.size);
            if (r < 0) return {WriteBack::partly_written, r};
        }
        if (int r = copy_in(0, record_.size); r < 0) return {WriteBack::partly_written, r};
        std::uint64_t end = record_.size;  // the log's length once done
        if (record_.size < record_.log_size && stopped != StoppedAt::at_new_length) {
            // Text added meanwhile beyond the old end is kept aside, and the
            // write-back goes on with it behind the copy, until the log is
            // looked at with none.
            for (int round = 0;; ++round) {
                FileStatus now;
                if (int r = platform_.status(reader_, now); r < 0) return {WriteBack::partly_written, r};
                if (now.size <= record_.log_size) break;
                if (round == ROUNDS) return {WriteBack::grew, 0};
                const std::uint64_t from = record_.size;
                if (int r = keep_added(now.size); r < 0) return {WriteBack::partly_written, r};
                if (int r = copy_in(from, record_.size); r < 0) return {WriteBack::partly_written, r};
            }
            if (int r = platform_.truncate(handle_, record_.size); r < 0)
                return {WriteBack::partly_written, r};
        } else {
            // Nothing to cut: text beyond the copy's end was added, and stays.
            FileStatus now;
            if (int r = platform_.status(handle_, now); r < 0) return {WriteBack::partly_written, r};
            end = std::max(end, now.size);
        }
        WriteBackResult result;
        const bool text_added = record_.added > 0 || end > record_.size;
        result.outcome = text_added ? WriteBack::done_text_added : WriteBack::done;
        // The time first, so that the one flush takes the bytes, the length
        // and the time together. A log that got text keeps that text's time.
        if (!text_added) {
            if (int r = platform_.set_modified(handle_, record_.log_modified); r < 0)
                result = {WriteBack::stamp_not_restored, r};
        }
        if (int r = platform_.sync(handle_); r < 0) return {WriteBack::partly_written, r};
        // The log is whole on disk: a removal that a power cut undoes
        // brings back a record of a whole log, which the next run removes
        // again.
        added_.close();
        result.record_error = remove_record(platform_, state_, record_.log, false);
        return result;
    }

private:
    // Copies the bytes [from, to) of the repaired text (the copy, then the
    // kept text) to the same place in the log.
    int copy_in(std::uint64_t from, std::uint64_t to) {
        const std::uint64_t copied = record_.size - record_.added;
        if (from < copied) {
            const std::uint64_t until = std::min(to, copied);
            if (int r = copy_bytes(platform_, copy_, from, handle_, from, until - from); r < 0) return r;
            from = until;
        }
        if (from < to) return copy_bytes(platform_, added_.get(), from - copied, handle_, from, to - from);
        return 0;
    }

    // Keeps bytes [log_size, end) of the log in the kept text, after what is
    // kept there already, on disk; then puts a record that has them after
    // the repaired text in the place of the old one. The old record stays
    // true until the new one is in its place, since the kept text only
    // grows.
    int keep_added(std::uint64_t end) {
        const std::string path = added_path(platform_.path_style(), state_, record_.log);
        const std::uint64_t kept = record_.added;
        const std::uint64_t more = end - record_.log_size;
        // The log first, the added text in it: the new record's length of
        // the log must be on disk before the record says it, or a power cut
        // could leave the log shorter, its old tail then taken for text.
        if (int r = platform_.sync(handle_); r < 0) return r;
        if (kept == 0) {
            // One that a run left whose record never named it says nothing.
            platform_.remove(path.c_str());
            added_ = FileHandle(platform_, platform_.open(path.c_str(), OpenKind::temporary));
            if (!added_.valid()) return added_.get();
        }
        int r = copy_bytes(platform_, reader_, record_.log_size, added_.get(), kept, more);
        if (r == 0) r = platform_.truncate(added_.get(), kept + more);
        if (r == 0) r = platform_.sync(added_.get());
        WriteBackRecord longer = record_;
        longer.added = kept + more;
        longer.size = record_.size + more;
        longer.log_size = end;
        if (r == 0) r = hash_range(platform_, added_.get(), 0, longer.added, longer.hash, longer.added_hash);
        // What the log may hold at its start from now on, and what the cut
        // takes away: the log's bytes past the longer copy.
        if (r == 0 && record_.copy_head.size() < RECORD_HEAD) {
            std::string head;
            r = read_head(platform_, added_.get(), head);
            longer.copy_head =
                (record_.copy_head.substr(0, record_.size - record_.added) + head).substr(0, RECORD_HEAD);
        }
        longer.tail_hash = 0;
        if (r == 0 && longer.size < end)
            r = hash_range(platform_, reader_, longer.size, end, longer.hash, longer.tail_hash);
        // The new kept text's name on disk before the record that names it:
        // a power cut may keep a rename and lose an earlier name.
        if (r == 0 && kept == 0) r = sync_directory(platform_, state_.c_str());
        if (r == 0) r = write_record(platform_, state_, longer);
        if (r == 0) record_ = longer;
        return r;
    }

    Platform& platform_;
    const std::string& state_;
    WriteBackRecord record_;
    int handle_;
    int reader_;
    int copy_;
    FileHandle added_;
};

}  // namespace

WriteBackResult write_back(Platform& platform, const std::string& state, const LogToWrite& to,
                           const CopyToWrite& copy) {
    const FileStatus& log = to.status;
    const int reader = to.reader;
    FileHandle handle(platform, platform.open(to.path, OpenKind::write));
    if (!handle.valid()) return {WriteBack::not_written, handle.get()};

    // Another file under the name, or more text captured into the log since
    // it was read: the copy must not go over it.
    FileStatus now;
    if (int r = platform.status(handle.get(), now); r < 0) return {WriteBack::not_written, r};
    if (!unchanged_since(now, log)) return {WriteBack::changed, 0};

    WriteBackRecord record;
    record.log = file_id(log);
    record.log_size = log.size;
    record.log_modified = log.modified;
    record.log_path = to.absolute_path;
    record.size = copy.status.size;
    record.copy_path = copy.path;
    record.copy = file_id(copy.status);
    record.copy_size = copy.status.size;
    record.copy_modified = copy.status.modified;
    record.copy_hash = copy.hash;
    if (int r = read_head(platform, reader, record.log_head); r < 0) return {WriteBack::not_written, r};
    if (int r = read_head(platform, copy.handle, record.copy_head); r < 0) return {WriteBack::not_written, r};
    // What the cut takes away, so that a later run can tell whether it was
    // made.
    if (copy.status.size < log.size) {
        if (int r = hash_range(platform, reader, copy.status.size, log.size, record.hash, record.tail_hash);
            r < 0)
            return {WriteBack::not_written, r};
    }
    if (int r = make_state_folder(platform, state); r < 0) return {WriteBack::record_not_written, r};
    if (int r = write_record(platform, state, record); r < 0) {
        // The record may be in its place without its folder on disk: it
        // goes again, for sure.
        remove_record(platform, state, record.log, true);
        return {WriteBack::record_not_written, r};
    }

    // The log is whole, and the record says nothing yet that a rerun would
    // not find true of a whole log: where the write-back stops before the
    // copy, the record goes again, on disk, so that no later run finishes a
    // write-back that was given up.
    auto give_up = [&](WriteBack outcome, int error) {
        handle.close();
        remove_record(platform, state, record.log, true);
        return WriteBackResult{outcome, error};
    };
    const bool longer = copy.status.size > log.size;
    // Gives the log back its old length and time, where the steps below
    // changed them, and says `outcome`; the record goes with it. Where that
    // cannot be done, the log may hold zeros past its end, and the record
    // stays for the next run.
    auto undo = [&](WriteBack outcome, int error) {
        FileStatus after;
        if (platform.status(handle.get(), after) < 0 || after.size > std::max(log.size, copy.status.size))
            return WriteBackResult{WriteBack::partly_written, error};
        const bool grown = after.size != log.size;
        if (grown) {
            if (int cut = platform.truncate(handle.get(), log.size); cut < 0)
                return WriteBackResult{WriteBack::partly_written, cut};
        }
        bool stamped = true;
        if (grown || !(after.modified == log.modified)) {
            stamped = platform.set_modified(handle.get(), log.modified) == 0;
            if (int synced = platform.sync(handle.get()); synced < 0)
                return WriteBackResult{WriteBack::partly_written, synced};
        }
        if (!stamped && outcome == WriteBack::not_written) outcome = WriteBack::not_written_time_changed;
        return give_up(outcome, error);
    };
    if (longer) {
        // Text added while the record went to disk: the log is whole, and
        // is left so.
        if (int r = platform.status(handle.get(), now); r < 0) return give_up(WriteBack::not_written, r);
        if (now.size != log.size) return give_up(WriteBack::changed, 0);
        // The new length before any byte of the copy, so that text that
        // another program adds from now on lands beyond the copy. A power
        // cut may keep the copy's first bytes and lose the new length: a
        // later run finds the log shorter than the copy, and takes what is
        // past the old end for added text, which it is (or nothing).
        if (int r = platform.truncate(handle.get(), copy.status.size); r < 0)
            return undo(WriteBack::not_written, r);
    }
    // Room, while the log still holds its text. Where the file system
    // cannot reserve it, zeros past the old end take it.
    int r = platform.reserve(handle.get(), copy.status.size);
    if (r == -ERR_NOT_SUPPORTED && longer)
        r = extend_with_zeros(platform, handle.get(), log.size, copy.status.size);
    else if (r == -ERR_NOT_SUPPORTED)
        r = 0;
    if (r < 0) return undo(WriteBack::not_written, r);
    const int log_handle = handle.release();
    WriteBackResult result = Completion(platform, state, record, log_handle, reader, copy.handle, -1)
                                 .run(longer ? StoppedAt::at_new_length : StoppedAt::before_cut);
    platform.close(log_handle);
    return result;
}

WriteBackResult finish_write_back(Platform& platform, const std::string& state, const WriteBackRecord& record,
                                  StoppedAt stopped, const char* path, int reader, int copy, int added) {
    FileHandle handle(platform, platform.open(path, OpenKind::write));
    if (!handle.valid()) {
        if (added >= 0) platform.close(added);
        return {WriteBack::partly_written, handle.get()};
    }
    return Completion(platform, state, record, handle.get(), reader, copy, added).run(stopped);
}

}  // namespace dtfix
