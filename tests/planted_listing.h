// A platform whose folder listings also give names that a test plants, as
// a damaged or hostile file system might give them, and fail for the
// folders that a test names.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "files/platform.h"

namespace dtfix::testing {

class PlantedListing final : public PlatformWrapper {
public:
    using PlatformWrapper::PlatformWrapper;
    int list_directory(const char* path, std::vector<DirEntry>& out) override {
        if (const auto failing = fails.find(path); failing != fails.end()) return failing->second;
        const int r = inner().list_directory(path, out);
        if (r == 0)
            for (const std::string& name : planted[path])
                out.push_back({name, EntryKind::file, EntryKind::other});
        return r;
    }
    // The names that the listing of each folder gives besides its own, by
    // the folder's path as the run names it.
    std::map<std::string, std::vector<std::string>> planted;
    // The error that the listing of each folder fails with.
    std::map<std::string, int> fails;
};

}  // namespace dtfix::testing
