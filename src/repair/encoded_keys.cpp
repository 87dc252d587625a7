/*
 * Builds, once per encoding, the table of keys grouped by their first full-width capital.
 * make_table finds that capital in a key's Shift-JIS text, converts the key, and packs the bytes
 * from the capital on into two masked words. encoded_keys keeps the tables as statics, so the
 * references it hands out stay good while the program runs.
 */
#include "repair/encoded_keys.h"

#include <array>
#include <bit>

#include "repair/capital_bytes.h"

namespace dtfix {
namespace {

EncodedKeyTable make_table(Encoding encoding) {
    EncodedKeyTable table;
    for (unsigned k = 0; k < KEY_COUNT; ++k) {
        const std::string_view sjis = key_text(static_cast<Key>(k));
        // The search has no end test, so a key's text must hold a full-width capital.
        std::size_t i = 0;
        while (!is_capital(static_cast<unsigned char>(sjis[i]), static_cast<unsigned char>(sjis[i + 1]))) ++i;
        EncodedKey key{static_cast<Key>(k), std::string(sjis), i, {0, 0}, {0, 0}, false};
        if (encoding != Encoding::shift_jis) {
            std::string before;
            // The part before the capital is converted alone because its new length is the anchor:
            // two kanji are 4 bytes in Shift-JIS but 6 in UTF-8.
            from_sjis(encoding, sjis.substr(0, i), before);
            key.text.clear();
            from_sjis(encoding, sjis, key.text);
            key.anchor = before.size();
        }
        for (std::size_t j = 0; j < 16 && key.anchor + j < key.text.size(); ++j) {
            const std::size_t w = j % 8;
            // Byte 1 is shifted by 8 on a little-endian machine and by 48 on a big-endian one, as
            // an 8-byte load places it.
            const unsigned shift = std::endian::native == std::endian::little ? 8 * w : 8 * (7 - w);
            key.probe[j / 8] |= std::uint64_t{static_cast<unsigned char>(key.text[key.anchor + j])} << shift;
            key.probe_mask[j / 8] |= std::uint64_t{0xff} << shift;
        }
        key.probe_is_key = key.anchor == 0 && key.text.size() <= 16;
        table.by_capital[static_cast<unsigned char>(sjis[i + 1]) - FIRST_CAPITAL_TRAIL].push_back(key);
    }
    return table;
}

}  // namespace

const EncodedKeyTable& encoded_keys(Encoding encoding) {
    static const EncodedKeyTable sjis = make_table(Encoding::shift_jis);
    static const EncodedKeyTable utf8 = make_table(Encoding::utf_8);
    static const EncodedKeyTable euc = make_table(Encoding::euc_jp);
    return encoding == Encoding::euc_jp ? euc : encoding == Encoding::utf_8 ? utf8 : sjis;
}

const std::vector<EncodedKey>& keys_by_capital(Encoding encoding, unsigned capital) {
    return encoded_keys(encoding).by_capital[capital];
}

}  // namespace dtfix
