#include "app/banner.h"

namespace dtfix {

// None of the texts holds a "%", so each is written as it stands.
void print_banner(TextStream& out) {
    for (std::string_view text : BANNER) write_formatted(out, text.data());
}

void print_usage(TextStream& out) {
    for (std::string_view text : USAGE) write_formatted(out, text.data());
}

void print_options(TextStream& out) {
    for (std::string_view text : OPTIONS) write_formatted(out, text.data());
}

}  // namespace dtfix
