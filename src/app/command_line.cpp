#include "app/command_line.h"

#include <algorithm>
#include <cstring>

#include "app/banner.h"
#include "files/output_file.h"
#include "repair/process_log.h"
#include "repair/repair_to.h"

namespace dtfix {
namespace {

struct Command {
    RepairOptions options;
    bool help = false;
    bool show_version = false;
    const char* unknown = nullptr;  // the first option that is none of ours
    std::vector<const char*> logs;
    const char* output_dir = nullptr;  // -o: repair into this folder
    bool to_stdout = false;  // -c: repair onto standard output
    const char* missing_value = nullptr;  // an option given without its value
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
            else if (arg == "--stdout")
                command.to_stdout = true;
            else if (arg == "--output-dir" && i + 1 < args.size())
                command.output_dir = args[++i].c_str();
            else if (arg == "--output-dir")
                command.missing_value = arg.c_str();
            else if (arg.rfind("--output-dir=", 0) == 0)
                command.output_dir = arg.c_str() + std::strlen("--output-dir=");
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
            case 'c':
                command.to_stdout = true;
                break;
            case 'o':
                // The folder is the rest of the argument, or the next one.
                if (k + 1 < arg.size())
                    command.output_dir = arg.c_str() + k + 1;
                else if (i + 1 < args.size())
                    command.output_dir = args[++i].c_str();
                else
                    command.missing_value = arg.c_str();
                k = arg.size() - 1;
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

// The usage errors of the ways of writing the repair. True when one was
// said.
bool said_usage_error(TextStream& messages, const Command& command, bool filter) {
    const char* filter_option = command.to_stdout ? "-c" : "-";
    const char* together = nullptr;
    if (command.missing_value != nullptr || (command.output_dir != nullptr && *command.output_dir == '\0')) {
        const char* option = command.missing_value != nullptr ? command.missing_value : "--output-dir";
        write_formatted(messages, "Option needs a folder, see dtfix --help ... %s\n", {option});
        return true;
    }
    if (filter && command.output_dir != nullptr) together = "-o";
    if (filter && command.options.dry_run) together = "-n";
    if (together != nullptr) {
        write_formatted(messages, "Options that do not go together, see dtfix --help ... %s %s\n",
                        {filter_option, together});
        return true;
    }
    if (filter && command.logs.size() > 1) {
        write_formatted(messages, "One log at a time with %s, see dtfix --help ... %s\n",
                        {filter_option, path_arg(command.logs[1])});
        return true;
    }
    return false;
}

}  // namespace

const char* version() { return DTFIX_VERSION; }

int run_command(Platform& platform, TextStream& out, const std::vector<std::string>& args,
                TextStream* errors) {
    const Command command = parse(args);
    if (command.show_version && command.unknown == nullptr && !command.help) {
        write_formatted(out, BANNER_TITLE.data());
        write_formatted(out, "dtfix %s\n", {version()});
        return EXIT_REPAIRED;
    }
    const bool from_input = std::any_of(command.logs.begin(), command.logs.end(), [](const char* log) {
        return std::strcmp(log, STANDARD_INPUT_NAME) == 0;
    });
    const bool filter = (command.to_stdout || from_input) && !command.help;
    // Standard output carries the repaired text, so everything else goes
    // to standard error.
    TextStream& messages = filter && errors != nullptr ? *errors : out;
    print_banner(messages);
    if (command.unknown != nullptr) {
        write_formatted(messages, "Unknown option, see dtfix --help ... %s\n", {path_arg(command.unknown)});
        return EXIT_USAGE;
    }
    if (command.help) {
        print_usage(out);
        print_options(out);
        return EXIT_REPAIRED;
    }
    if (said_usage_error(messages, command, filter)) return EXIT_USAGE;
    if (command.logs.empty()) {
        print_usage(messages);
        return EXIT_USAGE;
    }
    if (command.output_dir != nullptr) {
        FileStatus folder;
        if (platform.status_of_path(command.output_dir, folder) == -ERR_NOT_FOUND) {
            write_formatted(messages, "Output folder not found ... %s\n", {path_arg(command.output_dir)});
            return EXIT_NOT_REPAIRED;
        }
    }

    bool failed = false;
    bool would_change = false;
    for (std::size_t i = 0; i < command.logs.size(); ++i) {
        LogResult result;
        if (filter) {
            result = repair_to_output(platform, messages, command.logs[i], command.options);
        } else if (command.output_dir != nullptr) {
            const std::string output = path_in(command.output_dir, file_name_of(command.logs[i]));
            result = repair_into(platform, messages, command.logs[i], output.c_str(), command.options);
        } else {
            result = process_log(platform, out, command.logs[i], command.options);
        }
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
