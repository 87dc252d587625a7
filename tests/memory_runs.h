// Whole runs on files in memory, for the tests of the write-back: one
// runner, the logs they repair, and what a crash or a power cut at any call
// of a run leaves.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "fault_platform.h"
#include "files/write_back_record.h"
#include "memory_platform.h"
#include "power_loss_platform.h"
#include "records.h"
#include "repair/process_log.h"
#include "sjis.h"

namespace dtfix::testing {

using Files = MemoryPlatform::Files;

// Where the logs lie, and the two folders that runs start from.
inline constexpr const char* LOG = "/logs/session.log";
inline constexpr const char* HOME = "/home/a";  // where the first run starts
inline constexpr const char* AWAY = "/home/b";  // where a later one may start
inline const FileTime LOG_TIME{981173106, 123456789};

struct MemoryRun {
    int status = -1;
    std::string said;  // after the progress line ("(none) " and all when there is none)
};

// One run in place on `log` from `directory`, through `platform`, which
// works on `files`; its messages kept apart.
inline MemoryRun run_in(Platform& platform, MemoryPlatform& files, const std::string& directory,
                        const RepairOptions& options = {}, const char* log = LOG) {
    files.set_current_directory(directory);
    MemoryPlatform out;
    TextStream messages;
    messages.attach(out, out.open("/messages", OpenKind::temporary), StreamMode::write, false);
    MemoryRun run;
    run.status = exit_status(process_log(platform, messages, log, options));
    messages.close();
    const std::string said = out.find("/messages")->bytes;
    const std::string processing = "Processing ... " + std::string(log) + "\r\n";
    run.said = said.rfind(processing, 0) == 0 ? said.substr(processing.size()) : "(none) " + said;
    return run;
}
inline MemoryRun run_in(MemoryPlatform& files, const std::string& directory,
                        const RepairOptions& options = {}) {
    return run_in(files, files, directory, options);
}

// A damaged log with a dated line of each kind that a rule rewrites, in
// `lines` repeats: CR LF line ends (the repair is shorter), or LF alone (the
// repair is longer).
inline std::string damaged_log(int lines, bool crlf = true) {
    const char* end = crlf ? "\r\n" : "\n";
    std::string log;
    for (int i = 0; i < lines; ++i)
        log += "line " + std::to_string(i) + end + sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒") + end;
    return log;
}

// The files to start from: the log (with its old time), and the folders
// that runs start from.
inline Files start_with(const std::string& log) {
    MemoryPlatform files;
    files.put(LOG, log, LOG_TIME);
    files.set_current_directory(HOME);
    files.set_current_directory(AWAY);
    return files.snapshot();
}

// The log as a run without faults repairs it.
inline std::string repaired_form(const std::string& log) {
    MemoryPlatform files(start_with(log));
    EXPECT_EQ(run_in(files, HOME).status, EXIT_REPAIRED);
    return files.find(LOG)->bytes;
}

// How the platform of each run is made: over `files` (a platform in memory,
// or one over it), with the faults that a case needs.
using PlatformSetup = std::function<void(FaultPlatform&)>;
// What goes on beside a run, before each of its counted calls (given its
// number): another program that writes the log, say.
using Meanwhile = std::function<void(FaultPlatform&, MemoryPlatform&, long)>;

// The files that a run on `start` from `directory` left when it stopped
// for good before counted call n + 1 (all of it when it has fewer calls),
// as a crash leaves them; the run's status, -1 when it stopped, and what it
// said.
struct Stopped {
    Files files;
    int status = -1;
    std::string said;
};
inline Stopped stopped_after(const Files& start, long n, const std::string& directory,
                             const PlatformSetup& setup = {}, const RepairOptions& options = {},
                             const Meanwhile& meanwhile = {}) {
    MemoryPlatform files(start);
    FaultPlatform platform(files, 0);
    if (setup) setup(platform);
    Files left;
    bool stopped = false;
    platform.before_each_call([&](long call) {
        if (call == n + 1 && !stopped) {
            left = files.snapshot();
            stopped = true;
        }
        if (meanwhile && !stopped) meanwhile(platform, files, call);
    });
    const MemoryRun run = run_in(platform, files, directory, options);
    return {stopped ? left : files.snapshot(), stopped ? -1 : run.status, run.said};
}

// A run of any kind through `platform`, which works on `files`.
using Runner = std::function<void(Platform& platform, MemoryPlatform& files)>;

// The states that a power cut at any counted call of `run` on `start` may
// leave, each once, with the number of the call after which it came (the
// run's last, for the states after its end). The run goes on after each
// cut, so one run gives the states of every cut.
inline std::vector<std::pair<long, Files>> power_cuts_of(const Files& start, const Runner& run,
                                                         const PlatformSetup& setup = {},
                                                         const Meanwhile& meanwhile = {}) {
    MemoryPlatform files(start);
    PowerLossPlatform power(files);
    FaultPlatform platform(power, 0);
    if (setup) setup(platform);
    std::vector<std::pair<long, Files>> cuts;
    std::set<std::size_t> seen;
    const auto cut = [&](long after) {
        for (Files& state : power.cut_states())
            if (seen.insert(PowerLossPlatform::fingerprint(state)).second)
                cuts.emplace_back(after, std::move(state));
    };
    platform.before_each_call([&](long call) {
        cut(call - 1);
        if (meanwhile) meanwhile(platform, files, call);
    });
    run(platform, files);
    cut(platform.calls());
    return cuts;
}

// The same for a run in place on LOG from `directory`.
inline std::vector<std::pair<long, Files>> power_cuts(const Files& start, const std::string& directory,
                                                      const PlatformSetup& setup = {},
                                                      const Meanwhile& meanwhile = {}) {
    return power_cuts_of(
        start,
        [&directory](Platform& platform, MemoryPlatform& files) { run_in(platform, files, directory); },
        setup, meanwhile);
}

// How many counted calls a run on `start` makes.
inline long calls_of_a_run(const Files& start, const PlatformSetup& setup = {},
                           const Meanwhile& meanwhile = {}) {
    MemoryPlatform files(start);
    FaultPlatform platform(files, 0);
    if (setup) setup(platform);
    if (meanwhile) platform.before_each_call([&](long call) { meanwhile(platform, files, call); });
    run_in(platform, files, HOME);
    return platform.calls();
}

}  // namespace dtfix::testing
