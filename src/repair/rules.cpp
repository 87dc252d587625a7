#include "repair/rules.h"

#include <array>
#include <cstring>
#include <string_view>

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

// A rule's input and output formats, taken apart once.
struct RuleFormats {
    FormatPlan input;
    FormatPlan output;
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

// The rules' formats taken apart once, and the keys of their outputs.
struct RuleTables {
    std::array<RuleFormats, std::size(RULES)> formats{};
    std::array<KeySet, std::size(RULES)> output_keys{};
};

const RuleTables& rule_tables() {
    static const RuleTables made = [] {
        RuleTables p;
        for (std::size_t i = 0; i < std::size(RULES); ++i) {
            p.formats[i] = {plan_scan(RULES[i].input.data()), plan_print(RULES[i].output.data())};
            char text[LINE_BUFFER_SIZE];
            const std::size_t n = format_text(text, p.formats[i].output, {});
            p.output_keys[i] = find_keys(std::string_view(text, n));
        }
        return p;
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

KeySet rule_output_keys(std::size_t index) { return rule_tables().output_keys[index]; }

bool apply_rules(TextLine& line, const ScanState& state, KeySet keys, TextLine* before) {
    if (!rules_may_apply(state, keys)) return false;
    // The date key counts in the line as read; the rule keys in the line as
    // the rules before left it.
    const bool date_key = has_key(keys, KEY_DATE);
    bool changed = false;
    const RuleTables& p = rule_tables();
    for (std::size_t r = 0; r < std::size(RULES); ++r) {
        const Rule& rule = RULES[r];
        if (!gate_holds(rule, state, date_key, keys)) continue;
        std::array<std::int16_t, MAX_FIELDS> fields{};
        const std::span<std::int16_t> used(fields.data(), rule.fields);
        if (scan_fields(line.bytes, p.formats[r].input, used) == 0) continue;
        fields[0] = fix_year(fields[0]);
        if (rule.second_year >= 0)
            fields[static_cast<std::size_t>(rule.second_year)] =
                fix_year(fields[static_cast<std::size_t>(rule.second_year)]);
        std::array<FormatArg, MAX_FIELDS> args{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (std::size_t i = 0; i < rule.fields; ++i) args[i] = fields[i];
        char text[128];
        const std::size_t n =
            format_text(text, p.formats[r].output, std::span<const FormatArg>(args.data(), rule.fields));
        keys = p.output_keys[r];
        if (n == line.length && std::memcmp(text, line.bytes, n) == 0) continue;
        if (!changed && before != nullptr) {
            std::memcpy(before->bytes, line.bytes, line.length + 1);
            before->length = line.length;
        }
        std::memcpy(line.bytes, text, n + 1);
        line.length = n;
        changed = true;
    }
    return changed;
}

}  // namespace dtfix
