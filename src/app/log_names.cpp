#include "app/log_names.h"

#include <algorithm>

#include "files/run_files.h"

namespace dtfix {
namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The bytes of the UTF-8 character that starts at `at`, at least 1.
std::size_t character_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t n = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    return std::min(n, text.size() - at);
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

bool is_separator(char c) { return c == '/' || c == '\\'; }

// `folder` and `name` as one path, with the separator that the folder's
// name uses.
std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (is_separator(folder.back()) || folder.back() == ':') return folder + name;
    const bool backslash = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
    return folder + (backslash ? '\\' : '/') + name;
}

void sort_by_name(std::vector<DirEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return name_before(a.name, b.name); });
}

// Whether the entry is a file, or a link to one.
bool leads_to_file(const DirEntry& entry) {
    return entry.kind == EntryKind::file || (entry.kind == EntryKind::link && entry.target == EntryKind::file);
}

// The files in `folder` and below, in name order; `below` is where
// `folder` lies below the folder that was named.
void add_folder(Platform& platform, const std::string& folder, const std::string& below,
                std::vector<DirEntry> entries, std::vector<LogName>& out) {
    sort_by_name(entries);
    for (const DirEntry& entry : entries) {
        const std::string path = joined(folder, entry.name);
        const std::string inside = below.empty() ? entry.name : below + "/" + entry.name;
        if (entry.kind == EntryKind::folder) {
            std::vector<DirEntry> inner;
            if (platform.list_directory(path.c_str(), inner) == 0)
                add_folder(platform, path, inside, std::move(inner), out);
        } else if (leads_to_file(entry) && !is_run_file_name(entry.name)) {
            out.push_back({path, true, false, inside});
        }
    }
}

// The files that the wildcard `name` matches, in name order; one unmatched
// entry when there are none.
void add_matches(Platform& platform, const std::string& name, std::size_t last_part,
                 std::vector<LogName>& out) {
    const std::string folder = name.substr(0, last_part);
    const std::string pattern = name.substr(last_part);
    std::vector<DirEntry> entries;
    const std::size_t before = out.size();
    if (platform.list_directory(folder.empty() ? "." : folder.c_str(), entries) == 0) {
        sort_by_name(entries);
        for (const DirEntry& entry : entries)
            if (leads_to_file(entry) && matches_wildcard(pattern, entry.name))
                out.push_back({folder + entry.name, false, false, {}});
    }
    if (out.size() == before) out.push_back({name, false, true, {}});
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

std::vector<LogName> expand_log_names(Platform& platform, const std::vector<std::string>& names) {
    std::vector<LogName> out;
    const bool wildcards = platform.expands_wildcards();
    for (const std::string& name : names) {
        std::vector<DirEntry> entries;
        std::size_t last_part = name.find_last_of(wildcards ? "/\\:" : "/");
        last_part = last_part == std::string::npos ? 0 : last_part + 1;
        if (wildcards && name.find_first_of("*?", last_part) != std::string::npos)
            add_matches(platform, name, last_part, out);
        else if (platform.list_directory(name.c_str(), entries) == 0)
            add_folder(platform, name, {}, std::move(entries), out);
        else
            out.push_back({name, false, false, {}});
    }
    return out;
}

}  // namespace dtfix
