#include "app/command_line.h"

#include <algorithm>
#include <cstring>

#include "app/banner.h"
#include "app/exit_status.h"
#include "app/log_names.h"
#include "app/progress.h"
#include "app/run_summary.h"
#include "files/output_file.h"
#include "files/paths.h"
#include "repair/log_messages.h"
#include "repair/messages.h"
#include "repair/process_log.h"
#include "repair/repair_to.h"

namespace dtfix {
namespace {

struct Command {
    RepairOptions options;
    bool help = false;
    bool show_version = false;
    std::string unknown;  // the first argument that is no option of ours
    std::vector<std::string> logs;
    bool into_folder = false;  // -o: repair into `output_dir`
    std::string output_dir;
    bool to_stdout = false;  // -c: repair onto standard output
    std::string missing_value;  // an option given without its value
    std::string unknown_encoding;  // the value of --encoding, when it names none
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
    {'c', "stdout", false, [](Command& c, const std::string&) { c.to_stdout = true; }},
    {'o', "output-dir", true,
     [](Command& c, const std::string& value) {
         c.into_folder = true;
         c.output_dir = value;
     }},
    {'\0', "encoding", true,
     [](Command& c, const std::string& value) {
         if (!encoding_named(value, c.options.encoding) && c.unknown_encoding.empty())
             c.unknown_encoding = value.empty() ? "\"\"" : value;
     }},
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
Command parse(const std::vector<std::string>& args, bool slash_help, const RepairOptions& defaults) {
    Command command;
    command.options = defaults;
    auto unknown = [&command](const std::string& arg) {
        if (command.unknown.empty()) command.unknown = arg;
    };
    auto missing = [&command](const std::string& arg) {
        if (command.missing_value.empty()) command.missing_value = arg;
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
                    missing(arg);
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
                missing(arg);
            break;
        }
    }
    return command;
}

// The usage errors of the ways of writing the repair. True when one was
// said.
bool said_usage_error(TextStream& messages, const Command& command, bool filter) {
    const char* filter_option = command.to_stdout ? "-c" : "-";
    const char* together = nullptr;
    if (!command.missing_value.empty() || (command.into_folder && command.output_dir.empty())) {
        const std::string option = command.missing_value.empty() ? "--output-dir" : command.missing_value;
        write_formatted(messages, MSG_OPTION_NEEDS_FOLDER, {option.c_str()});
        return true;
    }
    if (!command.unknown_encoding.empty()) {
        write_formatted(messages, MSG_UNKNOWN_ENCODING, {path_arg(command.unknown_encoding.c_str())});
        return true;
    }
    if (filter && command.into_folder) together = "-o";
    if (filter && command.options.dry_run) together = "-n";
    if (together != nullptr) {
        write_formatted(messages, MSG_OPTIONS_DO_NOT_GO_TOGETHER, {filter_option, together});
        return true;
    }
    if (filter && command.logs.size() > 1) {
        write_formatted(messages, MSG_ONE_LOG_AT_A_TIME, {filter_option, path_arg(command.logs[1].c_str())});
        return true;
    }
    return false;
}

// Where the repair of `log` goes with -o: its file name, or for a file
// found in a folder that was named the names of its path below that
// folder, under the output folder.
OutputTarget output_for(Platform& platform, const std::string& output_dir, const LogName& log) {
    if (log.in_folder) return {output_dir, log.below};
    return {output_dir, {file_name_of(platform.path_style(), log.path)}};
}

// Says what a name that stands for no log came to, and counts it.
void say_note(TextStream& said, const LogName& log, RunTally& tally) {
    const char* path = log.path.c_str();
    switch (log.note) {
    case NameNote::none:
        return;
    case NameNote::not_found:
        say(said, MSG_FILE_NOT_FOUND, path);
        break;
    case NameNote::cannot_list:
        say_failure(said, MSG_CANNOT_LIST_FOLDER, log.error, "", path);
        break;
    case NameNote::no_file_name:
        say(said, MSG_NAME_NO_FILE_CAN_HAVE, path);
        break;
    case NameNote::link:
        // As grep -r does: not followed, and no failure.
        say(said, MSG_LINK_PASSED_OVER, path);
        ++tally.passed_over;
        return;
    }
    tally.add(LogOutcome::not_repaired);
}

}  // namespace

const char* version() { return DTFIX_VERSION; }

namespace {

int run_parsed(Platform& platform, TextStream& out, const std::vector<std::string>& args, TextStream* errors,
               const RepairOptions& defaults) {
    const Command command = parse(args, platform.expands_wildcards(), defaults);
    // The help wins over the version when both are asked for.
    if (command.show_version && command.unknown.empty() && !command.help) {
        write_formatted(out, BANNER_TITLE.data());
        write_formatted(out, "dtfix %s\n", {version()});
        return EXIT_OK;
    }
    const bool from_input = std::find(command.logs.begin(), command.logs.end(),
                                      std::string(STANDARD_INPUT_NAME)) != command.logs.end();
    const bool filter = (command.to_stdout || from_input) && !command.help;
    // Standard output carries the repaired text, so everything else goes
    // to standard error.
    TextStream& messages = filter && errors != nullptr ? *errors : out;
    print_banner(messages);
    if (!command.unknown.empty()) {
        write_formatted(messages, MSG_UNKNOWN_OPTION, {path_arg(command.unknown.c_str())});
        return EXIT_USAGE;
    }
    if (command.help) {
        print_usage(out);
        print_options(out);
        return EXIT_OK;
    }
    if (said_usage_error(messages, command, filter)) return EXIT_USAGE;
    if (command.logs.empty()) {
        print_usage(messages);
        return EXIT_USAGE;
    }
    if (command.into_folder) {
        FileStatus folder;
        if (platform.status_of_path(command.output_dir.c_str(), folder) == -ERR_NOT_FOUND) {
            write_formatted(messages, MSG_OUTPUT_FOLDER_NOT_FOUND, {path_arg(command.output_dir.c_str())});
            return EXIT_NOT_REPAIRED;
        }
    }

    // Standard input is no name to look for.
    const std::vector<LogName> logs = filter ? std::vector<LogName>{name_as_it_stands(command.logs[0])}
                                             : expand_log_names(platform, command.logs);
    // Before anything is written: the logs that no output may replace.
    const std::vector<FileId> inputs =
        command.into_folder ? identities_of(platform, logs) : std::vector<FileId>{};
    // The names stood for several logs, or for the files of a folder: each
    // is taken as a folder's file, written only when a dated line in it is
    // repaired (so that a file that is no log, named by mistake among them,
    // stays as it is), and the run ends with their count.
    const bool several = logs.size() > 1 || (logs.size() == 1 && logs[0].in_folder);
    RunTally tally(logs.size());
    const bool beside_logs = platform.console_alone();
    RunProgress progress(platform, messages, logs.size());
    Platform& files = progress.platform();
    for (std::size_t i = 0; i < logs.size(); ++i) {
        const LogName& log = logs[i];
        TextStream& said = progress.messages();
        progress.start_log(log.path, i);
        if (log.note != NameNote::none) {
            say_note(said, log, tally);
            continue;
        }
        RepairOptions options = command.options;
        options.only_dated = several;
        LogOutcome result;
        if (filter) {
            result = repair_to_output(files, said, log.path.c_str(), options);
        } else if (command.into_folder) {
            // A folder of results should be complete: every file goes there.
            OutputTarget target = output_for(files, command.output_dir, log);
            target.logs = &inputs;
            result = repair_into(files, said, log.path.c_str(), target, options);
        } else {
            // Started by a double-click or a drop, the run works beside each
            // log.
            if (beside_logs) options.work.folder = folder_prefix(platform.path_style(), log.path);
            options.more_logs = i + 1 < logs.size();
            result = process_log(files, said, log.path.c_str(), options);
        }
        tally.add(result);
        if (result == LogOutcome::copy_only_whole && i + 1 < logs.size()) {
            // dtfixtmp.log holds the only whole copy of that log: nothing
            // may run over it.
            std::string rest;
            for (std::size_t k = i + 1; k < logs.size(); ++k) {
                if (!rest.empty()) rest += ' ';
                rest += logs[k].path;
            }
            write_formatted(said, MSG_RUN_STOPPED, {path_arg(rest.c_str())});
            tally.not_processed = logs.size() - i - 1;
            break;
        }
    }
    progress.finish();
    if (several) say_summary(messages, tally, command.options.dry_run);
    return exit_status(tally);
}

}  // namespace

int run_command(Platform& platform, TextStream& out, const std::vector<std::string>& args, TextStream* errors,
                const RepairOptions& defaults) {
    const int status = run_parsed(platform, out, args, errors, defaults);
    // A console of its own closes as the run ends: what it says must stay
    // readable until the user has read it. A console that nobody sees or
    // answers (a service's, a scheduled task's, one that a terminal of
    // another kind keeps out of sight) would wait for ever.
    if (platform.console_alone() && platform.console_watched()) {
        write_formatted(out, MSG_PRESS_ANY_KEY);
        out.flush();
        platform.wait_for_key();
    }
    return status;
}

}  // namespace dtfix
