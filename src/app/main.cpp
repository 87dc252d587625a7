// dtfix LOG...: repairs the year-2000 damage in host session logs.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "files/text_stream.h"

namespace {

int run(const std::vector<std::string>& args) {
    using namespace dtfix;
    prepare_process();
    TextStream& out = standard_output();
    TextStream& errors = standard_error();
    const int status = run_command(system_platform(), out, args, &errors);
    out.flush();
    errors.flush();
    return status;
}

}  // namespace

#if defined(_WIN32)
// The arguments as the system keeps them, in UTF-16, so that any file name
// opens; the program carries them as UTF-8.
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) { return run(dtfix::arguments_from_wide(argc, argv)); }
#else
int main(int argc, char** argv) {
    return run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif
