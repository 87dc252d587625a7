#include "files/output_file.h"

#include "files/paths.h"
#include "files/run_files.h"

namespace dtfix {
namespace {

// A few names are tried: one may be left over from a run that was cut off.
constexpr int PARTIAL_ATTEMPTS = 100;

}  // namespace

OutputOpen check_output_name(Platform& platform, const std::string& path, const FileStatus& log, bool replace,
                             int& error) {
    error = 0;
    FileStatus there;
    const int r = platform.status_of_path(path.c_str(), there);
    if (r == 0) {
        // A second name of the log is the log all the same.
        if (there.regular && same_file(there, log)) return OutputOpen::is_log;
        if (!replace) return OutputOpen::exists;
    } else if (r != -ERR_NOT_FOUND) {
        error = r;
        return OutputOpen::cannot_create;
    }
    return OutputOpen::ok;
}

OutputOpen open_output_file(Platform& platform, const std::string& path, const FileStatus& log, bool replace,
                            OutputFile& out) {
    out.path = path;
    out.partial.clear();
    if (const OutputOpen looked = check_output_name(platform, path, log, replace, out.error);
        looked != OutputOpen::ok)
        return looked;
    for (int attempt = 0; attempt < PARTIAL_ATTEMPTS; ++attempt) {
        const std::string name = partial_name(path, attempt);
        const int handle = platform.open(name.c_str(), OpenKind::create);
        if (handle == -ERR_EXISTS) continue;
        if (handle < 0) {
            out.error = handle;
            return OutputOpen::cannot_create;
        }
        out.partial = name;
        out.stream.attach(platform, handle, StreamMode::write, false);
        return OutputOpen::ok;
    }
    out.error = -ERR_EXISTS;
    return OutputOpen::cannot_create;
}

int finish_output_file(Platform& platform, OutputFile& out, const FileTime& modified, bool replace) {
    TextStream& stream = out.stream;
    int r = stream.flush() < 0 ? stream.failure() : 0;
    if (r == 0) r = platform.set_modified(stream.handle(), modified);
    if (r == 0) r = platform.sync(stream.handle());
    // Closed before the rename, which some systems refuse on an open file.
    const int closed = stream.close();
    if (r == 0 && closed < 0) r = stream.failure() < 0 ? stream.failure() : -ERR_IO;
    if (r == 0) r = platform.rename(out.partial.c_str(), out.path.c_str(), replace);
    if (r < 0) {
        platform.remove(out.partial.c_str());
        return r;
    }
    sync_directory(platform, directory_of(platform.path_style(), out.path).c_str());
    return 0;
}

void discard_output_file(Platform& platform, OutputFile& out) {
    out.stream.close();
    if (!out.partial.empty()) platform.remove(out.partial.c_str());
}

}  // namespace dtfix
