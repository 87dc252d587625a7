// What the end-to-end tests share: the bytes that the program prints, and a
// damaged line with its repair.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/banner.h"
#include "crlf.h"
#include "files/platform.h"
#include "test_support.h"

namespace dtfix::testing {

inline std::string banner_bytes() {
    std::string out;
    for (std::string_view text : BANNER) out += crlf(text);
    return out;
}

inline std::string usage_bytes() {
    std::string out = banner_bytes();
    for (std::string_view text : USAGE) out += crlf(text);
    return out;
}

// The old stamp, on a log.
inline void set_stamp(const char* path) { set_stamp(path, OLD_STAMP); }

inline bool has_old_stamp(const char* path) { return stamp_of(path) == OLD_STAMP; }

inline const std::string DAMAGED = sjis("Ｌast  Ｌogin : 19100年 1月 5日 12時 3分 7秒") + "\r\n";
inline const std::string REPAIRED = sjis("Ｌast  Ｌogin : 2000年 1月 5日 12時 3分 7秒") + "\r\n";

// What a run printed after the banner and its progress line for `log`.
inline std::string said_after_processing(const RunResult& run, const std::string& log) {
    const std::string head = banner_bytes() + "Processing ... " + log + "\r\n";
    if (run.output.rfind(head, 0) != 0) return "(unexpected) " + run.output;
    return run.output.substr(head.size());
}

}  // namespace dtfix::testing
