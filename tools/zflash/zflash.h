// zflash: the production line's loader. The same package, identification, connection probe and
// upload as the wizard, on many ports at once, with one verdict per port for a log or a script.
#pragma once

#include <atomic>
#include <cstdint>
#include <istream>
#include <mutex>
#include <string>
#include <vector>

#include "package/package_file.h"
#include "protocol/parameter_map.h"

// The command line library is included only where the command line is built: it costs every
// file that includes it seconds of compiling.
namespace CLI {
class App;
}

namespace zflash {

inline constexpr int kExitLoaded = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The user's link settings as the settings page's value texts.
struct LinkTexts {
    std::string baud = "9600";
    std::string data = "8";
    std::string parity = "Отсутствует";
    std::string stop = "1";
    std::string address = "16";
    std::string address_length = "8";
    std::string converter = "Автоматический";
};

// One instrument to load: the port its line is reached by and its link settings (its address
// among them).
struct Target {
    std::string port;
    LinkTexts link;
    // The verdict's name: the port, and the address where the port's line carries several.
    std::string label;
};

struct LoadOptions {
    // In order; the targets of one port run one after another, the ports side by side.
    std::vector<Target> targets;
    bool from_loader = false;
    // The wizard's factory-settings option: optional regions are written unless --no-factory.
    bool factory_settings = true;
    bool json = false;
};

// What the command line of info and load says, as the options read it (options.cpp).
struct CommandOptions {
    std::string package;
    std::vector<std::string> ports; // in order, each once
    std::string scan;               // the scan list's file; "-" is standard input
    // The link options as the command line writes them.
    std::string baud = "9600";
    std::string parity = "none";
    std::string stop = "1";
    std::string data = "8";
    std::string address_length = "8";
    std::string converter = "auto";
    std::string addresses = "16"; // "16", "1,2,5", "16-18" or a mix
    bool from_loader = false;
    bool no_factory = false;
    bool json = false;
};
void AddInfoOptions(CLI::App& info, CommandOptions& options);
void AddLoadOptions(CLI::App& load, CommandOptions& options);
// The link options as the settings page's value texts.
LinkTexts LinkTextsOf(const CommandOptions& options);
// The addresses of --addr, each within the address length (8-bit frames carry 0 to 255, 11-bit
// ones 0 to 2047) and each once; false with a message naming the option otherwise.
bool ExpandAddresses(const std::string& list, const std::string& address_length,
                     std::vector<std::string>& addresses, std::string& error);

// The instruments of a scan list (scan_input.cpp): one JSON object per line as `tulm scan --json`
// writes them, with the port and address of each and the settings that reached it. `defaults` fill
// in what an object does not say. Every field is held to what --port, --addr and the link options
// accept; false with a message otherwise.
bool ReadScan(std::istream& in, const LinkTexts& defaults, std::vector<Target>& targets, std::string& error);

// Short outcome codes of a port, for scripts.
inline constexpr const char* kOutcomeLoaded = "loaded";
inline constexpr const char* kOutcomeCancelled = "cancelled";
inline constexpr const char* kOutcomePortBusy = "port-busy";            // the port did not open
inline constexpr const char* kOutcomeNoPort = "no-port";                // no such port on this computer
inline constexpr const char* kOutcomeNoCarrier = "no-carrier";          // no TULM answer, no wake
inline constexpr const char* kOutcomeNoLoading = "no-loading";          // loading is impossible
inline constexpr const char* kOutcomeNoCarrierLoad = "no-carrier-load"; // the boot loader is silent
inline constexpr const char* kOutcomeOldVersion = "old-version";        // loaded, but "ver" differs
inline constexpr const char* kOutcomeNotVerified = "not-verified";      // no answer after the boot
inline constexpr const char* kOutcomeNoGateway =
    "no-gateway"; // the gateway unreached, or refusing the settings
inline constexpr const char* kOutcomeGatewayLost =
    "gateway-lost"; // the gateway dropped the connection during the upload
inline constexpr const char* kOutcomeFixedLine = "fixed-line"; // the boot loader needs other settings
inline constexpr const char* kOutcomeNotAttempted =
    "not-attempted"; // an earlier instrument's boot loader holds the line

struct PortResult {
    std::string port;
    std::string address;        // the instrument's address on its line
    std::string label;          // the port, or the port and the address on a bus
    std::string identifier;     // "dev" before the upload (empty when not read)
    std::string version_before; // "ver" before the upload
    std::string version_after;  // "ver" after the boot
    std::size_t records = 0;    // records sent
    std::size_t skipped = 0;    // records of optional regions left out
    std::size_t records_total = 0;
    double seconds = 0;
    std::size_t copies = 0;               // copies of records sent again for lack of a timely answer
    double answer_median_ms = -1.0;       // the loader's median answer time; negative when none was measured
    double converter_delay_seconds = 0.0; // what a USB converter's latency timer cost; 0 when it showed none
    std::string converter_delay_text;     // the line that says so and how to remove it; empty then
    std::string last_error;               // the last line or port error; empty without one
    std::string outcome;
    int text_id = 0;  // the wizard's RT_RTF text for the outcome; 0 for outcomes of zflash's own
    std::string text; // one line
    // The instrument may have been left in its boot loader: "LOAD" went out (or the run started
    // at the loader) and it was not read back in its own program. Loader packets carry no
    // address, so that loader would take and answer every packet meant for another instrument.
    bool holds_line = false;
    bool loaded() const { return outcome == kOutcomeLoaded; }
};

// What every port is doing, for the progress display. Written by the port threads.
struct PortProgress {
    std::string phase = "waiting";
    std::size_t records = 0;
    std::size_t records_total = 0;
    unsigned elapsed = 0;
    unsigned remaining = 0;
    std::string region;
    bool finished = false;
    unsigned revision = 0; // counts changes, so that a pipe gets a line only when something moved
};

class ProgressBoard {
  public:
    explicit ProgressBoard(std::size_t ports) : ports_(ports) {}
    template <typename Change> void Update(std::size_t slot, Change change) {
        std::lock_guard<std::mutex> lock(mutex_);
        change(ports_[slot]);
        ++ports_[slot].revision;
    }
    std::vector<PortProgress> Snapshot() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return ports_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<PortProgress> ports_;
};

// The settings page's parameters with the given port and values, and the identity parameters.
void CreateLineParameters(ParameterMap& map, const std::string& port, std::uint8_t interface_code,
                          const LinkTexts& link);

// The verdict of an instrument that is not loaded because `holder` (an earlier one on the same
// line) holds the line with its boot loader.
PortResult NotAttempted(const Target& target, const PortResult& holder, std::size_t records_total);

// One instrument, start to end, on the calling thread.
PortResult LoadPort(const Target& target, std::size_t slot, const LoadOptions& options,
                    const PackageFile& package, ProgressBoard& board, const std::atomic<bool>& cancel);

// Prints the progress until every port has finished (live lines on a terminal, else plain lines at
// most once a second), to stderr.
void ShowProgress(const ProgressBoard& board, const std::vector<std::string>& ports, bool terminal,
                  const std::atomic<bool>& all_finished);

// One JSON object per line.
std::string JsonResult(const PortResult& result);

} // namespace zflash
