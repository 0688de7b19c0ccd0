// On demand: randomized uploads through the core against the simulated instrument and its boot
// loader, each with a fault drawn at random. The upload may end "loaded" only when the boot loader
// verified the image, and must end "loaded" whenever it did; no run may hang.
//   soak_core [RUNS [SEED]]     (1000 runs; the seed is printed so that a run can be repeated)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "loader/upload.h"
#include "protocol/device_ops.h"
#include "tests/core/loader_support.h"
#include "tests/native/exchange_sim.h"

namespace {

constexpr auto kHangLimit = std::chrono::seconds(120);

// Counts the records and asks to cancel before record `cancel_before` (never if negative).
class CountingSink : public UploadSink {
  public:
    explicit CountingSink(long cancel_before) : cancel_before_(cancel_before) {}
    void TimeText(const std::string&) override {}
    void StageText(const std::string&) override {}
    void Step() override { ++steps; }
    void Finished() override { ++finished; }
    bool CancelRequested() override { return cancel_before_ >= 0 && steps >= cancel_before_; }
    std::atomic<long> steps{0};
    std::atomic<int> finished{0};

  private:
    long cancel_before_;
};

enum class Fault {
    None,
    Cancel,
    Refuse,
    Silent,
    ShortReply,
    Identity,
    WrongIdentity,
    Cut,
    OtherLoader,
    InLoader,
    LateAck,
    LateAckCopyRefused,
    FinalCheckFails,
    LateAckFinalCheckFails,
};
constexpr int kFaultCount = 14;
const char* const kFaultNames[kFaultCount] = {
    "none",         "cancel",           "refuse",   "silent",           "short-reply",
    "identity",     "wrong-identity",   "cut",      "other-loader",     "already-in-loader",
    "late-ack",     "late-ack-copy-refused", "final-check-fails", "late-ack-final-check-fails"};

struct Draw {
    Fault fault = Fault::None;
    long record = 0;
};

} // namespace

int main(int argc, char** argv) {
    const long runs = argc > 1 ? std::atol(argv[1]) : 1000;
    const unsigned long long seed =
        argc > 2
            ? std::strtoull(argv[2], nullptr, 0)
            : static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::printf("soak_core: %ld runs, seed %llu\n", runs, seed);
    std::fflush(stdout);
    std::mt19937_64 random(seed);
    const FirmwarePackage package = loadertest::SuppliedPackage();
    const long records = static_cast<long>(package.records.size());
    if (records == 0) {
        std::fprintf(stderr, "soak_core: the package of this build has no records\n");
        return 2;
    }

    long loaded = 0, verified = 0, loaded_and_verified = 0, false_loaded = 0, missed = 0, hangs = 0;
    std::map<int, long> results;
    std::map<std::string, long> faults;
    const auto start = std::chrono::steady_clock::now();
    for (long run = 0; run < runs; ++run) {
        Draw draw;
        draw.fault = static_cast<Fault>(std::uniform_int_distribution<int>(0, kFaultCount - 1)(random));
        draw.record = std::uniform_int_distribution<long>(0, records - 1)(random);
        ++faults[kFaultNames[static_cast<int>(draw.fault)]];

        SimOptions options;
        long cancel_before = -1;
        switch (draw.fault) {
        case Fault::None:
            break;
        case Fault::Cancel:
            cancel_before = draw.record;
            break;
        case Fault::Refuse:
            options.record_faults = {{RecordFault::Refuse, draw.record, 0}};
            break;
        case Fault::Silent:
            options.record_faults = {{RecordFault::Silent, draw.record, 0}};
            break;
        case Fault::ShortReply:
            options.record_faults = {
                {RecordFault::ShortReply, draw.record, 2 + static_cast<int>(draw.record % 2)}};
            break;
        case Fault::Identity:
            options.record_faults = {{RecordFault::Identity, draw.record, 0}};
            break;
        case Fault::WrongIdentity:
            options.record_faults = {{RecordFault::WrongIdentity, draw.record, 0}};
            break;
        case Fault::Cut:
            options.record_faults = {{RecordFault::Cut, draw.record, 0}};
            break;
        case Fault::OtherLoader:
            // A boot loader made for another loader version refuses the announcement.
            options.loader_version = static_cast<std::uint16_t>(package.header.loader_version + 1);
            break;
        case Fault::InLoader:
            // Left in its boot loader by an earlier upload: the "LOAD" write goes unanswered.
            options.start_in_loader = true;
            break;
        // A strict loader: a sector erase makes one answer late (the copy it then reads is
        // acknowledged again or refused as a repeat), and its check of the whole image fails.
        case Fault::LateAck:
            options.late_ack_record = draw.record;
            break;
        case Fault::LateAckCopyRefused:
            options.late_ack_record = draw.record;
            options.copy_refusal = 0;
            break;
        case Fault::FinalCheckFails:
            options.final_check_fails = true;
            break;
        case Fault::LateAckFinalCheckFails:
            options.late_ack_record = draw.record;
            options.final_check_fails = true;
            break;
        }

        TestInstrument instrument(options);
        if (!instrument.ok()) {
            std::fprintf(stderr, "soak_core: run %ld: simulator: %s\n", run, instrument.error().c_str());
            return 2;
        }
        DeviceIO link;
        link.reply_timeout = package.header.answer_timeout;
        ParameterMap parameters;
        loadertest::AddLinkSettings(parameters, instrument.path());
        apply_link_settings(parameters, link.port.settings);
        LoaderState state;
        LoaderContext context = state.Context(link, parameters, package);
        CountingSink sink(cancel_before);

        auto upload = std::async(std::launch::async, [&] { return RunUpload(context, sink); });
        if (upload.wait_for(kHangLimit) != std::future_status::ready) {
            ++hangs;
            std::printf("run %ld: HANG (fault %s at record %ld)\n", run,
                        kFaultNames[static_cast<int>(draw.fault)], draw.record);
            std::fflush(stdout);
            std::_Exit(1); // the upload's thread cannot be stopped from here
        }
        const int result = upload.get();
        ++results[result];
        bool image_verified = false;
        for (const std::string& entry : instrument.Entries("verify"))
            image_verified = image_verified || entry.find("\"ok\":true") != std::string::npos;
        const bool is_loaded = result == kUploadDone;
        loaded += is_loaded;
        verified += image_verified;
        loaded_and_verified += is_loaded && image_verified;
        if (is_loaded != image_verified) {
            (is_loaded ? false_loaded : missed) += 1;
            std::printf("run %ld: result %d but the boot loader %s the image (fault %s at record %ld)\n", run,
                        result, image_verified ? "verified" : "did not verify",
                        kFaultNames[static_cast<int>(draw.fault)], draw.record);
        }
        if (sink.finished != 1)
            std::printf("run %ld: %d finished notifications\n", run, sink.finished.load());
        if ((run + 1) % 100 == 0) {
            std::printf("  %ld runs\n", run + 1);
            std::fflush(stdout);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("runs %ld, seed %llu, %.0f s\n", runs, seed, seconds);
    std::printf(
        "loaded %ld, image verified %ld, loaded and verified %ld, false \"loaded\" %ld, verified but not "
        "loaded %ld, hangs %ld\n",
        loaded, verified, loaded_and_verified, false_loaded, missed, hangs);
    std::printf("results:");
    for (const auto& [code, count] : results)
        std::printf(" %d:%ld", code, count);
    std::printf("\nfaults:");
    for (const auto& [name, count] : faults)
        std::printf(" %s:%ld", name.c_str(), count);
    std::printf("\n");
    return false_loaded == 0 && missed == 0 && hangs == 0 ? 0 : 1;
}
