#include "files/recovery.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/file_bytes.h"
#include "files/run_files.h"

namespace dtfix {
namespace {

// How much of the log and the copy is compared at a time.
constexpr std::uint64_t DISK_BLOCK = 4096;

// Whether the copy open at `copy` is the one that `record` speaks of.
bool is_records_copy(Platform& platform, const WriteBackRecord& record, int copy) {
    FileStatus status;
    return platform.status(copy, status) == 0 && status.regular && file_id(status) == record.copy &&
           status.size == record.copy_size && status.modified == record.copy_modified;
}

// Whether the log's bytes [L, S) of a longer copy hold a byte that is
// neither the repaired text's (the copy's, then the kept text's) nor a
// zero: text that another program added at the old end, before the new
// length was on disk. (The copy and a crash in the middle of it leave the
// repaired text's bytes up to where it stopped, then the zeros of the new
// length; a power cut leaves each block's bytes old or new.) False when the
// copy or the kept text cannot tell.
bool foreign_bytes_past_old_end(Platform& platform, const std::string& state, const WriteBackRecord& record,
                                int reader) {
    FileHandle copy(platform, platform.open(record.copy_path.c_str(), OpenKind::read));
    if (!copy.valid() || !is_records_copy(platform, record, copy.get())) return false;
    FileHandle kept;
    if (record.added > 0) {
        kept = FileHandle(
            platform,
            platform.open(added_path(platform.path_style(), state, record.log).c_str(), OpenKind::read));
        if (!kept.valid()) return false;
    }
    static char in_log[DISK_BLOCK];
    static char in_text[DISK_BLOCK];
    const std::uint64_t copied = record.copy_size;
    for (std::uint64_t at = record.log_size; at < record.size;) {
        // From the copy up to its end, then from the kept text.
        const std::uint64_t until = at < copied ? std::min(record.size, copied) : record.size;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(until - at, DISK_BLOCK));
        const long text = at < copied ? read_all_at(platform, copy.get(), in_text, n, at)
                                      : read_all_at(platform, kept.get(), in_text, n, at - copied);
        if (read_all_at(platform, reader, in_log, n, at) != static_cast<long>(n) ||
            text != static_cast<long>(n))
            return false;
        for (std::size_t i = 0; i < n; ++i)
            if (in_log[i] != '\0' && in_log[i] != in_text[i]) return true;
        at += n;
    }
    return false;
}

}  // namespace

int judge_log(Platform& platform, const std::string& state, const WriteBackRecord& record, int reader,
              const FileStatus& now, Judgement& judgement) {
    judgement = Judgement{};
    const std::uint64_t before = record.log_size;
    const std::uint64_t size = record.size;
    const std::uint64_t copied = size - record.added;
    // The copy and the cut leave a length between the old one and the new
    // one; text that another program added beyond that is kept.
    if (now.size < std::min(before, size)) {
        judgement.verdict = RecordVerdict::other_length;
        return 0;
    }
    // Each of the first bytes is the log's, the copy's, or a zero that a
    // longer length put past the old end.
    std::string head;
    if (int r = read_head(platform, reader, head, RECORD_HEAD); r < 0) return r;
    const std::size_t checked = static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), size));
    for (std::size_t i = 0; i < checked; ++i) {
        const bool old_byte = i < before && i < record.log_head.size() && head[i] == record.log_head[i];
        const bool new_byte = i < record.copy_head.size() && head[i] == record.copy_head[i];
        const bool zero = i >= before && head[i] == '\0';
        if (!old_byte && !new_byte && !zero) {
            judgement.verdict = RecordVerdict::other_bytes;
            return 0;
        }
    }
    // The repaired text all there?
    std::uint64_t hash = 0;
    if (int r = hash_range(platform, reader, 0, copied, record.hash, hash); r < 0) return r;
    bool repaired = hash == record.copy_hash;
    if (repaired && record.added > 0) {
        if (int r = hash_range(platform, reader, copied, size, record.hash, hash); r < 0) return r;
        repaired = hash == record.added_hash;
    }
    if (size < before) {
        // Cut, unless the log still ends in the tail that the cut takes
        // away.
        bool cut = now.size < before;
        if (!cut) {
            if (int r = hash_range(platform, reader, size, before, record.hash, hash); r < 0) return r;
            cut = hash != record.tail_hash;
        }
        judgement.stopped = cut ? StoppedAt::at_new_length : StoppedAt::before_cut;
    } else if (size > before) {
        // The new length went to disk before any byte of the copy: a log
        // shorter than that holds none, and text past its old end was
        // added; so was text in [L, S) that neither the copy nor a new
        // length put there.
        const bool lengthened =
            now.size >= size && (repaired || !foreign_bytes_past_old_end(platform, state, record, reader));
        judgement.stopped = lengthened ? StoppedAt::at_new_length : StoppedAt::before_length;
    }
    const bool whole = repaired && judgement.stopped == StoppedAt::at_new_length;
    judgement.verdict = whole ? RecordVerdict::whole : RecordVerdict::torn;
    judgement.stamp_due =
        whole && now.size == size && record.added == 0 && !(now.modified == record.log_modified);
    return 0;
}

void look_up_write_back(Platform& platform, const std::string& state, int reader, const FileStatus& log,
                        PendingWriteBack& found) {
    found = PendingWriteBack{};
    found.read = read_record(platform, state, file_id(log), found.record, found.error);
    if (found.read != RecordRead::found) return;
    found.error = judge_log(platform, state, found.record, reader, log, found.judgement);
}

FinishResult finish_pending(Platform& platform, const std::string& state, const PendingWriteBack& pending,
                            const char* path, int reader) {
    const WriteBackRecord& record = pending.record;
    FileHandle copy(platform, platform.open(record.copy_path.c_str(), OpenKind::read));
    if (!copy.valid() || !is_records_copy(platform, record, copy.get())) return {Finish::copy_gone, {}};
    // A run in the copy's folder may be using it.
    if (int r = platform.try_lock(copy.get()); r == -ERR_IN_USE) {
        return {Finish::copy_in_use, {}};
    } else if (r < 0 && r != -ERR_NOT_SUPPORTED) {
        return {Finish::failed, {WriteBack::partly_written, r}};
    }
    std::uint64_t hash = 0;
    if (int r = hash_range(platform, copy.get(), 0, record.copy_size, record.hash, hash); r < 0)
        return {Finish::failed, {WriteBack::partly_written, r}};
    if (hash != record.copy_hash) return {Finish::copy_gone, {}};
    FileHandle added;
    if (record.added > 0) {
        // The kept text, as the record has it.
        const std::string kept = added_path(platform.path_style(), state, record.log);
        FileStatus status;
        if (platform.status_of_path(kept.c_str(), status) < 0 || !status.regular ||
            status.size < record.added)
            return {Finish::copy_gone, {}};
        added = FileHandle(platform, platform.open(kept.c_str(), OpenKind::temporary));
        if (!added.valid() || hash_range(platform, added.get(), 0, record.added, record.hash, hash) < 0 ||
            hash != record.added_hash)
            return {Finish::copy_gone, {}};
    }
    const WriteBackResult result = finish_write_back(platform, state, record, pending.judgement.stopped, path,
                                                     reader, copy.get(), added.release());
    return {written(result.outcome) ? Finish::done : Finish::failed, result};
}

int clean_up_whole(Platform& platform, const std::string& state, const PendingWriteBack& pending,
                   const char* path) {
    if (pending.judgement.stamp_due) {
        FileHandle log(platform, platform.open(path, OpenKind::write));
        if (!log.valid()) return log.get();
        int r = platform.set_modified(log.get(), pending.record.log_modified);
        if (r == 0) r = platform.sync(log.get());
        if (r < 0) return r;
    }
    // Removed as a finished write-back's record is: a power cut that
    // brings it back brings back a record of a whole log.
    return remove_record(platform, state, pending.record.log, false);
}

int check_copy_claims(Platform& platform, const std::string& state, const FileStatus& copy, const FileId& own,
                      bool clean_up, ClaimResult& result) {
    result = ClaimResult{};
    std::vector<WriteBackRecord> records;
    if (int r = list_records(platform, state, records); r < 0) return r;
    for (const WriteBackRecord& record : records) {
        if (!(record.copy == file_id(copy)) || record.log == own) continue;
        result.who = record.log_path;
        result.record = record_path(platform.path_style(), state, record.log);
        FileHandle log(platform, platform.open(record.log_path.c_str(), OpenKind::read));
        FileStatus status;
        if (!log.valid() || platform.status(log.get(), status) < 0 || !(file_id(status) == record.log)) {
            result.claim = Claim::other_log_gone;
            return 0;
        }
        if (platform.try_lock(log.get()) == -ERR_IN_USE) {
            result.claim = Claim::other_log_in_use;
            return 0;
        }
        PendingWriteBack pending;
        pending.read = RecordRead::found;
        pending.record = record;
        if (judge_log(platform, state, record, log.get(), status, pending.judgement) < 0 ||
            pending.judgement.verdict != RecordVerdict::whole ||
            (clean_up && clean_up_whole(platform, state, pending, record.log_path.c_str()) < 0)) {
            result.claim = Claim::other_log;
            return 0;
        }
    }
    result = ClaimResult{};
    return 0;
}

}  // namespace dtfix
