#include "files/output_file.h"

#include <algorithm>

#include "files/paths.h"
#include "files/run_files.h"

namespace dtfix {
namespace {

// A few names are tried: one may be left over from a run that was cut off.
constexpr int PARTIAL_ATTEMPTS = 100;

OutputOpen cannot_create(OutputFile& out, int error) {
    out.error = error;
    return OutputOpen::cannot_create;
}

}  // namespace

std::string output_path(PathStyle style, const OutputTarget& target) {
    std::string path = target.folder;
    for (const std::string& name : target.names) path = path_in(style, path, name);
    return path;
}

OutputOpen look_at_output(Platform& platform, const OutputTarget& target, bool make, const FileStatus& log,
                          bool replace, OutputFile& out) {
    const PathStyle style = platform.path_style();
    out.path = output_path(style, target);
    out.refused.clear();
    out.error = 0;
    out.folders.clear();
    out.to_be_made = false;
    out.name.clear();
    out.partial.clear();
    // Each name is one part of the path, so that the path stays below the
    // folder named.
    const auto plain = [style](const std::string& name) { return is_plain_name(style, name); };
    if (target.names.empty() || !std::all_of(target.names.begin(), target.names.end(), plain))
        return cannot_create(out, -ERR_INVALID);
    FileHandle top(platform, platform.open_folder(NO_FOLDER, target.folder.c_str(), false));
    if (!top.valid()) return cannot_create(out, top.get());
    out.folders.push_back(std::move(top));
    std::string walked = target.folder;
    for (std::size_t i = 0; i + 1 < target.names.size(); ++i) {
        const std::string& name = target.names[i];
        walked = path_in(style, walked, name);
        FileHandle below(platform, platform.open_folder(out.folders.back().get(), name.c_str(), make));
        if (below.get() == -ERR_NOT_FOUND && !make) {
            out.to_be_made = true;
            break;
        }
        if (below.get() == -ERR_LINK) {
            out.refused = walked;
            return OutputOpen::folder_is_link;
        }
        if (!below.valid()) return cannot_create(out, below.get());
        // Another user who may write in it could take the output away, or
        // put a link where it is to go.
        FileStatus status;
        if (const int r = platform.status(below.get(), status); r < 0) return cannot_create(out, r);
        if (!owned_by(status, platform.user())) {
            out.refused = walked;
            return OutputOpen::folder_not_owned;
        }
        out.folders.push_back(std::move(below));
    }
    out.name = target.names.back();
    FileStatus there;
    const int r = output_name_status(platform, out, there);
    if (r == -ERR_NOT_FOUND) return OutputOpen::ok;
    if (r < 0) return cannot_create(out, r);
    // A second name of the log is the log all the same.
    if (there.regular && same_file(there, log)) return OutputOpen::is_log;
    if (there.regular && target.logs != nullptr &&
        std::find(target.logs->begin(), target.logs->end(), file_id(there)) != target.logs->end())
        return OutputOpen::is_input;
    return replace ? OutputOpen::ok : OutputOpen::exists;
}

int output_name_status(Platform& platform, const OutputFile& out, FileStatus& there) {
    if (out.to_be_made || out.folders.empty()) return -ERR_NOT_FOUND;
    return platform.status_in(out.folders.back().get(), out.name.c_str(), there);
}

OutputOpen create_output_file(Platform& platform, OutputFile& out) {
    out.partial.clear();
    if (out.to_be_made || out.folders.empty()) return cannot_create(out, -ERR_NOT_FOUND);
    for (int attempt = 0; attempt < PARTIAL_ATTEMPTS; ++attempt) {
        const std::string name = partial_name(out.name, attempt);
        const int handle = platform.create_in(out.folders.back().get(), name.c_str());
        if (handle == -ERR_EXISTS) continue;
        if (handle < 0) return cannot_create(out, handle);
        out.partial = name;
        out.stream.attach(platform, handle, StreamMode::write, false);
        return OutputOpen::ok;
    }
    return cannot_create(out, -ERR_EXISTS);
}

int finish_output_file(Platform& platform, OutputFile& out, const FileTime& modified, bool replace) {
    TextStream& stream = out.stream;
    int r = stream.flush() < 0 ? stream.failure() : 0;
    if (r == 0) r = platform.set_modified(stream.handle(), modified);
    if (r == 0) r = platform.sync(stream.handle());
    // Closed before the rename, which some systems refuse on an open file.
    const int closed = stream.close();
    if (r == 0 && closed < 0) r = stream.failure() < 0 ? stream.failure() : -ERR_IO;
    const int folder = out.folders.back().get();
    if (r == 0) r = platform.rename_in(folder, out.partial.c_str(), out.name.c_str(), replace);
    if (r < 0) {
        platform.remove_in(folder, out.partial.c_str());
        out.partial.clear();
        return r;
    }
    out.partial.clear();
    // The new name on disk, where the system flushes a folder's names.
    platform.sync(folder);
    return 0;
}

void discard_output_file(Platform& platform, OutputFile& out) {
    out.stream.close();
    if (!out.partial.empty() && !out.folders.empty())
        platform.remove_in(out.folders.back().get(), out.partial.c_str());
    out.partial.clear();
}

}  // namespace dtfix
