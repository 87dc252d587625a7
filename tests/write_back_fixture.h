// What the tests of the write-back share: a damaged log of several stream
// buffers, whole runs on it, and the platform calls of a run without faults.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_platform.h"
#include "repair/process_log.h"
#include "test_support.h"

namespace dtfix::testing {

inline constexpr const char* LOG = "session.log";
// A log of several stream buffers' length with damaged dates of every kind.
inline std::string damaged_log() {
    std::string screen;
    for (const char* line : {
             "Ｌast  Ｌogin : 19100年 1月 4日 23時15分 2秒",
             "Ｍail Ｃommand: R",
             " ▼ Ｓtart  of Ｍail Ｎo.12",
             "From",
             "To",
             "Subject",
             "Ｄate: 100/01/05 09:03:07               Ｄate: 100/01/06 10:00:00",
             "あけましておめでとうございます。",
             "Ｌib Ｃommand: L",
             "Ｄate: 100/03/01 12:00:00",
             "ＭＡＩＮ Ｃommand: G",
             "Ｌogin  Ｔime : 19100年 1月 5日  9時 3分 7秒",
         })
        screen += sjis(line) + "\r\n";
    std::string log;
    while (log.size() < std::size_t{700} * 1024) log += screen;
    return log;
}

struct Outcome {
    int status = 0;
    std::string messages;
};

// One whole run on LOG in the current directory through `platform`.
inline Outcome repair(Platform& platform) {
    int handle = system_platform().open("messages.txt", OpenKind::temporary);
    system_platform().truncate(handle, 0);
    TextStream messages;
    messages.attach(system_platform(), handle, StreamMode::write, false);
    Outcome outcome;
    outcome.status = exit_status(process_log(platform, messages, LOG));
    close_stream(messages);
    outcome.messages = read_file("messages.txt");
    return outcome;
}

// What a run said after its progress line.
inline std::string said(const Outcome& outcome) {
    const std::string processing = "Processing ... session.log\r\n";
    if (outcome.messages.rfind(processing, 0) != 0) return "(unexpected) " + outcome.messages;
    return outcome.messages.substr(processing.size());
}

// The log, and what a run without faults makes of it.
struct Fixture {
    std::string original = damaged_log();
    std::string repaired;
    std::vector<Call> calls;
    std::vector<std::string> paths;
};

inline const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture made;
        ScratchDir dir;
        write_file(LOG, made.original);
        FaultPlatform counting;
        const Outcome outcome = repair(counting);
        EXPECT_EQ(outcome.status, EXIT_REPAIRED) << outcome.messages;
        made.repaired = read_file(LOG);
        made.calls = counting.log();
        made.paths = counting.paths();
        return made;
    }();
    return f;
}

inline void place_original_log() {
    write_file(LOG, fixture().original);
    set_stamp(LOG, OLD_STAMP);
}

// The call number (from 1) of the n-th `call`, or 0.
inline long call_number(Call call, int n = 1) {
    const auto& calls = fixture().calls;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == call && --n == 0) return static_cast<long>(i + 1);
    return 0;
}

// The first call of the write-back: the log opened for writing, the last
// open of the log in a run.
inline long write_back_start() {
    const auto& paths = fixture().paths;
    for (std::size_t i = paths.size(); i-- > 0;)
        if (paths[i] == LOG) return static_cast<long>(i + 1);
    return 0;
}

// The number of the first `call` at or after call `from`.
inline long call_after(long from, Call call) {
    const auto& calls = fixture().calls;
    for (std::size_t i = static_cast<std::size_t>(from - 1); i < calls.size(); ++i)
        if (calls[i] == call) return static_cast<long>(i + 1);
    return 0;
}

}  // namespace dtfix::testing
