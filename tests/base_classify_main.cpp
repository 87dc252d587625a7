// dtfix as the end-to-end tests run it with the base classification of the
// scan, the one that a processor without AVX2 takes, so that they cover it
// on any processor: the program of src/app/main.cpp with that one default.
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
    RepairOptions defaults;
    defaults.base_classify = true;
    const int status = run_command(system_platform(), out, args, &errors, defaults);
    out.flush();
    errors.flush();
    return status;
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) { return run(dtfix::arguments_from_wide(argc, argv)); }
#else
int main(int argc, char** argv) {
    return run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif
