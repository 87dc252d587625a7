// The write-back records that a run left in the state folder, for tests.
#pragma once

#include <string>
#include <vector>

#include "files/write_back_record.h"

namespace dtfix::testing {

// The memory platform's state folder.
inline constexpr const char* MEMORY_STATE = "/state/dtfix";

// How many whole records `state` holds.
inline std::size_t records_in(Platform& platform, const std::string& state = MEMORY_STATE) {
    std::vector<WriteBackRecord> records;
    return list_records(platform, state, records) == 0 ? records.size() : 0;
}

}  // namespace dtfix::testing
