#include "app/command_line.h"

#include <algorithm>
#include <cstring>

#include "app/banner.h"
#include "app/log_folder.h"
#include "app/log_names.h"
#include "repair/process_log.h"

namespace dtfix {
namespace {

struct Command {
    RepairOptions options;
    bool help = false;
    bool show_version = false;
    std::string unknown;  // the first argument that is no option of ours
    std::vector<std::string> logs;
};

// One option: its letter, its long name, and what it sets. An option with
// a value takes it from the next argument, or after "=" in the long form.
struct Option {
    char letter;
    const char* name;
    bool takes_value;
    void (*apply)(Command& command, const std::string& value);
};

constexpr Option OPTION_TABLE[] = {
    {'n', "dry-run", false, [](Command& c, const std::string&) { c.options.dry_run = true; }},
    {'f', "force", false, [](Command& c, const std::string&) { c.options.force = true; }},
    {'h', "help", false, [](Command& c, const std::string&) { c.help = true; }},
    {'V', "version", false, [](Command& c, const std::string&) { c.show_version = true; }},
};

const Option* by_letter(char letter) {
    for (const Option& option : OPTION_TABLE)
        if (option.letter == letter) return &option;
    return nullptr;
}

const Option* by_name(const std::string& name) {
    for (const Option& option : OPTION_TABLE)
        if (name == option.name) return &option;
    return nullptr;
}

// Options may stand anywhere, before or after the logs, as GNU tools take
// them; "--" ends them, and "-" alone is a name. Every argument is read
// before anything is opened, so that an option after a log still counts.
Command parse(const std::vector<std::string>& args, bool slash_help) {
    Command command;
    auto unknown = [&command](const std::string& arg) {
        if (command.unknown.empty()) command.unknown = arg;
    };
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            if (!options_ended && slash_help && arg == "/?")
                command.help = true;
            else
                command.logs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        if (arg[1] == '-') {
            const std::size_t equals = arg.find('=');
            const Option* option = by_name(arg.substr(2, equals == std::string::npos ? equals : equals - 2));
            if (option == nullptr || (equals != std::string::npos && !option->takes_value)) {
                unknown(arg);
            } else if (equals != std::string::npos) {
                option->apply(command, arg.substr(equals + 1));
            } else if (option->takes_value) {
                if (i + 1 < args.size())
                    option->apply(command, args[++i]);
                else
                    unknown(arg);
            } else {
                option->apply(command, {});
            }
            continue;
        }
        // Letters may stand together, as in -nf; one with a value takes the
        // rest of the argument, or the next one.
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const Option* option = by_letter(arg[k]);
            if (option == nullptr) {
                unknown(arg);
                break;
            }
            if (!option->takes_value) {
                option->apply(command, {});
                continue;
            }
            if (k + 1 < arg.size())
                option->apply(command, arg.substr(k + 1));
            else if (i + 1 < args.size())
                option->apply(command, args[++i]);
            else
                unknown(arg);
            break;
        }
    }
    return command;
}

}  // namespace

const char* version() { return DTFIX_VERSION; }

namespace {

int run_parsed(Platform& platform, TextStream& out, const std::vector<std::string>& args) {
    const Command command = parse(args, platform.expands_wildcards());
    // The help wins over the version when both are asked for.
    if (command.show_version && command.unknown.empty() && !command.help) {
        write_formatted(out, BANNER_TITLE.data());
        write_formatted(out, "dtfix %s\n", {version()});
        return EXIT_REPAIRED;
    }
    print_banner(out);
    if (!command.unknown.empty()) {
        write_formatted(out, "Unknown option, see dtfix --help ... %s\n",
                        {path_arg(command.unknown.c_str())});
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
    const std::vector<LogName> logs = expand_log_names(platform, command.logs);
    const bool beside_logs = platform.console_alone();
    for (std::size_t i = 0; i < logs.size(); ++i) {
        const LogName& log = logs[i];
        if (log.unmatched) {
            write_formatted(out, "File not found ... %s\n", {path_arg(log.path.c_str())});
            failed = true;
            continue;
        }
        RepairOptions options = command.options;
        options.only_dated = log.in_folder;
        // Started by a double-click or a drop, the run works beside each log.
        LogFolderPlatform folder(platform,
                                 beside_logs ? folder_of(log.path, platform.expands_wildcards()) : "");
        const LogResult result = process_log(folder, out, log.path.c_str(), options);
        // The copy among several logs, or in a folder, is passed over, not
        // failed.
        const bool passed_over = result.temp_file && logs.size() > 1;
        if (result.status == EXIT_NOT_REPAIRED && !passed_over) failed = true;
        if (result.status == EXIT_WOULD_CHANGE) would_change = true;
        if (result.torn && i + 1 < logs.size()) {
            // dtfixtmp.log holds the only whole copy of that log: nothing
            // may run over it.
            std::string rest;
            for (std::size_t k = i + 1; k < logs.size(); ++k) {
                if (!rest.empty()) rest += ' ';
                rest += logs[k].path;
            }
            write_formatted(out, "Run stopped, logs not processed ... %s\n", {path_arg(rest.c_str())});
            break;
        }
    }
    if (failed) return EXIT_NOT_REPAIRED;
    return would_change ? EXIT_WOULD_CHANGE : EXIT_REPAIRED;
}

}  // namespace

int run_command(Platform& platform, TextStream& out, const std::vector<std::string>& args) {
    const int status = run_parsed(platform, out, args);
    // A console of its own closes as the run ends: what it says must stay
    // readable until the user has read it.
    if (platform.console_alone()) {
        write_formatted(out, "Press any key to close this window\n");
        out.flush();
        platform.wait_for_key();
    }
    return status;
}

}  // namespace dtfix
