// The whole repair of a log in memory, taken for Shift-JIS: no crash; a
// UTF-16 text is refused and left as it was; every line that no rule
// rewrote is byte for byte its input chunk; every rewritten line is what its
// rule's output format makes of the fields read back from it; the scan in
// segments gives the same bytes as the lines one by one; the log ends up as
// the copy; and the output holds no CR outside CR LF pairs unless the raw
// tail behind the end-of-file mark brought it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/exit_status.h"
#include "crlf.h"
#include "files/temp_file.h"
#include "files/text_stream.h"
#include "memory_platform.h"
#include "repair/encoding_guess.h"
#include "repair/fields.h"
#include "repair/find_text.h"
#include "repair/host_texts.h"
#include "repair/process_log.h"
#include "repair/rules.h"
#include "repair/scan_log.h"
#include "repair/scan_verdict.h"
#include "repair/screen_context.h"

namespace {

using namespace dtfix;
using testing::crlf;

// A platform on which the process may run on one processor only.
class OneProcessor final : public PlatformWrapper {
public:
    explicit OneProcessor(Platform& inner) : PlatformWrapper(inner) {}
    unsigned usable_processors() override { return 1; }
};

void check(bool holds) {
    if (!holds) std::abort();
}

struct RuleFormats {
    std::string_view input;
    std::string_view output;
    std::size_t fields;
};

constexpr RuleFormats RULE_FORMATS[] = {
    {MAIL_INPUT, MAIL_OUTPUT, 12},
    {MESSAGE_INPUT, MESSAGE_OUTPUT, 8},
    {LIBRARY_INPUT, LIBRARY_OUTPUT, 6},
    {LOG_LIST_FORMAT, LOG_LIST_FORMAT, 4},
    {LAST_LOGIN_FORMAT, LAST_LOGIN_FORMAT, 6},
    {NOW_TIME_FORMAT, NOW_TIME_FORMAT, 6},
    {LOGIN_TIME_FORMAT, LOGIN_TIME_FORMAT, 6},
};

// Whether `line` is what one rule's output format makes of the fields that
// its input format reads back from it.
bool is_rule_output(const std::string& line) {
    for (const RuleFormats& rule : RULE_FORMATS) {
        std::int16_t fields[12] = {};
        if (scan_fields(line.c_str(), rule.input.data(), std::span<std::int16_t>(fields, rule.fields)) !=
            static_cast<int>(rule.fields))
            continue;
        FormatArg args[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (std::size_t i = 0; i < rule.fields; ++i) args[i] = fields[i];
        char again[128];
        const std::size_t n =
            format_text(again, rule.output.data(), std::span<const FormatArg>(args, rule.fields));
        if (line == std::string(again, n)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    RepairOptions options;
    options.encoding = Encoding::shift_jis;

    if (guess_encoding(std::string_view(input).substr(0, GUESS_BYTES), size <= GUESS_BYTES).encoding ==
        Encoding::utf_16) {
        testing::MemoryPlatform platform;
        platform.put("log", input);
        TextStream messages;
        messages.attach(platform, platform.open("messages", OpenKind::temporary), StreamMode::write, false);
        check(exit_status(process_log(platform, messages, "log", options)) == EXIT_NOT_REPAIRED);
        close_stream(messages);
        check(platform.find("log")->bytes == input);
        return 0;
    }

    // The scan loop by hand, line by line, to see what each rule did.
    testing::MemoryPlatform lines;
    lines.put("log", input);
    TextStream log;
    FileStatus status;
    check(open_stream(log, lines, "log", status) == 0);
    ScanState state;
    TextLine line;
    std::string expected;
    while (read_line(line, log)) {
        const std::string chunk(line.bytes, line.length);
        const KeySet keys = find_keys(line);
        detect_screen(keys, state);
        count_line(state);
        const bool rewritten = apply_rules(line, state, keys);
        const std::string written(line.bytes, line.length);
        if (rewritten) {
            check(!written.empty() && written.back() == '\n');
            check(is_rule_output(written));
        } else {
            check(written == chunk);
        }
        expected += crlf(written);
    }
    const bool cr_alone = log.stats().saw_cr && !log.stats().saw_lf;
    close_stream(log);
    // Behind the first mark: kept raw when anything but marks follows.
    const std::size_t mark = input.find('\x1a');
    bool raw_tail = false;
    if (mark != std::string::npos && input.find_first_not_of('\x1a', mark) != std::string::npos) {
        expected += input.substr(mark);
        raw_tail = true;
    }

    // The scan in segments on several threads, in small batches, gives the
    // same bytes as the lines one by one.
    {
        testing::MemoryPlatform files;
        files.put("log", input);
        TextStream in;
        FileStatus opened;
        check(open_stream(in, files, "log", opened) == 0);
        TextStream out;
        out.attach(files, files.open("copy", OpenKind::temporary), StreamMode::write, false);
        ScanOptions segments;
        segments.segments_from = 0;
        segments.workers = 3;
        segments.batch = 1 + size % 700;
        // Half of the inputs with the base classification.
        segments.base_classify = size % 2 == 1;
        segments.encoding = Encoding::shift_jis;
        scan_log(in, &out, nullptr, segments);
        out.close();
        check(files.find("copy")->bytes == expected);
    }

    // The single scan on one processor, which reads and writes without a
    // helper thread, gives them too.
    {
        testing::MemoryPlatform files;
        files.put("log", input);
        OneProcessor platform(files);
        TextStream in;
        FileStatus opened;
        check(open_stream(in, platform, "log", opened) == 0);
        TextStream out;
        out.attach(platform, platform.open("copy", OpenKind::temporary), StreamMode::write, false);
        ScanOptions single;
        single.base_classify = size % 2 == 1;
        single.encoding = Encoding::shift_jis;
        scan_log(in, &out, nullptr, single);
        out.close();
        check(files.find("copy")->bytes == expected);
    }

    // The program's own run, in memory.
    testing::MemoryPlatform platform;
    platform.put("log", input);
    TextStream messages;
    messages.attach(platform, platform.open("messages", OpenKind::temporary), StreamMode::write, false);
    const int run_status = exit_status(process_log(platform, messages, "log", options));
    close_stream(messages);
    const auto* repaired = platform.find("log");
    check(repaired != nullptr);
    TextCounts counts;
    for (char c : input) {
        counts.binary += is_binary_byte(static_cast<unsigned char>(c)) ? 1 : 0;
        counts.cr += c == '\r' ? 1 : 0;
    }
    counts.bytes = input.size();
    if (cr_alone || looks_binary(counts)) {
        check(run_status == EXIT_NOT_REPAIRED);
        check(repaired->bytes == input);
        return 0;
    }
    check(run_status == EXIT_REPAIRED);
    check(repaired->bytes == expected);
    // The copy gets no byte where the log needs no change.
    check(platform.find(TEMP_FILE_NAME)->bytes == (expected == input ? "" : expected));

    // No CR but those of CR LF pairs, in front of a raw tail.
    const std::size_t text_end = raw_tail ? expected.size() - (input.size() - mark) : expected.size();
    for (std::size_t i = 0; i < text_end; ++i)
        if (expected[i] == '\r') check(i + 1 < text_end && expected[i + 1] == '\n');
    return 0;
}
