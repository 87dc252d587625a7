#include "repair/find_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "repair/host_texts.h"

namespace dtfix {
namespace {

struct FindCase {
    const char* name;
    std::string line;
    std::string key;
    std::optional<std::size_t> position;
};

TEST(FindText, FindsTheFirstOccurrenceByBytes) {
    const std::string date(DATE_KEY);
    // clang-format off
    const std::vector<FindCase> cases = {
        {"at the start", date + "100/01/05\n", date, 0},
        {"after other text", "xx" + date + "1\n", date, 2},
        {"twice: the first", "a" + date + "b" + date, date, 1},
        {"not there", "plain line\n", date, std::nullopt},
        {"empty line", "", date, std::nullopt},
        {"key longer than the line", "\x82\x63" "at", date, std::nullopt},
        {"key's space would have to match the newline", "\x82\x63" "ate:\n", date, std::nullopt},
        // モ (0x83 0x82) followed by "cate: ": the key's lead byte is the
        // katakana's trail byte.
        {"straddling a double-byte character", "\x83\x82" "cate: ", date, 1},
        {"at the very end", "xyz" + date, date, 3},
    };
    // clang-format on
    for (const FindCase& c : cases) EXPECT_EQ(find_text(c.line, c.key), c.position) << c.name;
}

// The keys find_text finds in the line up to its first NUL: what find_keys
// must give.
KeySet keys_by_find_text(const std::string& line) {
    const std::string_view seen(line.c_str());
    KeySet keys = 0;
    for (unsigned k = 0; k < KEY_COUNT; ++k)
        if (find_text(seen, key_text(static_cast<Key>(k)))) keys |= key_bit(static_cast<Key>(k));
    return keys;
}

TEST(FindKeys, FindsEveryKeyAnywhere) {
    for (unsigned k = 0; k < KEY_COUNT; ++k) {
        const std::string key(key_text(static_cast<Key>(k)));
        for (const std::string& line : {key, "x" + key + "\n", std::string(40, ' ') + key, "\x82\x82" + key,
                                        std::string(1023 - key.size(), 'a') + key}) {
            EXPECT_TRUE(has_key(find_keys(line), static_cast<Key>(k))) << key;
            EXPECT_EQ(find_keys(line), keys_by_find_text(line)) << key;
        }
    }
}

TEST(FindKeys, AgreesWithFindTextOnAwkwardLines) {
    const std::string date(DATE_KEY);
    // clang-format off
    const std::vector<std::string> lines = {
        "",
        "plain ASCII text\n",
        // こんにちは: hiragana share the lead byte 0x82, not the trail bytes.
        "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\n",
        "ends in a lead byte \x82",
        std::string("\x83\x82") + "cate: ",  // the key straddles モ
        date.substr(0, 6),       // cut short
        std::string("x\0", 2) + date,  // behind a NUL
        date + std::string("\0", 1) + std::string(LAST_LOGIN_KEY),
        std::string(MAIL_PROMPT) + std::string(MAIN_PROMPT) + std::string(BOARD_MARKER) +
            std::string(MESSAGE_MARKER_TAIL),
        std::string(USERBOARD_MENU) + std::string(USERBOARD_MARKER),
        std::string(15, '\x82') + date,
        "\x82\x60\x82\x74\x82\x6c",  // capitals that begin no key
    };
    // clang-format on
    for (const std::string& line : lines) EXPECT_EQ(find_keys(line), keys_by_find_text(line)) << line;
}

TEST(FindKeys, AgreesWithFindTextOnRandomLines) {
    // Lines made of pieces of keys and bytes around them, so that near
    // misses, overlaps and keys at every offset of a 16-byte step come up.
    std::mt19937 random(7);
    std::vector<std::string> pieces = {"\x82", "\x82\x63", " ",       "ate: ", std::string(1, '\0'),
                                       "\xff", "a",        "\x81\xa5"};
    for (unsigned k = 0; k < KEY_COUNT; ++k) {
        const std::string key(key_text(static_cast<Key>(k)));
        pieces.push_back(key);
        pieces.push_back(key.substr(0, key.size() / 2));
        pieces.push_back(key.substr(key.size() / 2));
    }
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count && line.size() < 900; ++i) line += pieces[random() % pieces.size()];
        ASSERT_EQ(find_keys(line), keys_by_find_text(line)) << ::testing::PrintToString(line);
    }
}

}  // namespace
}  // namespace dtfix
