// The whole upload of the carried package against the simulated instrument, natively and under
// Wine:
//   - with an instant loader (no pacing, no flash time): the total time and the host's time per
//     record (median, 95th percentile), that is each record's round trip less the pause that the
//     packet exchange makes after the loader's "U";
//   - with the simulator pacing the line at 115200 baud and no flash time: the measured upload
//     time against the line's limit, Σ(2n+1) characters of the records × the character time + the
//     loader's one-character replies + the pauses after them, each term printed.
//     Each paced round also prints each record's time above its own share of that limit.
// Usage: upload_bench [ROUNDS [PACED_ROUNDS]]   (instant-loader rounds, 3 by default; paced rounds, 1)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "loader/upload.h"
#include "protocol/device_ops.h"
#include "tests/support/loader_settings.h"

#if defined(_WIN32)
#include <windows.h>

#include "tests/support/wine_sim.h"
using Line = winsim::WineSim;
std::string PortOf(const Line& line) {
    return line.com();
}
#else
#include "sim/simulator.h"
#include "tests/support/sim_runner.h"
using Line = simtest::SimRunner;
std::string PortOf(const Line& line) {
    return line.path();
}
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Notes when each record's step came; nothing else.
class TimingSink : public UploadSink {
  public:
    void TimeText(const std::string&) override {}
    void StageText(const std::string&) override {}
    void Step() override { steps.push_back(Clock::now()); }
    void Finished() override {}
    bool CancelRequested() override { return false; }

    std::vector<Clock::time_point> steps;
};

struct Run {
    int result = -1;
    double seconds = 0;
    std::vector<double> record_ms;
    double pause_ms = 0; // the packet exchange's pause after each "U"
};

Run Upload(const Line& line, const FirmwarePackage& package) {
    DeviceIO link;
    ParameterMap parameters;
    loadertest::AddLinkSettings(parameters, PortOf(line));
    CreateIdentityParameters(parameters);
    Parameter* bps = nullptr;
    if (FindParameter(parameters, "bps", bps))
        bps->set_value_text("115200");
    apply_link_settings(parameters, link.port.settings);
    LoaderState state;
    LoaderContext context = state.Context(link, parameters, package);
    TimingSink sink;
    Run run;
    const auto start = Clock::now();
    run.result = RunUpload(context, sink);
    const auto end = Clock::now();
    run.seconds = std::chrono::duration<double>(end - start).count();
    run.pause_ms = link.port.LoaderReplyPauseMs();
    for (std::size_t i = 1; i < sink.steps.size(); ++i)
        run.record_ms.push_back(
            std::chrono::duration<double, std::milli>(sink.steps[i] - sink.steps[i - 1]).count());
    return run;
}

// One upload to a simulated instrument of its own at 115200 baud, answering at once or no faster
// than the line allows (paced); nothing if the simulator did not start.
std::optional<Run> UploadToNewLine(bool paced, const FirmwarePackage& package) {
#if defined(_WIN32)
    Line line(paced ? "--baud 115200 --pace" : "--baud 115200");
#else
    SimOptions options;
    options.link.baud = 115200;
    options.pace = paced;
    Line line(options);
#endif
    if (!line.ok()) {
        std::fprintf(stderr, "upload_bench: the simulator did not start\n");
        return std::nullopt;
    }
    return Upload(line, package);
}

double Percentile(std::vector<double> ms, int percent) {
    if (ms.empty())
        return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, ms.size() * static_cast<std::size_t>(percent) / 100)];
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const int paced_rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    const FirmwarePackage package = loadertest::SuppliedPackage();
    if (package.records.empty()) {
        std::fprintf(stderr, "upload_bench: the package was not found\n");
        return 1;
    }
    int failures = 0;

    std::vector<double> host_ms;
    double pause = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::optional<Run> started = UploadToNewLine(false, package);
        if (!started)
            return 1;
        const Run& run = *started;
        if (run.result != kUploadVerified)
            ++failures;
        // The pause after the loader's "U" belongs to the packet exchange, not to the host.
        pause = run.pause_ms;
        for (double ms : run.record_ms)
            host_ms.push_back(ms - pause);
        std::printf("instant loader, round %d: result %d, %zu records in %.3f s\n", round + 1, run.result,
                    package.records.size(), run.seconds);
    }
    std::printf("host time per record (round trip less the %.0f ms pause after \"U\"): median %.3f ms, p95 "
                "%.3f ms\n",
                pause, Percentile(host_ms, 50), Percentile(host_ms, 95));

    // The line's limit: on the line a character is 10 bits at 115200 baud (no parity bit is sent).
    const double char_ms = 10000.0 / 115200.0;
    std::size_t chars = 0;
    for (const auto& record : package.records)
        chars += 2 * record.size() + 1;
    const double records_s = static_cast<double>(chars) * char_ms / 1000.0;
    const double replies_s = static_cast<double>(package.records.size()) * char_ms / 1000.0;
    for (int round = 0; round < paced_rounds; ++round) {
        const std::optional<Run> started = UploadToNewLine(true, package);
        if (!started)
            return 1;
        const Run& run = *started;
        if (run.result != kUploadVerified)
            ++failures;
        const double pauses_s = static_cast<double>(package.records.size()) * run.pause_ms / 1000.0;
        const double limit = records_s + replies_s + pauses_s;
        std::printf("paced line at 115200 baud, no flash time, round %d: result %d\n", round + 1, run.result);
        std::printf("  records   %zu characters x %.4f ms = %.3f s\n", chars, char_ms, records_s);
        std::printf("  replies   %zu characters x %.4f ms = %.3f s\n", package.records.size(), char_ms,
                    replies_s);
        std::printf("  pauses    %zu x %.0f ms after \"U\"   = %.3f s\n", package.records.size(),
                    run.pause_ms, pauses_s);
        std::printf("  line limit %.3f s, measured %.3f s, ratio %.4f\n", limit, run.seconds,
                    run.seconds / limit);
        // Each record's time above its own share of the limit (its characters, the reply and the
        // pause): the steady cost per record moves the median, the machine's stalls the tail.
        std::vector<double> above;
        double sum = 0;
        for (std::size_t i = 0; i < run.record_ms.size(); ++i) {
            const double own =
                (2.0 * static_cast<double>(package.records[i + 1].size()) + 2.0) * char_ms + run.pause_ms;
            above.push_back(run.record_ms[i] - own);
            sum += above.back();
        }
        std::printf("  above the limit per record: median %.3f ms, p95 %.3f ms, mean %.3f ms\n",
                    Percentile(above, 50), Percentile(above, 95),
                    above.empty() ? 0.0 : sum / static_cast<double>(above.size()));
    }
    std::printf("failures: %d\n", failures);
    return failures == 0 ? 0 : 1;
}
