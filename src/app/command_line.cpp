#include "app/command_line.h"

#include <cstring>

#include "app/banner.h"
#include "repair/process_log.h"

namespace dtfix {
namespace {

struct Command {
    RepairOptions options;
    bool help = false;
    bool show_version = false;
    const char* unknown = nullptr;  // the first option that is none of ours
    std::vector<const char*> logs;
};

// Options come first, POSIX-fashion: the first argument that is not one,
// or "--", ends them.
Command parse(const std::vector<std::string>& args) {
    Command command;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') break;
        if (arg[1] == '-') {
            if (arg == "--dry-run")
                command.options.dry_run = true;
            else if (arg == "--force")
                command.options.force = true;
            else if (arg == "--help")
                command.help = true;
            else if (arg == "--version")
                command.show_version = true;
            else if (command.unknown == nullptr)
                command.unknown = arg.c_str();
            continue;
        }
        // Short options may stand together, as in -nf.
        for (std::size_t k = 1; k < arg.size(); ++k) {
            switch (arg[k]) {
            case 'n':
                command.options.dry_run = true;
                break;
            case 'f':
                command.options.force = true;
                break;
            case 'h':
                command.help = true;
                break;
            case 'V':
                command.show_version = true;
                break;
            default:
                if (command.unknown == nullptr) command.unknown = arg.c_str();
                break;
            }
        }
    }
    for (; i < args.size(); ++i) command.logs.push_back(args[i].c_str());
    return command;
}

}  // namespace

const char* version() { return DTFIX_VERSION; }

int run_command(Platform& platform, TextStream& out, const std::vector<std::string>& args) {
    const Command command = parse(args);
    if (command.show_version && command.unknown == nullptr && !command.help) {
        write_formatted(out, BANNER_TITLE.data());
        write_formatted(out, "dtfix %s\n", {version()});
        return EXIT_REPAIRED;
    }
    print_banner(out);
    if (command.unknown != nullptr) {
        write_formatted(out, "Unknown option, see dtfix --help ... %s\n", {path_arg(command.unknown)});
        return EXIT_USAGE;
    }
    if (command.help) {
        print_usage(out);
        print_options(out);
        return EXIT_REPAIRED;
    }
    if (command.logs.empty()) {
        print_usage(out);
        return EXIT_USAGE;
    }

    bool failed = false;
    bool would_change = false;
    for (std::size_t i = 0; i < command.logs.size(); ++i) {
        const LogResult result = process_log(platform, out, command.logs[i], command.options);
        // The copy among the logs of a wildcard is passed over, not failed.
        const bool passed_over = result.temp_file && command.logs.size() > 1;
        if (result.status == EXIT_NOT_REPAIRED && !passed_over) failed = true;
        if (result.status == EXIT_WOULD_CHANGE) would_change = true;
        if (result.torn && i + 1 < command.logs.size()) {
            // dtfixtmp.log holds the only whole copy of that log: nothing
            // may run over it.
            std::string rest;
            for (std::size_t k = i + 1; k < command.logs.size(); ++k) {
                if (!rest.empty()) rest += ' ';
                rest += command.logs[k];
            }
            write_formatted(out, "Run stopped, logs not processed ... %s\n", {path_arg(rest.c_str())});
            break;
        }
    }
    if (failed) return EXIT_NOT_REPAIRED;
    return would_change ? EXIT_WOULD_CHANGE : EXIT_REPAIRED;
}

}  // namespace dtfix
