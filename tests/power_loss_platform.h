// A platform over files in memory that remembers what a power cut would
// keep: per file, by identity, its bytes and time as the last sync left
// them; per directory, its names as the last sync of the directory left
// them. What a cut leaves is then one of several states, as a POSIX file
// system may leave them: each file's unflushed bytes lost, kept, or kept in
// part up to a block boundary, and each unflushed name lost or kept. The
// states multiply with the files that differ from their flushed form: it is
// meant for runs over a few files, such as a repair's.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "memory_platform.h"

namespace dtfix::testing {

class PowerLossPlatform final : public PlatformWrapper {
public:
    using Files = MemoryPlatform::Files;

    // Whatever `files` holds now counts as flushed.
    explicit PowerLossPlatform(MemoryPlatform& files) : PlatformWrapper(files), files_(files) {
        for (const auto& [path, file] : files.snapshot()) {
            data_[file.inode] = file;
            names_[directory_of(path)][path] = file.inode;
        }
    }

    int open(const char* path, OpenKind kind) override {
        const int handle = inner().open(path, kind);
        if (handle >= 0 && kind == OpenKind::directory) {
            const std::lock_guard<std::mutex> lock(mutex_);
            directories_[handle] = files_.path_key(path);
        }
        return handle;
    }
    int close(int handle) override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            directories_.erase(handle);
        }
        return inner().close(handle);
    }
    int sync(int handle) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        const int r = inner().sync(handle);
        if (r == 0) flushed(handle);
        return r;
    }
    int sync_ahead(int handle) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        const int r = inner().sync_ahead(handle);
        if (r == 0) flushed(handle);
        return r;
    }
    int remove(const char* path) override {
        // The bytes of a file whose last name goes stay known, for the cut
        // that brings the name back.
        const std::lock_guard<std::mutex> lock(mutex_);
        const Files now = files_.snapshot();
        if (auto it = now.find(files_.path_key(path)); it != now.end())
            unnamed_[it->second.inode] = it->second;
        return inner().remove(path);
    }

    // Every state that a power cut now may leave, each once.
    std::vector<Files> cut_states() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        const Files now = files_.snapshot();
        std::map<std::uint64_t, MemoryPlatform::File> current = unnamed_;
        for (const auto& [path, file] : now) current[file.inode] = file;

        // The names: each that differs from the flushed ones, flushed or as
        // it is now, in every combination.
        std::map<std::string, std::uint64_t> flushed_names;
        for (const auto& [directory, names] : names_) flushed_names.insert(names.begin(), names.end());
        std::map<std::string, std::uint64_t> now_names;
        for (const auto& [path, file] : now) now_names[path] = file.inode;
        std::set<std::string> differing;
        for (const auto& [path, inode] : flushed_names)
            if (auto it = now_names.find(path); it == now_names.end() || it->second != inode)
                differing.insert(path);
        for (const auto& [path, inode] : now_names)
            if (auto it = flushed_names.find(path); it == flushed_names.end() || it->second != inode)
                differing.insert(path);
        const std::vector<std::string> changed(differing.begin(), differing.end());

        std::set<std::string> seen;
        std::vector<Files> states;
        for (unsigned pick = 0; pick < (1u << changed.size()); ++pick) {
            std::map<std::string, std::uint64_t> names = flushed_names;
            for (std::size_t i = 0; i < changed.size(); ++i) {
                if ((pick & (1u << i)) == 0) continue;
                const auto it = now_names.find(changed[i]);
                if (it == now_names.end())
                    names.erase(changed[i]);
                else
                    names[changed[i]] = it->second;
            }
            // The data of each file that a name leads to: each choice of
            // each file's form, in every combination.
            std::vector<std::pair<std::string, std::vector<MemoryPlatform::File>>> choices;
            for (const auto& [path, inode] : names) choices.emplace_back(path, forms(inode, current));
            std::vector<std::size_t> at(choices.size(), 0);
            for (;;) {
                Files state;
                for (std::size_t i = 0; i < choices.size(); ++i)
                    state[choices[i].first] = choices[i].second[at[i]];
                if (seen.insert(key(state)).second) states.push_back(state);
                std::size_t i = 0;
                while (i < at.size() && ++at[i] == choices[i].second.size()) at[i++] = 0;
                if (i == at.size()) break;
            }
        }
        return states;
    }

    // The whole of a state as one string, to tell states apart.
    static std::string key(const Files& state) {
        std::string k;
        for (const auto& [path, file] : state) {
            k += path + '\0' + std::to_string(file.inode) + '\0' + std::to_string(file.modified.seconds) +
                 '.' + std::to_string(file.modified.nanoseconds) + '\0' + std::to_string(file.bytes.size()) +
                 '\0' + file.bytes + '\0';
        }
        return k;
    }

    // The block size of the file system, at whose boundaries a file's data
    // may be kept in part.
    static constexpr std::size_t BLOCK = 512;

private:
    // The directory of a file as the files are kept ("" for the root).
    static std::string directory_of(const std::string& path) {
        const std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? "" : path.substr(0, slash);
    }

    // Records what `handle` leads to as flushed.
    void flushed(int handle) {
        if (auto it = directories_.find(handle); it != directories_.end()) {
            auto& names = names_[it->second];
            names.clear();
            for (const auto& [path, file] : files_.snapshot())
                if (directory_of(path) == it->second) names[path] = file.inode;
            return;
        }
        FileStatus status;
        if (inner().status(handle, status) < 0) return;
        MemoryPlatform::File file;
        file.inode = status.inode;
        file.born = status.born;
        file.owner = status.owner;
        file.mode = status.mode;
        file.modified = status.modified;
        file.bytes.resize(static_cast<std::size_t>(status.size));
        const long n = inner().read_at(handle, file.bytes.data(), file.bytes.size(), 0);
        file.bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        data_[status.inode] = file;
    }

    // What a cut may leave of the file `inode`: its bytes as flushed (none,
    // when never flushed), as they are, and cut over from the one to the
    // other at a few block boundaries where they differ.
    std::vector<MemoryPlatform::File> forms(
        std::uint64_t inode, const std::map<std::uint64_t, MemoryPlatform::File>& current) const {
        MemoryPlatform::File old;
        old.inode = inode;
        if (auto it = data_.find(inode); it != data_.end()) old = it->second;
        std::vector<MemoryPlatform::File> out{old};
        const auto it = current.find(inode);
        if (it == current.end()) return out;
        const MemoryPlatform::File& now = it->second;
        out.push_back(now);
        // The first and last byte where they differ.
        const std::string& a = old.bytes;
        const std::string& b = now.bytes;
        const std::size_t common = std::min(a.size(), b.size());
        std::size_t first = 0;
        while (first < common && a[first] == b[first]) ++first;
        if (first == common && a.size() == b.size()) return out;
        const std::size_t last = std::max(a.size(), b.size());
        // The new bytes up to a boundary in the first, middle and last block
        // of the change, the old ones after it.
        for (const std::size_t point : {first, first + (last - first) / 2, last - 1}) {
            const std::size_t cut = (point / BLOCK + 1) * BLOCK;
            if (cut >= last) continue;
            // A shorter file keeps its old size too.
            MemoryPlatform::File part = old;
            part.bytes = b.substr(0, std::min(cut, b.size()));
            if (part.bytes.size() < a.size()) part.bytes += a.substr(part.bytes.size());
            out.push_back(part);
        }
        return out;
    }

    MemoryPlatform& files_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, MemoryPlatform::File> data_;  // by inode, as flushed
    std::map<std::string, std::map<std::string, std::uint64_t>> names_;  // by directory, as flushed
    std::map<std::uint64_t, MemoryPlatform::File> unnamed_;  // removed files, as they were
    std::map<int, std::string> directories_;  // the handles of open directories
};

}  // namespace dtfix::testing
