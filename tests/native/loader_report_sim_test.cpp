// What an upload measures for its report, against the simulated instrument over a real
// pseudo-terminal: the records, copies and the loader's answer times, and the cost of a USB
// converter's latency timer (the simulator's batching) against the same upload without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/run_report.h"
#include "loader/upload.h"
#include "protocol/device_ops.h"
#include "tests/support/loader_settings.h"
#include "tests/support/sim_runner.h"
#include "tests/support/wire_log.h"

namespace {

class QuietSink : public UploadSink {
  public:
    void TimeText(const std::string&) override {}
    void StageText(const std::string&) override {}
    void Step() override {}
    void Finished() override {}
    bool CancelRequested() override { return false; }
};

struct UploadRun {
    int result = -1;
    UploadStats stats;
    std::size_t packets = 0; // packets the boot loader received, copies included
};

// One whole upload of the supplied package to an instrument with `options`.
UploadRun Upload(SimOptions options) {
    simtest::SimRunner instrument(std::move(options));
    EXPECT_TRUE(instrument.ok()) << instrument.error();
    DeviceIO link;
    ParameterMap parameters;
    LoaderState loader;
    const FirmwarePackage package = loadertest::SuppliedPackage();
    loadertest::AddLinkSettings(parameters, instrument.path());
    apply_link_settings(parameters, link.port.settings);
    link.reply_timeout = 150;
    QuietSink sink;
    LoaderContext context = loader.Context(link, parameters, package);
    UploadRun run;
    run.result = RunUpload(context, sink);
    link.port.Close();
    run.stats = loader.upload;
    run.packets = instrument.Entries("packet").size();
    return run;
}

// Both runs in one test: the cost the batched upload reports is held against what batching
// really cost, the difference of the two uploads' durations.
TEST(UploadReportSim, ConverterCostIsToldWithBatchingAndMatchesTheMeasuredDifference) {
    // Both at the line's own pace, as a real line goes: an answer time is counted from the
    // record's last character on the line.
    SimOptions plain_options;
    plain_options.pace = true;
    // A loader that writes a record in a millisecond: its cycle is longer than one step of the
    // timer, so that the batches cannot fall in with the records.
    plain_options.flash_ms = 1;
    const UploadRun plain = Upload(plain_options);
    ASSERT_TRUE(UploadLoaded(plain.result)) << plain.result;
    EXPECT_EQ(plain.stats.records_total, 945u);
    EXPECT_EQ(plain.stats.records_sent, 945u);
    EXPECT_EQ(plain.stats.records_sent + plain.stats.copies, plain.packets);
    EXPECT_GE(plain.stats.answer_ms.size(), 940u);
    EXPECT_TRUE(plain.stats.last_error.empty()) << plain.stats.last_error;
    EXPECT_FALSE(FindConverterDelay(plain.stats.answer_ms).found)
        << "median " << MedianAnswerMs(plain.stats.answer_ms) << " ms";

    SimOptions batched_options = plain_options;
    batched_options.usb_latency_ms = 16;
    batched_options.usb_batch_bytes = 64;
    const UploadRun batched = Upload(batched_options);
    ASSERT_TRUE(UploadLoaded(batched.result)) << batched.result;
    const ConverterDelay delay = FindConverterDelay(batched.stats.answer_ms);
    std::string sample;
    for (std::size_t i = 0; i < batched.stats.answer_ms.size() && i < 20; ++i)
        sample += std::to_string(batched.stats.answer_ms[i]) + " ";
    ASSERT_TRUE(delay.found) << sample << plain.stats.seconds << " " << batched.stats.seconds << " median "
                             << MedianAnswerMs(batched.stats.answer_ms) << " ms";
    const double measured = batched.stats.seconds - plain.stats.seconds;
    EXPECT_NEAR(delay.cost_seconds, measured, 0.2 * measured)
        << "told " << delay.cost_seconds << " s, measured " << measured << " s (" << plain.stats.seconds
        << " s and " << batched.stats.seconds << " s)";

    // The report says it once, with the figures of the run.
    RunReportFacts facts;
    facts.upload = &batched.stats;
    const std::vector<std::string> lines = RunReportLines(facts);
    int told = 0;
    for (const std::string& line : lines)
        told += line.find("Преобразователь интерфейса задерживал") != std::string::npos ? 1 : 0;
    EXPECT_EQ(told, 1);
    facts.upload = &plain.stats;
    for (const std::string& line : RunReportLines(facts))
        EXPECT_EQ(line.find("Преобразователь интерфейса задерживал"), std::string::npos) << line;
}

} // namespace
