#include "files/temp_file.h"

#include "files/paths.h"

namespace dtfix {
namespace {

// How many numbered names keep_copy_aside tries.
constexpr int KEPT_COPIES = 1000;

TempOpen look_at(Platform& platform, const FileStatus& before, const FileStatus& log) {
    if (!before.regular) return TempOpen::not_regular;
    if (!owned_by(before, platform.user())) return TempOpen::not_owned;
    return same_file(before, log) ? TempOpen::is_log : TempOpen::ok;
}

}  // namespace

TempOpen check_temp_file(Platform& platform, const WorkFolder& work, const FileStatus& log) {
    FileStatus there;
    const std::string path = work.path_of(platform.path_style(), TEMP_FILE_NAME);
    if (platform.status_of_path(path.c_str(), there) < 0) return TempOpen::ok;
    return look_at(platform, there, log);
}

TempOpen open_temp_file(Platform& platform, const WorkFolder& work, const FileStatus& log, TempFile& temp) {
    temp.error = 0;
    temp.path = work.path_of(platform.path_style(), TEMP_FILE_NAME);
    const char* name = temp.path.c_str();
    // Look before opening: opening a device or a FIFO can have effects of
    // its own.
    FileStatus before;
    const int looked = platform.status_of_path(name, before);
    if (looked < 0 && looked != -ERR_NOT_FOUND) {
        temp.error = looked;
        return TempOpen::cannot_open;
    }
    const bool existed = looked == 0;
    if (existed) {
        if (const TempOpen why = look_at(platform, before, log); why != TempOpen::ok) return why;
    }
    FileHandle handle(platform, platform.open(name, OpenKind::temporary));
    if (handle.get() == -ERR_LINK) return TempOpen::not_regular;
    if (!handle.valid()) {
        temp.error = handle.get();
        return TempOpen::cannot_open;
    }
    FileStatus opened;
    if (int e = platform.status(handle.get(), opened); e < 0) {
        temp.error = e;
        return TempOpen::cannot_open;
    }
    // Something else may have taken the name since it was looked at.
    if (existed && !same_file(before, opened)) return TempOpen::cannot_open;
    if (const TempOpen why = look_at(platform, opened, log); why != TempOpen::ok) return why;
    if (int e = platform.lock(handle.get()); e < 0) {
        temp.error = e;
        return TempOpen::cannot_lock;
    }
    // While this run waited for the lock, the run that held it may have
    // kept its copy aside under another name: the name must still lead to
    // the file that is locked.
    FileStatus now;
    if (platform.status_of_path(name, now) < 0 || !same_file(now, opened)) return TempOpen::cannot_open;
    temp.created = !existed;
    temp.written = Checksum{};
    temp.stream.attach(platform, handle.release(), StreamMode::write, false);
    return TempOpen::ok;
}

int finish_temp_file(Platform& platform, TempFile& temp, bool durable, FileStatus& status) {
    TextStream& stream = temp.stream;
    // A copy that goes back is whole, also where the log's bytes were held
    // back; one that does not keeps only what reached it.
    if (durable && stream.release() < 0) return stream.failure();
    stream.drop_held();
    if (stream.flush() < 0) return stream.failure();
    if (int r = platform.truncate(stream.handle(), stream.bytes_out()); r < 0) return r;
    if (durable) {
        if (int r = platform.sync(stream.handle()); r < 0) return r;
        if (temp.created) {
            const std::string folder = directory_of(platform.path_style(), temp.path);
            if (int r = sync_directory(platform, folder.c_str()); r < 0) return r;
        }
    }
    return platform.status(stream.handle(), status);
}

void discard_temp_file(Platform& platform, TempFile& temp) {
    if (!temp.stream.is_open()) return;
    const int handle = temp.stream.handle();
    // Nothing more goes out of the buffer: the stream is failed already, or
    // its bytes are not wanted.
    temp.stream.fail(-ERR_IO);
    if (temp.created)
        platform.remove(temp.path.c_str());
    else
        platform.truncate(handle, 0);
    temp.stream.close();
}

std::string keep_copy_aside(Platform& platform, TempFile& temp) {
    const PathStyle style = platform.path_style();
    const std::string folder = folder_prefix(style, temp.path);
    for (int n = 1; n <= KEPT_COPIES; ++n) {
        std::string kept = folder + kept_copy_name(n);
        const int r = platform.rename(temp.path.c_str(), kept.c_str(), false);
        if (r == 0) {
            temp.path = kept;
            return kept;
        }
        if (r != -ERR_EXISTS) return "";
    }
    return "";
}

}  // namespace dtfix
