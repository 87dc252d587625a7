// The platforms that the contract tests hold to one body of tests: the
// real system, in a scratch directory of its own, and the one in memory
// that the fuzzers and the crash tests stand on.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "memory_platform.h"
#include "test_support.h"

namespace dtfix::testing {

class PlatformSubject {
public:
    explicit PlatformSubject(const std::string& which) {
        if (which == "memory")
            memory_ = std::make_unique<MemoryPlatform>();
        else
            dir_ = std::make_unique<ScratchDir>();
    }
    ~PlatformSubject() {
        while (!environment_.empty()) environment_.pop_back();
    }
    PlatformSubject(const PlatformSubject&) = delete;
    PlatformSubject& operator=(const PlatformSubject&) = delete;

    Platform& platform() { return memory_ ? static_cast<Platform&>(*memory_) : system_platform(); }
    bool in_memory() const { return memory_ != nullptr; }

    // Sets or removes a variable of the platform's environment until the
    // subject goes.
    void set_environment(const std::string& name, const std::optional<std::string>& value) {
        if (!memory_) {
            environment_.push_back(std::make_unique<ScopedEnvironment>(name, value));
        } else if (value) {
            memory_->set_environment(name, *value);
        } else {
            memory_->unset_environment(name);
        }
    }
    // Makes a symbolic link at `path` to `target`, a folder when `folder`;
    // false where this system or its user may make none.
    bool make_link(const std::string& target, const std::string& path, bool folder) {
        if (!memory_) return make_symbolic_link(target, path, folder);
        memory_->put_link(path, target);
        return true;
    }
    // A directory on a file system that a restart empties, or "" where the
    // system has none.
    std::string ram_disk() {
        if (!memory_) return ram_disk_directory();
        memory_->set_volatile("/ram");
        return "/ram";
    }

    // The test's name for each platform, for INSTANTIATE_TEST_SUITE_P over
    // "system" and "memory".
    static std::string name(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

private:
    std::unique_ptr<ScratchDir> dir_;
    std::unique_ptr<MemoryPlatform> memory_;
    // Put back before the scratch directory goes, the last set first.
    std::vector<std::unique_ptr<ScopedEnvironment>> environment_;
};

}  // namespace dtfix::testing
