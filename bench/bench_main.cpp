// Times build/dtfix against the floor of copying the log twice,
// `cat LOG > copy && cat copy > LOG`, on a synthetic log, in alternating
// pairs after a warm-up, each run on a fresh damaged copy, on the disk and
// on a file system in memory; counts the instructions a byte where valgrind
// is there; and checks that the repair is byte for byte the one the plain
// path gives.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log_generator.h"
#include "reference_repair.h"

namespace {

namespace fs = std::filesystem;

struct Options {
    std::uint64_t size_mib = 256;
    int pairs = 7;
    std::string dir;
    std::string memory_dir = "/dev/shm";
    bool instructions = true;
    std::string program = DTFIX_BINARY;
};

struct Timed {
    double seconds = 0;
    long peak_kib = 0;
    int status = -1;
};

// Runs `argv` in `dir` with its output thrown away (into `output` when
// given).
Timed run(const std::vector<std::string>& argv, const std::string& dir, const char* output = "/dev/null") {
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        if (std::freopen(output, "w", stdout) == nullptr) ::_exit(126);
        std::freopen(output, "a", stderr);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    Timed t;
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.peak_kib = usage.ru_maxrss;
    t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
                 "                   [--instructions yes|no] [--program PATH]\n"
                 "  builds an N MiB log (256) in DIR (a new temporary directory), checks\n"
                 "  dtfix against the plain repair, then times N pairs (7) of dtfix and\n"
                 "  the floor `cat LOG > copy && cat copy > LOG` there and in a directory\n"
                 "  of a file system in memory (/dev/shm), and counts the instructions\n"
                 "  a byte with valgrind where it is installed\n");
    return 2;
}

struct Figures {
    double tool = 0;
    double floor = 0;
    double durable = 0;
    double ratio = 0;
    long peak_kib = 0;
    long empty_kib = 0;
};

// Times dtfix against the floors in `dir`, each run on a fresh copy of
// `pristine`.
bool measure(const Options& options, const std::string& pristine, const std::string& dir, Figures& figures) {
    const std::string log = dir + "/session.log";
    const std::vector<std::string> tool = {options.program, "session.log"};
    const std::vector<std::string> floor = {"sh", "-c",
                                            "cat session.log > copy.log && cat copy.log > session.log"};
    const std::vector<std::string> durable = {
        "sh", "-c",
        "cat session.log > copy.log && sync copy.log && cat copy.log > session.log && sync session.log"};
    // Warm-up, then alternating pairs; the order within a pair alternates too.
    fresh_copy(pristine, log);
    run(tool, dir);
    fresh_copy(pristine, log);
    run(floor, dir);
    std::vector<double> tools, floors, safe, ratios;
    for (int i = 0; i < options.pairs; ++i) {
        Timed t, f;
        for (int turn = 0; turn < 2; ++turn) {
            fresh_copy(pristine, log);
            if ((turn == 0) == (i % 2 == 0))
                t = run(tool, dir);
            else
                f = run(floor, dir);
        }
        fresh_copy(pristine, log);
        Timed d = run(durable, dir);
        if (t.status != 0 || f.status != 0) {
            std::printf("FAIL: a run ended with status %d / %d\n", t.status, f.status);
            return false;
        }
        tools.push_back(t.seconds);
        floors.push_back(f.seconds);
        safe.push_back(d.seconds);
        ratios.push_back(t.seconds / f.seconds);
        figures.peak_kib = std::max(figures.peak_kib, t.peak_kib);
    }
    std::ofstream(dir + "/empty.log").close();
    figures.empty_kib = run({options.program, "empty.log"}, dir).peak_kib;
    figures.tool = median(tools);
    figures.floor = median(floors);
    figures.durable = median(safe);
    figures.ratio = median(ratios);
    return true;
}

void report(const char* where, const Figures& f, double mb, int pairs) {
    std::printf("%s: %d pairs after a warm-up, each run on a fresh damaged copy\n", where, pairs);
    std::printf("  dtfix:            median %.3f s, %.0f MB/s\n", f.tool, mb / f.tool);
    std::printf("  floor (2 x cat):  median %.3f s, %.0f MB/s\n", f.floor, mb / f.floor);
    std::printf("  ratio dtfix/floor: median %.2f\n", f.ratio);
    std::printf("  floor with both copies flushed (sync): median %.3f s, ratio dtfix/that %.2f\n", f.durable,
                f.tool / f.durable);
    std::printf("  peak memory of dtfix: %ld KiB on this log, %ld KiB on an empty log (+%ld KiB)\n",
                f.peak_kib, f.empty_kib, f.peak_kib - f.empty_kib);
}

// The instructions that dtfix runs (every thread) a byte of the first
// `bytes` of `pristine`, counted by callgrind; 0 without valgrind.
double instructions_a_byte(const Options& options, const std::string& pristine, const std::string& dir,
                           std::uint64_t bytes) {
    if (std::system("valgrind --version > /dev/null 2>&1") != 0) return 0;
    const std::string log = dir + "/counted.log";
    {
        std::ifstream in(pristine, std::ios::binary);
        std::ofstream out(log, std::ios::binary | std::ios::trunc);
        std::vector<char> piece(1 << 20);
        for (std::uint64_t left = bytes; left > 0 && in;) {
            in.read(piece.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, piece.size())));
            out.write(piece.data(), in.gcount());
            left -= static_cast<std::uint64_t>(in.gcount());
        }
    }
    const std::uint64_t size = fs::file_size(log);
    const std::string report_file = dir + "/callgrind.txt";
    run({"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", options.program, "counted.log"},
        dir, report_file.c_str());
    std::ifstream in(report_file);
    std::string line;
    unsigned long long total = 0;
    while (std::getline(in, line)) {
        const std::size_t at = line.find("Collected : ");
        if (at != std::string::npos) total = std::strtoull(line.c_str() + at + 12, nullptr, 10);
    }
    fs::remove(log);
    return size > 0 ? static_cast<double>(total) / static_cast<double>(size) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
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
        else
            return usage();
    }
    if (options.pairs < 1 || options.size_mib < 1) return usage();

    bool made_dir = false;
    if (options.dir.empty()) {
        std::string pattern = (fs::temp_directory_path() / "dtfix-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return 1;
        options.dir = pattern;
        made_dir = true;
    }
    fs::create_directories(options.dir);
    const std::string dir = options.dir;
    const std::string pristine = dir + "/pristine.log";
    const std::string expected = dir + "/expected.log";
    const std::string log = dir + "/session.log";
    const std::uint64_t bytes = options.size_mib << 20;

    std::printf("log: %llu MiB of synthetic sessions in %s\n",
                static_cast<unsigned long long>(options.size_mib), dir.c_str());
    if (!dtfix::bench::generate_log(pristine, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", pristine.c_str());
        return 1;
    }
    const double mb = static_cast<double>(fs::file_size(pristine)) / 1e6;

    // The bytes first: dtfix must repair exactly as the plain path does.
    if (!dtfix::bench::reference_repair(pristine, expected)) return 1;
    fresh_copy(pristine, log);
    Timed check = run({options.program, "session.log"}, dir);
    if (check.status != 0 || !same_bytes(log, expected)) {
        std::printf("FAIL: dtfix (status %d) does not repair as the plain path does\n", check.status);
        return 1;
    }
    fs::remove(expected);
    std::printf("check: the repaired log equals the plain path's\n");

    Figures disk;
    if (!measure(options, pristine, dir, disk)) return 1;
    report("on the disk", disk, mb, options.pairs);

    // A file system in memory: no disk to wait for, only the scan and the
    // copying.
    std::string memory;
    if (!options.memory_dir.empty() && fs::is_directory(options.memory_dir)) {
        std::string pattern = options.memory_dir + "/dtfix-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) memory = pattern;
    }
    if (!memory.empty()) {
        fs::copy_file(pristine, memory + "/pristine.log");
        Figures in_memory;
        const bool ok = measure(options, memory + "/pristine.log", memory, in_memory);
        fs::remove_all(memory);
        if (!ok) return 1;
        report(("in memory (" + options.memory_dir + ")").c_str(), in_memory, mb, options.pairs);
    }

    if (options.instructions) {
        // A log below 8 MiB is one scan on one thread; a larger one is
        // scanned in segments, which costs more instructions in all, on
        // several cores.
        for (const std::uint64_t mib : {std::uint64_t{4}, std::uint64_t{32}}) {
            const std::uint64_t counted = std::min<std::uint64_t>(bytes, mib << 20);
            const double per_byte = instructions_a_byte(options, pristine, dir, counted);
            if (per_byte == 0) {
                std::printf("instructions a byte: valgrind is not installed\n");
                break;
            }
            std::printf("instructions a byte (callgrind, every thread, first %llu MiB, %s): %.1f\n",
                        static_cast<unsigned long long>(counted >> 20),
                        counted < (std::uint64_t{8} << 20) ? "one scan" : "in segments", per_byte);
        }
    }
    if (made_dir) fs::remove_all(dir);
    return 0;
}
