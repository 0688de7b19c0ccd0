/*
 * Searches serial lines for instruments that answer the TULM "dev" read, and can also send them
 * Modbus RTU, Modbus ASCII and DCON wake frames first. WizardScanPlan turns the settings page's
 * parameters into a ScanPlan of passes; the InstrumentScan constructor expands the passes into a
 * flat list of tries, each planned to read, wake or both only once, with a running time estimate.
 * Run walks that list on its own link and reports each try, unusable port and found instrument to
 * a ScanObserver. ScanRun is that observer: it keeps the results under a mutex for another thread.
 * StartScanWorker runs each search on a thread that waits for earlier searches to end.
 */
#include "settings/scan.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>

#include "protocol/ascii_text.h"
#include "serial/line_rates.h"
#include "protocol/device_ops.h"
#include "protocol/frame_codec.h"
#include "protocol/value_types.h"
#include "protocol/wire_constants.h"
#include "serial/sio.h"
#include "settings/cell_values.h"

namespace {

// One wake protocol: the link mode its frame is built and parsed in, and the name a
// FoundInstrument reports as `woken` when that frame was answered.
struct WakeFrame {
    std::uint8_t mode;
    const char* name;
};

// The wake frames in the order identification sends them.
constexpr WakeFrame kWakes[] = {
    {kLinkModbusRtu, "modbus-rtu"}, {kLinkModbusAscii, "modbus-ascii"}, {kLinkDcon, "dcon"}};

// DCON frames carry the DCON wake payload; Modbus RTU and Modbus ASCII share the Modbus payload,
// which build_probe_frame frames for each mode.
std::string WakeFrameFor(std::uint8_t mode, std::uint8_t address) {
    if (mode == kLinkDcon)
        return build_probe_frame(mode, address, wire::kDconWakePayload);
    return build_probe_frame(mode, address, wire::kModbusWakePayload);
}

// A "dev" read without data: the start character, six bytes as letters and the carriage return.
unsigned ReadRequestChars() {
    // The count is taken from a frame at address 16 with 8-bit addressing, and every read wait of
    // the search is sized from it.
    return static_cast<unsigned>(build_request_frame(16, 8, true, wire::kHashDev, {}).size());
}

// Only a length of exactly 11 gives the 11-bit range; any other length is treated as 8 bits, as
// elsewhere in this file.
int MaxAddress(std::int32_t address_length) {
    return address_length == 11 ? 2047 : 255;
}

// The address bits a frame carries (byte 0 and the top bits of byte 1), whatever the address
// length it was meant for: two requests with the same bits reach the same instrument.
std::uint16_t WireAddress(int address, std::int32_t address_length) {
    // Worked example: address 5 at length 8 gives 5 << 3 = 40, and address 40 at length 11 also
    // gives 40, so both count as one instrument in Run's per-port set.
    if (address_length == 11)
        return static_cast<std::uint16_t>(address & 0x7FF);
    return static_cast<std::uint16_t>((address & 0xFF) << 3);
}

// Packs a try's line settings and address into one number, so the constructor can tell when a
// later pass asks for a read or wake that an earlier pass already planned. The address sits in the
// low 12 bits, and 2047 needs only 11 of them.
std::uint64_t TryKey(const ScanTry& t) {
    return (static_cast<std::uint64_t>(t.port) << 48) | (static_cast<std::uint64_t>(t.address_length) << 40) |
           (static_cast<std::uint64_t>(static_cast<std::uint8_t>(t.parity_code)) << 36) |
           (static_cast<std::uint64_t>(t.stop_bits) << 32) | (static_cast<std::uint64_t>(t.baud) << 12) |
           t.address;
}

// Default state is "no answer", which is what every early return of ReadOnce hands back.
struct Reading {
    bool answered = false;
    std::string value;
    std::uint16_t wire_address = 0; // the address bits of the answer
};

// One TULM read with a single short wait; answered when a sound answer about `hash` came.
Reading ReadOnce(DeviceIO& link, const ScanTry& t, std::uint16_t hash, std::uint16_t wait_ms) {
    Reading reading;
    // A wake exchange may have left another mode set, so TULM is set again before every read.
    link.port.link_mode.store(kLinkTulm, std::memory_order_relaxed);
    const std::string frame = build_request_frame(t.address, t.address_length, true, hash, {});
    std::uint8_t answer[64] = {};
    // On input this is the most the transfer may receive; afterwards it is the number of bytes
    // that arrived.
    unsigned count = wire::kMaxAnswerChars;
    {
        // The wait time and the transfer stay under one lock, so the wait set here is the one this
        // transfer uses.
        std::lock_guard<std::mutex> lock(link.exchange_lock);
        link.port.wait_timeout_ms = wait_ms;
        link.port.Transfer(reinterpret_cast<const std::uint8_t*>(frame.data()),
                           static_cast<unsigned>(frame.size()), answer, count);
        // Every instrument of a bus answers the broadcast address, one after another: the line is
        // heard out until it falls silent, so that no late answer is taken for the next request's.
        if (count > 0 && t.address == wire::kBroadcastAddress) {
            std::uint8_t rest[64];
            // At most 64 further listens, each sending nothing. It stops at the first failed or
            // empty one, and the bytes are thrown away.
            for (int answers = 0; answers < 64; ++answers) {
                unsigned more = wire::kMaxAnswerChars;
                if (link.port.Transfer(nullptr, 0, rest, more) != kTransferDone || more == 0)
                    break;
            }
        }
    }
    if (count == 0)
        return reading;
    const FrameAnswer parsed =
        parse_answer_frame(std::string_view(reinterpret_cast<const char*>(answer), count));
    // An answer with a bad checksum, or one about another parameter, is treated as no answer.
    if (!parsed.checksum_ok || parsed.hash != hash)
        return reading;
    // A scratch parameter typed "ASCI" decodes the payload as text. An answer whose payload does
    // not decode still counts as answered, with value "?".
    Parameter value(hash == wire::kHashDev ? "dev" : "ver", 0);
    value.set_type_name("ASCI");
    const DecodedValue decoded = decode_value(value, parsed.payload());
    reading.answered = true;
    reading.value = decoded.failed() ? std::string("?") : decoded.text;
    // Rebuilt in the form WireAddress produces, so it can be compared with the address bits Run
    // already knows.
    reading.wire_address =
        static_cast<std::uint16_t>((parsed.address << 3) | (parsed.flags_length >> wire::kAddressLowShift));
    return reading;
}

// The wake frames, each sent once; the name of the one that was answered, or null.
const char* WakeOnce(DeviceIO& link, const ScanTry& t, const ScanPlan& plan) {
    // Wake frames carry one address byte. The constructor only plans wakes for 8-bit addressing,
    // so the address is at most 255 here.
    const auto address = static_cast<std::uint8_t>(t.address);
    const char* woken = nullptr;
    for (const WakeFrame& wake : kWakes) {
        const std::string frame = WakeFrameFor(wake.mode, address);
        link.port.link_mode.store(wake.mode, std::memory_order_relaxed);
        std::uint8_t received[64] = {};
        unsigned count = wire::kMaxAnswerChars;
        {
            std::lock_guard<std::mutex> lock(link.exchange_lock);
            // Each frame waits in proportion to its own length, because the payload and framing
            // differ by protocol.
            link.port.wait_timeout_ms = static_cast<std::uint16_t>(
                ScanWaitMs(plan, t.baud, t.parity_code, t.stop_bits, static_cast<unsigned>(frame.size())));
            link.port.Transfer(reinterpret_cast<const std::uint8_t*>(frame.data()),
                               static_cast<unsigned>(frame.size()), received, count);
        }
        if (count == 0)
            continue;
        const ProbeAnswer probe =
            parse_probe_answer(wake.mode, std::string_view(reinterpret_cast<const char*>(received), count));
        // The answer must parse, be non-empty and start with the address that was sent; otherwise
        // the next protocol is tried.
        if (probe.result != kProbeOk || probe.bytes.empty() || probe.bytes[0] != address)
            continue;
        // A Modbus instrument echoes the write of the coil exactly.
        if (wake.mode != kLinkDcon &&
            !std::equal(probe.bytes.begin() + 1, probe.bytes.end(), wire::kModbusWakePayload.begin(),
                        wire::kModbusWakePayload.end()))
            continue;
        woken = wake.name;
        break;
    }
    link.port.link_mode.store(kLinkTulm, std::memory_order_relaxed);
    return woken;
}

// Maps a parity list index to a parity code: 1 gives 1, 2 gives 4, and any other index gives 3.
std::int32_t ParityCodeOfIndex(long long index) {
    return index == 1 ? 1 : index == 2 ? 4 : 3;
}

// The reverse of ParityCodeOfIndex: code 1 gives index 1, code 4 gives 2, and any other code gives
// 0.
long long IndexOfParityCode(std::int32_t code) {
    return code == 1 ? 1 : code == 4 ? 2 : 0;
}

} // namespace

// Worked example: with a character time of 1 ms and an answer latency of 20 ms, a 16-character
// request waits 17 × 1 + 20 = 37 ms. The cap of 65535 keeps the result within the 16-bit wait
// field it is cast to.
std::uint32_t ScanWaitMs(const ScanPlan& plan, std::uint32_t baud, std::int32_t parity_code,
                         std::int32_t stop_bits, unsigned request_chars) {
    SerialSettings line;
    line.baud_rate = baud;
    line.ParityCode = parity_code;
    line.stop_bits = stop_bits;
    // The request leaves the port while the wait already runs: its characters, the instrument's
    // turn-around, and the first character of the answer.
    const double ms =
        (request_chars + 1) * static_cast<double>(CharacterTimeMs(line)) + plan.answer_latency_ms;
    return static_cast<std::uint32_t>(std::min(std::ceil(ms), 65535.0));
}

// Ports are merged by SameLine, and each try refers to its port by index into ports_. The `read`
// and `woken` sets span all passes, so a key gets its read or its wakes from the first pass that
// asks for them, and later passes add only what is new.
InstrumentScan::InstrumentScan(ScanPlan plan) : plan_(std::move(plan)) {
    const unsigned read_chars = ReadRequestChars();
    std::unordered_set<std::uint64_t> read, woken;
    for (const ScanPass& pass : plan_.passes) {
        for (const std::string& port : pass.ports) {
            auto at = std::find_if(ports_.begin(), ports_.end(),
                                   [&](const std::string& known) { return SameLine(known, port); });
            if (at == ports_.end())
                at = ports_.insert(ports_.end(), port);
            const auto port_index = static_cast<std::uint16_t>(at - ports_.begin());
            // The wake frames are writes every device on the line receives: only where allowed.
            const bool may_wake =
                pass.wake && std::any_of(plan_.wake_ports.begin(), plan_.wake_ports.end(),
                                         [&](const std::string& allowed) { return SameLine(allowed, port); });
            for (std::int32_t length : pass.address_lengths)
                for (std::uint32_t baud : pass.bauds)
                    for (std::int32_t parity : pass.parities)
                        for (std::int32_t stop : pass.stops)
                            for (int address : pass.addresses) {
                                // Addresses the length cannot carry are dropped per length rather
                                // than clamped.
                                if (address < 0 || address > MaxAddress(length))
                                    continue;
                                ScanTry t;
                                t.port = port_index;
                                t.address_length = static_cast<std::uint8_t>(length == 11 ? 11 : 8);
                                t.stop_bits = static_cast<std::uint8_t>(stop);
                                t.parity_code = static_cast<std::int8_t>(parity);
                                t.baud = baud;
                                t.address = static_cast<std::uint16_t>(address);
                                const std::uint64_t key = TryKey(t);
                                // Because of the short-circuit, a pass without reads never records
                                // the key, so a later reading pass still reads it.
                                t.read = pass.read && read.insert(key).second;
                                // Wake frames carry one byte of address.
                                t.wake = may_wake && t.address_length == 8 && woken.insert(key).second;
                                // A try that would send nothing is left out, so every entry in
                                // tries_ costs time.
                                if (!t.read && !t.wake)
                                    continue;
                                // The estimate is one read wait plus one wait per wake frame.
                                // cumulative_ms_[i] is the total through try i, and estimate_ms_
                                // ends as the whole search's total.
                                double ms = 0;
                                if (t.read)
                                    ms += ScanWaitMs(plan_, baud, parity, stop, read_chars);
                                if (t.wake)
                                    for (const WakeFrame& wake : kWakes)
                                        ms += ScanWaitMs(
                                            plan_, baud, parity, stop,
                                            static_cast<unsigned>(WakeFrameFor(wake.mode, 0).size()));
                                estimate_ms_ += ms;
                                cumulative_ms_.push_back(estimate_ms_);
                                tries_.push_back(t);
                            }
        }
    }
}

// Any index past the end gives the last total; a plan with no tries gives 0.
double InstrumentScan::EstimateMsThrough(std::size_t index) const {
    if (cumulative_ms_.empty())
        return 0;
    return cumulative_ms_[std::min(index, cumulative_ms_.size() - 1)];
}

// The flag is set first so Run's loop ends at its next check. The port is signalled under
// link_mutex_, so it is only reached while Run's link still exists.
void InstrumentScan::Stop() {
    stop_.store(true);
    std::lock_guard<std::mutex> lock(link_mutex_);
    if (link_ != nullptr)
        link_->port.SignalStop();
}

// The link lives on this stack frame and is published through link_ only until just before it is
// destroyed.
std::vector<FoundInstrument> InstrumentScan::Run(ScanObserver& observer) {
    std::vector<FoundInstrument> found;
    DeviceIO link;
    {
        std::lock_guard<std::mutex> lock(link_mutex_);
        link_ = &link;
    }
    const unsigned read_chars = ReadRequestChars();
    std::vector<bool> unusable(ports_.size(), false);
    // Per port, the address bits of every instrument found there.
    std::vector<std::set<std::uint16_t>> known(ports_.size());
    bool have_line = false;
    // Open's result: -1 drops the port for the rest of the search. Any other non-zero value keeps
    // the port but skips tries until the line settings change, because `line` is still recorded.
    int opened = -1;
    ScanTry line{};

    std::size_t i = 0;
    for (; i < tries_.size() && !stop_.load(); ++i) {
        // Counted before any skip, so the count covers tries passed over as well as tries sent.
        tries_made_.store(i + 1);
        const ScanTry& t = tries_[i];
        const std::string& port = ports_[t.port];
        observer.OnTry(t, port, i == 0 ? 0.0 : cumulative_ms_[i - 1], estimate_ms_);
        if (unusable[t.port] || known[t.port].count(WireAddress(t.address, t.address_length)))
            continue;
        const bool same_line = have_line && line.port == t.port && line.baud == t.baud &&
                               line.parity_code == t.parity_code && line.stop_bits == t.stop_bits;
        if (!same_line) {
            link.port.Close();
            SerialSettings& s = link.port.settings;
            std::snprintf(s.port_name, sizeof s.port_name, "%s", port.c_str());
            s.baud_rate = t.baud;
            s.ParityCode = t.parity_code;
            s.stop_bits = t.stop_bits;
            s.data_bits = plan_.data_bits;
            s.ConverterMode = plan_.converter;
            opened = link.port.Open();
            have_line = true;
            line = t;
            if (opened == -1) {
                const std::string why = link.port.OpenFailureText();
                link.port.Close();
                unusable[t.port] = true;
                have_line = false;
                observer.OnPortUnusable(port, why);
                continue;
            }
        }
        // A port that refuses these line settings cannot reach an instrument with them.
        if (opened != 0)
            continue;
        link.port.settings.address_length = t.address_length;
        link.port.settings.device_address = t.address;

        const auto read_wait =
            static_cast<std::uint16_t>(ScanWaitMs(plan_, t.baud, t.parity_code, t.stop_bits, read_chars));
        Reading dev;
        const char* woken = nullptr;
        if (t.read)
            dev = ReadOnce(link, t, wire::kHashDev, read_wait);
        // Wake frames go out only when the read was skipped or not answered. A woken instrument
        // then gets one more read at the same wait.
        if (!dev.answered && t.wake && !stop_.load()) {
            woken = WakeOnce(link, t, plan_);
            if (woken != nullptr)
                dev = ReadOnce(link, t, wire::kHashDev, read_wait);
        }
        // If the answer's address bits were already found on this port, for example first by a
        // broadcast try and then at its own address, the instrument is not reported again.
        if (!dev.answered || !known[t.port].insert(dev.wire_address).second)
            continue;
        FoundInstrument instrument;
        instrument.port = port;
        instrument.baud = t.baud;
        instrument.parity_code = t.parity_code;
        instrument.stop_bits = t.stop_bits;
        instrument.address_length = t.address_length;
        // Worked example: wire bits 40 at length 8 give address 5; at length 11 they are the
        // address itself.
        instrument.address = t.address_length == 11 ? dev.wire_address : dev.wire_address >> 3;
        instrument.dev = dev.value;
        instrument.woken = woken;
        // The version belongs to the instrument that answered, at its own address.
        ScanTry own = t;
        own.address = static_cast<std::uint16_t>(instrument.address);
        for (int attempt = 0; attempt < 2 && instrument.ver.empty() && !stop_.load(); ++attempt) {
            const Reading ver = ReadOnce(link, own, wire::kHashVer, read_wait);
            if (ver.answered)
                instrument.ver = ver.value;
        }
        observer.OnFound(instrument);
        found.push_back(std::move(instrument));
    }
    link.port.Close();
    // After a stop this is the index where the loop ended, which replaces the count set inside the
    // loop.
    tries_made_.store(i);
    {
        std::lock_guard<std::mutex> lock(link_mutex_);
        link_ = nullptr;
    }
    return found;
}

// ScanRun is the observer Run reports to. All of its state is guarded by mutex_, because Run calls
// it from the worker thread while another thread reads it.
ScanRun::ScanRun(ScanPlan plan, Notify notify) : scan(std::move(plan)), notify_(std::move(notify)) {}

// After this no callback is made, but the tries and results are still collected.
void ScanRun::Detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    notify_ = nullptr;
}

// Hands over the instruments found since the last call and empties the list, so each is taken
// once.
std::vector<FoundInstrument> ScanRun::TakeFound() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(found_, {});
}

// Reading the latest try clears the pending mark, so the next OnTry may notify again.
ScanTry ScanRun::Latest(std::string& port) {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_pending_ = false;
    port = latest_port_;
    return latest_;
}

std::vector<std::string> ScanRun::Unusable() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unusable_;
}

// The callback's return value says whether a report is now waiting to be read. While one is,
// further tries only update `latest_`.
void ScanRun::OnTry(const ScanTry& next, const std::string& port, double done_ms, double total_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    latest_ = next;
    latest_port_ = port;
    // One progress report at a time: the one who shows it reads the latest try when it gets it.
    if (!progress_pending_ && notify_)
        progress_pending_ = notify_(Event::Progress, done_ms, total_ms);
}

void ScanRun::OnFound(const FoundInstrument& found) {
    std::lock_guard<std::mutex> lock(mutex_);
    found_.push_back(found);
    if (notify_)
        notify_(Event::Found, 0, 0);
}

// Only the port name is kept; the reason Run passes is dropped.
void ScanRun::OnPortUnusable(const std::string& port, const std::string& /*why*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    unusable_.push_back(port);
}

void ScanRun::Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ended is set before the callback, so a receiver that checks Ended() sees true.
    ended_.store(true);
    if (notify_)
        notify_(Event::Ended, 0, 0);
}

namespace {

// Every search's worker thread, from its start to the program's end.
struct ScanWorker {
    // Shared with the thread's lambda, so the run outlives the search even when its starter has
    // let go of it.
    std::shared_ptr<ScanRun> run;
    std::thread thread;
};

// Guards g_workers; both StartScanWorker and JoinScanWorkers take it.
std::mutex g_workers_mutex;
std::vector<ScanWorker> g_workers;

} // namespace

// Joins workers whose runs have ended and collects the unfinished ones. The new thread polls every
// 10 ms until each earlier run has ended, or until this run is stopped, before it starts. Finish
// follows Run in every case, so Ended() always becomes true for a started worker.
void StartScanWorker(const std::shared_ptr<ScanRun>& run) {
    std::lock_guard<std::mutex> lock(g_workers_mutex);
    // A worker that has finished has nothing left but to return.
    std::vector<std::shared_ptr<ScanRun>> earlier;
    for (auto it = g_workers.begin(); it != g_workers.end();) {
        if (it->run->Ended()) {
            it->thread.join();
            it = g_workers.erase(it);
        } else {
            earlier.push_back(it->run);
            ++it;
        }
    }
    g_workers.push_back({run, std::thread([run, earlier = std::move(earlier)] {
                             for (const auto& before : earlier)
                                 while (!before->Ended() && !run->scan.Stopped())
                                     std::this_thread::sleep_for(std::chrono::milliseconds(10));
                             run->scan.Run(*run);
                             run->Finish();
                         })});
}

// The list is swapped out under the lock, and the workers are stopped and joined outside it. Stop
// comes before join so a running search ends at its next check.
void JoinScanWorkers() {
    std::vector<ScanWorker> workers;
    {
        std::lock_guard<std::mutex> lock(g_workers_mutex);
        workers.swap(g_workers);
    }
    for (ScanWorker& worker : workers) {
        worker.run->scan.Stop();
        worker.thread.join();
    }
}

// Rate order: the table's current rate, then the drop-down's offers, then every list item from
// highest to lowest. Only rates IsLineRate accepts are kept, each once. Worked example: offers
// 4800, 9600, 19200, 57600 become 9600, 19200, 57600 (3 × 19200), 4800.
std::vector<std::uint32_t> SearchRates(const ParameterMap& settings) {
    std::vector<std::uint32_t> rates;
    Parameter* bps = nullptr;
    if (!FindParameter(settings, "bps", bps))
        return rates;
    auto add = [&](const std::string& text) {
        long long value = 0;
        if (!parse_leading_integer(text, value) || value <= 0 ||
            !IsLineRate(static_cast<std::uint32_t>(value)))
            return;
        const auto rate = static_cast<std::uint32_t>(value);
        if (std::find(rates.begin(), rates.end(), rate) == rates.end())
            rates.push_back(rate);
    };
    add(bps->value_text);
    // Of the rates the drop-down offers, 9600 and the multiples of 19200 are the ones instruments
    // are commonly set to: they come first.
    std::vector<std::string> offered = ComboItems(*bps);
    std::stable_partition(offered.begin(), offered.end(), [](const std::string& item) {
        const long long rate = text_to_integer(item);
        return rate == 9600 || (rate > 0 && rate % 19200 == 0);
    });
    for (const std::string& item : offered)
        add(item);
    std::vector<std::uint32_t> rest;
    // List items are parsed without the line-rate check; `add` applies it when they are appended.
    for (const std::string& item : bps->list_items()) {
        long long value = 0;
        if (parse_leading_integer(item, value) && value > 0)
            rest.push_back(static_cast<std::uint32_t>(value));
    }
    std::sort(rest.begin(), rest.end(), std::greater<>());
    for (std::uint32_t rate : rest)
        add(std::to_string(rate));
    return rates;
}

// The port name as apply_link_settings writes it into a serial-settings table from the parameters.
std::string WizardScanChosenPort(const ParameterMap& settings) {
    SerialSettings table;
    apply_link_settings(settings, table);
    return table.port_name;
}

// Every list here starts with the table's own value, so the first tries use what the user set. The
// order of passes then decides which tries come early, since the constructor plans each read or
// wake only once.
ScanPlan WizardScanPlan(const ParameterMap& settings, bool wake_chosen_port) {
    SerialSettings table;
    apply_link_settings(settings, table);
    ScanPlan plan;
    plan.data_bits = table.data_bits;
    plan.converter = table.ConverterMode;
    if (wake_chosen_port)
        plan.wake_ports.push_back(table.port_name);

    // The chosen port comes first, then each listed port that SameLine does not match to one
    // already taken.
    std::vector<std::string> ports{table.port_name};
    Parameter* parameter = nullptr;
    if (FindParameter(settings, "port", parameter))
        for (const std::string& item : parameter->list_items())
            if (!item.empty() && std::none_of(ports.begin(), ports.end(),
                                              [&](const std::string& port) { return SameLine(port, item); }))
                ports.push_back(item);

    const std::vector<std::uint32_t> rates = SearchRates(settings);
    std::vector<std::uint32_t> usual, slow;
    std::vector<std::string> offered;
    if (FindParameter(settings, "bps", parameter))
        offered = ComboItems(*parameter);
    // "Usual" rates are the table's rate and those the drop-down offers; the others are searched
    // later as "slow".
    for (std::uint32_t rate : rates) {
        const bool in_list = std::find(offered.begin(), offered.end(), std::to_string(rate)) != offered.end();
        (rate == table.baud_rate || in_list ? usual : slow).push_back(rate);
    }

    const std::int32_t parity = table.ParityCode;
    std::vector<std::int32_t> parities{parity};
    if (FindParameter(settings, "prty", parameter))
        for (std::size_t i = 0; i < parameter->list_items().size(); ++i)
            if (ParityCodeOfIndex(static_cast<long long>(i)) != parity)
                parities.push_back(ParityCodeOfIndex(static_cast<long long>(i)));

    const std::int32_t length = table.address_length == 11 ? 11 : 8;
    std::vector<std::int32_t> lengths{length};
    if (FindParameter(settings, "alen", parameter))
        for (const std::string& item : parameter->list_items()) {
            const std::int32_t other = item == "11" ? 11 : 8;
            if (std::find(lengths.begin(), lengths.end(), other) == lengths.end())
                lengths.push_back(other);
        }

    // Worked example: device address 300 with 8-bit addressing is clamped to 255 for the
    // single-address passes.
    const int address = std::clamp(table.device_address, 0, MaxAddress(length));
    // The table's address comes first when the length can carry it, then every other address in
    // ascending order.
    auto every_address = [&](std::int32_t address_length) {
        std::vector<int> addresses;
        if (table.device_address >= 0 && table.device_address <= MaxAddress(address_length))
            addresses.push_back(table.device_address);
        for (int a = 0; a <= MaxAddress(address_length); ++a)
            if (a != table.device_address)
                addresses.push_back(a);
        return addresses;
    };
    const std::vector<std::uint32_t> rate{table.baud_rate};
    const std::vector<std::int32_t> stops{table.stop_bits};

    for (const std::string& port : ports) {
        auto pass = [&](std::vector<std::int32_t> pass_lengths, std::vector<std::uint32_t> bauds,
                        std::vector<std::int32_t> pass_parities, std::vector<int> addresses, bool read,
                        bool wake) {
            plan.passes.push_back(ScanPass{{port},
                                           std::move(pass_lengths),
                                           std::move(bauds),
                                           std::move(pass_parities),
                                           stops,
                                           std::move(addresses),
                                           read,
                                           wake});
        };
        // The table's own settings; then every rate and parity at the broadcast address, which
        // every instrument answers with its own address: the usual rates, the wake frames there
        // with the table's parity and address, the slow rates.
        pass({length}, rate, {parity}, {address}, true, false);
        pass({length}, usual, parities, {wire::kBroadcastAddress}, true, false);
        pass({length}, usual, {parity}, {address}, false, true);
        pass({length}, slow, parities, {wire::kBroadcastAddress}, true, false);
        // The table's rate and parity at every address.
        pass({length}, rate, {parity}, every_address(length), true, false);
        // The wake frames for what was read so far.
        pass({length}, usual, parities, {address}, false, true);
        // Wake frames at every address at the table's rate. Only 8-bit addressing is affected,
        // because the constructor drops wakes for 11-bit tries.
        pass({length}, rate, {parity}, every_address(length), false, true);
        // Everything else.
        for (std::int32_t other : lengths)
            pass({other}, rates, parities, every_address(other), true, true);
    }
    return plan;
}

// Converts the parity code back to the list item's text; returns "" when there is no parity
// setting.
std::string ParityItem(const ParameterMap& settings, std::int32_t parity_code) {
    Parameter* prty = nullptr;
    if (!FindParameter(settings, "prty", prty))
        return std::string();
    return list_item_at(std::to_string(IndexOfParityCode(parity_code)), *prty);
}

// Settings missing from the map are skipped. The address is written as the decimal number Run
// derived from the answer, not the address that was tried.
void ApplyFoundInstrument(ParameterMap& settings, const FoundInstrument& found) {
    auto set = [&](const char* name, const std::string& text) {
        Parameter* parameter = nullptr;
        if (FindParameter(settings, name, parameter))
            parameter->set_value_text(text);
    };
    set("port", found.port);
    set("bps", std::to_string(found.baud));
    set("prty", ParityItem(settings, found.parity_code));
    set("alen", std::to_string(found.address_length));
    set("Addr", std::to_string(found.address));
}
