// The boot loader's faults on the lines a program meets: answers passed on at once, a line paced at
// its rate (a character at a time), and a paced line behind a USB converter that hands them over
// every 16 ms. Each upload ends loaded with the image verified, or on the failure text of what
// happened: never loaded for an image the loader did not take, never failed for one the
// instrument reports running.
#include <gtest/gtest.h>

#include <cstdlib>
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
    bool pace;
    int usb_latency_ms;
};

const LineModel kLines[] = {
    {"unpaced", false, 0},
    {"paced", true, 0},
    {"paced, USB batches of 16 ms", true, 16},
};

struct Row {
    const char* what;
    // The fault, given the last record's index.
    std::function<void(SimOptions&, long last)> fault;
    bool loaded;      // loaded, with the image verified and running
    int failure_text; // otherwise the failure page's text
    // Why the row cannot pass yet on the lines of `pending_lines` (empty: it must pass on every line).
    const char* pending = "";
    unsigned pending_lines = ~0u; // bit i: kLines[i]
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

} // namespace

TEST(LoaderLineTable, LoaderFaultsOnEveryLineEndLoadedAndVerifiedOrOnTheRightText) {
    const Row rows[] = {
        {"no fault", [](SimOptions&, long) {}, true, 0},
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
         [](SimOptions& o, long last) { o.lose_answer_record = last; }, true, 0,
         "the instrument is not yet asked what it runs after the last record"},
        {"a late answer at record 5 and its copy's \"U\"",
         [](SimOptions& o, long) { o.late_ack_record = 5, o.late_ack_ms = 500; }, true, 0},
        {"a late answer at record 5, its copy refused as a repeat",
         [](SimOptions& o, long) { o.late_ack_record = 5, o.late_ack_ms = 500, o.copy_refusal = 0x00; }, true,
         0},
        {"a late answer at the last record and its copy's \"U\"",
         [](SimOptions& o, long last) { o.late_ack_record = last, o.late_ack_ms = 500; }, true, 0},
        // Three sends of record 5 (two copies), and their three one-byte answers, "U", 0x00, 0x00,
        // arriving together: three answers, not one reply of three bytes.
        {"one-byte answers for the three sends of a record, arriving together",
         [](SimOptions& o, long) { o.late_ack_record = 5, o.late_ack_ms = 750, o.copy_refusal = 0x00; }, true,
         0},
    };
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < std::size(kLines); ++i) {
            const LineModel& line = kLines[i];
            SCOPED_TRACE(std::string(row.what) + ", " + line.name);
            if (*row.pending && (row.pending_lines >> i & 1) && !std::getenv("ZORVANE_PENDING_ROWS")) {
                std::printf("[ PENDING  ] %s, %s: %s\n", row.what, line.name, row.pending);
                continue;
            }
            const Ending ending = Upload(row, line);
            EXPECT_EQ(ending.finished, 1);
            const bool loaded = ending.outcome.page == WizardPage::EndLoading;
            EXPECT_FALSE(loaded && !ending.verified) << "loaded, but the image was not taken";
            EXPECT_FALSE(!loaded && ending.verified && !row.loaded) << "failed, but the instrument runs it";
            EXPECT_EQ(loaded, row.loaded) << "result " << ending.result;
            EXPECT_EQ(ending.verified, row.loaded);
            if (!row.loaded) {
                EXPECT_EQ(ending.outcome.text_id, row.failure_text) << "result " << ending.result;
            }
        }
    }
}
