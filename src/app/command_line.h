// The command line: dtfix [OPTION]... LOG...
#pragma once

#include <string>
#include <vector>

#include "files/platform.h"
#include "files/text_stream.h"
#include "repair/process_log.h"

namespace dtfix {

// The version of the build, from the project's version.
const char* version();

// Runs dtfix with `args` (the arguments after the program's name) through
// `platform`, printing on `out`; when the repaired text goes to standard
// output (-c, or the log "-"), the banner and messages go to `errors`
// instead, when given. The exit status: 0 when every log was
// repaired (in a dry run: when none would change), 1 for a usage error,
// 2 when any log was not repaired, 3 when a dry run found something to
// repair. The options start as `defaults` before the arguments set them.
int run_command(Platform& platform, TextStream& out, const std::vector<std::string>& args,
                TextStream* errors = nullptr, const RepairOptions& defaults = {});

}  // namespace dtfix
