// A new file that appears under its name only when whole.
#include "files/output_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_platform.h"
#include "files/paths.h"
#include "files/run_files.h"
#include "memory_platform.h"

namespace dtfix {
namespace {

using testing::FaultPlatform;
using testing::MemoryPlatform;

// The nanoseconds are a whole number of 100 ns steps (1234567 of them), so a file time kept in
// such steps, as on Windows, can hold the stamp exactly and be compared for equality.
const FileTime STAMP{981173106, 123456700};

FileStatus status_of(MemoryPlatform& files, const char* path) {
    FileStatus status;
    EXPECT_EQ(files.status_of_path(path, status), 0) << path;
    return status;
}

// The output at the path `path`: its file's name in its folder.
OutputTarget target_at(const std::string& path) {
    return {directory_of(PathStyle::posix, path), {file_name_of(PathStyle::posix, path)}};
}

// Opens a new file for `target`, its folders made: what the look and the
// making came to.
OutputOpen open_output(Platform& platform, const OutputTarget& target, const FileStatus& log, bool replace,
                       OutputFile& out) {
    // The look settles whether the output may be made, and its refusal is passed on unchanged.
    // Only after an ok does the second call create the file, working from what the look left in
    // `out`.
    const OutputOpen looked = look_at_output(platform, target, true, log, replace, out);
    return looked == OutputOpen::ok ? create_output_file(platform, out) : looked;
}

// Writes `bytes` as text into a new file for `target`; the finish's result.
int write_output(Platform& platform, const OutputTarget& target, const FileStatus& log, bool replace,
                 const std::string& bytes) {
    OutputFile out;
    const OutputOpen opened = open_output(platform, target, log, replace, out);
    // The offset keeps a refused open apart from 0 and from the plain -ERR_ codes that the tests
    // expect of the finish. The cases below build their expected results with the same sum.
    if (opened != OutputOpen::ok) return -1000 - static_cast<int>(opened);
    // The text goes in as a C string, so a zero byte in `bytes` would end it early.
    write_string(out.stream, bytes.c_str());
    return finish_output_file(platform, out, STAMP, replace);
}
int write_output(Platform& platform, const char* path, const FileStatus& log, bool replace,
                 const std::string& bytes) {
    return write_output(platform, target_at(path), log, replace, bytes);
}

TEST(OutputFile, AppearsWholeWithTheStampAndNothingBeside) {
    MemoryPlatform files;
    files.make_directory("out");
    files.put("a.log", "log");
    EXPECT_EQ(write_output(files, "out/a.log", status_of(files, "a.log"), false, "one\ntwo\n"), 0);
    const auto after = files.snapshot();
    ASSERT_EQ(after.count("out/a.log"), 1u);
    // The stream turns each LF into CR LF, so the 8 bytes written come out as 10.
    EXPECT_EQ(after.at("out/a.log").bytes, "one\r\ntwo\r\n");
    EXPECT_EQ(after.at("out/a.log").modified, STAMP);
    EXPECT_EQ(after.size(), 2u);  // no partial file left
}

TEST(OutputFile, RefusesTheLogAndAnExistingFileUnlessReplacing) {
    struct Case {
        const char* name;
        const char* path;
        bool replace;
        int result;
        std::string there;  // what the path holds afterwards
    };
    // The two paths meet the same files with `replace` off and on. Replacing gets past a file that
    // exists, but not past the log, which is told by the status handed in, since no path of the
    // log is given.
    const std::vector<Case> cases = {
        {"taken", "out/a.log", false, -1000 - static_cast<int>(OutputOpen::exists), "old"},
        {"taken, replaced", "out/a.log", true, 0, "new\r\n"},
        {"the log itself", "a.log", false, -1000 - static_cast<int>(OutputOpen::is_log), "log"},
        {"the log itself, even replacing", "a.log", true, -1000 - static_cast<int>(OutputOpen::is_log),
         "log"},
    };
    for (const Case& c : cases) {
        MemoryPlatform files;
        files.put("a.log", "log");
        files.put("out/a.log", "old");
        EXPECT_EQ(write_output(files, c.path, status_of(files, "a.log"), c.replace, "new\n"), c.result)
            << c.name;
        EXPECT_EQ(files.find(c.path)->bytes, c.there) << c.name;
        EXPECT_EQ(files.find("a.log")->bytes, "log") << c.name;
        // Two files in every case: a refusal adds none and a replacement takes the place of the
        // old one. A partial file left behind would make three.
        EXPECT_EQ(files.snapshot().size(), 2u) << c.name;
    }
}

// A target whose names could lead out of its folder makes nothing at all.
TEST(OutputFile, ATargetOfNamesThatLeadOutOfItsFolderMakesNothing) {
    // Each part must be a plain name by itself; where the whole path would end does not matter.
    // "sub/.." with "a.log" would stay in home/out and is refused all the same, while
    // "a/../../a.log" would climb to home/a.log. The empty list has no file name at all.
    const std::vector<std::vector<std::string>> names = {
        {"..", "a.log"},
        {".", "a.log"},
        {"", "a.log"},
        {"sub/..", "a.log"},
        {"a/../../a.log"},
        {"sub", ".."},
        {},
    };
    for (const std::vector<std::string>& below : names) {
        MemoryPlatform files;
        files.put("home/out/keep", "");
        files.put("a.log", "log");
        const auto before = files.snapshot();
        OutputFile out;
        // Replacing is allowed here, so a refusal cannot come from a file that is in the way.
        EXPECT_EQ(open_output(files, {"home/out", below}, status_of(files, "a.log"), true, out),
                  OutputOpen::cannot_create)
            << below.size();
        EXPECT_EQ(out.error, -ERR_INVALID);
        const auto after = files.snapshot();
        EXPECT_EQ(after.size(), before.size());
        // Folders are counted too: for {"sub", ".."} a check made part by part could leave "sub"
        // behind before it met the bad name.
        EXPECT_EQ(after.directories.size(), before.directories.size());
    }
}

TEST(OutputFile, ALeftoverPartialFileIsPassedOver) {
    MemoryPlatform files;
    files.put("a.log", "log");
    files.put(partial_name("out/a.log", 0), "cut off");
    // Number 0 is taken by the leftover, so the new file has to be written under another partial
    // name, and the leftover keeps its bytes.
    EXPECT_EQ(write_output(files, "out/a.log", status_of(files, "a.log"), false, "new\n"), 0);
    EXPECT_EQ(files.find("out/a.log")->bytes, "new\r\n");
    EXPECT_EQ(files.find(partial_name("out/a.log", 0))->bytes, "cut off");
    EXPECT_EQ(files.find(partial_name("out/a.log", 1)), nullptr);
}

// Every call failed in turn: the final name holds the whole file or
// nothing, and no partial file stays.
TEST(OutputFile, AFailureAnywhereLeavesNoFileUnderTheName) {
    // Run k fails its k-th call. The loop ends with the first run that finishes before its fault
    // is reached, so the number of calls need not be known here.
    for (long k = 1;; ++k) {
        MemoryPlatform files;
        files.make_directory("out");
        files.put("a.log", "log");
        // Taken from the platform inside, so that this look does not use up one of the numbered
        // calls.
        const FileStatus log = status_of(files, "a.log");
        FaultPlatform failing(files, k);
        const int r = write_output(failing, "out/a.log", log, false, std::string(100000, 'x') + "\n");
        const MemoryPlatform::File* out = files.find("out/a.log");
        // The result decides, not whether a call failed: a run that reports success must have the
        // whole file even if it met the fault. The 100000 letters and the line end, as CR LF, make
        // 100002 bytes.
        if (r == 0) {
            ASSERT_NE(out, nullptr) << k;
            EXPECT_EQ(out->bytes.size(), 100002u) << k;
        } else {
            EXPECT_EQ(out, nullptr) << k;
        }
        // Calls are numbered from 1 and the log is indexed from 0, hence k - 1. The partial file
        // stays exactly when the failed call was its own removal.
        const bool remove_failed =
            failing.failed() && failing.log()[static_cast<std::size_t>(k - 1)] == Call::remove_in;
        EXPECT_EQ(files.find(partial_name("out/a.log", 0)) != nullptr, remove_failed) << k;
        if (!failing.failed()) break;
    }
}

// Each step of the finish that fails is reported, and nothing appears.
TEST(OutputFile, EveryStepOfTheFinishCounts) {
    for (const Call call : {Call::write, Call::set_modified, Call::sync, Call::close}) {
        MemoryPlatform files;
        files.make_directory("out");
        files.put("a.log", "log");
        const FileStatus log = status_of(files, "a.log");
        // Number 0 sets no fault, since calls count from 1. The fault comes only after the open
        // and the write, so that the finish is what meets it.
        FaultPlatform failing(files, 0);
        OutputFile out;
        ASSERT_EQ(open_output(failing, target_at("out/a.log"), log, false, out), OutputOpen::ok);
        write_string(out.stream, "new\n");
        // For the write case the text must still be waiting in the stream at this point: only a
        // write made by the finish can fail now.
        failing.fail_nth(call, 1, ERR_IO);
        EXPECT_EQ(finish_output_file(failing, out, STAMP, false), -ERR_IO) << call;
        EXPECT_EQ(files.find("out/a.log"), nullptr) << call;
        EXPECT_EQ(files.find(partial_name("out/a.log", 0)), nullptr) << call;
    }
}

// Another program takes the name between the look and the rename.
class TakenMeanwhile final : public PlatformWrapper {
public:
    using PlatformWrapper::PlatformWrapper;
    // The name is taken at the last moment, after the look found it free, so only the rename
    // itself can still notice. The cast holds because the test wraps a MemoryPlatform directly,
    // and "out/" is fixed because `to` is a bare name within the folder.
    int rename_in(int folder, const char* from, const char* to, bool replace) override {
        static_cast<MemoryPlatform&>(inner()).put(std::string("out/") + to, "theirs");
        return inner().rename_in(folder, from, to, replace);
    }
};

TEST(OutputFile, ANameTakenMeanwhileIsNotReplaced) {
    MemoryPlatform files;
    files.make_directory("out");
    files.put("a.log", "log");
    TakenMeanwhile platform(files);
    // The error comes without the -1000 offset, which shows that the open went through and the
    // finish was refused.
    EXPECT_EQ(write_output(platform, "out/a.log", status_of(files, "a.log"), false, "new\n"), -ERR_EXISTS);
    EXPECT_EQ(files.find("out/a.log")->bytes, "theirs");
    EXPECT_EQ(files.find(partial_name("out/a.log", 0)), nullptr);
}

}  // namespace
}  // namespace dtfix
