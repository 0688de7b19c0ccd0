#include "sim/simulator.h"

#include "serial/sio.h"

#include <algorithm>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// A line quiet for this long ends a Modbus RTU frame (far above 3.5 character times at any rate
// the wizard uses, far below the program's 400 ms wait).
constexpr double kQuietSeconds = 0.02;
constexpr int kPollMilliseconds = 10;

// Sleeps until `when` and not much later: a paced line's characters leave on their time.
void SleepUntil(double when) {
    const double left_ms = (when - MonotonicSeconds()) * 1000.0;
    if (left_ms > 0)
        Sio::SleepExactly(left_ms);
}

} // namespace

Simulator::Simulator(SimOptions options) : options_(std::move(options)) {}

Simulator::~Simulator() = default;

bool Simulator::Start(std::string& error) {
    const std::string description =
        options_.package_description.empty() ? DefaultPackageDescription() : options_.package_description;
    const std::string query =
        options_.loader_query_file.empty() ? DefaultLoaderQuery() : options_.loader_query_file;
    if (!ReadPackageInfo(description, query, package_, error))
        return false;
    if (!options_.log_file.empty() && !log_.Open(options_.log_file, error))
        return false;
    const bool opened = options_.port_path.empty() ? line_.OpenPseudoTerminal(error)
                                                   : line_.OpenPort(options_.port_path, error);
    if (!opened || (options_.held && !line_.LockSlave(error)))
        return false;
    const std::vector<int> addresses =
        options_.bus.empty() ? std::vector<int>{options_.address} : options_.bus;
    for (int address : addresses) {
        instrument_options_.push_back(std::make_unique<SimOptions>(
            options_.bus.empty() ? options_ : BusInstrumentOptions(options_, address)));
        instruments_.push_back(std::make_unique<Instrument>(*instrument_options_.back(), package_, log_,
                                                            line_.IsPseudoTerminal()));
    }
    line_.Configure(Listening());
    return true;
}

bool Simulator::Publish(std::string& error) {
    if (options_.link_path.empty())
        return true;
    return line_.PublishLink(options_.link_path, error);
}

SimStatus Simulator::Status() const {
    return instruments_.empty() ? SimStatus{0, false, options_.version, options_.start_in_loader}
                                : instruments_.front()->Status();
}

std::vector<std::pair<int, SimStatus>> Simulator::BusStatus() const {
    std::vector<std::pair<int, SimStatus>> all;
    for (std::size_t i = 0; i < instruments_.size(); ++i)
        all.emplace_back(instrument_options_[i]->address, instruments_[i]->Status());
    return all;
}

std::string Simulator::StatusText() const {
    if (options_.bus.empty())
        return StatusLine(Status());
    std::string text;
    for (const auto& [address, status] : BusStatus())
        text += (text.empty() ? "" : "\n") + ("addr=" + std::to_string(address) + " ") + StatusLine(status);
    return text;
}

LineSettings Simulator::Listening() const {
    for (const auto& instrument : instruments_)
        if (instrument->InLoader())
            return instrument->Listening();
    return instruments_.front()->Listening();
}

void Simulator::Send(const Reply& reply, double now, const std::atomic<bool>& stop) {
    switch (reply.kind) {
    case Reply::Kind::Cut: {
        output_.Flush(stop);
        output_.Drop();
        JsonLine entry("state");
        entry.Text("state", "cut").Text("why", "line cut by the instrument");
        log_.Write(entry);
        line_.RemoveLink();
        line_.Cut();
        cut_ = true;
        return;
    }
    case Reply::Kind::Break:
        ReleaseLine();
        output_.Flush(stop);
        if (!line_.SendBreak()) {
            JsonLine entry("line");
            entry.Text("note", "this line cannot carry a break; nothing was sent");
            log_.Write(entry);
        }
        return;
    case Reply::Kind::Bytes:
        break;
    }
    if (reply.bytes.empty())
        return;
    ReleaseLine();
    // One character at a time: each reaches the program's end when its last bit would have
    // arrived, one character time after the one before; slow answers add their gap. An answer
    // starts after the one before it has ended.
    const double step = reply.char_us / 1e6 + reply.gap_ms / 1000.0;
    const double first = std::max({reply.not_before, now, answers_until_}) + reply.char_us / 1e6;
    output_.Put(reply.bytes, first, step);
    answers_until_ = first + static_cast<double>(reply.bytes.size() - 1) * step;
}

void Simulator::Hear(std::string_view bytes, const LineSettings& seen, double now) {
    // The program's characters take their time on a paced line; the echo of a 2-wire converter
    // whose receiver stays on comes back as each one leaves.
    const double char_s = options_.pace ? seen.CharacterMicroseconds() / 1e6 : 0;
    // The last character leaves at the time its echo comes back, computed alike, so that the
    // turn-around byte never overtakes it.
    const double first = std::max(program_until_, now) + char_s;
    program_until_ = first + static_cast<double>(bytes.size() - 1) * char_s;
    if (options_.echo)
        output_.Put(bytes, first, char_s);
    program_talking_ = true;
    if (!heard_.empty() && heard_.back().seen == seen)
        heard_.back().bytes += bytes;
    else
        heard_.push_back(Heard{std::string(bytes), seen});
    // A request of every kind but Modbus RTU ends with a carriage return or a line feed; an RTU
    // frame ends when the line falls quiet or the instrument answers it.
    if (bytes.back() == '\r' || bytes.back() == '\n')
        ReleaseLine();
}

void Simulator::ReleaseLine() {
    if (!program_talking_)
        return;
    program_talking_ = false;
    if (options_.turnaround)
        output_.Put(std::string(1, static_cast<char>(*options_.turnaround)), program_until_, 0);
}

void Simulator::Deliver(double now, const std::atomic<bool>& stop) {
    while (!heard_.empty() && now >= answers_until_ && !cut_) {
        const Heard heard = std::move(heard_.front());
        heard_.pop_front();
        const LineSettings before = Listening();
        // Every instrument on the line hears every character; each answers only what is addressed
        // to it.
        for (auto& instrument : instruments_) {
            const bool loading = instrument->InLoader();
            bool broke_off = false;
            for (const Reply& reply : instrument->Receive(heard.bytes, heard.seen, now)) {
                Send(reply, now, stop);
                broke_off = broke_off || (reply.kind == Reply::Kind::Bytes &&
                                          reply.bytes.find_first_not_of('U') != std::string::npos);
                if (cut_)
                    break;
            }
            // On a bus a boot loader that did not take a record leaves the line to the others.
            if (options_.bus.size() > 1 && loading && broke_off && instrument->InLoader())
                instrument->LeaveLoader("upload broke off on a bus");
            if (cut_)
                break;
        }
        if (!cut_ && !(Listening() == before))
            line_.Configure(Listening());
    }
}

void Simulator::Run(const std::atomic<bool>& stop) {
    if (instruments_.empty())
        return;
    output_.SetBatching(options_.usb_latency_ms, static_cast<std::size_t>(options_.usb_batch_bytes),
                        MonotonicSeconds());
    char buffer[4096];
    double last_input = MonotonicSeconds();
    bool quiet = true;
    double next_stream_byte = 0;
    while (!stop && !cut_) {
        double now = MonotonicSeconds();
        double until = now + kPollMilliseconds / 1000.0;
        const bool streaming = std::any_of(instruments_.begin(), instruments_.end(),
                                           [](const auto& instrument) { return instrument->Streaming(); });
        if (streaming) {
            // A line that never falls silent: a byte that ends no answer of any link mode, on time
            // whether or not anyone reads it (a byte the line has no room for is dropped).
            if (next_stream_byte == 0 || now - next_stream_byte > 1.0)
                next_stream_byte = now;
            if (now >= next_stream_byte) {
                const char noise = 0;
                (void)!::write(line_.Descriptor(), &noise, 1);
                next_stream_byte += options_.stream_ms / 1000.0;
            }
            until = std::min(until, next_stream_byte);
        }
        if (const double due = output_.NextDue(); due > 0)
            until = std::min(until, due);
        if (!heard_.empty())
            until = std::min(until, answers_until_);
        // A wait of a few character times is slept exactly, so that a paced line's characters
        // leave one at a time; a longer one is a poll for what the program sends.
        const double wait_ms = (until - now) * 1000.0;
        const int poll_ms = wait_ms > 2.0 ? static_cast<int>(wait_ms - 1.0) : 0;
        pollfd p{line_.Descriptor(), POLLIN, 0};
        const int ready = poll(&p, 1, poll_ms);
        if (ready == 0 && poll_ms == 0)
            SleepUntil(until);
        now = MonotonicSeconds();
        if (ready > 0 && (p.revents & POLLIN)) {
            const long n = line_.Read(buffer, sizeof buffer);
            if (n < 0)
                break;
            if (n > 0) {
                // The settings the program has on its end now are those its characters were sent with.
                Hear(std::string_view(buffer, static_cast<std::size_t>(n)), line_.Seen(), now);
                last_input = now;
                quiet = false;
            }
        } else if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            // A real port that went away.
            break;
        } else if (!quiet && heard_.empty() && now - last_input >= kQuietSeconds) {
            ReleaseLine();
            for (auto& instrument : instruments_)
                instrument->Quiet();
            quiet = true;
        }
        Deliver(now, stop);
        if (cut_)
            break;
        output_.Pump(MonotonicSeconds());
        if (ready == 0)
            for (auto& instrument : instruments_)
                instrument->Idle(now - last_input);
        if (options_.exit_after_boot && std::all_of(instruments_.begin(), instruments_.end(),
                                                    [](const auto& i) { return i->Boots() > 0; })) {
            // The program still has to read the last record's "U".
            output_.Flush(stop);
            line_.Drain(2.0);
            break;
        }
    }
    // What the converter still holds goes out.
    if (!cut_)
        output_.Pump(1e300);
    for (auto& instrument : instruments_)
        instrument->Quiet();
    JsonLine entry("exit");
    entry.Text("status", StatusText());
    log_.Write(entry);
}
