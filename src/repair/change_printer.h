// The lines that a dry run would change, as they stand and as they would
// become, each after the log's line number.
#pragma once

#include <string>
#include <string_view>

#include "files/text_stream.h"
#include "repair/scan_log.h"

namespace dtfix {

class ChangePrinter final : public RepairListener {
public:
    explicit ChangePrinter(TextStream& messages) : messages_(messages) {}
    void repaired(std::uint64_t line, std::string_view before, std::string_view after) override {
        const std::string number = std::to_string(line);
        show(number, " - ", before);
        show(number, " + ", after);
    }

private:
    void show(const std::string& number, const char* sign, std::string_view text) {
        std::string bytes(text);
        if (bytes.empty() || bytes.back() != '\n') bytes += '\n';
        write_formatted(messages_, "%s%s%s", {number.c_str(), sign, bytes.c_str()});
    }
    TextStream& messages_;
};

}  // namespace dtfix
