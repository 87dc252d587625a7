/*
 * Repairs a log chunk by chunk, where a chunk is a line or the next 1023 bytes of a longer one,
 * with its CRs dropped. Prompts, menus and markers set a context, and a count tells how far a
 * chunk lies behind the last marker; the two together decide which rule may rewrite the chunk
 * before put_text writes it. The first end mark stops this loop, and what follows is handled as
 * raw bytes.
 */
#include "reference_repair.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "repair/fields.h"
#include "repair/host_texts.h"
#include "repair/rules.h"

namespace dtfix::bench {
namespace {

class ByteReader {
public:
    explicit ByteReader(std::FILE* in) : in_(in) {}
    // The next raw byte, or -1 at the end of the file.
    int raw() {
        // The buffer is refilled only once it is used up. A read error also gives -1 here, and
        // reference_repair tells the two apart with ferror at the end.
        if (position_ == filled_) {
            filled_ = std::fread(buffer_, 1, sizeof buffer_, in_);
            position_ = 0;
            if (filled_ == 0) return -1;
        }
        // The cast keeps the byte 0xff at 255; as a signed char it would look like the -1 of the
        // end.
        return static_cast<unsigned char>(buffer_[position_++]);
    }
    // Valid once, directly after raw() gave a byte: position_ is then at least 1, even after a
    // refill.
    void unread() { --position_; }

private:
    std::FILE* in_;
    char buffer_[1024] = {};
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
};

bool contains(const char* line, std::size_t length, std::string_view key) {
    // Adding to p, not subtracting from length, keeps a key longer than the line from wrapping the
    // unsigned size.
    for (std::size_t p = 0; p + key.size() <= length; ++p)
        if (std::memcmp(line + p, key.data(), key.size()) == 0) return true;
    return false;
}

void put_text(std::FILE* out, const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        // The reading loop dropped the CRs, so they are put back here.
        if (data[i] == '\n') std::fputc('\r', out);
        std::fputc(static_cast<unsigned char>(data[i]), out);
    }
}

// Scans and, on a nonzero result, rewrites `line`; returns its new length.
std::size_t rule(char* line, std::size_t length, std::string_view input, std::string_view output,
                 std::size_t count, int second_year) {
    std::int16_t fields[12] = {};
    if (scan_fields(line, input.data(), std::span<std::int16_t>(fields, count)) == 0) return length;
    fields[0] = fix_year(fields[0]);
    // -1 stands for a line with one date. A mail header passes 6, since its second date follows
    // the six numbers of the first.
    if (second_year >= 0) fields[second_year] = fix_year(fields[second_year]);
    FormatArg args[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < count; ++i) args[i] = fields[i];
    // Writing over `line` is possible because the numbers have already been copied out of it.
    return format_text(line, output.data(), std::span<const FormatArg>(args, count));
}

}  // namespace

bool reference_repair(const std::string& in_path, const std::string& out_path) {
    std::FILE* in = std::fopen(in_path.c_str(), "rb");
    if (in == nullptr) return false;
    std::FILE* out = std::fopen(out_path.c_str(), "wb");
    if (out == nullptr) {
        std::fclose(in);
        return false;
    }
    ByteReader reader(in);
    int context = 0;
    // Its 16 bits matter: the count wraps, and meets 5 again 65536 chunks later if no marker
    // comes.
    std::uint16_t count = 0;
    bool mark = false;
    char line[1024];
    for (;;) {
        std::size_t n = 0;
        // One byte of the 1024 is left for the terminator. A line of 1500 bytes gives chunks of
        // 1023 and 477, and each counts as a line.
        while (n < 1023) {
            int c = reader.raw();
            if (c < 0) break;
            if (c == '\r') continue;
            if (c == 0x1a) {
                mark = true;
                // The mark goes back so that the next pass meets it first, ends with n at 0 and
                // leaves it to the code behind the loop.
                reader.unread();
                break;
            }
            line[n++] = static_cast<char>(c);
            if (c == '\n') break;
        }
        if (n == 0) break;
        line[n] = '\0';
        // The searches end at a NUL byte, while n still covers the whole chunk, so a chunk that no
        // rule rewrites is copied in full.
        const std::size_t seen = std::strlen(line);
        struct Test {
            std::string_view a, b;
            int context;
            bool marker;
        };
        const Test tests[] = {
            {MAIL_PROMPT, {}, 2, false},
            {MAIN_PROMPT, {}, 1, false},
            {BOARD_PROMPT, {}, 3, false},
            {USERBOARD_PROMPT, {}, 4, false},
            {LIBRARY_PROMPT, {}, 5, false},
            {PROFILE_PROMPT, {}, 6, false},
            {SYSTEM_PROMPT, {}, 7, false},
            {BOARD_MENU, {}, 3, false},
            {USERBOARD_MENU, {}, 4, false},
            {MAIL_MARKER, {}, 2, true},
            {BOARD_MARKER, MESSAGE_MARKER_TAIL, 3, true},
            {USERBOARD_MARKER, MESSAGE_MARKER_TAIL, 4, true},
        };
        // There is no break: when several tests match, the last one sets the context.
        for (const Test& t : tests) {
            if (!contains(line, seen, t.a)) continue;
            if (!t.b.empty() && !contains(line, seen, t.b)) continue;
            context = t.context;
            if (t.marker) count = 0;
        }
        // Counted after the tests, so the marker's own chunk is 1 and the fifth is four chunks
        // further on.
        ++count;
        std::size_t length = n;
        if (contains(line, seen, DATE_KEY)) {
            if (context == 2 && count == 5) length = rule(line, length, MAIL_INPUT, MAIL_OUTPUT, 12, 6);
            if ((context == 3 || context == 4) && count == 5)
                length = rule(line, length, MESSAGE_INPUT, MESSAGE_OUTPUT, 8, -1);
        }
        // Needs neither key nor count: each chunk is tried while the library context lasts, and
        // the scan result decides.
        if (context == 5) length = rule(line, length, LIBRARY_INPUT, LIBRARY_OUTPUT, 6, -1);
        const std::pair<std::string_view, std::string_view> keyed[] = {{LOG_LIST_KEY, LOG_LIST_FORMAT},
                                                                       {LAST_LOGIN_KEY, LAST_LOGIN_FORMAT},
                                                                       {NOW_TIME_KEY, NOW_TIME_FORMAT},
                                                                       {LOGIN_TIME_KEY, LOGIN_TIME_FORMAT}};
        // The length is measured anew for each key, because a rule before it may have rewritten
        // the line.
        for (const auto& [key, format] : keyed)
            if (contains(line, std::strlen(line), key))
                length = rule(line, length, format, format, key == LOG_LIST_KEY ? 4 : 6, -1);
        put_text(out, line, length);
    }
    // Behind the mark: dropped when it holds only marks, else kept raw.
    if (mark) {
        std::string marks;
        int c;
        while ((c = reader.raw()) == 0x1a) marks += static_cast<char>(c);
        // c already holds the first byte that is no mark, so the loop below writes before it
        // reads.
        if (c >= 0) {
            std::fwrite(marks.data(), 1, marks.size(), out);
            do std::fputc(c, out);
            while ((c = reader.raw()) >= 0);
        }
    }
    const bool ok = !std::ferror(in) && !std::ferror(out);
    std::fclose(in);
    return std::fclose(out) == 0 && ok;
}

}  // namespace dtfix::bench
