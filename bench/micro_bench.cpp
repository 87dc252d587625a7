// Micro-benchmarks of the per-line work: the key search, the field scan and
// the formatting of a repaired line.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "repair/fields.h"
#include "repair/find_text.h"
#include "repair/host_texts.h"

namespace {

using namespace dtfix;

// `bytes` must be shorter than the array in TextLine, because the copy is not checked and the
// terminator needs one more byte.
TextLine line_of(const std::string& bytes) {
    TextLine line;
    std::memcpy(line.bytes, bytes.data(), bytes.size());
    line.bytes[bytes.size()] = '\0';
    line.length = bytes.size();
    return line;
}

// Body text: hiragana, whose lead byte 0x82 is the capitals' lead byte too.
const std::string BODY =
    "\x82\xa0\x82\xaf\x82\xdc\x82\xb5\x82\xc4\x82\xa8\x82\xdf\x82\xc5\x82\xc6\x82\xa4\x82\xb2\x82\xb4"
    "\x82\xa2\x82\xdc\x82\xb7\x81\x42\n";
const std::string PROMPT = std::string(MAIN_PROMPT) + " M\n";
// Two dates, so twelve numbers for the scan, with years of three digits as in a damaged log.
const std::string MAIL_HEADER = std::string(DATE_KEY) + "100/01/05 09:03:07               " +
                                std::string(DATE_KEY) + "100/01/06 10:00:00\n";

void find_keys_in(benchmark::State& state, const std::string& text) {
    // Built outside the loop, so that the copy is not timed.
    const TextLine line = line_of(text);
    for (auto _ : state)  // NOLINT(clang-analyzer-deadcode.DeadStores)
        benchmark::DoNotOptimize(find_keys(line));
    // Bytes are the iterations times the text length, which makes the rates of the short prompt
    // and the longer body comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_FindKeysBody(benchmark::State& state) { find_keys_in(state, BODY); }
void BM_FindKeysPrompt(benchmark::State& state) { find_keys_in(state, PROMPT); }
BENCHMARK(BM_FindKeysBody);
BENCHMARK(BM_FindKeysPrompt);

void BM_ScanMailHeader(benchmark::State& state) {
    // The plan is made once, so the loop times the scan alone and not the reading of the format.
    const FormatPlan plan = plan_scan(MAIL_INPUT.data());
    std::int16_t fields[12];
    for (auto _ : state)  // NOLINT(clang-analyzer-deadcode.DeadStores)
        benchmark::DoNotOptimize(scan_fields(MAIL_HEADER.c_str(), plan, fields));
}
BENCHMARK(BM_ScanMailHeader);

void BM_FormatMailHeader(benchmark::State& state) {
    const FormatPlan plan = plan_print(MAIL_OUTPUT.data());
    // The two dates of MAIL_HEADER in order, with 0 in place of the year 100.
    const FormatArg args[12] = {0, 1, 5, 9, 3, 7, 0, 1, 6, 10, 0, 0};
    char out[128];
    // Each pass writes over the same buffer, so no pass depends on the one before.
    for (auto _ : state)  // NOLINT(clang-analyzer-deadcode.DeadStores)
        benchmark::DoNotOptimize(format_text(out, plan, args));
}
BENCHMARK(BM_FormatMailHeader);

}  // namespace

BENCHMARK_MAIN();
