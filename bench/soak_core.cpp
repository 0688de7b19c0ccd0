// On demand: randomized uploads through the core against the simulated instrument and its boot
// loader, each with a fault drawn at random. The upload may end "loaded" only when the boot loader
// verified the image, and must end "loaded" whenever it did, but where the loader's last word was
// hidden from it (a doubled "U", the last record's "U" lost); no run may hang.
//   soak_core [RUNS [SEED [JOBS [RECORDS]]]]
// 1000 runs, JOBS at a time (1); the seed is printed so that a run can be repeated. With RECORDS the
// image is cut to that many data records (package and simulated loader alike), so that many runs
// spend their time on the faults rather than on the records between them.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <fstream>
#include <map>
#include <sstream>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <mutex>
#include <vector>
#include <algorithm>
#include <random>
#include <string>
#include <thread>

#include "loader/upload.h"
#include "package/package_description.h"
#include "package/record_cipher.h"
#include "protocol/device_ops.h"
#include "tests/support/loader_settings.h"
#include "tests/support/sim_runner.h"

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
    LateAnnouncement,
    LateAnnouncementFinalCheckFails,
    LateAckTwoCopies,
    LoseAnswer,
    LoseAnswerCopyRefused,
    LosePacket,
    LosePacketFinalCheckFails,
    DoubleAck,
};
constexpr int kFaultCount = 22;
const char* const kFaultNames[kFaultCount] = {"none",
                                              "cancel",
                                              "refuse",
                                              "silent",
                                              "short-reply",
                                              "identity",
                                              "wrong-identity",
                                              "cut",
                                              "other-loader",
                                              "already-in-loader",
                                              "late-ack",
                                              "late-ack-copy-refused",
                                              "final-check-fails",
                                              "late-ack-final-check-fails",
                                              "late-announcement",
                                              "late-announcement-final-check-fails",
                                              "late-ack-two-copies",
                                              "lose-answer",
                                              "lose-answer-copy-refused",
                                              "lose-packet",
                                              "lose-packet-final-check-fails",
                                              "double-ack"};

struct Draw {
    Fault fault = Fault::None;
    long record = 0;
};

struct Outcome {
    int result = -1;
    bool image_verified = false;
    int finished = 0;
    bool hung = false;
};

SimOptions OptionsOf(const Draw& draw, const FirmwarePackage& package, long& cancel_before) {
    SimOptions options;
    cancel_before = -1;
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
    // The announcement erases the flash: late, and its copy starts the upload again, as late.
    case Fault::LateAnnouncement:
        options.late_ack_record = 0;
        options.late_ack_ms = 700;
        break;
    case Fault::LateAnnouncementFinalCheckFails:
        options.late_ack_record = 0;
        options.late_ack_ms = 700;
        options.final_check_fails = true;
        break;
    case Fault::LateAckTwoCopies:
        options.late_ack_record = draw.record;
        options.late_ack_ms = 1200;
        break;
    // The line loses a "U" or a packet once, or the loader answers one record twice.
    case Fault::LoseAnswer:
        options.lose_answer_record = draw.record;
        break;
    case Fault::LoseAnswerCopyRefused:
        options.lose_answer_record = draw.record;
        options.copy_refusal = 0;
        break;
    case Fault::LosePacket:
        options.lose_packet_record = draw.record;
        break;
    case Fault::LosePacketFinalCheckFails:
        options.lose_packet_record = draw.record;
        options.final_check_fails = true;
        break;
    case Fault::DoubleAck:
        options.double_ack_record = draw.record;
        break;
    }
    return options;
}

// The supplied package with its image cut to `data_records` records, and the description the
// simulated loader then checks against (written to `description_path`).
bool ShortPackage(long data_records, FirmwarePackage& package, const std::string& description_path,
                  std::string& error) {
    std::ifstream in(std::string(ZORVANE_SOURCE_DIR) + "/res/package/qx470.pkg");
    std::stringstream text;
    text << in.rdbuf();
    PackageDescription description;
    if (!ParsePackageDescription(text.str(), description, error))
        return false;
    const std::uint32_t length = static_cast<std::uint32_t>(data_records) * 72;
    std::string cut = text.str();
    const std::string line = "image_length = " + std::to_string(description.image_length);
    const std::size_t at = cut.find(line);
    if (at == std::string::npos) {
        error = "no image_length line in the description";
        return false;
    }
    cut.replace(at, line.size(), "image_length = " + std::to_string(length));
    std::ofstream(description_path) << cut;
    ImageIdentity identity{description.firmware_id, description.loader_version, description.firmware_version};
    const auto records =
        BuildRecords(GenerateFirmwareImage(length, description.image_seed), identity, description.key);
    package.records.assign(records.begin(), records.end());
    return !records.empty();
}

std::string g_description; // the cut image's description, or empty for the supplied one

Outcome RunOne(const Draw& draw, const FirmwarePackage& package, std::string& error) {
    long cancel_before = -1;
    SimOptions options = OptionsOf(draw, package, cancel_before);
    options.package_description = g_description;
    simtest::SimRunner instrument(options);
    if (!instrument.ok()) {
        error = instrument.error();
        return {};
    }
    DeviceIO link;
    link.reply_timeout = package.header.answer_timeout;
    ParameterMap parameters;
    loadertest::AddLinkSettings(parameters, instrument.path());
    CreateIdentityParameters(parameters);
    apply_link_settings(parameters, link.port.settings);
    LoaderState state;
    LoaderContext context = state.Context(link, parameters, package);
    CountingSink sink(cancel_before);

    Outcome outcome;
    auto upload = std::async(std::launch::async, [&] { return RunUpload(context, sink); });
    if (upload.wait_for(kHangLimit) != std::future_status::ready) {
        outcome.hung = true;
        return outcome; // the caller ends the process: the upload's thread cannot be stopped
    }
    outcome.result = upload.get();
    for (const std::string& entry : instrument.Entries("verify"))
        outcome.image_verified = outcome.image_verified || entry.find("\"ok\":true") != std::string::npos;
    outcome.finished = sink.finished;
    return outcome;
}

// Where the loader's last word never reaches the program, a verified image may end on a failure
// page: never the other way round.
bool MayMissTheVerdict(const Draw& draw, long records) {
    const bool lost_last_answer =
        (draw.fault == Fault::LoseAnswer || draw.fault == Fault::LoseAnswerCopyRefused) &&
        draw.record == records - 1;
    return draw.fault == Fault::DoubleAck || lost_last_answer;
}

// What a share of the runs found.
struct Tally {
    long loaded = 0, verified = 0, loaded_and_verified = 0, false_loaded = 0, missed = 0, hidden = 0;
    std::map<int, long> results;
    std::map<std::string, long> faults;

    std::string Text() const {
        std::string text = std::to_string(loaded) + " " + std::to_string(verified) + " " +
                           std::to_string(loaded_and_verified) + " " + std::to_string(false_loaded) + " " +
                           std::to_string(missed) + " " + std::to_string(hidden);
        for (const auto& [code, count] : results)
            text += " r" + std::to_string(code) + "=" + std::to_string(count);
        for (const auto& [name, count] : faults)
            text += " f" + name + "=" + std::to_string(count);
        return text + "\n";
    }
    void Add(const std::string& text) {
        std::istringstream in(text);
        long values[6] = {};
        for (long& value : values)
            in >> value;
        loaded += values[0], verified += values[1], loaded_and_verified += values[2];
        false_loaded += values[3], missed += values[4], hidden += values[5];
        for (std::string item; in >> item;) {
            const std::size_t eq = item.find('=');
            const long count = std::atol(item.c_str() + eq + 1);
            if (item[0] == 'r')
                results[std::atoi(item.c_str() + 1)] += count;
            else
                faults[item.substr(1, eq - 1)] += count;
        }
    }
};

// Runs draws first, first + step, ... one after another. A hang ends the process.
Tally RunShard(const std::vector<Draw>& draws, std::size_t first, std::size_t step,
               const FirmwarePackage& package) {
    Tally tally;
    const long records = static_cast<long>(package.records.size());
    for (std::size_t run = first; run < draws.size(); run += step) {
        const Draw& draw = draws[run];
        const char* name = kFaultNames[static_cast<int>(draw.fault)];
        std::string error;
        const Outcome outcome = RunOne(draw, package, error);
        if (!error.empty()) {
            std::fprintf(stderr, "soak_core: run %zu: simulator: %s\n", run, error.c_str());
            std::_Exit(2);
        }
        if (outcome.hung) {
            std::printf("run %zu: HANG (fault %s at record %ld)\n", run, name, draw.record);
            std::fflush(stdout);
            std::_Exit(1);
        }
        ++tally.faults[name];
        ++tally.results[outcome.result];
        const bool is_loaded = UploadLoaded(outcome.result);
        tally.loaded += is_loaded;
        tally.verified += outcome.image_verified;
        tally.loaded_and_verified += is_loaded && outcome.image_verified;
        if (is_loaded != outcome.image_verified) {
            const bool may_miss = !is_loaded && MayMissTheVerdict(draw, records);
            (is_loaded ? tally.false_loaded : may_miss ? tally.hidden : tally.missed) += 1;
            std::printf("run %zu: result %d but the boot loader %s the image (fault %s at record %ld)%s\n",
                        run, outcome.result, outcome.image_verified ? "verified" : "did not verify", name,
                        draw.record, may_miss ? ": its last word was hidden" : "");
        }
        if (outcome.finished != 1)
            std::printf("run %zu: %d finished notifications\n", run, outcome.finished);
        if ((run / step + 1) % 100 == 0) {
            std::printf("  %zu runs of share %zu\n", run / step + 1, first);
            std::fflush(stdout);
        }
    }
    return tally;
}

} // namespace

int main(int argc, char** argv) {
    const long runs = argc > 1 ? std::atol(argv[1]) : 1000;
    const unsigned long long seed =
        argc > 2
            ? std::strtoull(argv[2], nullptr, 0)
            : static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    const int jobs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    std::printf("soak_core: %ld runs, seed %llu, %d at a time\n", runs, seed, jobs);
    std::fflush(stdout);
    std::mt19937_64 random(seed);
    FirmwarePackage package = loadertest::SuppliedPackage();
    if (argc > 4) {
        char directory[] = "/tmp/soak_core.XXXXXX";
        std::string error;
        if (mkdtemp(directory) == nullptr ||
            !ShortPackage(std::atol(argv[4]), package, g_description = std::string(directory) + "/short.pkg",
                          error)) {
            std::fprintf(stderr, "soak_core: cannot cut the image: %s\n", error.c_str());
            return 2;
        }
    }
    const long records = static_cast<long>(package.records.size());
    std::printf("soak_core: %ld records\n", records);
    std::fflush(stdout);
    if (records == 0) {
        std::fprintf(stderr, "soak_core: the package of this build has no records\n");
        return 2;
    }
    std::vector<Draw> draws(static_cast<std::size_t>(std::max(runs, 0L)));
    for (Draw& draw : draws) {
        draw.fault = static_cast<Fault>(std::uniform_int_distribution<int>(0, kFaultCount - 1)(random));
        draw.record = std::uniform_int_distribution<long>(0, records - 1)(random);
    }

    // The shares run in processes of their own, forked before any line exists: a simulated line's
    // holder process, forked while another thread had its port open, would keep that port's lock
    // alive for a moment and make its next open fail.
    const auto start = std::chrono::steady_clock::now();
    Tally tally;
    std::vector<std::pair<pid_t, int>> shares;
    for (int k = 0; k < jobs; ++k) {
        int fds[2];
        if (pipe(fds) != 0)
            return 2;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string text =
                RunShard(draws, static_cast<std::size_t>(k), static_cast<std::size_t>(jobs), package).Text();
            std::fflush(stdout);
            (void)!write(fds[1], text.data(), text.size());
            std::_Exit(0);
        }
        close(fds[1]);
        shares.emplace_back(pid, fds[0]);
    }
    int status_all = 0;
    for (const auto& [pid, fd] : shares) {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        close(fd);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            status_all = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        tally.Add(text);
    }
    if (status_all != 0) {
        std::printf("a share ended with status %d (a hang or a simulator that did not start)\n", status_all);
        return status_all;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("runs %ld, seed %llu, %.0f s\n", runs, seed, seconds);
    std::printf(
        "loaded %ld, image verified %ld, loaded and verified %ld, false \"loaded\" %ld, verified but not "
        "loaded %ld (and %ld where the loader's last word was hidden), hangs 0\n",
        tally.loaded, tally.verified, tally.loaded_and_verified, tally.false_loaded, tally.missed,
        tally.hidden);
    std::printf("results:");
    for (const auto& [code, count] : tally.results)
        std::printf(" %d:%ld", code, count);
    std::printf("\nfaults:");
    for (const auto& [name, count] : tally.faults)
        std::printf(" %s:%ld", name.c_str(), count);
    std::printf("\n");
    return tally.false_loaded == 0 && tally.missed == 0 ? 0 : 1;
}
