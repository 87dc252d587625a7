#include "files/temp_file.h"

#include <cerrno>

namespace dtfix {
namespace {

bool same_file(const FileStatus& a, const FileStatus& b) {
    return a.device == b.device && a.inode == b.inode;
}

}  // namespace

TempOpen open_temp_file(Platform& platform, const FileStatus& log, TextStream& temp, bool& created) {
    // Look before opening: opening a device or a FIFO can have effects of
    // its own.
    FileStatus before;
    int r = platform.status_of_path(TEMP_FILE_NAME, before);
    if (r < 0 && r != -ENOENT) return TempOpen::cannot_open;
    const bool existed = r == 0;
    if (existed && !before.regular) return TempOpen::not_regular;

    int handle = platform.open(TEMP_FILE_NAME, OpenKind::temporary);
    if (handle < 0) return TempOpen::cannot_open;
    auto fail = [&](TempOpen why) {
        platform.close(handle);
        return why;
    };
    FileStatus opened;
    if (platform.status(handle, opened) < 0) return fail(TempOpen::cannot_open);
    // Something else may have taken the name since it was looked at.
    if (!opened.regular) return fail(TempOpen::not_regular);
    if (existed && !same_file(before, opened)) return fail(TempOpen::cannot_open);
    if (same_file(opened, log)) return fail(TempOpen::is_log);
    if (platform.lock(handle) < 0) return fail(TempOpen::cannot_lock);

    created = !existed;
    attach_stream(temp, platform, handle, StreamMode::write, false);
    return TempOpen::ok;
}

bool finish_temp_file(Platform& platform, TextStream& temp, bool created) {
    if (flush_stream(temp) < 0) return false;
    if (platform.truncate(temp.handle, temp.bytes_out) < 0) return false;
    if (platform.sync(temp.handle) < 0) return false;
    if (created) {
        // Not every file system can flush a directory; the file's own data
        // is on disk either way.
        int dir = platform.open(".", OpenKind::directory);
        if (dir >= 0) {
            platform.sync(dir);
            platform.close(dir);
        }
    }
    return true;
}

}  // namespace dtfix
