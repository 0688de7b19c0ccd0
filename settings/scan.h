// The search for instruments whose link settings are not known: every port, rate, parity, address
// length and address of a plan, one short TULM "dev" read each. The wizard's search dialog and
// `tulm scan` both run it.
//
// What the search sends. A TULM read changes nothing, and devices of other protocols on the line
// ignore it. The wake frames are writes: the Modbus write of the protocol-switch coil (0x0FA0,
// value ON) and the DCON command "%AATULM" reach every device on the line, and on a plant's RS-485
// line a drive, a PLC or a relay module may take them as a command. So the search sends a wake
// frame only on a port of the plan's `wake_ports`, which holds only the line the user chose and
// only after the user agreed (the dialog's box, `tulm scan --wake` on the ports it names); a plan
// without such ports sends only reads, whatever its passes ask. It never sends "LOAD" or any other
// write.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/exchange.h"
#include "protocol/parameter_map.h"

// One instrument found: the settings that reached it and what it reported.
struct FoundInstrument {
    std::string port;
    std::uint32_t baud = 9600;
    std::int32_t parity_code = 3; // the port's codes: 3 none, 1 even, 4 odd
    std::int32_t stop_bits = 1;
    std::int32_t address_length = 8;
    int address = 16; // the address its answer carries
    std::string dev;
    std::string ver;             // empty when "ver" could not be read
    const char* woken = nullptr; // "modbus-rtu", "modbus-ascii", "dcon": the wake frame it answered
};

// A block of tries: every combination of its lists, in the order port, address length, rate,
// parity, stop bits, address (the last changes fastest). `read` sends the TULM "dev" read, `wake`
// the three wake frames (8-bit addresses only, and only on the plan's `wake_ports`); a combination
// already read or woken by an earlier block is not tried again.
struct ScanPass {
    std::vector<std::string> ports;
    std::vector<std::int32_t> address_lengths{8};
    std::vector<std::uint32_t> bauds;
    std::vector<std::int32_t> parities{3};
    std::vector<std::int32_t> stops{1};
    std::vector<int> addresses;
    bool read = true;
    bool wake = false;
};

struct ScanPlan {
    std::vector<ScanPass> passes;
    std::int32_t data_bits = 8;
    std::int32_t converter = kConverterAutomatic;
    // The lines on which the wake frames may be sent (compared as lines: "COM3" is "\\\\.\\COM3").
    // Empty: the search sends only reads.
    std::vector<std::string> wake_ports;
    // How long an instrument may take to answer once the request is on the line; the wait of a
    // try adds the time the request and the first characters of the answer take at its rate.
    std::uint16_t answer_latency_ms = 30;
};

// One try: a combination of settings and what is sent to it.
struct ScanTry {
    std::uint16_t port = 0; // index into the plan's ports (ScanPorts)
    std::uint8_t address_length = 8;
    std::uint8_t stop_bits = 1;
    std::int8_t parity_code = 3;
    bool read = true;
    bool wake = false;
    std::uint32_t baud = 9600;
    std::uint16_t address = 16;
};

// What the search reports while it runs, on its own thread.
class ScanObserver {
  public:
    virtual ~ScanObserver() = default;
    // A try begins: `done_ms` of the estimate is behind, `total_ms` is the whole.
    virtual void OnTry(const ScanTry& next, const std::string& port, double done_ms, double total_ms) {
        (void)next, (void)port, (void)done_ms, (void)total_ms;
    }
    virtual void OnFound(const FoundInstrument& found) { (void)found; }
    // A port that cannot be opened at all: its tries are passed over. `why` says what the port
    // reported (a gateway's reason), or is empty.
    virtual void OnPortUnusable(const std::string& port, const std::string& why) { (void)port, (void)why; }
};

// The wait of one try in milliseconds at `baud` for a request of `request_chars` characters.
std::uint32_t ScanWaitMs(const ScanPlan& plan, std::uint32_t baud, std::int32_t parity_code,
                         std::int32_t stop_bits, unsigned request_chars);

class InstrumentScan {
  public:
    explicit InstrumentScan(ScanPlan plan);

    // The ports of the plan, in the order they are first named.
    const std::vector<std::string>& Ports() const { return ports_; }
    const std::vector<ScanTry>& Tries() const { return tries_; }
    // The time the whole search takes when nothing answers, in milliseconds.
    double EstimateMs() const { return estimate_ms_; }
    // The estimate up to and including try `index`.
    double EstimateMsThrough(std::size_t index) const;

    // Runs the tries in order on a link of its own (the ports are opened and closed here).
    // Returns the instruments found, each once: an instrument is known by the address its answer
    // carries, so that the same one reached at another address (255 reaches every instrument) or
    // with other settings is not listed again.
    std::vector<FoundInstrument> Run(ScanObserver& observer);
    // From any thread: the search ends within the wait that is running.
    void Stop();
    bool Stopped() const { return stop_.load(); }
    // How many tries were made (all of them unless stopped); from any thread, while it runs too.
    std::size_t TriesMade() const { return tries_made_.load(); }

  private:
    ScanPlan plan_;
    std::vector<std::string> ports_;
    std::vector<ScanTry> tries_;
    std::vector<double> cumulative_ms_;
    double estimate_ms_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex link_mutex_;
    DeviceIO* link_ = nullptr; // while Run runs
    std::atomic<std::size_t> tries_made_{0};
};

// A search on a worker thread, and what the worker shares with whoever shows it (the wizard's
// dialog). The worker holds it for as long as it runs, the dialog for as long as it shows this
// search; the worker never reaches into the dialog, it only calls `notify` until Detach. A worker
// that does not stop in time (held up in a port's open: a Bluetooth port, a gateway's name that
// takes long to resolve) is left to end by itself: it closes its port and JoinScanWorkers waits
// for it before the program ends. Nothing waits for a worker anywhere else.
class ScanRun : public ScanObserver {
  public:
    enum class Event { Progress, Found, Ended };
    // Called on the worker with the run's lock held, so it must not block (the dialog posts a
    // message); Progress carries the estimate's done and total milliseconds. A Progress that
    // returned true is not repeated until Latest has been read.
    using Notify = std::function<bool(Event event, double done_ms, double total_ms)>;

    ScanRun(ScanPlan plan, Notify notify);

    InstrumentScan scan;

    // Nothing more is notified: the one who showed the search has left it (it may still run).
    void Detach();
    // The worker has finished (its port is closed).
    bool Ended() const { return ended_.load(); }
    // The instruments found since the last call.
    std::vector<FoundInstrument> TakeFound();
    // The try that runs now; `port` stays empty before the first.
    ScanTry Latest(std::string& port);
    // The ports that could not be opened.
    std::vector<std::string> Unusable() const;

    void OnTry(const ScanTry& next, const std::string& port, double done_ms, double total_ms) override;
    void OnFound(const FoundInstrument& found) override;
    void OnPortUnusable(const std::string& port, const std::string& why) override;
    // The worker's last act.
    void Finish();

  private:
    mutable std::mutex mutex_;
    Notify notify_;
    std::atomic<bool> ended_{false};
    ScanTry latest_;
    std::string latest_port_;
    bool progress_pending_ = false;
    std::vector<FoundInstrument> found_;
    std::vector<std::string> unusable_;
};

// Starts the run on a worker thread of its own. A search started while earlier ones (told to
// stop) still run waits for them on its worker first, so that no two hold one port.
void StartScanWorker(const std::shared_ptr<ScanRun>& run);
// Stops every search still running and waits for its worker: once, before the program ends.
void JoinScanWorkers();

// The rates of the settings table's rate list in the order a search tries them: the table's own,
// then those the table's drop-down offers (9600 and the multiples of 19200 first), then the rest
// from the fastest down.
std::vector<std::uint32_t> SearchRates(const ParameterMap& settings);

// The wizard's search from the settings table: the chosen port first, then every other port of
// the table's port list; on each, the usual cases first: the table's settings, every rate and
// parity at the broadcast address 255 (which reaches an instrument at any address), the table's
// rate and parity at every address, and last every combination of rate, parity, address length
// and address. With `wake_chosen_port` (the user ticked the box) the chosen port also gets the
// wake frames, at the table's address and then with the rest; the other ports never do.
ScanPlan WizardScanPlan(const ParameterMap& settings, bool wake_chosen_port);

// The port the wizard's search would wake: the settings table's port.
std::string WizardScanChosenPort(const ParameterMap& settings);

// Puts a found instrument's settings into the settings table's parameters: port, rate, parity,
// address length and address.
void ApplyFoundInstrument(ParameterMap& settings, const FoundInstrument& found);

// The settings table's text of a parity code ("Отсутствует", "Чет", "Нечет").
std::string ParityItem(const ParameterMap& settings, std::int32_t parity_code);
