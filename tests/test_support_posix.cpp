// Running the built program on POSIX systems: a child process with its
// output on a pipe or a pseudo-terminal.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "test_support.h"

namespace dtfix::testing {

namespace {

// In a child: applies the options and runs the program; never returns.
[[noreturn]] void exec_dtfix(const std::vector<std::string>& args, const RunOptions& options) {
    // putenv keeps the pointer it is given, so each setting needs a copy that outlives the loop.
    // The copies are never freed, as the process is about to be replaced. Only the child's
    // environment changes.
    for (const std::string& setting : options.environment) ::putenv(::strdup(setting.c_str()));
    if (options.file_size_limit >= 0) {
        struct rlimit limit {};
        // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of killing the
        // program. Both the ignored signal and the limit survive the exec.
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
        ::signal(SIGXFSZ, SIG_IGN);
        // Status 126 stands for a failed preparation and 127 for a failed exec, which keeps both
        // apart from the program's own results. _exit skips the exit handlers that the child has
        // inherited from the test process.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    // The pending alarm survives the exec. If it fires with its default action, SIGALRM (14 on
    // Linux) ends the program and wait_for returns 142.
    if (options.timeout_seconds > 0) ::alarm(static_cast<unsigned>(options.timeout_seconds));
    // Holds pointers into program and copies, so neither may change after its addresses are taken.
    // The exec functions need the closing null pointer.
    std::vector<char*> argv;
    std::string program = dtfix_program();
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (options.uid >= 0) {
        // Opened while the directories on its way may still be closed to
        // the other user.
        const int binary = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
        if (binary < 0) ::_exit(126);
        // The groups and the group id go before the user id, since after setuid the process no
        // longer has the right to change them. Failing to clear the groups is accepted only when
        // not running as root.
        if (::setgroups(0, nullptr) != 0 && ::geteuid() == 0) ::_exit(126);
        if (::setgid(static_cast<gid_t>(options.uid)) != 0 || ::setuid(static_cast<uid_t>(options.uid)) != 0)
            ::_exit(126);
        ::fexecve(binary, argv.data(), environ);
        ::_exit(127);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

}  // namespace

// Starts over when a signal interrupts the wait. A normal end gives the exit status, and a death
// by signal gives 128 plus its number, so SIGKILL (9) becomes 137.
int wait_for(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunResult run_dtfix(const std::vector<std::string>& args, const RunOptions& options) {
    // A pipe, or a pseudo-terminal whose line discipline passes bytes as
    // they are, so that what the program writes arrives unchanged.
    int pipe_fds[2];
    if (options.terminal) {
        // O_NOCTTY, here and on the other side, keeps the terminal from becoming the controlling
        // terminal of the test process.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0) throw std::runtime_error("no pseudo-terminal");
        // Without raw mode the line discipline would turn each "\n" of the output into "\r\n".
        struct termios raw {};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        // From here on the terminal's two sides are used like the two ends of a pipe: 0 is read by
        // the parent, 1 is written by the child.
        pipe_fds[0] = master;
        pipe_fds[1] = slave;
    } else if (::pipe(pipe_fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    int error_fds[2];
    int input_fds[2] = {-1, -1};
    if (::pipe(error_fds) != 0 || (options.with_input && ::pipe(input_fds) != 0))
        throw std::runtime_error("pipe failed");
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(pipe_fds[1], 1);
        ::dup2(error_fds[1], 2);
        if (options.with_input) {
            ::dup2(input_fds[0], 0);
            ::close(input_fds[0]);
            ::close(input_fds[1]);
        } else {
            // Reading the null device ends at once, so a program without input cannot wait for the
            // tester's keyboard.
            const char* input = options.input_file.empty() ? "/dev/null" : options.input_file.c_str();
            const int fd = ::open(input, O_RDONLY);
            if (fd < 0) ::_exit(126);
            ::dup2(fd, 0);
        }
        // Replaces the pipe set up as standard output above. Once the child closes its copies,
        // nobody writes to the pipe, and the parent reads its end at once.
        if (!options.output_file.empty()) {
            const int fd = ::open(options.output_file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
            if (fd < 0) ::_exit(126);
            ::dup2(fd, 1);
        }
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        ::close(error_fds[0]);
        ::close(error_fds[1]);
        // Never returns, so the child cannot run on into the parent's code below.
        exec_dtfix(args, options);
    }
    ::close(pipe_fds[1]);
    ::close(error_fds[1]);
    // The write ends were closed just above because a read reports the end only when no process
    // holds one open any more; the parent's own copy would keep it waiting forever.
    RunResult result;
    // Standard input is fed and standard error drained beside the reading
    // of standard output, so that no pipe fills up.
    std::thread feeder;
    if (options.with_input) {
        ::close(input_fds[0]);
        // The descriptor is copied into the thread, which closes it to signal the end of the
        // input. The text is only referenced, which holds because the thread is joined before this
        // function returns.
        feeder = std::thread([fd = input_fds[1], &input = options.input] {
            ::signal(SIGPIPE, SIG_IGN);
            // With SIGPIPE ignored, which applies to the whole test process, writing to a program
            // that has stopped reading returns an error instead of killing the tests.
            std::size_t done = 0;
            while (done < input.size()) {
                const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;  // the program stopped reading
                // A pipe may take only part of the data, so the next write goes on from there.
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
    }
    std::thread drainer([fd = error_fds[0], &errors = result.errors] {
        char piece[4096];
        for (;;) {
            const ssize_t n = ::read(fd, piece, sizeof piece);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            errors.append(piece, static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a terminal reports EIO once the program has gone
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    // The thread appends to result.errors, so it has to end before the result is returned. The
    // child is waited for last, once its output is drained, as it could not exit while blocked on
    // a full pipe.
    drainer.join();
    if (feeder.joinable()) feeder.join();
    result.status = wait_for(child);
    return result;
}

bool make_symbolic_link(const std::string& target, const std::string& path, bool /*folder*/) {
    return ::symlink(target.c_str(), path.c_str()) == 0;
}

int start_dtfix(const std::vector<std::string>& args) {
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // Only standard output is redirected; standard input and standard error stay those of the
        // test process.
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        exec_dtfix(args, {});
    }
    // The caller has to hand this to wait_for, or the ended child remains as a zombie.
    return child;
}

RunOptions unprivileged() {
    RunOptions options;
    // The default uid of -1 leaves the user unchanged.
    if (::geteuid() != 0) return options;
    options.uid = NOBODY;
    const char* own = std::getenv("XDG_STATE_HOME");  // set by ScratchDir
    if (own == nullptr) {
        ADD_FAILURE() << "no state directory";
        return options;
    }
    // A state path ending in "state" becomes "state-nobody" next to it, inside the scratch
    // directory and so removed with it. It has to belong to NOBODY, since a folder of mode 0700
    // made by root would shut that user out.
    const std::string state = std::string(own) + "-nobody";
    ::mkdir(state.c_str(), 0700);
    if (::chown(state.c_str(), NOBODY, NOBODY) != 0) ADD_FAILURE() << "chown " << state;
    options.environment.push_back("XDG_STATE_HOME=" + state);
    return options;
}

}  // namespace dtfix::testing
