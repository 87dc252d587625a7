// Runs of the whole command on files in memory, where a platform call can be
// made to fail in the middle of several logs.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/banner.h"
#include "crlf.h"
#include "fault_platform.h"
#include "files/redo_record.h"
#include "files/temp_file.h"
#include "memory_platform.h"
#include "sjis.h"

namespace dtfix {
namespace {

using testing::crlf;
using testing::FaultPlatform;
using testing::MemoryPlatform;
using testing::sjis;

struct RunOutcome {
    int status = 0;
    std::string said;  // after the banner
};

RunOutcome run(Platform& platform, MemoryPlatform& files, const std::vector<std::string>& args) {
    files.put("out.txt", "");
    TextStream out;
    out.attach(files, files.open("out.txt", OpenKind::write), StreamMode::write, false);
    RunOutcome result;
    result.status = run_command(platform, out, args);
    out.close();
    std::string banner;
    for (std::string_view text : BANNER) banner += crlf(text);
    const std::string& bytes = files.find("out.txt")->bytes;
    result.said = bytes.rfind(banner, 0) == 0 ? bytes.substr(banner.size()) : "(no banner) " + bytes;
    return result;
}

const std::string DAMAGED = sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒") + "\r\n";
const std::string REPAIRED = sjis("Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒") + "\r\n";

TEST(RunCommand, AWriteErrorOnALogStopsTheRunAndTheNextRunFinishesIt) {
    MemoryPlatform files;
    files.put("a.log", REPAIRED);  // nothing to write back
    files.put("b.log", "b\r\n" + DAMAGED);
    files.put("c.log", "c\r\n" + DAMAGED);
    FaultPlatform failing(files, 0);
    failing.fail_every("copy_range", ERR_IO);
    const RunOutcome first = run(failing, files, {"a.log", "b.log", "c.log"});
    EXPECT_EQ(first.status, 2);
    EXPECT_EQ(first.said,
              "Processing ... a.log\r\n"
              "Processing ... b.log\r\n"
              "Write error on log (Input/output error), repaired copy is in dtfixtmp.log ... b.log\r\n"
              "Run stopped, logs not processed ... c.log\r\n");
    EXPECT_EQ(files.find(TEMP_FILE_NAME)->bytes, "b\r\n" + REPAIRED);
    EXPECT_NE(files.find(RECORD_FILE_NAME), nullptr);
    EXPECT_EQ(files.find("c.log")->bytes, "c\r\n" + DAMAGED);

    // The copy stays protected until its own log is named.
    const RunOutcome second = run(files, files, {"a.log", "b.log", "c.log"});
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.said,
              "Processing ... a.log\r\n"
              "Repair of another log is unfinished, run dtfix on it first ... b.log\r\n"
              "Processing ... b.log\r\n"
              "Finished an interrupted repair ... b.log\r\n"
              "Processing ... c.log\r\n");
    EXPECT_EQ(files.find("b.log")->bytes, "b\r\n" + REPAIRED);
    EXPECT_EQ(files.find("c.log")->bytes, "c\r\n" + REPAIRED);
    EXPECT_EQ(files.find(RECORD_FILE_NAME), nullptr);
}

TEST(RunCommand, ADryRunNamesAnUnfinishedRepair) {
    MemoryPlatform files;
    files.put("b.log", "b\r\n" + DAMAGED);
    FaultPlatform failing(files, 0);
    failing.fail_every("copy_range", ERR_IO);
    ASSERT_EQ(run(failing, files, {"b.log"}).status, 2);
    const RunOutcome dry = run(files, files, {"-n", "b.log"});
    EXPECT_EQ(dry.status, 2);
    EXPECT_EQ(dry.said,
              "Processing ... b.log\r\n"
              "Repair interrupted, run dtfix on this log to finish it ... b.log\r\n");
    EXPECT_NE(files.find(RECORD_FILE_NAME), nullptr);
}

}  // namespace
}  // namespace dtfix
