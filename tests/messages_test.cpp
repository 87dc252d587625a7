// Every message in the table is explained in the manual's DIAGNOSTICS, the
// full reference for users, so that a new message cannot go undocumented.
#include "repair/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace dtfix {
namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The words by which a message is known: its text from the start, or after
// a leading count, up to its first value, reason or " ...".
std::string known_by(std::string_view message) {
    if (message.rfind("%s ", 0) == 0) message.remove_prefix(3);
    std::size_t end = message.size();
    for (std::string_view stop :
         {std::string_view("%s"), std::string_view(" ("), std::string_view(" ..."), std::string_view("\n")})
        end = std::min(end, message.find(stop));
    return std::string(message.substr(0, end));
}

// The manual's text with its font changes, escapes (\&, and \% that keeps a
// word whole) and line breaks taken out, as a reader sees it.
std::string as_read(const std::string& manual) {
    std::string out;
    for (std::size_t i = 0; i < manual.size(); ++i) {
        if (manual[i] == '\\' && i + 1 < manual.size()) {
            const char next = manual[i + 1];
            if (next == 'f' && i + 2 < manual.size()) {
                i += 2;  // \fB, \fI, \fP, \fR
                continue;
            }
            if (next == '-') {
                out += '-';
                ++i;
                continue;
            }
            if (next == '&' || next == '%') {
                ++i;
                continue;
            }
        }
        out += manual[i] == '\n' ? ' ' : manual[i];
    }
    return out;
}

// The section of the manual page that begins with `.SH name`, up to the
// next section; empty when there is none.
std::string section(const std::string& manual, const std::string& name) {
    const std::size_t start = manual.find("\n.SH " + name + "\n");
    if (start == std::string::npos) return {};
    const std::size_t end = manual.find("\n.SH ", start + 1);
    return manual.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// In DIAGNOSTICS, where each message is explained: a mention elsewhere in
// the manual (the exit statuses name some) does not count.
TEST(Messages, EveryMessageIsInTheManualsDiagnostics) {
    const std::string diagnostics =
        as_read(section(read_text(DTFIX_SOURCE_DIR "/man/dtfix.1"), "DIAGNOSTICS"));
    ASSERT_FALSE(diagnostics.empty());
    for (std::string_view message : MESSAGES) {
        const std::string words = known_by(message);
        ASSERT_FALSE(words.empty()) << message;
        EXPECT_NE(diagnostics.find(words), std::string::npos) << "not in the manual's DIAGNOSTICS: " << words;
    }
}

// Every message constant of the header stands in the table, so that none
// escapes the test above.
TEST(Messages, EveryMessageConstantIsInTheTable) {
    const std::string header = read_text(DTFIX_SOURCE_DIR "/src/repair/messages.h");
    ASSERT_FALSE(header.empty());
    const std::string declaration = "inline constexpr const char* MSG_";
    int found = 0;
    for (std::size_t at = header.find(declaration); at != std::string::npos;
         at = header.find(declaration, at + 1)) {
        const std::size_t open = header.find('"', at);
        const std::size_t close = header.find("\";", open);
        ASSERT_NE(close, std::string::npos);
        std::string text = header.substr(open + 1, close - open - 1);
        // The only escape the messages use.
        for (std::size_t nl = text.find("\\n"); nl != std::string::npos; nl = text.find("\\n"))
            text.replace(nl, 2, "\n");
        const std::size_t name_at = at + declaration.size() - std::string("MSG_").size();
        const std::string name = header.substr(name_at, header.find(' ', name_at) - name_at);
        if (text.rfind(' ', 0) == 0 || text.rfind(", ", 0) == 0) continue;  // a part of other messages
        ++found;
        EXPECT_NE(std::find(MESSAGES.begin(), MESSAGES.end(), text), MESSAGES.end())
            << "not in the table: " << name;
    }
    EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace dtfix
