/*
 * Reads a small file after checking its kind, owner and size, and replaces one by way of a second
 * name. The reader checks the status by path, then compares it with that of the opened file before
 * taking any bytes. The replacement is complete and synced under `fresh` before the rename gives
 * it the final name.
 */
#include "files/small_file.h"

namespace dtfix {
namespace {

constexpr std::uint64_t MAX_SMALL_FILE = std::uint64_t{64} * 1024;

}  // namespace

SmallRead read_small_file(Platform& platform, const char* path, std::string& text, int& error) {
    error = 0;
    FileStatus status;
    const int looked = platform.status_of_path(path, status);
    if (looked == -ERR_NOT_FOUND) return SmallRead::none;
    if (looked < 0) {
        error = looked;
        return SmallRead::unreadable;
    }
    if (!status.regular) {
        error = -ERR_INVALID;
        return SmallRead::unreadable;
    }
    if (!owned_by(status, platform.user())) return SmallRead::not_owned;
    if (status.size > MAX_SMALL_FILE) return SmallRead::too_long;
    FileHandle file(platform, platform.open(path, OpenKind::read));
    if (!file.valid()) {
        error = file.get();
        return SmallRead::unreadable;
    }
    // Another file may have taken the name since it was looked at.
    FileStatus opened;
    if (const int r = platform.status(file.get(), opened);
        r < 0 || !same_file(opened, status) || !owned_by(opened, platform.user())) {
        error = r;
        return r < 0 ? SmallRead::unreadable : SmallRead::not_owned;
    }
    // The spare byte reveals growth since the size was seen. From here on the old `text` is gone,
    // even if the read then fails.
    text.assign(static_cast<std::size_t>(status.size) + 1, '\0');
    const long n = read_all(platform, file.get(), text.data(), text.size());
    if (n < 0) {
        error = static_cast<int>(n);
        return SmallRead::unreadable;
    }
    text.resize(static_cast<std::size_t>(n));
    // A file seen at 65536 bytes that has grown since reads as 65537 and is refused here.
    return n > static_cast<long>(MAX_SMALL_FILE) ? SmallRead::too_long : SmallRead::read;
}

int replace_small_file(Platform& platform, const std::string& path, const std::string& fresh,
                       const std::string& folder, const std::string& text) {
    // Create fails on a name that exists, so a leftover goes first; the usual case is that there
    // is none, and the result is ignored.
    platform.remove(fresh.c_str());
    int r = 0;
    {
        FileHandle file(platform, platform.open(fresh.c_str(), OpenKind::create));
        if (!file.valid()) return file.get();
        r = write_all(platform, file.get(), text.data(), text.size());
        if (r == 0) r = platform.sync(file.get());
        if (const int closed = file.close(); r == 0) r = closed;
    }
    // Renaming before the sync and close have succeeded could put a name on disk whose contents
    // are not there yet.
    if (r == 0) r = platform.rename(fresh.c_str(), path.c_str(), true);
    if (r == 0) return sync_directory(platform, folder.c_str());
    platform.remove(fresh.c_str());
    return r;
}

}  // namespace dtfix
