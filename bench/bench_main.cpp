// Times build/dtfix against the floor of copying the log twice,
// `cat LOG > copy && cat copy > LOG`, both held to 1, 2, 4 and all of the
// processors this process may use, on the disk and on a file system in
// memory, on a log dense with dated lines and on a sparse one, side by side:
// alternating pairs after a warm-up, each run on a fresh damaged copy,
// medians of the time and of the CPU time. Counts the instructions a byte
// of the single scan and of the floor where valgrind is there, and checks
// that the repair is byte for byte the one the plain path gives.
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
// thrown away (into `output` when given).
Timed run(const std::vector<std::string>& argv, const std::string& dir, const char* output = "/dev/null",
          const std::vector<int>& cpus = {}) {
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
                 "                   [--converted LIST]\n"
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
                 "  Shift-JIS logs in alternating pairs (the ratio: converted / Shift-JIS)\n");
    return 2;
}

struct Figures {
    double tool = 0;
    double floor = 0;
    double ratio = 0;
    double tool_cpu = 0;
    double floor_cpu = 0;
    long peak_kib = 0;
};

// Times dtfix against the floor in `dir` on the processors `cpus`, each run
// on a fresh copy of `pristine`.
bool measure(const Options& options, const std::string& pristine, const std::string& dir,
             const std::vector<int>& cpus, Figures& figures) {
    if (stop_signal != 0) return false;
    const std::string log = dir + "/session.log";
    const std::vector<std::string> tool = {options.program, "session.log"};
    const std::vector<std::string> floor = {"sh", "-c",
                                            "cat session.log > copy.log && cat copy.log > session.log"};
    // Warm-up, then alternating pairs; the order within a pair alternates too.
    fresh_copy(pristine, log);
    run(tool, dir, "/dev/null", cpus);
    fresh_copy(pristine, log);
    run(floor, dir, "/dev/null", cpus);
    std::vector<double> tools, floors, ratios, tool_cpu, floor_cpu;
    for (int i = 0; i < options.pairs; ++i) {
        Timed t, f;
        for (int turn = 0; turn < 2; ++turn) {
            fresh_copy(pristine, log);
            if ((turn == 0) == (i % 2 == 0))
                t = run(tool, dir, "/dev/null", cpus);
            else
                f = run(floor, dir, "/dev/null", cpus);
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

// Times dtfix on fresh copies of `pristine` and of `converted` in `dir` on
// the processors `cpus`, in alternating pairs: the medians of each and of
// their ratios.
bool measure_converted(const Options& options, const std::string& pristine, const std::string& converted,
                       const std::string& dir, const std::vector<int>& cpus, Figures& figures) {
    const std::string log = dir + "/session.log";
    const std::vector<std::string> tool = {options.program, "session.log"};
    fresh_copy(pristine, log);
    run(tool, dir, "/dev/null", cpus);
    fresh_copy(converted, log);
    run(tool, dir, "/dev/null", cpus);
    std::vector<double> plain, other, ratios;
    for (int i = 0; i < options.pairs; ++i) {
        Timed p, c;
        for (int turn = 0; turn < 2; ++turn) {
            const bool plain_turn = (turn == 0) == (i % 2 == 0);
            fresh_copy(plain_turn ? pristine : converted, log);
            (plain_turn ? p : c) = run(tool, dir, "/dev/null", cpus);
        }
        if (p.status != 0 || c.status != 0) {
            std::printf("FAIL: a run ended with status %d / %d\n", p.status, c.status);
            return false;
        }
        plain.push_back(p.seconds);
        other.push_back(c.seconds);
        ratios.push_back(c.seconds / p.seconds);
    }
    figures.floor = median(plain);
    figures.tool = median(other);
    figures.ratio = median(ratios);
    return true;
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

}  // namespace

namespace {

// The benchmark, its files in a scratch directory that goes when it returns.
int bench(int argc, char** argv) {
    Options options;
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
    if (options.pairs < 1 || options.size_mib < 1) return usage();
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
    struct Place {
        std::string name;
        std::string dir;
    };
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
                const std::string cores_text =
                    count == 0 ? "all " + std::to_string(cpus.size()) : std::to_string(count);
                // The peak memory over that of a run on an empty log.
                const long extra = f.peak_kib - empty_log_peak(options, place.dir, cpus);
                std::printf("%-6s %-9s %-6s %9.3f %9.3f %7.2f %9.0f %9.3f %9.3f %+11ld\n", cores_text.c_str(),
                            place.name.c_str(), l.name, f.tool, f.floor, f.ratio, l.mb / f.tool, f.tool_cpu,
                            f.floor_cpu, extra);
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
                        const std::string cores_text =
                            count == 0 ? "all " + std::to_string(cpus.size()) : std::to_string(count);
                        std::printf("%-6s %-9s %-6s %-7s %11.3f %13.3f %7.2f\n", cores_text.c_str(),
                                    place.name.c_str(), l.name, encoding.c_str(), f.floor, f.tool, f.ratio);
                    }
                }
            }
        }
    }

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
