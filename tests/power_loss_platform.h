// A platform over files in memory that remembers what a power cut would
// keep, and gives every state that a cut may leave, as a journaling file
// system may leave them:
//
// - Per file, since its last flush: its size and time (as flushed, or as
//   they are now) and each changed block of its data (as flushed, or as
//   written) vary independently. So a file that grew may be back at its
//   old length with new bytes at its start, and unflushed data may be kept
//   in any subset of its blocks; a block past the flushed size that was
//   never flushed reads as zeros where the new size is kept. sync flushes
//   the data, the size and the time; sync_ahead the data and the size.
// - Per directory, each name that differs from the directory's flushed
//   listing (added, removed, or moved by a rename, whose two names are one
//   change) is as flushed or as it is, in every combination. Directories
//   are names too: one made since its parent's last flush may vanish with
//   everything in it.
//
// The data of a file with at most FEW_BLOCKS changed blocks is taken in
// every subset of them; of one with more, in a set with structure: none,
// all, each prefix (at most PREFIXES of them, spread evenly), each block
// alone and all but each block. The states multiply with the files and
// names that differ from their flushed form: the platform is meant for
// runs over a few small files, such as a repair's.
//
// It sees every call through the wrapper's hooks.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "memory_platform.h"

namespace dtfix::testing {

class PowerLossPlatform final : public PlatformWrapper {
public:
    using File = MemoryPlatform::File;
    using Files = MemoryPlatform::Files;

    static constexpr std::size_t FEW_BLOCKS = 4;
    static constexpr std::size_t PREFIXES = 16;

    // Whatever `files` holds now counts as flushed. `block` is the size of
    // the file system's blocks, in which data reaches the disk or not.
    explicit PowerLossPlatform(MemoryPlatform& files, std::size_t block = 4096)
        : PlatformWrapper(files), files_(files), block_(block) {
        const Files now = files.snapshot();
        names_[""];
        for (const auto& [path, directory] : now.directories) {
            names_[parent_of(path)][path] = directory.inode;
            names_[path];
        }
        for (const auto& [path, file] : now) {
            names_[parent_of(path)][path] = file.inode;
            flushed_[file.inode] = Kept{file.bytes, file.modified};
        }
    }

    // Every state that a power cut now may leave, each once (as their
    // fingerprints tell them apart).
    std::vector<Files> cut_states() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        const Files now = files_.snapshot();
        std::map<std::uint64_t, File> current = unnamed_;
        for (const auto& [path, file] : now) current[file.inode] = file;
        std::map<std::uint64_t, MemoryPlatform::Directory> directories;
        for (const auto& [path, directory] : now.directories) directories[directory.inode] = directory;

        std::map<std::string, std::uint64_t> flushed_names;
        for (const auto& [directory, names] : names_) flushed_names.insert(names.begin(), names.end());
        std::map<std::string, std::uint64_t> now_names;
        for (const auto& [path, file] : now) now_names[path] = file.inode;
        for (const auto& [path, directory] : now.directories) now_names[path] = directory.inode;
        const std::vector<std::vector<std::string>> changes = name_changes(flushed_names, now_names);

        std::map<std::uint64_t, std::vector<File>> forms_of;
        std::set<std::size_t> seen;
        std::vector<Files> states;
        for (std::uint64_t pick = 0; pick < (std::uint64_t{1} << changes.size()); ++pick) {
            std::map<std::string, std::uint64_t> names = flushed_names;
            for (std::size_t i = 0; i < changes.size(); ++i) {
                if ((pick & (std::uint64_t{1} << i)) == 0) continue;
                for (const std::string& path : changes[i]) {
                    const auto it = now_names.find(path);
                    if (it == now_names.end())
                        names.erase(path);
                    else
                        names[path] = it->second;
                }
            }
            // What a name leads to, where its directory is named too: a
            // directory, or a file in each of its forms.
            Files base;
            std::vector<std::pair<std::string, const std::vector<File>*>> choices;
            for (const auto& [path, inode] : names) {
                if (!reachable(path, names, directories)) continue;
                if (auto d = directories.find(inode); d != directories.end()) {
                    base.directories[path] = d->second;
                    continue;
                }
                auto found = forms_of.find(inode);
                if (found == forms_of.end()) found = forms_of.emplace(inode, forms(inode, current)).first;
                if (!found->second.empty()) choices.emplace_back(path, &found->second);
            }
            std::vector<std::size_t> at(choices.size(), 0);
            for (;;) {
                Files state = base;
                for (std::size_t i = 0; i < choices.size(); ++i)
                    state[choices[i].first] = (*choices[i].second)[at[i]];
                if (seen.insert(fingerprint(state)).second) states.push_back(std::move(state));
                std::size_t i = 0;
                while (i < at.size() && ++at[i] == choices[i].second->size()) at[i++] = 0;
                if (i == at.size()) break;
            }
        }
        return states;
    }

    // The whole of a state as one string, to tell states apart.
    static std::string key(const Files& state) {
        std::size_t size = 0;
        for (const auto& [path, directory] : state.directories) size += path.size() + 3;
        for (const auto& [path, file] : state) size += path.size() + file.bytes.size() + 64;
        std::string k;
        k.reserve(size);
        auto field = [&k](const std::string& text) {
            k += text;
            k += '\0';
        };
        for (const auto& [path, directory] : state.directories) field("d " + path);
        for (const auto& [path, file] : state) {
            field(path);
            field(std::to_string(file.inode));
            field(std::to_string(file.modified.seconds) + '.' + std::to_string(file.modified.nanoseconds));
            field(std::to_string(file.bytes.size()));
            field(file.bytes);
        }
        return k;
    }

    // A hash of the whole of a state, to tell states apart where keys would
    // take too much room; two states that differ share one by chance only.
    static std::size_t fingerprint(const Files& state) {
        std::size_t h = 0;
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        const std::hash<std::string_view> text;
        for (const auto& [path, directory] : state.directories) mix(text(path));
        mix(state.directories.size());
        for (const auto& [path, file] : state) {
            mix(text(path));
            mix(static_cast<std::size_t>(file.inode));
            mix(static_cast<std::size_t>(file.modified.seconds));
            mix(static_cast<std::size_t>(file.modified.nanoseconds));
            mix(text(file.bytes));
        }
        return h;
    }

protected:
    int before(Call call, CallInfo& info) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        switch (call) {
        case Call::sync:
        case Call::sync_ahead:
            // What a flush puts on disk is what was written before it began.
            pending_[{std::this_thread::get_id(), info.handle}] = capture(info.handle);
            break;
        case Call::remove:
            keep_unnamed(info.path);
            break;
        case Call::rename:
            if (info.replace) keep_unnamed(info.to);
            keep_unnamed(info.path);
            break;
        case Call::remove_in:
            keep_unnamed(in_folder(info.handle, info.path).c_str());
            break;
        case Call::rename_in:
            if (info.replace) keep_unnamed(in_folder(info.handle, info.to).c_str());
            keep_unnamed(in_folder(info.handle, info.path).c_str());
            break;
        default:
            break;
        }
        return 0;
    }
    void after(Call call, const CallInfo& info, long result) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        switch (call) {
        case Call::open:
            if (result >= 0 && info.kind == OpenKind::directory)
                directory_handles_[static_cast<int>(result)] = files_.path_key(info.path);
            break;
        case Call::open_folder:
            if (result >= 0) {
                const std::string path = in_folder(info.handle, info.path);
                directory_handles_[static_cast<int>(result)] = files_.path_key(path);
            }
            break;
        case Call::close:
            directory_handles_.erase(info.handle);
            break;
        case Call::sync:
        case Call::sync_ahead: {
            const auto it = pending_.find({std::this_thread::get_id(), info.handle});
            if (it == pending_.end()) break;
            const Capture flushed = std::move(it->second);
            pending_.erase(it);
            if (result != 0) break;
            if (flushed.directory) {
                names_[flushed.path] = flushed.names;
            } else if (flushed.file) {
                Kept& kept = flushed_[flushed.inode];
                kept.bytes = flushed.bytes;
                if (call == Call::sync) kept.modified = flushed.modified;
            }
            break;
        }
        default:
            break;
        }
    }

private:
    struct Kept {
        std::string bytes;  // the data, as long as the size
        FileTime modified;
    };
    // What a handle led to when a flush of it began.
    struct Capture {
        bool directory = false;
        std::string path;  // a directory's
        std::map<std::string, std::uint64_t> names;  // a directory's entries
        bool file = false;
        std::uint64_t inode = 0;
        std::string bytes;
        FileTime modified;
    };

    static std::string parent_of(const std::string& path) {
        const std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? "" : path.substr(0, slash);
    }

    Capture capture(int handle) const {
        Capture out;
        if (auto it = directory_handles_.find(handle); it != directory_handles_.end()) {
            out.directory = true;
            out.path = it->second;
            const Files now = files_.snapshot();
            for (const auto& [path, file] : now)
                if (parent_of(path) == out.path) out.names[path] = file.inode;
            for (const auto& [path, directory] : now.directories)
                if (parent_of(path) == out.path) out.names[path] = directory.inode;
            return out;
        }
        FileStatus status;
        if (files_.status(handle, status) < 0 || !status.regular) return out;
        out.file = true;
        out.inode = status.inode;
        out.modified = status.modified;
        out.bytes.resize(static_cast<std::size_t>(status.size));
        const long n = files_.read_at(handle, out.bytes.data(), out.bytes.size(), 0);
        out.bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return out;
    }

    // The path of `name` in the folder open as `folder` (NO_FOLDER: `name`
    // as it stands).
    std::string in_folder(int folder, const char* name) const {
        if (name == nullptr) return {};
        if (folder == NO_FOLDER) return name;
        const auto it = directory_handles_.find(folder);
        if (it == directory_handles_.end()) return name;
        return "/" + (it->second.empty() ? std::string(name) : it->second + "/" + name);
    }

    // Keeps the file at `path`, whose name is about to go, for a cut that
    // brings the name back.
    void keep_unnamed(const char* path) {
        if (path == nullptr) return;
        if (const File* file = files_.find(path)) unnamed_[file->inode] = *file;
    }

    // The names that differ between `flushed` and `now`, in changes that a
    // cut keeps or loses whole: names that share a file or directory (a
    // rename's two names) go together.
    static std::vector<std::vector<std::string>> name_changes(
        const std::map<std::string, std::uint64_t>& flushed,
        const std::map<std::string, std::uint64_t>& now) {
        std::vector<std::string> differing;
        for (const auto& [path, inode] : flushed)
            if (auto it = now.find(path); it == now.end() || it->second != inode) differing.push_back(path);
        for (const auto& [path, inode] : now)
            if (flushed.count(path) == 0) differing.push_back(path);
        std::vector<std::size_t> group(differing.size());
        std::iota(group.begin(), group.end(), 0);
        auto root = [&](std::size_t i) {
            while (group[i] != i) i = group[i] = group[group[i]];
            return i;
        };
        std::map<std::uint64_t, std::size_t> first_with;
        for (std::size_t i = 0; i < differing.size(); ++i) {
            for (const auto* names : {&flushed, &now}) {
                const auto it = names->find(differing[i]);
                if (it == names->end()) continue;
                const auto [seen, added] = first_with.emplace(it->second, i);
                if (!added) group[root(i)] = root(seen->second);
            }
        }
        std::map<std::size_t, std::vector<std::string>> changes;
        for (std::size_t i = 0; i < differing.size(); ++i) changes[root(i)].push_back(differing[i]);
        std::vector<std::vector<std::string>> out;
        for (auto& [first, paths] : changes) out.push_back(std::move(paths));
        return out;
    }

    // Whether the directories above `path` are named in `names`.
    static bool reachable(const std::string& path, const std::map<std::string, std::uint64_t>& names,
                          const std::map<std::uint64_t, MemoryPlatform::Directory>& directories) {
        for (std::string parent = parent_of(path); !parent.empty(); parent = parent_of(parent)) {
            const auto it = names.find(parent);
            if (it == names.end() || directories.count(it->second) == 0) return false;
        }
        return true;
    }

    // The changed blocks that a cut may keep: each pick is a set of their
    // indexes into `changed`.
    static std::vector<std::vector<bool>> block_picks(std::size_t changed) {
        std::vector<std::vector<bool>> picks;
        if (changed <= FEW_BLOCKS) {
            for (std::size_t bits = 0; bits < (std::size_t{1} << changed); ++bits) {
                std::vector<bool> pick(changed);
                for (std::size_t i = 0; i < changed; ++i) pick[i] = (bits & (std::size_t{1} << i)) != 0;
                picks.push_back(pick);
            }
            return picks;
        }
        picks.emplace_back(changed, false);
        picks.emplace_back(changed, true);
        const std::size_t prefixes = std::min(changed - 1, PREFIXES);
        for (std::size_t k = 1; k <= prefixes; ++k) {
            const std::size_t length = k * (changed - 1) / prefixes;
            std::vector<bool> pick(changed, false);
            std::fill(pick.begin(),
                      pick.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(length, 1)), true);
            picks.push_back(pick);
        }
        for (std::size_t i = 0; i < changed; ++i) {
            std::vector<bool> alone(changed, false);
            alone[i] = true;
            picks.push_back(alone);
            std::vector<bool> all_but(changed, true);
            all_but[i] = false;
            picks.push_back(all_but);
        }
        return picks;
    }

    // What a cut may leave of the file `inode`, each form once.
    std::vector<File> forms(std::uint64_t inode, const std::map<std::uint64_t, File>& current) const {
        const auto it = current.find(inode);
        if (it == current.end()) return {};
        const File& now = it->second;
        Kept kept{"", now.born == FileTime{} ? now.modified : now.born};
        if (auto k = flushed_.find(inode); k != flushed_.end()) kept = k->second;
        const std::string& old = kept.bytes;
        const std::string& fresh = now.bytes;
        const std::size_t longest = std::max(old.size(), fresh.size());
        // The bytes as written: the new ones within the new size, past it
        // what the disk held; and as flushed, zeros past the flushed size.
        std::string written = fresh;
        if (old.size() > fresh.size()) written += old.substr(fresh.size());
        std::string flushed = old;
        flushed.resize(longest, '\0');
        std::vector<std::size_t> changed;
        for (std::size_t from = 0; from < longest; from += block_) {
            const std::size_t length = std::min(block_, longest - from);
            if (written.compare(from, length, flushed, from, length) != 0) changed.push_back(from);
        }
        std::vector<File> out;
        std::set<std::pair<std::string, std::int64_t>> seen;
        const std::pair<std::size_t, FileTime> sizes[] = {{old.size(), kept.modified},
                                                          {fresh.size(), now.modified}};
        for (const std::vector<bool>& pick : block_picks(changed.size())) {
            std::string bytes = flushed;
            for (std::size_t i = 0; i < changed.size(); ++i)
                if (pick[i]) bytes.replace(changed[i], block_, written, changed[i], block_);
            for (const auto& [size, modified] : sizes) {
                const std::int64_t stamp = modified.seconds * 1000000000 + modified.nanoseconds;
                if (!seen.emplace(bytes.substr(0, size), stamp).second) continue;
                File form = now;
                form.modified = modified;
                form.bytes = bytes.substr(0, size);
                out.push_back(std::move(form));
            }
        }
        return out;
    }

    MemoryPlatform& files_;
    const std::size_t block_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Kept> flushed_;  // each file's data and time, by inode, as flushed
    std::map<std::string, std::map<std::string, std::uint64_t>>
        names_;  // each directory's entries, as flushed
    std::map<std::uint64_t, File> unnamed_;  // files whose name went, as they were
    std::map<int, std::string> directory_handles_;
    std::map<std::pair<std::thread::id, int>, Capture> pending_;  // flushes under way
};

}  // namespace dtfix::testing
