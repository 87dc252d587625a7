#include "files/temp_file.h"

#include "files/write_back_record.h"

namespace dtfix {

namespace {

TempOpen open_copy(Platform& platform, const FileStatus& log, const char* name, bool left, TempFile& temp) {
    temp.error = 0;
    // Look before opening: opening a device or a FIFO can have effects of
    // its own.
    FileStatus before;
    int r = platform.status_of_path(name, before);
    if (r < 0 && (r != -ERR_NOT_FOUND || left)) {
        temp.error = r;
        return TempOpen::cannot_open;
    }
    const bool existed = r == 0;
    if (existed && !before.regular) return TempOpen::not_regular;
    const std::uint64_t user = platform.user();
    if (existed && !owned_by(before, user)) return TempOpen::not_owned;

    int handle = platform.open(name, OpenKind::temporary);
    if (handle == -ERR_LINK) return TempOpen::not_regular;
    if (handle < 0) {
        temp.error = handle;
        return TempOpen::cannot_open;
    }
    auto fail = [&](TempOpen why, int error = 0) {
        platform.close(handle);
        temp.error = error;
        return why;
    };
    FileStatus opened;
    if (int e = platform.status(handle, opened); e < 0) return fail(TempOpen::cannot_open, e);
    // Something else may have taken the name since it was looked at.
    if (!opened.regular) return fail(TempOpen::not_regular);
    if (existed && !same_file(before, opened)) return fail(TempOpen::cannot_open);
    if (!owned_by(opened, user)) return fail(TempOpen::not_owned);
    if (same_file(opened, log)) return fail(TempOpen::is_log);
    if (int e = left ? platform.try_lock(handle) : platform.lock(handle); e < 0)
        return fail(TempOpen::cannot_lock, e);

    temp.created = !existed;
    temp.stream.attach(platform, handle, StreamMode::write, false);
    return TempOpen::ok;
}

}  // namespace

TempOpen open_temp_file(Platform& platform, const FileStatus& log, TempFile& temp) {
    return open_copy(platform, log, TEMP_FILE_NAME, false, temp);
}

TempOpen open_left_copy(Platform& platform, const FileStatus& log, const std::string& directory,
                        TempFile& temp) {
    return open_copy(platform, log, path_in(directory, TEMP_FILE_NAME).c_str(), true, temp);
}

int finish_temp_file(Platform& platform, TempFile& temp, bool durable, FileStatus& status) {
    TextStream& stream = temp.stream;
    if (stream.flush() < 0) return stream.failure();
    if (int r = platform.truncate(stream.handle(), stream.bytes_out()); r < 0) return r;
    if (durable) {
        if (int r = platform.sync(stream.handle()); r < 0) return r;
        if (temp.created) {
            if (int r = sync_current_directory(platform); r < 0) return r;
        }
    }
    return platform.status(stream.handle(), status);
}

}  // namespace dtfix
