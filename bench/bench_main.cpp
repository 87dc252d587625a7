// Times build/dtfix against the floor of copying the log twice,
// `cat LOG > copy && cat copy > LOG`, on a synthetic log, in alternating
// pairs after a warm-up, and checks that the repair is byte for byte the
// one the plain path gives.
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
    std::string program = DTFIX_BINARY;
};

struct Timed {
    double seconds = 0;
    long peak_kib = 0;
    int status = -1;
};

// Runs `argv` in `dir` with its output thrown away.
Timed run(const std::vector<std::string>& argv, const std::string& dir) {
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        std::freopen("/dev/null", "w", stdout);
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
                 "usage: dtfix_bench [--size-mib N] [--pairs N] [--dir DIR] [--program PATH]\n"
                 "  builds an N MiB log (256) in DIR (a new temporary directory), checks\n"
                 "  dtfix against the plain repair, then times N pairs (7) of dtfix and\n"
                 "  the floor `cat LOG > copy && cat copy > LOG`\n");
    return 2;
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
    std::printf("check: the repaired log equals the plain path's\n");

    const std::vector<std::string> floor = {"sh", "-c",
                                            "cat session.log > copy.log && cat copy.log > session.log"};
    const std::vector<std::string> durable = {
        "sh", "-c",
        "cat session.log > copy.log && sync copy.log && cat copy.log > session.log && sync session.log"};
    // Warm-up, then alternating pairs; the order within a pair alternates too.
    fresh_copy(pristine, log);
    run({options.program, "session.log"}, dir);
    fresh_copy(pristine, log);
    run(floor, dir);
    std::vector<double> tool, base, safe, ratios;
    long peak = 0;
    for (int i = 0; i < options.pairs; ++i) {
        Timed t, f;
        for (int turn = 0; turn < 2; ++turn) {
            fresh_copy(pristine, log);
            if ((turn == 0) == (i % 2 == 0))
                t = run({options.program, "session.log"}, dir);
            else
                f = run(floor, dir);
        }
        fresh_copy(pristine, log);
        Timed d = run(durable, dir);
        if (t.status != 0 || f.status != 0) {
            std::printf("FAIL: a run ended with status %d / %d\n", t.status, f.status);
            return 1;
        }
        tool.push_back(t.seconds);
        base.push_back(f.seconds);
        safe.push_back(d.seconds);
        ratios.push_back(t.seconds / f.seconds);
        peak = std::max(peak, t.peak_kib);
    }
    std::ofstream(dir + "/empty.log").close();
    Timed empty = run({options.program, "empty.log"}, dir);

    std::printf("pairs: %d after a warm-up\n", options.pairs);
    std::printf("dtfix:            median %.3f s, %.0f MB/s\n", median(tool), mb / median(tool));
    std::printf("floor (2 x cat):  median %.3f s, %.0f MB/s\n", median(base), mb / median(base));
    std::printf("ratio dtfix/floor: median %.2f\n", median(ratios));
    std::printf("floor with both copies flushed to disk (sync): median %.3f s, ratio dtfix/that %.2f\n",
                median(safe), median(tool) / median(safe));
    std::printf("peak memory of dtfix: %ld KiB on this log, %ld KiB on an empty log (+%ld KiB)\n", peak,
                empty.peak_kib, peak - empty.peak_kib);
    if (made_dir) fs::remove_all(dir);
    return 0;
}
