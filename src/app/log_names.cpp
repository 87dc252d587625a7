#include "app/log_names.h"

#include <algorithm>

#include "files/character_bytes.h"
#include "files/paths.h"
#include "files/run_files.h"

namespace dtfix {
namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The bytes of the UTF-8 character that starts at `at`, at least 1.
std::size_t character_length(std::string_view text, std::size_t at) {
    return std::min(utf8_length(static_cast<unsigned char>(text[at])), text.size() - at);
}

// Names in the order that a listing shows them: letters in either case
// together, then byte for byte.
bool name_before(const std::string& a, const std::string& b) {
    const auto less = [](char x, char y) {
        return static_cast<unsigned char>(folded(x)) < static_cast<unsigned char>(folded(y));
    };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), less)) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), less)) return false;
    return a < b;
}

void sort_by_name(std::vector<DirEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return name_before(a.name, b.name); });
}

// Whether the entry is a file, or a link to one.
bool leads_to_file(const DirEntry& entry) {
    return entry.kind == EntryKind::file ||
           (entry.kind == EntryKind::link && entry.target == EntryKind::file);
}

// The files in `folder` and below, in name order; `below` holds the names
// of the folders from the folder that was named down to `folder`.
void add_folder(Platform& platform, const std::string& folder, const std::vector<std::string>& below,
                std::vector<DirEntry> entries, std::vector<LogName>& out) {
    const PathStyle style = platform.path_style();
    sort_by_name(entries);
    for (const DirEntry& entry : entries) {
        const std::string path = path_in(style, folder, entry.name);
        // A path below the folder is made of the listings' names alone: one
        // that is no name of its own could lead anywhere.
        if (!is_plain_name(style, entry.name)) {
            out.push_back({path, true, {}, NameNote::no_file_name});
            continue;
        }
        std::vector<std::string> inside = below;
        inside.push_back(entry.name);
        if (entry.kind == EntryKind::folder) {
            std::vector<DirEntry> inner;
            if (const int r = platform.list_directory(path.c_str(), inner); r < 0)
                out.push_back({path, true, {}, NameNote::cannot_list, r});
            else
                add_folder(platform, path, inside, std::move(inner), out);
        } else if (leads_to_file(entry) && !is_run_file_name(entry.name)) {
            // A link may lead out of the folder: only a file named itself
            // is followed there.
            out.push_back({path, true, std::move(inside),
                           entry.kind == EntryKind::link ? NameNote::link : NameNote::none});
        }
    }
}

// The files that the wildcard `name` matches, in name order; a name not
// found when there are none.
void add_matches(Platform& platform, const std::string& name, std::size_t last_part,
                 std::vector<LogName>& out) {
    const PathStyle style = platform.path_style();
    const std::string folder = name.substr(0, last_part);
    const std::string pattern = name.substr(last_part);
    std::vector<DirEntry> entries;
    const std::size_t before = out.size();
    if (platform.list_directory(folder.empty() ? "." : folder.c_str(), entries) == 0) {
        sort_by_name(entries);
        for (const DirEntry& entry : entries)
            if (leads_to_file(entry) && is_plain_name(style, entry.name) &&
                matches_wildcard(pattern, entry.name))
                out.push_back({folder + entry.name, false, {}, NameNote::none});
    }
    if (out.size() == before) out.push_back({name, false, {}, NameNote::not_found});
}

}  // namespace

bool matches_wildcard(std::string_view pattern, std::string_view name) {
    // The last "*" seen and where in the name its run would end next; on a
    // mismatch the run grows by one character.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += character_length(name, n);
        } else if (p < pattern.size() && folded(pattern[p]) == folded(name[n])) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            resume += character_length(name, resume);
            n = resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

LogName name_as_it_stands(const std::string& name) {
    return {name, false, {}, name.empty() ? NameNote::not_found : NameNote::none};
}

std::vector<LogName> expand_log_names(Platform& platform, const std::vector<std::string>& names) {
    std::vector<LogName> out;
    const bool wildcards = platform.expands_wildcards();
    const PathStyle style = platform.path_style();
    for (const std::string& name : names) {
        // An empty name is none, never the current folder.
        if (name.empty()) {
            out.push_back(name_as_it_stands(name));
            continue;
        }
        std::vector<DirEntry> entries;
        const std::size_t last_part = name_start(style, name);
        FileStatus status;
        if (wildcards && name.find_first_of("*?", last_part) != std::string::npos) {
            add_matches(platform, name, last_part, out);
        } else if (const int r = platform.list_directory(name.c_str(), entries); r == 0) {
            add_folder(platform, name, {}, std::move(entries), out);
        } else if (r != -ERR_NOT_DIRECTORY && r != -ERR_NOT_FOUND &&
                   platform.status_of_path(name.c_str(), status) == 0 && status.directory) {
            out.push_back({name, false, {}, NameNote::cannot_list, r});
        } else {
            out.push_back(name_as_it_stands(name));
        }
    }
    return out;
}

std::vector<FileId> identities_of(Platform& platform, const std::vector<LogName>& logs) {
    std::vector<FileId> ids;
    for (const LogName& log : logs) {
        if (log.note != NameNote::none) continue;
        FileHandle file(platform, platform.open(log.path.c_str(), OpenKind::read));
        FileStatus status;
        if (file.valid() && platform.status(file.get(), status) == 0 && status.regular)
            ids.push_back(file_id(status));
    }
    return ids;
}

}  // namespace dtfix
