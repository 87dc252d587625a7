// dtfix LOG: repairs the year-2000 damage in a host session log.
#include <csignal>

#include "app/banner.h"
#include "files/text_stream.h"
#include "repair/process_log.h"

int main(int argc, char** argv) {
    using namespace dtfix;
    // A file size limit should be a write error that the run reports, not a
    // signal that ends it.
    std::signal(SIGXFSZ, SIG_IGN);

    TextStream& out = standard_output();
    print_banner(out);
    int status = EXIT_USAGE;
    if (argc <= 1 || argv[1] == nullptr) {
        print_usage(out);
    } else {
        // Only the first argument is read; any others are ignored.
        status = process_log(system_platform(), out, argv[1]);
    }
    flush_stream(out);
    return status;
}
