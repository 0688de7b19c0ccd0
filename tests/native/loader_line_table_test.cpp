// The boot loader's faults on the lines a program meets: answers passed on at once, a line paced at
// its rate (a character at a time), and a paced line behind a USB converter that hands them over
// every 16 ms. Each upload ends loaded with the image verified, or on the failure text of what
// happened: never loaded for an image the loader did not take, never failed for one the
// instrument reports running.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

#include "loader/upload.h"
#include "protocol/device_ops.h"
#include "ids_texts.h"
#include "tests/support/loader_settings.h"
#include "tests/support/short_package.h"
#include "tests/support/sim_runner.h"

namespace {

// Data records of the cut image: enough for faults in the middle and at the end.
constexpr long kDataRecords = 24;

class QuietSink : public UploadSink {
  public:
    void TimeText(const std::string&) override {}
    void StageText(const std::string&) override {}
    void Step() override {}
    void Finished() override { ++finished; }
    bool CancelRequested() override { return false; }
    int finished = 0;
};

struct LineModel {
    const char* name;
    const char* test_name;
    bool pace;
    int usb_latency_ms;
};

const LineModel kLines[] = {
    {"unpaced", "Unpaced", false, 0},
    {"paced", "Paced", true, 0},
    {"paced, USB batches of 16 ms", "PacedUsb16ms", true, 16},
};

struct Row {
    const char* what;
    // The fault, given the last record's index.
    std::function<void(SimOptions&, long last)> fault;
    bool loaded; // loaded, with the image verified and running
    int text;    // the end page's or the failure page's text
};

struct Ending {
    int result = -1;
    PageOutcome outcome;
    bool verified = false; // the boot loader verified the image and started it
    int finished = 0;
};

Ending Upload(const Row& row, const LineModel& line) {
    simtest::TempDir dir;
    FirmwarePackage package = loadertest::SuppliedPackage();
    SimOptions options;
    std::string error;
    if (!loadertest::ShortPackage(kDataRecords, package,
                                  options.package_description = dir.path() + "/short.pkg", error)) {
        ADD_FAILURE() << error;
        return {};
    }
    options.pace = line.pace;
    options.usb_latency_ms = line.usb_latency_ms;
    row.fault(options, static_cast<long>(package.records.size()) - 1);
    simtest::SimRunner instrument(options);
    if (!instrument.ok()) {
        ADD_FAILURE() << instrument.error();
        return {};
    }
    DeviceIO link;
    // Every late answer below keeps 200 ms from this wait, for a loaded machine.
    link.reply_timeout = 300;
    ParameterMap parameters;
    loadertest::AddLinkSettings(parameters, instrument.path());
    CreateIdentityParameters(parameters);
    apply_link_settings(parameters, link.port.settings);
    LoaderState state;
    LoaderContext context = state.Context(link, parameters, package);
    QuietSink sink;
    Ending ending;
    ending.result = RunUpload(context, sink);
    ending.outcome = UploadOutcome(ending.result);
    ending.finished = sink.finished;
    link.port.Close();
    const SimStatus status = instrument.Stop();
    ending.verified = status.verified && !status.in_loader;
    return ending;
}

const Row kRows[] = {
    {"no fault", [](SimOptions&, long) {}, true, IDR_RTF_220},
    {"the doubled \"U\" at record 5: unsure", [](SimOptions& o, long) { o.double_ack_record = 5; }, false,
     IDR_RTF_190},
    {"an identity beginning with 0x55 (\"U\") for the announcement: foreign firmware",
     [](SimOptions& o, long) {
         o.loader_identity = true;
         o.loader_firmware_id = 0x55AA;
         o.record_faults.push_back({RecordFault::Identity, 0, 0});
     },
     false, IDR_RTF_157},
    {"the last record's \"U\" lost: loaded, as the instrument reports the new version",
     [](SimOptions& o, long last) { o.lose_answer_record = last; }, true, IDR_RTF_220},
    {"the doubled \"U\" at the last record: loaded, as the instrument reports the new version",
     [](SimOptions& o, long last) { o.double_ack_record = last; }, true, IDR_RTF_220},
    {"a late answer at record 5 and its copy's \"U\"",
     [](SimOptions& o, long) { o.late_ack_record = 5, o.late_ack_ms = 500; }, true, IDR_RTF_220},
    {"a late answer at record 5, its copy refused as a repeat",
     [](SimOptions& o, long) { o.late_ack_record = 5, o.late_ack_ms = 500, o.copy_refusal = 0x00; }, true,
     IDR_RTF_220},
    {"a late answer at the last record and its copy's \"U\"",
     [](SimOptions& o, long last) { o.late_ack_record = last, o.late_ack_ms = 500; }, true, IDR_RTF_220},
    // Three sends of record 5 (two copies), and their three one-byte answers, "U", 0x00, 0x00,
    // arriving together: three answers, not one reply of three bytes.
    {"one-byte answers for the three sends of a record, arriving together",
     [](SimOptions& o, long) { o.late_ack_record = 5, o.late_ack_ms = 750, o.copy_refusal = 0x00; }, true,
     IDR_RTF_220},
};

class LoaderLineTable : public ::testing::TestWithParam<std::size_t> {};

std::string LineName(const ::testing::TestParamInfo<std::size_t>& info) {
    return kLines[info.param].test_name;
}

} // namespace

TEST_P(LoaderLineTable, LoaderFaultsEndLoadedAndVerifiedOrOnTheRightText) {
    const LineModel& line = kLines[GetParam()];
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.what) + ", " + line.name);
        const Ending ending = Upload(row, line);
        EXPECT_EQ(ending.finished, 1);
        const bool loaded = ending.outcome.page == WizardPage::EndLoading;
        EXPECT_FALSE(loaded && !ending.verified) << "loaded, but the image was not taken";
        EXPECT_FALSE(!loaded && ending.verified) << "failed, but the instrument runs the image";
        EXPECT_EQ(loaded, row.loaded) << "result " << ending.result;
        EXPECT_EQ(ending.outcome.text_id, row.text) << "result " << ending.result;
    }
}

// One test per line: unpaced, paced, paced behind a USB converter.
INSTANTIATE_TEST_SUITE_P(Lines, LoaderLineTable, ::testing::Range<std::size_t>(0, std::size(kLines)),
                         LineName);
