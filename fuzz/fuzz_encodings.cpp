// The encodings of a log: the guess takes any bytes; any bytes scanned as
// UTF-8 or as EUC-JP give the same copy in one scan and in segments, and
// pass through as they stand where no chunk is rewritten; and a Shift-JIS
// log converted to UTF-8 or EUC-JP (CR LF line ends, or LF) comes out as the
// conversion of its Shift-JIS repair.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/character_bytes.h"
#include "files/text_encoding.h"
#include "files/text_stream.h"
#include "memory_platform.h"
#include "repair/encoding_guess.h"
#include "repair/scan_log.h"

namespace {

using namespace dtfix;

// A platform on which the process may run on one processor only.
class OneProcessor final : public PlatformWrapper {
public:
    explicit OneProcessor(Platform& inner) : PlatformWrapper(inner) {}
    unsigned usable_processors() override { return 1; }
};

void check(bool holds) {
    if (!holds) std::abort();
}

// The copy that a scan of `input` in `encoding` makes, one scan on one
// processor or in segments.
std::string scanned(const std::string& input, Encoding encoding, bool segments, bool base,
                    ScanResult& result) {
    testing::MemoryPlatform files;
    files.put("log", input);
    OneProcessor one(files);
    Platform& platform = segments ? static_cast<Platform&>(files) : one;
    TextStream in;
    FileStatus status;
    check(open_stream(in, platform, "log", status) == 0);
    TextStream out;
    out.attach(platform, platform.open("copy", OpenKind::temporary), StreamMode::write, false);
    ScanOptions options;
    options.encoding = encoding;
    options.base_classify = base;
    if (segments) {
        options.segments_from = 0;
        options.workers = 3;
        options.batch = 1 + input.size() % 700;
    }
    result = scan_log(in, &out, nullptr, options);
    out.close();
    return files.find("copy")->bytes;
}

// `input` as it passes through when nothing is rewritten: a run of end
// marks at its end is dropped.
std::string passed_through(const std::string& input, const std::string& copy) {
    const std::size_t mark = input.find('\x1a');
    if (mark != std::string::npos && input.find_first_not_of('\x1a', mark) == std::string::npos &&
        copy.size() <= mark)
        return input.substr(0, mark);
    return input;
}

// CR LF as LF.
std::string lf_alone(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// Whether the Shift-JIS text `sjis` reads back from `encoding` as itself.
bool round_trips(const std::string& sjis, Encoding encoding, std::string& converted) {
    converted.clear();
    if (!from_sjis(encoding, sjis, converted)) return false;
    std::string back;
    for (std::size_t i = 0; i < converted.size();) {
        const SjisChar ch = to_sjis_char(encoding, std::string_view(converted).substr(i));
        if (ch.length == 0 || ch.lacking) return false;
        back.append(reinterpret_cast<const char*>(ch.sjis), ch.sjis_length);
        i += ch.length;
    }
    return back == sjis;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const bool base = size % 2 == 1;

    // The guess, on all of it and on a part cut anywhere.
    guess_encoding(input, true);
    guess_encoding(std::string_view(input).substr(0, size / 2), false);

    // Any bytes, as either encoding.
    for (const Encoding encoding : {Encoding::utf_8, Encoding::euc_jp}) {
        ScanResult one;
        ScanResult segmented;
        const std::string copy = scanned(input, encoding, false, base, one);
        check(scanned(input, encoding, true, base, segmented) == copy);
        check(one.lines_repaired == segmented.lines_repaired);
        if (one.encoding != Encoding::utf_16 && one.lines_repaired == 0)
            check(copy == passed_through(input, copy));
    }

    // The input as a Shift-JIS log with CR LF line ends in front of its
    // first end mark; lines short enough that no chunk of them can cut a
    // character in two.
    const std::size_t mark = input.find('\x1a');
    const std::string text = input.substr(0, mark);
    std::string log;
    std::size_t line = 0;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            log += "\r\n";
            line = 0;
            continue;
        }
        if (++line > 1000) return 0;
        log += c;
    }
    if (mark != std::string::npos) log += input.substr(mark);
    if (!valid_sjis(log, false)) return 0;
    ScanResult original_result;
    const std::string original = scanned(log, Encoding::shift_jis, false, base, original_result);
    // Bytes taken for UTF-16 are no log that a conversion could carry:
    // without their CRs the NULs may no longer stand in every other byte,
    // or may come to.
    if (original_result.encoding == Encoding::utf_16) return 0;
    for (const Encoding encoding : {Encoding::utf_8, Encoding::euc_jp}) {
        std::string converted;
        std::string expected;
        if (!round_trips(log, encoding, converted) || !from_sjis(encoding, original, expected)) continue;
        for (const bool lf : {false, true}) {
            // Without a line end the two conversions are the same bytes, and
            // a line end that a rule adds is the Shift-JIS one, CR LF.
            if (lf && converted.find('\n') == std::string::npos) continue;
            ScanResult result;
            const std::string in = lf ? lf_alone(converted) : converted;
            const std::string got = scanned(in, encoding, false, base, result);
            // As above: dropping the CRs can make the NULs alternate too.
            if (result.encoding == Encoding::utf_16) continue;
            check(got == (lf ? lf_alone(expected) : expected));
            check(result.lines_repaired == original_result.lines_repaired);
        }
    }
    return 0;
}
