// Times build/dtfix against the floor of copying the log twice,
// `cat LOG > copy && cat copy > LOG`, both held to 1, 2, 4 and all of the
// processors this process may use, on the disk and on a file system in
// memory, on a log dense with dated lines and on a sparse one, side by side:
// alternating pairs after a warm-up, each run on a fresh damaged copy,
// medians of the time and of the CPU time. Counts the instructions a byte
// of the single scan and of the floor where valgrind is there, and checks
// that the repair is byte for byte the one the plain path gives. Times a
// thousand small logs in one call against a shell loop of copies, and
// against copies that flush each file twice with each flush made slow,
// and counts dtfix's flushes a log, where strace is there.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "log_generator.h"
#include "reference_repair.h"
#include "sjis.h"

namespace {

namespace fs = std::filesystem;

// The signal that asked the benchmark to stop (SIGINT, SIGTERM, SIGHUP), or 0.
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop(int signal) { stop_signal = signal; }

// Stops at SIGINT, SIGTERM and SIGHUP once the run in progress has ended,
// so that the files made so far are removed on the way out.
void stop_on_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop;  // no SA_RESTART: a wait for a child returns
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

// A new directory for what the benchmark writes (about four times the log
// size), removed with everything in it when the benchmark ends, however it
// ends: done, failed, by an exception, or stopped by a signal.
class ScratchDir {
public:
    ScratchDir() = default;
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        if (path_.empty()) return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Makes it in `parent`; false when it cannot.
    bool make(const std::string& parent) {
        std::string pattern = parent + "/dtfix-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return false;
        path_ = pattern;
        return true;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct Options {
    std::uint64_t size_mib = 256;
    int pairs = 5;
    std::string dir;
    std::string memory_dir = "/dev/shm";
    bool instructions = true;
    std::string program = DTFIX_BINARY;
    std::vector<std::string> converted;  // "utf-8", "euc-jp"
    std::size_t many = 1000;  // small logs in the many-logs rows; 0: none
    std::uint64_t many_kib = 64;
    std::size_t many_delayed = 200;  // of them, in the rows with slow flushes
    int delay_ms = 10;
    std::string self;  // this program, for the durable floor
};

struct Timed {
    double seconds = 0;
    double cpu_seconds = 0;  // user and system, the child's threads and children
    long peak_kib = 0;
    int status = -1;
};

// The first `count` processors of those this process may use; all of them
// when `count` is 0. Empty when there are fewer.
std::vector<int> processors(unsigned count) {
    std::vector<int> ids;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return ids;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) ids.push_back(cpu);
    if (count == 0) return ids;
    if (ids.size() < count) return {};
    ids.resize(count);
    return ids;
}

// Runs `argv` in `dir` on the processors `cpus` (all: empty) with its output
// thrown away (into `output` when given), with the variables `env`
// ("NAME=value") set besides.
Timed run(const std::vector<std::string>& argv, const std::string& dir, const char* output = "/dev/null",
          const std::vector<int>& cpus = {}, const std::vector<std::string>& env = {}) {
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        if (!cpus.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : cpus) CPU_SET(cpu, &set);
            if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(126);
        }
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        for (const std::string& variable : env) {
            const std::size_t equals = variable.find('=');
            if (::setenv(variable.substr(0, equals).c_str(), variable.c_str() + equals + 1, 1) != 0)
                ::_exit(126);
        }
        if (std::freopen(output, "w", stdout) == nullptr) ::_exit(126);
        if (std::freopen(output, "a", stderr) == nullptr) ::_exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // A signal to stop ends the child too (one from the terminal reaches it
    // already), and the run counts as failed.
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR)
        if (stop_signal != 0) ::kill(child, SIGTERM);
    Timed t;
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.peak_kib = usage.ru_maxrss;
    auto seconds = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
    };
    t.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (stop_signal != 0) t.status = 128 + stop_signal;
    return t;
}

bool same_bytes(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    for (;;) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount()) return false;
        if (fa.gcount() == 0) return true;
        if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(fa.gcount())) != 0) return false;
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void fresh_copy(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    ::sync();  // no earlier run's writes left to slow this one down
}

int usage() {
    std::fprintf(stderr,
                 "usage: dtfix_bench [--size-mib N] [--pairs N] [--dir DIR] [--memory-dir DIR|none]\n"
                 "                   [--instructions yes|no] [--program PATH] [--cores LIST]\n"
                 "                   [--converted LIST] [--many N] [--many-kib N] [--many-delayed N]\n"
                 "                   [--delay-ms N]\n"
                 "  builds two N MiB logs (256), one dense with dated lines and one sparse,\n"
                 "  in a new directory in DIR (the system's temporary directory), which\n"
                 "  goes with all in it when the benchmark ends; checks dtfix against the plain\n"
                 "  repair on both, then times N pairs (5) of dtfix and the floor\n"
                 "  `cat LOG > copy && cat copy > LOG`, both held to each count of\n"
                 "  processors in LIST (1,2,4,all), there and in a directory of a file\n"
                 "  system in memory (/dev/shm), and counts the instructions a byte of\n"
                 "  the single scan and of the floor with valgrind where it is installed;\n"
                 "  with --converted (utf-8, euc-jp or both, comma-separated), also checks\n"
                 "  dtfix on the logs converted to UTF-8 with LF and to EUC-JP against the\n"
                 "  conversion of the plain repair, and times it against dtfix on the\n"
                 "  Shift-JIS logs in alternating pairs (the ratio: converted / Shift-JIS);\n"
                 "  then N (1000, 0: none) logs of N KiB (64) repaired in one call, damaged and\n"
                 "  unchanged, against `for f; do cat $f > c && cat c > $f; done`, and where\n"
                 "  strace is installed N of them (200) with every flush made N ms slower (10)\n"
                 "  against copies that flush the copy and the file, and dtfix's flushes a log\n");
    return 2;
}

// The durable floor: each file of `dir`, in name order, copied to `copy`
// and back, each copy flushed to the disk: two flushes a file. 0, or 1 when
// a file cannot be read, written or flushed.
int durable_copy(const std::string& dir, const std::string& copy) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    std::vector<char> bytes;
    const auto write_flushed = [&bytes](const std::string& path, int flags) {
        const int fd = ::open(path.c_str(), O_WRONLY | flags, 0600);
        if (fd < 0) return false;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        const bool ok = done == bytes.size() && ::fsync(fd) == 0;
        return ::close(fd) == 0 && ok;
    };
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) return 1;
        if (!write_flushed(copy, O_CREAT | O_TRUNC) || !write_flushed(file, O_TRUNC)) return 1;
    }
    return 0;
}

struct Figures {
    double tool = 0;
    double floor = 0;
    double ratio = 0;
    double tool_cpu = 0;
    double floor_cpu = 0;
    long peak_kib = 0;
};

// What a row times: dtfix, and what it is held against, each run in `dir`
// on the processors `cpus` with the variables `env`, each after `fresh`
// (told which of the two comes next) has laid out its files.
struct Pair {
    std::vector<std::string> tool;
    std::vector<std::string> floor;
    std::function<void(bool tool)> fresh;
    std::string dir;
    std::string floor_dir;  // where the floor runs, when not in `dir`
    std::vector<int> cpus;
    std::vector<std::string> env;
};

// Times a pair: a warm-up, then `pairs` alternating pairs, the order
// within a pair alternating too; the medians.
bool measure_pair(int pairs, const Pair& pair, Figures& figures) {
    if (stop_signal != 0) return false;
    const auto dir_of = [&](bool tool) { return tool || pair.floor_dir.empty() ? pair.dir : pair.floor_dir; };
    for (const bool tool : {true, false}) {
        pair.fresh(tool);
        run(tool ? pair.tool : pair.floor, dir_of(tool), "/dev/null", pair.cpus, pair.env);
    }
    std::vector<double> tools, floors, ratios, tool_cpu, floor_cpu;
    for (int i = 0; i < pairs; ++i) {
        Timed t, f;
        for (int turn = 0; turn < 2; ++turn) {
            const bool tool = (turn == 0) == (i % 2 == 0);
            pair.fresh(tool);
            (tool ? t : f) =
                run(tool ? pair.tool : pair.floor, dir_of(tool), "/dev/null", pair.cpus, pair.env);
        }
        if (t.status != 0 || f.status != 0) {
            std::printf("FAIL: a run ended with status %d / %d\n", t.status, f.status);
            return false;
        }
        tools.push_back(t.seconds);
        floors.push_back(f.seconds);
        ratios.push_back(t.seconds / f.seconds);
        tool_cpu.push_back(t.cpu_seconds);
        floor_cpu.push_back(f.cpu_seconds);
        figures.peak_kib = std::max(figures.peak_kib, t.peak_kib);
    }
    figures.tool = median(tools);
    figures.floor = median(floors);
    figures.ratio = median(ratios);
    figures.tool_cpu = median(tool_cpu);
    figures.floor_cpu = median(floor_cpu);
    return true;
}

// Times dtfix against the floor in `dir` on the processors `cpus`, each run
// on a fresh copy of `pristine`.
bool measure(const Options& options, const std::string& pristine, const std::string& dir,
             const std::vector<int>& cpus, Figures& figures) {
    const std::string log = dir + "/session.log";
    Pair pair;
    pair.tool = {options.program, "session.log"};
    pair.floor = {"sh", "-c", "cat session.log > copy.log && cat copy.log > session.log"};
    pair.fresh = [&](bool) { fresh_copy(pristine, log); };
    pair.dir = dir;
    pair.cpus = cpus;
    return measure_pair(options.pairs, pair, figures);
}

// Converts the Shift-JIS file `from` into `to` line by line: UTF-8 with LF
// alone, or EUC-JP with its line ends as they are. False when it cannot.
bool convert_log(const std::string& from, const std::string& to, const std::string& encoding) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::string line;
    try {
        while (std::getline(in, line)) {
            const bool ended = !in.eof();
            std::string converted;
            if (encoding == "utf-8") {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                converted = dtfix::testing::utf8(line);
            } else {
                converted = dtfix::testing::euc_jp(line);
            }
            if (ended) converted += '\n';
            out.write(converted.data(), static_cast<std::streamsize>(converted.size()));
        }
    } catch (const std::exception&) {
        return false;
    }
    return static_cast<bool>(out);
}

// Times dtfix on fresh copies of `pristine` and of `converted` in folders
// of their own in `dir` on the processors `cpus`, in alternating pairs: the
// medians of each and of their ratios. Each log has its own folder, so that
// each run finds the copy (dtfixtmp.log) that the last run of the same log
// left, as a user's rerun does: in one folder each run would first grow or
// shrink the other log's copy, which the larger log pays for.
bool measure_converted(const Options& options, const std::string& pristine, const std::string& converted,
                       const std::string& dir, const std::vector<int>& cpus, Figures& figures) {
    const std::string sjis_dir = dir + "/shift-jis";
    const std::string converted_dir = dir + "/converted";
    fs::create_directories(sjis_dir);
    fs::create_directories(converted_dir);
    Pair pair;
    pair.tool = pair.floor = {options.program, "session.log"};
    pair.fresh = [&](bool tool) {
        fresh_copy(tool ? converted : pristine, (tool ? converted_dir : sjis_dir) + "/session.log");
    };
    pair.dir = converted_dir;
    pair.floor_dir = sjis_dir;
    pair.cpus = cpus;
    const bool ok = measure_pair(options.pairs, pair, figures);
    std::error_code ignored;
    fs::remove_all(sjis_dir, ignored);
    fs::remove_all(converted_dir, ignored);
    return ok;
}

// The peak memory of dtfix on an empty log in `dir`, on the processors
// `cpus`.
long empty_log_peak(const Options& options, const std::string& dir, const std::vector<int>& cpus) {
    std::ofstream(dir + "/empty.log").close();
    return run({options.program, "empty.log"}, dir, "/dev/null", cpus).peak_kib;
}

// The first `bytes` of `from` in `to`.
void first_bytes(const std::string& from, const std::string& to, std::uint64_t bytes) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::vector<char> piece(1 << 20);
    for (std::uint64_t left = bytes; left > 0 && in;) {
        in.read(piece.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, piece.size())));
        out.write(piece.data(), in.gcount());
        left -= static_cast<std::uint64_t>(in.gcount());
    }
}

// The instructions that `argv` runs (every thread and child) a byte of the
// log `counted.log` in `dir` (a copy of the first `bytes` of `pristine`),
// on one processor, counted by callgrind; 0 without valgrind.
double instructions_a_byte(const std::vector<std::string>& argv, const std::string& pristine,
                           const std::string& dir, std::uint64_t bytes) {
    if (std::system("valgrind --version > /dev/null 2>&1") != 0) return 0;
    const std::string log = dir + "/counted.log";
    first_bytes(pristine, log, bytes);
    const std::uint64_t size = fs::file_size(log);
    const std::string report_file = dir + "/callgrind.txt";
    std::vector<std::string> command = {"valgrind", "--tool=callgrind", "--trace-children=yes",
                                        "--callgrind-out-file=/dev/null"};
    command.insert(command.end(), argv.begin(), argv.end());
    run(command, dir, report_file.c_str(), processors(1));
    std::ifstream in(report_file);
    std::string line;
    unsigned long long total = 0;
    while (std::getline(in, line)) {
        const std::size_t at = line.find("Collected : ");
        if (at != std::string::npos) total += std::strtoull(line.c_str() + at + 12, nullptr, 10);
    }
    fs::remove(log);
    fs::remove(dir + "/counted-copy.log");
    return size > 0 ? static_cast<double>(total) / static_cast<double>(size) : 0;
}

// Where the rows run: the disk, or a file system in memory.
struct Place {
    std::string name;
    std::string dir;
};

// The figure for the processors `cpus` that a row shows.
std::string cores_text(unsigned count, const std::vector<int>& cpus) {
    return count == 0 ? "all " + std::to_string(cpus.size()) : std::to_string(count);
}

// The files of `from` in `to`, which is made anew.
void fresh_folder(const std::string& from, const std::string& to) {
    fs::remove_all(to);
    fs::copy(from, to);
    ::sync();
}

// Whether strace runs here.
bool have_strace() { return std::system("strace -V > /dev/null 2>&1") == 0; }

// `argv` under strace, each fsync and fdatasync made `delay_ms` slower on
// its way back, as on a disk that takes that long to flush.
std::vector<std::string> with_slow_flushes(const std::vector<std::string>& argv, int delay_ms) {
    const std::string delay = std::to_string(delay_ms * 1000);
    std::vector<std::string> command = {"strace",
                                        "-f",
                                        "--seccomp-bpf",
                                        "-o",
                                        "/dev/null",
                                        "-e",
                                        "trace=fsync,fdatasync",
                                        "-e",
                                        "inject=fsync:delay_exit=" + delay,
                                        "-e",
                                        "inject=fdatasync:delay_exit=" + delay};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

// The flushes that `argv` makes, run in `dir` with `env` (fsync,
// fdatasync and sync_file_range, counted by strace; the last starts the
// writing only, where a large log is copied); -1 when they could not be
// counted.
long flushes_of(const std::vector<std::string>& argv, const std::string& dir,
                const std::vector<std::string>& env) {
    const std::string report = dir + "/../flushes.txt";
    std::vector<std::string> command = {"strace", "-f",  "-c", "-e", "trace=fsync,fdatasync,sync_file_range",
                                        "-o",     report};
    command.insert(command.end(), argv.begin(), argv.end());
    // A dry run that finds a log to change ends with 3.
    const int status = run(command, dir, "/dev/null", {}, env).status;
    if (status != 0 && status != 3) return -1;
    std::ifstream in(report);
    std::string line;
    long total = 0;
    while (std::getline(in, line)) {
        // "100.00    0.000123           1        12           total"
        std::vector<std::string> words;
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t start = line.find_first_not_of(' ', at);
            if (start == std::string::npos) break;
            const std::size_t end = std::min(line.find(' ', start), line.size());
            words.push_back(line.substr(start, end - start));
            at = end;
        }
        if (words.size() >= 5 && words.back() == "total") total = std::atol(words[3].c_str());
    }
    fs::remove(report);
    return total;
}

// The many-logs rows: `options.many` small logs repaired by one call of
// dtfix on their folder against the copy floor, damaged and as repaired
// already; with strace, `options.many_delayed` of them with slow flushes
// against the durable floor, and dtfix's flushes a log. False when a run
// failed or a repair is not the plain path's.
bool many_logs(const Options& options, const std::vector<Place>& places,
               const std::vector<unsigned>& counts) {
    if (options.many == 0) return true;
    const std::string home = places.front().dir + "/many";
    const std::string damaged = home + "/damaged";
    const std::string repaired = home + "/repaired";
    fs::create_directories(damaged);
    fs::create_directories(repaired);
    for (std::size_t i = 0; i < options.many; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/log%05zu.log", i);
        if (!dtfix::bench::generate_log(damaged + name, options.many_kib << 10,
                                        static_cast<std::uint32_t>(i + 1), dtfix::bench::Density::dense) ||
            !dtfix::bench::reference_repair(damaged + name, repaired + name)) {
            std::fprintf(stderr, "cannot write %s\n", (damaged + name).c_str());
            return false;
        }
    }
    struct Set {
        const char* name;
        std::string pristine;
    };
    const std::vector<Set> sets = {{"damaged", damaged}, {"as repaired", repaired}};
    const std::vector<std::string> floor = {"sh", "-c",
                                            "for f in logs/*; do cat \"$f\" > c && cat c > \"$f\"; done"};
    std::printf(
        "\n%zu logs of %llu KiB repaired in one call (dtfix logs) against `for f in logs/*; do cat $f > c "
        "&& cat c > $f; done`, %d alternating pairs for each row; medians\n",
        options.many, static_cast<unsigned long long>(options.many_kib), options.pairs);
    std::printf("%-6s %-9s %-12s %9s %9s %7s %9s %9s %9s\n", "cores", "where", "logs", "dtfix s", "floor s",
                "ratio", "logs/s", "dtfix CPU", "floor CPU");
    for (const Place& place : places) {
        // The run's folder, its logs and its state folder, all in the place.
        const std::string work = place.dir + "/many-run";
        const std::string state = place.dir + "/many-state";
        fs::create_directories(work);
        fs::create_directories(state);
        fs::permissions(state, fs::perms::owner_all, fs::perm_options::replace);
        const std::vector<std::string> env = {"XDG_STATE_HOME=" + state};
        for (const Set& set : sets) {
            std::string pristine = set.pristine;
            if (place.dir != places.front().dir) {
                pristine = place.dir + "/many-" + (set.pristine == damaged ? "damaged" : "repaired");
                if (!fs::exists(pristine)) fs::copy(set.pristine, pristine);
            }
            // Both ways, the logs end as the plain repair has them.
            fresh_folder(pristine, work + "/logs");
            if (run({options.program, "logs"}, work, "/dev/null", {}, env).status != 0) {
                std::printf("FAIL: dtfix did not repair the %s logs\n", set.name);
                return false;
            }
            for (const fs::directory_entry& entry : fs::directory_iterator(work + "/logs"))
                if (!same_bytes(entry.path().string(), repaired + "/" + entry.path().filename().string())) {
                    std::printf("FAIL: dtfix does not repair %s as the plain path does\n",
                                entry.path().filename().c_str());
                    return false;
                }
            for (const unsigned count : counts) {
                const std::vector<int> cpus = processors(count);
                if (cpus.empty()) continue;
                Pair pair;
                pair.tool = {options.program, "logs"};
                pair.floor = floor;
                pair.fresh = [&](bool) { fresh_folder(pristine, work + "/logs"); };
                pair.dir = work;
                pair.cpus = cpus;
                pair.env = env;
                Figures f;
                if (!measure_pair(options.pairs, pair, f)) return false;
                std::printf("%-6s %-9s %-12s %9.3f %9.3f %7.2f %9.0f %9.3f %9.3f\n",
                            cores_text(count, cpus).c_str(), place.name.c_str(), set.name, f.tool, f.floor,
                            f.ratio, static_cast<double>(options.many) / f.tool, f.tool_cpu, f.floor_cpu);
            }
        }
    }
    if (!have_strace()) {
        std::printf("slow flushes and flushes a log: strace is not installed\n");
        return true;
    }
    // Slow flushes, on all processors: the durable floor flushes the copy
    // and the file, two flushes a file.
    const std::size_t delayed = std::min(options.many_delayed, options.many);
    const std::string some = home + "/some";
    fs::create_directories(some);
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(damaged))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    names.resize(delayed);
    for (const std::string& name : names) fs::copy_file(damaged + "/" + name, some + "/" + name);
    std::printf(
        "\n%zu of them with every fsync and fdatasync %d ms slower (strace, on both sides), against a "
        "copy to c and back that flushes both; %d pairs; medians\n",
        delayed, options.delay_ms, options.pairs);
    std::printf("%-6s %-9s %9s %9s %7s\n", "cores", "where", "dtfix s", "floor s", "ratio");
    for (const Place& place : places) {
        const std::string work = place.dir + "/many-run";
        std::string pristine = some;
        if (place.dir != places.front().dir) {
            pristine = place.dir + "/many-some";
            if (!fs::exists(pristine)) fs::copy(some, pristine);
        }
        Pair pair;
        pair.tool = with_slow_flushes({options.program, "logs"}, options.delay_ms);
        pair.floor = with_slow_flushes({options.self, "--durable-copy", "logs", "c"}, options.delay_ms);
        pair.fresh = [&](bool) { fresh_folder(pristine, work + "/logs"); };
        pair.dir = work;
        pair.cpus = processors(0);
        pair.env = {"XDG_STATE_HOME=" + place.dir + "/many-state"};
        Figures f;
        if (!measure_pair(options.pairs, pair, f)) return false;
        std::printf("%-6s %-9s %9.3f %9.3f %7.2f\n", cores_text(0, pair.cpus).c_str(), place.name.c_str(),
                    f.tool, f.floor, f.ratio);
    }
    // Flushes a log, on the disk: the first log in a folder (its copy
    // made new), then every one of them with the copy there, as repaired
    // already, and a dry run.
    const Place& disk = places.front();
    const std::string work = disk.dir + "/many-run";
    const std::vector<std::string> env = {"XDG_STATE_HOME=" + disk.dir + "/many-state"};
    const std::string one = home + "/one";
    fs::create_directories(one);
    fs::copy_file(damaged + "/" + names.front(), one + "/" + names.front());
    fs::remove(work + "/dtfixtmp.log");
    fresh_folder(one, work + "/logs");
    const long first = flushes_of({options.program, "logs"}, work, env);
    fresh_folder(damaged, work + "/logs");
    const long all = flushes_of({options.program, "logs"}, work, env);
    fresh_folder(repaired, work + "/logs");
    const long unchanged = flushes_of({options.program, "logs"}, work, env);
    fresh_folder(damaged, work + "/logs");
    const long dry = flushes_of({options.program, "-n", "logs"}, work, env);
    const double many = static_cast<double>(options.many);
    std::printf(
        "flushes (strace -c: fsync, fdatasync, sync_file_range): the first log in a folder %ld; %zu "
        "logs %ld, %.2f a log; %zu as repaired %ld; a dry run of %zu %ld\n",
        first, options.many, all, static_cast<double>(all) / many, options.many, unchanged, options.many,
        dry);
    return true;
}

}  // namespace

namespace {

// The benchmark, its files in a scratch directory that goes when it returns.
int bench(int argc, char** argv) {
    Options options;
    options.self = fs::canonical("/proc/self/exe").string();
    std::string cores = "1,2,4,all";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (arg == "--size-mib")
            options.size_mib = std::strtoull(value, nullptr, 10);
        else if (arg == "--pairs")
            options.pairs = std::atoi(value);
        else if (arg == "--dir")
            options.dir = value;
        else if (arg == "--memory-dir")
            options.memory_dir = std::string(value) == "none" ? "" : value;
        else if (arg == "--instructions")
            options.instructions = std::string(value) != "no";
        else if (arg == "--program")
            options.program = value;
        else if (arg == "--cores")
            cores = value;
        else if (arg == "--many")
            options.many = std::strtoull(value, nullptr, 10);
        else if (arg == "--many-kib")
            options.many_kib = std::strtoull(value, nullptr, 10);
        else if (arg == "--many-delayed")
            options.many_delayed = std::strtoull(value, nullptr, 10);
        else if (arg == "--delay-ms")
            options.delay_ms = std::atoi(value);
        else if (arg == "--converted")
            for (std::size_t from = 0; from <= std::strlen(value);) {
                const char* comma = std::strchr(value + from, ',');
                const std::size_t end =
                    comma == nullptr ? std::strlen(value) : static_cast<std::size_t>(comma - value);
                const std::string name(value + from, end - from);
                if (name != "utf-8" && name != "euc-jp") return usage();
                options.converted.push_back(name);
                from = end + 1;
            }
        else
            return usage();
    }
    if (options.pairs < 1 || options.size_mib < 1 || options.many_kib < 1 || options.delay_ms < 0)
        return usage();
    // The processor counts, 0 for all.
    std::vector<unsigned> counts;
    for (std::size_t from = 0; from <= cores.size();) {
        std::size_t comma = cores.find(',', from);
        if (comma == std::string::npos) comma = cores.size();
        const std::string item = cores.substr(from, comma - from);
        if (item == "all")
            counts.push_back(0);
        else if (std::atoi(item.c_str()) > 0)
            counts.push_back(static_cast<unsigned>(std::atoi(item.c_str())));
        else
            return usage();
        from = comma + 1;
    }

    ScratchDir scratch;
    const std::string parent = options.dir.empty() ? fs::temp_directory_path().string() : options.dir;
    if (!scratch.make(parent)) {
        std::fprintf(stderr, "cannot make a directory in %s: %s\n", parent.c_str(), std::strerror(errno));
        return 1;
    }
    const std::string dir = scratch.path();
    const std::uint64_t bytes = options.size_mib << 20;

    struct Log {
        const char* name;
        dtfix::bench::Density density;
        std::string pristine;
        double mb = 0;
    };
    std::vector<Log> logs = {{"dense", dtfix::bench::Density::dense, dir + "/dense.log"},
                             {"sparse", dtfix::bench::Density::sparse, dir + "/sparse.log"}};
    const std::string expected = dir + "/expected.log";
    const std::string log = dir + "/session.log";
    std::printf(
        "logs: %llu MiB each of synthetic sessions in %s, on a machine with %zu processors for this "
        "process\n",
        static_cast<unsigned long long>(options.size_mib), dir.c_str(), processors(0).size());
    for (Log& l : logs) {
        if (!dtfix::bench::generate_log(l.pristine, bytes, 2000, l.density)) {
            std::fprintf(stderr, "cannot write %s\n", l.pristine.c_str());
            return 1;
        }
        l.mb = static_cast<double>(fs::file_size(l.pristine)) / 1e6;
        // The bytes first: dtfix must repair exactly as the plain path does.
        if (!dtfix::bench::reference_repair(l.pristine, expected)) return 1;
        fresh_copy(l.pristine, log);
        Timed check = run({options.program, "session.log"}, dir);
        if (check.status != 0 || !same_bytes(log, expected)) {
            std::printf("FAIL: dtfix (status %d) does not repair the %s log as the plain path does\n",
                        check.status, l.name);
            return 1;
        }
        // Converted, the log is repaired as the conversion of that repair.
        for (const std::string& encoding : options.converted) {
            const std::string converted = dir + "/" + l.name + "." + encoding + ".log";
            const std::string expected_converted = dir + "/expected." + encoding + ".log";
            if (!convert_log(l.pristine, converted, encoding) ||
                !convert_log(expected, expected_converted, encoding)) {
                std::fprintf(stderr, "cannot convert the %s log to %s\n", l.name, encoding.c_str());
                return 1;
            }
            fresh_copy(converted, log);
            check = run({options.program, "session.log"}, dir);
            if (check.status != 0 || !same_bytes(log, expected_converted)) {
                std::printf(
                    "FAIL: dtfix (status %d) does not repair the %s log in %s as the conversion of the "
                    "plain repair\n",
                    check.status, l.name, encoding.c_str());
                return 1;
            }
            fs::remove(expected_converted);
        }
        fs::remove(expected);
    }
    std::printf("check: both repaired logs equal the plain path's%s\n",
                options.converted.empty() ? "" : ", and so do the converted ones, converted");

    // The disk, and a file system in memory: no disk to wait for, only the
    // scan and the copying.
    std::vector<Place> places = {{"disk", dir}};
    ScratchDir memory;
    if (!options.memory_dir.empty() && fs::is_directory(options.memory_dir) &&
        memory.make(options.memory_dir))
        places.push_back({options.memory_dir, memory.path()});

    std::printf("%d pairs after a warm-up for each row, each run on a fresh damaged copy; medians\n",
                options.pairs);
    std::printf("%-6s %-9s %-6s %9s %9s %7s %9s %9s %9s %11s\n", "cores", "where", "log", "dtfix s",
                "floor s", "ratio", "MB/s", "dtfix CPU", "floor CPU", "memory KiB");
    bool ok = true;
    for (const Place& place : places) {
        for (const unsigned count : counts) {
            const std::vector<int> cpus = processors(count);
            if (cpus.empty()) continue;
            for (const Log& l : logs) {
                std::string pristine = l.pristine;
                if (place.dir != dir) {
                    pristine = place.dir + "/" + l.name + ".log";
                    if (!fs::exists(pristine)) fs::copy_file(l.pristine, pristine);
                }
                Figures f;
                if (!measure(options, pristine, place.dir, cpus, f)) {
                    ok = false;
                    break;
                }
                // The peak memory over that of a run on an empty log.
                const long extra = f.peak_kib - empty_log_peak(options, place.dir, cpus);
                std::printf("%-6s %-9s %-6s %9.3f %9.3f %7.2f %9.0f %9.3f %9.3f %+11ld\n",
                            cores_text(count, cpus).c_str(), place.name.c_str(), l.name, f.tool, f.floor,
                            f.ratio, l.mb / f.tool, f.tool_cpu, f.floor_cpu, extra);
            }
        }
    }
    if (ok && !options.converted.empty()) {
        std::printf(
            "\ndtfix on the converted logs (UTF-8 with LF alone, EUC-JP) and on the Shift-JIS ones, "
            "%d alternating pairs for each row; medians\n",
            options.pairs);
        std::printf("%-6s %-9s %-6s %-7s %11s %13s %7s\n", "cores", "where", "log", "as", "Shift-JIS s",
                    "converted s", "ratio");
        for (const Place& place : places) {
            for (const unsigned count : counts) {
                const std::vector<int> cpus = processors(count);
                if (cpus.empty()) continue;
                for (const Log& l : logs) {
                    for (const std::string& encoding : options.converted) {
                        std::string pristine = l.pristine;
                        std::string converted = dir + "/" + l.name + "." + encoding + ".log";
                        if (place.dir != dir) {
                            pristine = place.dir + "/" + l.name + ".log";
                            if (!fs::exists(pristine)) fs::copy_file(l.pristine, pristine);
                            const std::string there = place.dir + "/" + l.name + "." + encoding + ".log";
                            if (!fs::exists(there)) fs::copy_file(converted, there);
                            converted = there;
                        }
                        Figures f;
                        if (!measure_converted(options, pristine, converted, place.dir, cpus, f)) {
                            ok = false;
                            break;
                        }
                        std::printf("%-6s %-9s %-6s %-7s %11.3f %13.3f %7.2f\n",
                                    cores_text(count, cpus).c_str(), place.name.c_str(), l.name,
                                    encoding.c_str(), f.floor, f.tool, f.ratio);
                    }
                }
            }
        }
    }

    if (ok) ok = many_logs(options, places, counts);

    if (ok && options.instructions) {
        // On one processor: the single scan. The floor's copying is the
        // system's, which callgrind does not count.
        const std::uint64_t counted = std::min<std::uint64_t>(bytes, std::uint64_t{32} << 20);
        for (const Log& l : logs) {
            const double tool =
                instructions_a_byte({options.program, "counted.log"}, l.pristine, dir, counted);
            if (tool == 0) {
                std::printf("instructions a byte: valgrind is not installed\n");
                break;
            }
            const double floor = instructions_a_byte(
                {"sh", "-c", "cat counted.log > counted-copy.log && cat counted-copy.log > counted.log"},
                l.pristine, dir, counted);
            std::printf(
                "instructions a byte (callgrind, first %llu MiB of the %s log, one processor): "
                "dtfix %.1f, floor %.2f\n",
                static_cast<unsigned long long>(counted >> 20), l.name, tool, floor);
        }
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The durable floor, run by the benchmark as a program of its own.
    if (argc == 4 && std::string(argv[1]) == "--durable-copy") return durable_copy(argv[2], argv[3]);
    stop_on_signals();
    int status = 1;
    try {
        status = bench(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dtfix_bench: %s\n", e.what());
    }
    if (stop_signal != 0) std::fprintf(stderr, "dtfix_bench: stopped by signal %d\n", int{stop_signal});
    return stop_signal != 0 ? 128 + stop_signal : status;
}
