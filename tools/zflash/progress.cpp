// What zflash shows while the ports run, and the JSON of a port's result.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "text/json.h"
#include "tools/zflash/zflash.h"

namespace zflash {

namespace {

// Minutes are not padded and seconds are padded to two digits, so 125 gives "2:05".
std::string Clock(unsigned seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%u:%02u", seconds / 60, seconds % 60);
    return text;
}

std::string Line(const std::string& port, const PortProgress& p) {
    std::string line = port + "  " + p.phase;
    // Counts and times show only while loading with a known total, which also keeps the percentage
    // away from division by zero.
    if (p.phase == "loading" && p.records_total > 0) {
        char numbers[96];
        // The percentage is rounded down by integer division: 37 of 120 records gives 30%.
        std::snprintf(numbers, sizeof numbers, "  %3zu%%  %zu/%zu records  %s elapsed  %s left",
                      p.records * 100 / p.records_total, p.records, p.records_total, Clock(p.elapsed).c_str(),
                      Clock(p.remaining).c_str());
        line += numbers;
        if (!p.region.empty())
            line += "  " + p.region;
    }
    return line;
}

} // namespace

void ShowProgress(const ProgressBoard& board, const std::vector<std::string>& ports, bool terminal,
                  const std::atomic<bool>& all_finished) {
    using namespace std::chrono_literals;
    // Starting at ~0u, unlike any early revision, makes the first pass print every port that has
    // not finished.
    std::vector<unsigned> printed(ports.size(), ~0u);
    bool drawn = false;
    for (;;) {
        // Reading the flag before taking the snapshot means the pass that sees it set draws a
        // snapshot taken after it was set, and only then returns.
        const bool last = all_finished.load();
        const std::vector<PortProgress> now = board.Snapshot();
        if (terminal) {
            // One live line per port, redrawn in place.
            std::string screen;
            // After the first drawing, the cursor moves up one line per port to overwrite the
            // previous block (three ports give "\x1b[3A"). Each line starts with a carriage
            // return, and its tail is cleared with "\x1b[K".
            if (drawn) {
                screen += "\x1b[";
                screen += std::to_string(ports.size());
                screen += 'A';
            }
            for (std::size_t i = 0; i < ports.size(); ++i) {
                screen += '\r';
                screen += Line(ports[i], now[i]);
                screen += "\x1b[K\n";
            }
            std::fputs(screen.c_str(), stderr);
            drawn = true;
        } else {
            // A pipe or a log: a line for a port only when it moved, at most once a second.
            for (std::size_t i = 0; i < ports.size(); ++i) {
                // A finished port prints nothing more here, and an unchanged revision means
                // nothing has moved since its last line.
                if (now[i].revision == printed[i] || now[i].finished)
                    continue;
                printed[i] = now[i].revision;
                std::fprintf(stderr, "%s\n", Line(ports[i], now[i]).c_str());
            }
        }
        std::fflush(stderr);
        if (last)
            return;
        // Finished ports are not waited for a whole second.
        for (int slice = 0; slice < (terminal ? 2 : 10) && !all_finished.load(); ++slice)
            std::this_thread::sleep_for(100ms);
    }
}

std::string JsonResult(const PortResult& r) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", r.seconds);
    // A median that was not measured is null.
    char median[32] = "null";
    // A negative median means none was measured, so it stays null.
    if (r.answer_median_ms >= 0.0)
        std::snprintf(median, sizeof median, "%.2f", r.answer_median_ms);
    char delay[32];
    std::snprintf(delay, sizeof delay, "%.1f", r.converter_delay_seconds);
    // The address goes in without quotes, as the bare text it holds, while every other text field
    // is quoted.
    return "{\"port\":" + text::JsonQuoted(r.port) + ",\"address\":" + r.address +
           ",\"identifier\":" + text::JsonQuoted(r.identifier) +
           ",\"version_before\":" + text::JsonQuoted(r.version_before) +
           ",\"version_after\":" + text::JsonQuoted(r.version_after) +
           ",\"records\":" + std::to_string(r.records) + ",\"skipped\":" + std::to_string(r.skipped) +
           ",\"records_total\":" + std::to_string(r.records_total) + ",\"seconds\":" + seconds +
           ",\"copies\":" + std::to_string(r.copies) + ",\"answer_median_ms\":" + median +
           ",\"converter_delay_seconds\":" + delay + ",\"last_error\":" + text::JsonQuoted(r.last_error) +
           ",\"outcome\":" + text::JsonQuoted(r.outcome) + ",\"text_id\":" + std::to_string(r.text_id) +
           ",\"text\":" + text::JsonQuoted(r.text) + "}";
}

} // namespace zflash
