// Helpers shared by the tests: scratch directories, whole-file I/O, running
// the built program, and Shift-JIS conversion for readable fixtures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dtfix::testing {

// A fresh directory that is the current directory while the object lives;
// removed with everything in it afterwards.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// UTF-8 text as Shift-JIS (code page 932) bytes, through the C library's
// own converter, so that fixtures can be written readably.
std::string sjis(std::string_view utf8);

struct RunResult {
    int status = -1;     // exit status, or 128 + signal number
    std::string output;  // standard output, bytes as written
};

// Runs the built dtfix with `args` in the current directory.
RunResult run_dtfix(const std::vector<std::string>& args);

}  // namespace dtfix::testing
