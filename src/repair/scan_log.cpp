#include "repair/scan_log.h"

#include "files/stream_pump.h"
#include "repair/find_text.h"
#include "repair/rules.h"

namespace dtfix {

bool repair_chunk(TextLine& line, ScanState& state, TextLine* before) {
    const KeySet keys = find_keys(line);
    detect_screen(keys, state);
    count_line(state);
    return apply_rules(line, state, keys, before);
}

ScanResult scan_log(TextStream& log, TextStream* copy, RepairListener* listener) {
    ScanResult result;
    {
        // The reading and writing go on in a second thread while the lines
        // are worked on; without one the streams do it themselves.
        StreamPump pump;
        pump.start(log, copy);
        ScanState state;
        TextLine line;
        TextLine before;
        std::uint64_t line_number = 1;
        while (read_line(line, log)) {
            const bool ends_line = line.bytes[line.length - 1] == '\n';
            if (repair_chunk(line, state, listener ? &before : nullptr)) {
                ++result.lines_repaired;
                if (listener != nullptr) listener->repaired(line_number, before.visible(), line.visible());
            }
            // A chunk is written whole, NUL bytes and all.
            if (copy != nullptr && write_line(*copy, line) < 0) break;
            if (ends_line) ++line_number;
        }
        bool tail_dropped = false;
        if (copy == nullptr || !copy->error()) copy_raw_tail(log, copy, tail_dropped);
        pump.stop();
        result.other_changes = log.stats().stray_cr || log.stats().bare_lf || tail_dropped;
    }
    result.read_failure = log.failure();
    if (copy != nullptr) result.write_failure = copy->failure();
    result.stats = log.stats();
    result.bytes = log.bytes_in();
    result.binary_bytes = log.binary_bytes();
    return result;
}

}  // namespace dtfix
