// The cases that only the real system shows, through the built program, as
// two tables: what the system itself decides (a lock that another process
// holds, a file system that a restart empties, the state folder that the
// environment names, the modes of the files that a run makes, a name with
// an escape on a terminal, the processors that the process may use), and
// the refusals of its rights and limits (modes, owners, a file size
// limit), made as a user that root's rights do not cover.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end.h"

namespace dtfix {
namespace {

using namespace dtfix::testing;

// A child process that holds a flock of `kind` on `path` until it goes.
class LockHolder {
public:
    LockHolder(const std::string& path, int kind) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            const int fd = ::open(path.c_str(), O_RDONLY);
            const char ok = fd >= 0 && ::flock(fd, kind) == 0 ? 'y' : 'n';
            if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
            char byte;
            while (::read(release_[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char ok = 'n';
        held_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() {
        ::close(release_[1]);
        if (pid_ > 0) wait_for(pid_);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool held() const { return held_; }

private:
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool held_ = false;
};

// A new directory on a file system that a restart empties, removed with
// what is in it when the object goes; "" where the system has none.
class RamDirectory {
public:
    RamDirectory() {
        const std::string ram = ram_disk_directory();
        if (ram.empty()) return;
        std::string pattern = ram + "/dtfix-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~RamDirectory() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    RamDirectory(const RamDirectory&) = delete;
    RamDirectory& operator=(const RamDirectory&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The permission bits of `path`, or -1 when it is not there.
int mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The most threads that process `pid` had at once while it ran, as often
// as it could be looked at, until it ended; then its status.
int watch_threads(int pid, int& most) {
    most = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (DIR* dir = ::opendir(tasks.c_str())) {
            int n = 0;
            while (const dirent* entry = ::readdir(dir))
                if (entry->d_name[0] != '.') ++n;
            ::closedir(dir);
            most = std::max(most, n);
        }
    }
}

// A log big enough for a scan in segments on several processors, and its
// repair.
constexpr int BIG_LINES = 250000;
std::string big_log() {
    std::string log;
    for (int i = 0; i < BIG_LINES; ++i) log += "line " + std::to_string(i) + "\r\n" + DAMAGED;
    return log;
}
std::string big_log_repaired() {
    std::string log;
    for (int i = 0; i < BIG_LINES; ++i) log += "line " + std::to_string(i) + "\r\n" + REPAIRED;
    return log;
}

// What a case sets up in the scratch directory, which is the current
// directory and holds session.log (damaged, with the old stamp): the
// run's arguments and options, and where it runs.
struct Setup {
    std::vector<std::string> args = {"session.log"};
    RunOptions options;
    std::string directory;  // where the run starts, when not the scratch directory
    bool one_processor = false;  // the run may use one processor only
    std::string skip;  // why the case cannot be made here
    std::shared_ptr<LockHolder> holder;
    std::shared_ptr<RamDirectory> ram;
};

// What a run did: its result, and the most threads that it had at once
// where they were counted.
struct Ran {
    RunResult run;
    int threads = 0;
};

struct SystemCase {
    const char* name;
    std::function<Setup()> setup;
    int status;
    // What the run said after its progress line for its last argument,
    // with RAM for the RAM directory; not checked where there is none.
    std::optional<std::string> said;
    // More to check once the run ended, in the scratch directory.
    std::function<void(Setup&, const Ran&)> check;
};

// Runs each case in a scratch directory of its own, with no umask, so that
// the modes of new files are the program's alone.
void run_cases(const std::vector<SystemCase>& cases) {
    for (const SystemCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_file("session.log", DAMAGED);
        set_stamp("session.log");
        Setup setup = c.setup();
        if (!setup.skip.empty()) {
            std::printf("[ skipped  ] %s: %s\n", c.name, setup.skip.c_str());
            continue;
        }
        const mode_t umask_before = ::umask(0);
        if (!setup.directory.empty()) {
            EXPECT_EQ(::chdir(setup.directory.c_str()), 0);
        }
        Ran ran;
        if (setup.one_processor) {
#if defined(DTFIX_HAVE_SCHED_GETAFFINITY)
            cpu_set_t all;
            ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
            cpu_set_t one;
            CPU_ZERO(&one);
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
                if (!CPU_ISSET(cpu, &all)) continue;
                CPU_SET(cpu, &one);
                break;
            }
            ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
            ran.run.status = watch_threads(start_dtfix(setup.args), ran.threads);
            ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
#endif
        } else {
            ran.run = run_dtfix(setup.args, setup.options);
        }
        EXPECT_EQ(::chdir(dir.path().c_str()), 0);
        ::umask(umask_before);
        EXPECT_EQ(ran.run.status, c.status) << ran.run.output;
        if (c.said) {
            std::string said = *c.said;
            if (const std::size_t at = said.find("RAM"); at != std::string::npos)
                said.replace(at, 3, setup.ram->path());
            EXPECT_EQ(said_after_processing(ran.run, setup.args.back()), said);
        }
        if (c.check) c.check(setup, ran);
    }
}

const std::string IN_USE =
    "Log is in use by another run of dtfix, nothing done, run again later ... session.log\r\n";

void log_untouched(Setup&, const Ran&) {
    EXPECT_EQ(read_file("session.log"), DAMAGED);
    EXPECT_TRUE(has_old_stamp("session.log"));
}

// Another process holds a lock of `kind` on the log; once it lets go, a
// run repairs the log.
Setup locked(int kind, std::vector<std::string> args) {
    Setup s;
    s.args = std::move(args);
    s.holder = std::make_shared<LockHolder>("session.log", kind);
    if (!s.holder->held()) s.skip = "no flock here";
    return s;
}
void untouched_until_let_go(Setup& s, const Ran& r) {
    log_untouched(s, r);
    s.holder.reset();
    EXPECT_EQ(run_dtfix({"session.log"}).status, 0);
    EXPECT_EQ(read_file("session.log"), REPAIRED);
}

Setup on_ram_disk() {
    Setup s;
    s.ram = std::make_shared<RamDirectory>();
    if (s.ram->path().empty()) s.skip = "no RAM disk here";
    return s;
}

std::string here() { return std::filesystem::current_path().string(); }

// A name that would retitle a terminal and ring its bell, shown as it is.
const std::string ESCAPED_NAME = "a\x1b]0;owned\x07.log";

std::vector<SystemCase> system_cases() {
    return {
        // Another run holds the log's lock, from another process: this run
        // says so at once. A reader's shared lock keeps it out too, as a
        // shared lock taken by each run would not.
        {"a lock that another process holds", [] { return locked(LOCK_EX, {"session.log"}); }, 2, IN_USE,
         untouched_until_let_go},
        {"a shared lock that another process holds", [] { return locked(LOCK_SH, {"session.log"}); }, 2,
         IN_USE, untouched_until_let_go},
        {"a dry run beside a lock that another process holds",
         [] {
             return locked(LOCK_EX, {"-n", "session.log"});
         },
         2, IN_USE, log_untouched},
        // The record must last as long as the log: a copy in a directory
        // that a restart empties could be a torn log's only whole form.
        {"a working directory that a restart empties",
         [] {
             Setup s = on_ram_disk();
             s.args = {here() + "/session.log"};
             s.directory = s.ram->path();
             return s;
         },
         2, "Directory is emptied by a restart, run dtfix in another directory ... RAM\r\n", log_untouched},
        {"a state folder yet to be made where a restart empties it",
         [] {
             Setup s = on_ram_disk();
             s.options.environment = {"XDG_STATE_HOME=" + s.ram->path() + "/missing"};
             return s;
         },
         2,
         "State folder is emptied by a restart, set XDG_STATE_HOME to a folder on a disk ... RAM/missing/dtfix\r\n",
         log_untouched},
        {"a log that a restart empties, from a directory that one empties",
         [] {
             Setup s = on_ram_disk();
             s.directory = s.ram->path();
             s.args = {"ram.log"};
             if (s.skip.empty()) write_file(s.ram->path() + "/ram.log", DAMAGED);
             return s;
         },
         0, "", [](Setup& s, const Ran&) { EXPECT_EQ(read_file(s.ram->path() + "/ram.log"), REPAIRED); }},
        // Only an absolute XDG_STATE_HOME counts: a relative one would put
        // the records under whichever directory a run starts in, where a
        // run from elsewhere never finds them.
        {"a relative XDG_STATE_HOME",
         [] {
             Setup s;
             s.options.environment = {"XDG_STATE_HOME=relative", "HOME=" + here() + "/home"};
             return s;
         },
         0, "",
         [](Setup&, const Ran&) {
             EXPECT_EQ(read_file("session.log"), REPAIRED);
             EXPECT_FALSE(file_exists("relative")) << "the state folder went under the working directory";
             EXPECT_EQ(mode_of("home/.local/state/dtfix"), 0700);
         }},
        {"a relative XDG_STATE_HOME and no HOME",
         [] {
             Setup s;
             s.options.environment = {"XDG_STATE_HOME=relative", "HOME"};  // "HOME" alone unsets it
             return s;
         },
         2,
         "No state folder to keep the write-back record in, set XDG_STATE_HOME or use -o or -c ... session.log\r\n",
         [](Setup& s, const Ran& r) {
             log_untouched(s, r);
             EXPECT_FALSE(file_exists("relative"));
         }},
        // Logs hold private mail: what a run makes is its user's alone.
        {"the files that a run in place makes",
         [] {
             Setup s;
             s.options.environment = {"XDG_STATE_HOME=" + here() + "/new/state"};
             return s;
         },
         0, "",
         [](Setup&, const Ran&) {
             EXPECT_EQ(read_file("session.log"), REPAIRED);
             EXPECT_EQ(mode_of("dtfixtmp.log"), 0600);
             for (const char* folder : {"new", "new/state", "new/state/dtfix"})
                 EXPECT_EQ(mode_of(folder), 0700) << folder;
         }},
        {"the file that a run into a folder makes",
         [] {
             Setup s;
             std::filesystem::create_directory("out");
             s.args = {"-o", "out", "session.log"};
             return s;
         },
         0, "",
         [](Setup& s, const Ran& r) {
             log_untouched(s, r);
             EXPECT_EQ(read_file("out/session.log"), REPAIRED);
             EXPECT_EQ(mode_of("out/session.log"), 0600);
         }},
        // On a terminal a name's control bytes are shown in caret notation,
        // so that its escapes cannot act there.
        {"an escape in a log's name, on a terminal",
         [] {
             Setup s;
             write_file(ESCAPED_NAME, DAMAGED);
             s.args = {"-n", ESCAPED_NAME};
             s.options.terminal = true;
             s.options.environment = {"LC_ALL=C.UTF-8"};
             return s;
         },
         3, std::nullopt,
         [](Setup&, const Ran& r) {
             EXPECT_NE(r.run.output.find("Processing ... a^[]0;owned^G.log\r\n"), std::string::npos)
                 << r.run.output;
             EXPECT_EQ(r.run.output.find('\x1b'), std::string::npos) << "a raw ESC reached the terminal";
             EXPECT_EQ(r.run.output.find('\x07'), std::string::npos) << "a raw BEL reached the terminal";
         }},
        // A process that may use one processor starts no helper thread: the
        // threads would only take turns on it.
        {"one processor allowed",
         [] {
             Setup s;
             write_file("session.log", big_log());
             s.one_processor = true;
#if !defined(DTFIX_HAVE_SCHED_GETAFFINITY)
             s.skip = "no affinity here";
#endif
             if (!std::filesystem::exists("/proc/self/task")) s.skip = "no threads to count here";
             return s;
         },
         0, std::nullopt,
         [](Setup&, const Ran& r) {
             EXPECT_EQ(r.threads, 1);
             EXPECT_TRUE(same_bytes(read_file("session.log"), big_log_repaired()));
         }},
    };
}

TEST(SystemCases, WhatTheSystemDecides) { run_cases(system_cases()); }

// The count of threads above sees them: where the process may use several
// processors, a large log's run has helpers.
TEST(SystemCases, ThreadsAreCountedWhereThereAreSome) {
    if (std::thread::hardware_concurrency() < 4) GTEST_SKIP() << "too few processors for helper threads";
    if (!std::filesystem::exists("/proc/self/task")) GTEST_SKIP() << "no threads to count here";
    ScratchDir dir;
    write_file("session.log", big_log());
    int threads = 0;
    EXPECT_EQ(watch_threads(start_dtfix({"session.log"}), threads), 0);
    EXPECT_GT(threads, 1);
}

// A run as the unprivileged user, in a scratch directory that it may write.
Setup as_other_user() {
    Setup s;
    EXPECT_EQ(::chmod(".", 0777), 0);
    s.options = unprivileged();
    return s;
}

// Gives `path` to the user that the run is made as, where that is another.
void give_to_runner(const Setup& s, const char* path) {
    if (s.options.uid >= 0) {
        EXPECT_EQ(::lchown(path, NOBODY, NOBODY), 0) << path;
    }
}

// A log larger than a file size limit of 100000 bytes.
const std::string& large_log() {
    static const std::string log = [] {
        std::string text;
        while (text.size() < 300000) text += DAMAGED;
        return text;
    }();
    return log;
}

std::vector<SystemCase> refusals() {
    return {
        {"a read-only log",
         [] {
             Setup s = as_other_user();
             EXPECT_EQ(::chmod("session.log", 0444), 0);
             return s;
         },
         2, "Log not written (Permission denied), repaired copy is in dtfixtmp.log ... session.log\r\n",
         [](Setup& s, const Ran& r) {
             log_untouched(s, r);
             EXPECT_EQ(read_file("dtfixtmp.log"), REPAIRED);
         }},
        {"a log that cannot be read",
         [] {
             Setup s = as_other_user();
             EXPECT_EQ(::chmod("session.log", 0200), 0);
             return s;
         },
         2, std::nullopt,
         [](Setup&, const Ran& r) {
             EXPECT_EQ(r.run.output,
                       banner_bytes() + "Cannot read log (Permission denied) ... session.log\r\n");
             EXPECT_FALSE(file_exists("dtfixtmp.log"));
         }},
        // The user's own old copy, which only its mode keeps from being
        // written.
        {"a copy that cannot be written",
         [] {
             Setup s = as_other_user();
             EXPECT_EQ(::chmod("session.log", 0666), 0);
             write_file("dtfixtmp.log", "old copy\r\n");
             EXPECT_EQ(::chmod("dtfixtmp.log", 0444), 0);
             give_to_runner(s, "dtfixtmp.log");
             return s;
         },
         2,
         "Cannot create temporary file (Permission denied), run dtfix in a folder where it can write, "
         "or use -o or -c ... dtfixtmp.log\r\n",
         [](Setup& s, const Ran& r) {
             log_untouched(s, r);
             EXPECT_EQ(read_file("dtfixtmp.log"), "old copy\r\n");
         }},
        // Mode 0300: names can be made in the folder, but it cannot be
        // opened to flush them, so the copy's name might not survive a
        // power cut.
        {"a folder that cannot be flushed",
         [] {
             Setup s = as_other_user();
             EXPECT_EQ(::mkdir("work", 0300), 0);
             give_to_runner(s, "work");
             give_to_runner(s, "session.log");
             s.directory = here() + "/work";
             s.args = {"../session.log"};
             return s;
         },
         2, "Cannot write temporary file (Permission denied) ... dtfixtmp.log\r\n",
         [](Setup& s, const Ran& r) {
             EXPECT_EQ(::chmod("work", 0700), 0);
             log_untouched(s, r);
         }},
        // Only the owner may set a file's time.
        {"another user's log that the user may write",
         [] {
             Setup s = as_other_user();
             if (s.options.uid < 0) s.skip = "needs a file of another user";
             EXPECT_EQ(::chmod("session.log", 0666), 0);
             return s;
         },
         2, "Log repaired, date and time not restored (Permission denied) ... session.log\r\n",
         [](Setup&, const Ran&) { EXPECT_EQ(read_file("session.log"), REPAIRED); }},
        {"a file size limit below the copy's size",
         [] {
             Setup s;
             write_file("session.log", large_log());
             set_stamp("session.log");
             s.options.file_size_limit = 100000;
             return s;
         },
         2, "Cannot write temporary file (File too large) ... dtfixtmp.log\r\n",
         [](Setup&, const Ran&) {
             EXPECT_TRUE(same_bytes(read_file("session.log"), large_log()));
             EXPECT_TRUE(has_old_stamp("session.log"));
         }},
        // Into a folder the log is only read: a log that the user may not
        // write, in a folder where nothing can be made, is repaired there.
        {"a read-only log in a read-only folder, into another folder",
         [] {
             Setup s = as_other_user();
             EXPECT_EQ(::chmod(".", 0755), 0);
             std::filesystem::create_directory("logs");
             std::filesystem::create_directory("out");
             EXPECT_EQ(::chmod("out", 0777), 0);
             write_file("logs/a.log", DAMAGED);
             set_stamp("logs/a.log");
             EXPECT_EQ(::chmod("logs/a.log", 0444), 0);
             EXPECT_EQ(::chmod("logs", 0555), 0);
             s.args = {"-o", "out", "logs/a.log"};
             return s;
         },
         0, "",
         [](Setup&, const Ran&) {
             EXPECT_EQ(::chmod("logs", 0755), 0);
             EXPECT_EQ(read_file("out/a.log"), REPAIRED);
             EXPECT_EQ(read_file("logs/a.log"), DAMAGED);
             EXPECT_TRUE(has_old_stamp("logs/a.log"));
             EXPECT_TRUE(has_old_stamp("out/a.log"));
         }},
    };
}

TEST(SystemCases, RefusalsOfTheSystemsRightsAndLimits) { run_cases(refusals()); }

}  // namespace
}  // namespace dtfix
