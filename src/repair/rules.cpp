#include "repair/rules.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "repair/fields.h"
#include "repair/find_text.h"
#include "repair/host_texts.h"

namespace dtfix {
namespace {

enum class Gate {
    mail,  // date key, mail screen, fourth line after the marker
    message,  // date key, board or user-board screen, fourth line after
    library,  // library screen, every line
    key,  // the rule's key is in the line as it stands
};

struct Rule {
    Gate gate;
    Key key;  // the key that Gate::key needs
    std::string_view input;
    std::string_view output;
    std::size_t fields;
    int second_year;  // index of a second year field, or -1
};

constexpr std::size_t MAX_FIELDS = 12;
constexpr std::uint16_t HEADER_DATE_LINE = 5;  // the marker line counts 1

constexpr Rule RULES[] = {
    {Gate::mail, KEY_DATE, MAIL_INPUT, MAIL_OUTPUT, 12, 6},
    {Gate::message, KEY_DATE, MESSAGE_INPUT, MESSAGE_OUTPUT, 8, -1},
    {Gate::library, KEY_COUNT, LIBRARY_INPUT, LIBRARY_OUTPUT, 6, -1},
    {Gate::key, KEY_LOG_LIST, LOG_LIST_FORMAT, LOG_LIST_FORMAT, 4, -1},
    {Gate::key, KEY_LAST_LOGIN, LAST_LOGIN_FORMAT, LAST_LOGIN_FORMAT, 6, -1},
    {Gate::key, KEY_NOW_TIME, NOW_TIME_FORMAT, NOW_TIME_FORMAT, 6, -1},
    {Gate::key, KEY_LOGIN_TIME, LOGIN_TIME_FORMAT, LOGIN_TIME_FORMAT, 6, -1},
};
constexpr std::size_t RULE_COUNT = std::size(RULES);

// Each rule's formats, taken apart when the program is built.
template <std::size_t R>
constexpr FormatPlan INPUT_PLAN = plan_scan(RULES[R].input.data());
template <std::size_t R>
constexpr FormatPlan OUTPUT_PLAN = plan_print(RULES[R].output.data());

// Calls f.template operator()<R>() for each rule R, in order.
template <class F>
void for_each_rule(F&& f) {
    [&]<std::size_t... R>(std::index_sequence<R...>) { (f.template operator()<R>(), ...); }
    (std::make_index_sequence<RULE_COUNT>{});
}

// The keys of the rules' outputs.
const std::array<KeySet, RULE_COUNT>& output_keys() {
    static const std::array<KeySet, RULE_COUNT> made = [] {
        std::array<KeySet, RULE_COUNT> keys{};
        for_each_rule([&]<std::size_t R>() {
            char text[LINE_BUFFER_SIZE];
            const std::size_t n = format_fields_fixed<OUTPUT_PLAN<R>>(text, {});
            keys[R] = find_keys(std::string_view(text, n));
        });
        return keys;
    }();
    return made;
}

constexpr KeySet RULE_KEYS = key_bit(KEY_DATE) | key_bit(KEY_LOG_LIST) | key_bit(KEY_LAST_LOGIN) |
                             key_bit(KEY_NOW_TIME) | key_bit(KEY_LOGIN_TIME);

bool gate_holds(const Rule& rule, const ScanState& state, bool date_key, KeySet keys) {
    const bool header_line = state.lines_since_marker == HEADER_DATE_LINE;
    switch (rule.gate) {
    case Gate::mail:
        return date_key && header_line && state.context == CTX_MAIL;
    case Gate::message:
        return date_key && header_line && (state.context == CTX_BOARD || state.context == CTX_USERBOARD);
    case Gate::library:
        return state.context == CTX_LIBRARY;
    case Gate::key:
        return has_key(keys, rule.key);
    }
    return false;
}

}  // namespace

std::int16_t fix_year(std::int16_t year) {
    if (year < 100) return year;
    if (year <= 999) return static_cast<std::int16_t>(year - 100);
    if (year < 19000) return year;
    return static_cast<std::int16_t>(year - 17100);
}

bool holds_rule_key(KeySet keys) { return (keys & RULE_KEYS) != 0; }

bool rules_may_apply(const ScanState& state, KeySet keys) {
    // Most lines hold no key of a rule and are not in the library screen.
    return (keys & RULE_KEYS) != 0 || state.context == CTX_LIBRARY;
}

bool rules_may_apply(const ScanState& state, KeySet keys, std::string_view line) {
    if ((keys & RULE_KEYS) != 0) return true;
    if (state.context != CTX_LIBRARY) return false;
    // The library scan fails at its first byte unless it finds 0x82 there.
    for (char c : line) {
        const auto b = static_cast<unsigned char>(c);
        if (is_white_space(b)) continue;
        return b == static_cast<unsigned char>(LIBRARY_INPUT[0]);
    }
    return false;
}

KeySet rule_output_keys(std::size_t index) { return output_keys()[index]; }

bool apply_rules(TextLine& line, const ScanState& state, KeySet keys, TextLine* before) {
    if (!rules_may_apply(state, keys)) return false;
    // The date key counts in the line as read; the rule keys in the line as
    // the rules before left it.
    const bool date_key = has_key(keys, KEY_DATE);
    bool changed = false;
    const std::array<KeySet, RULE_COUNT>& outputs = output_keys();
    for_each_rule([&]<std::size_t R>() {
        static constexpr const Rule& rule = RULES[R];
        static_assert(rule.fields <= MAX_FIELDS);
        if (!gate_holds(rule, state, date_key, keys)) return;
        std::array<std::int16_t, rule.fields> fields{};
        if (scan_fields_fixed<INPUT_PLAN<R>>(line.bytes, fields) == 0) return;
        fields[0] = fix_year(fields[0]);
        if constexpr (rule.second_year >= 0)
            fields[static_cast<std::size_t>(rule.second_year)] =
                fix_year(fields[static_cast<std::size_t>(rule.second_year)]);
        char text[128];
        const std::size_t n = format_fields_fixed<OUTPUT_PLAN<R>>(text, fields);
        keys = outputs[R];
        if (n == line.length && std::memcmp(text, line.bytes, n) == 0) return;
        if (!changed && before != nullptr) {
            std::memcpy(before->bytes, line.bytes, line.length + 1);
            before->length = line.length;
        }
        std::memcpy(line.bytes, text, n + 1);
        line.length = n;
        changed = true;
    });
    return changed;
}

}  // namespace dtfix
