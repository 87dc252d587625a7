#include "repair/encoding_guess.h"

#include <algorithm>
#include <array>
#include <string>

#include "files/character_bytes.h"
#include "repair/find_text.h"

namespace dtfix {
namespace {

constexpr std::string_view UTF8_MARK = "\xef\xbb\xbf";

bool is_utf16(std::string_view head) {
    if (head.starts_with("\xff\xfe") || head.starts_with("\xfe\xff")) return true;
    // NULs in every other byte: many at one parity, next to none at the
    // other (a character such as U+3000 puts one there now and then).
    std::size_t nuls[2] = {0, 0};
    for (std::size_t i = 0; i < head.size(); ++i)
        if (head[i] == '\0') ++nuls[i % 2];
    const std::size_t most = std::max(nuls[0], nuls[1]);
    const std::size_t least = std::min(nuls[0], nuls[1]);
    return most >= 4 && most * 4 >= head.size() / 2 && least * 16 <= most;
}

// The host's texts in each encoding that the guess tells apart.
struct HostTexts {
    std::array<std::string, KEY_COUNT> utf8;
    std::array<std::string, KEY_COUNT> euc_jp;
    HostTexts() {
        for (unsigned k = 0; k < KEY_COUNT; ++k) {
            from_sjis(Encoding::utf_8, key_text(static_cast<Key>(k)), utf8[k]);
            from_sjis(Encoding::euc_jp, key_text(static_cast<Key>(k)), euc_jp[k]);
        }
    }
};

const HostTexts& host_texts() {
    static const HostTexts texts;
    return texts;
}

// How many of the host's texts stand in `head`, each counted once.
template <class Texts>
std::size_t texts_in(std::string_view head, const Texts& texts) {
    std::size_t found = 0;
    for (const auto& text : texts)
        if (head.find(std::string_view(text)) != std::string_view::npos) ++found;
    return found;
}

bool has_multibyte(std::string_view head) {
    return std::any_of(head.begin(), head.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

LineEnd first_line_end(std::string_view head) {
    const std::size_t lf = head.find('\n');
    if (lf == std::string_view::npos) return LineEnd::none;
    return lf > 0 && head[lf - 1] == '\r' ? LineEnd::cr_lf : LineEnd::lf;
}

Encoding told_encoding(std::string_view head, bool whole) {
    std::array<std::string_view, KEY_COUNT> sjis;
    for (unsigned k = 0; k < KEY_COUNT; ++k) sjis[k] = key_text(static_cast<Key>(k));
    const HostTexts& texts = host_texts();
    const std::size_t in_sjis = texts_in(head, sjis);
    const std::size_t in_utf8 = texts_in(head, texts.utf8);
    const std::size_t in_euc = texts_in(head, texts.euc_jp);
    const std::size_t most = std::max({in_sjis, in_utf8, in_euc});
    if (most > 0) {
        if (in_sjis == most) return Encoding::shift_jis;
        return in_utf8 == most ? Encoding::utf_8 : Encoding::euc_jp;
    }
    if (!has_multibyte(head)) return Encoding::shift_jis;
    // A character cut short by the end of the part read is no fault.
    std::string_view whole_characters = head;
    if (!whole) {
        std::size_t back = 0;
        while (back < 3 && back < whole_characters.size() &&
               (static_cast<unsigned char>(whole_characters[whole_characters.size() - 1 - back]) & 0xc0) ==
                   0x80)
            ++back;
        if (back < whole_characters.size() &&
            static_cast<unsigned char>(whole_characters[whole_characters.size() - 1 - back]) >= 0xc0)
            whole_characters.remove_suffix(back + 1);
    }
    if (valid_utf8(whole_characters)) return Encoding::utf_8;
    if (valid_euc_jp(head, !whole) && !valid_sjis(head, !whole)) return Encoding::euc_jp;
    return Encoding::shift_jis;
}

}  // namespace

EncodingGuess guess_encoding(std::string_view head, bool whole, Encoding given) {
    EncodingGuess guess;
    if (is_utf16(head)) {
        guess.encoding = Encoding::utf_16;
        return guess;
    }
    const bool marked = head.starts_with(UTF8_MARK);
    if (given == Encoding::automatic) given = marked ? Encoding::utf_8 : told_encoding(head, whole);
    guess.encoding = given;
    if (given == Encoding::utf_8 && marked) guess.mark = UTF8_MARK.size();
    guess.first_line_end = first_line_end(head);
    return guess;
}

}  // namespace dtfix
