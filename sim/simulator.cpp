#include "sim/simulator.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

// A line quiet for this long ends a Modbus RTU frame (far above 3.5 character times at any rate
// the wizard uses, far below the program's 400 ms wait).
constexpr double kQuietSeconds = 0.02;
constexpr int kPollMilliseconds = 10;

void sleep_until(double when) {
    const double now = MonotonicSeconds();
    if (when <= now)
        return;
    const double wait = when - now;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(wait);
    ts.tv_nsec = static_cast<long>((wait - static_cast<double>(ts.tv_sec)) * 1e9);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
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
    instrument_ = std::make_unique<Instrument>(options_, package_, log_, line_.IsPseudoTerminal());
    line_.Configure(instrument_->Listening());
    return true;
}

bool Simulator::Publish(std::string& error) {
    if (options_.link_path.empty())
        return true;
    return line_.PublishLink(options_.link_path, error);
}

SimStatus Simulator::Status() const {
    return instrument_ ? instrument_->Status()
                       : SimStatus{0, false, options_.version, options_.start_in_loader};
}

void Simulator::Send(const Reply& reply, const std::atomic<bool>& stop) {
    switch (reply.kind) {
    case Reply::Kind::Cut: {
        JsonLine entry("state");
        entry.Text("state", "cut").Text("why", "line cut by the instrument");
        log_.Write(entry);
        line_.RemoveLink();
        line_.Cut();
        cut_ = true;
        return;
    }
    case Reply::Kind::Break:
        if (!line_.SendBreak()) {
            JsonLine entry("line");
            entry.Text("note", "this line cannot carry a break; nothing was sent");
            log_.Write(entry);
        }
        return;
    case Reply::Kind::Bytes:
        break;
    }
    sleep_until(reply.not_before);
    if (reply.gap_ms == 0 && reply.char_us == 0) {
        line_.Write(reply.bytes);
        return;
    }
    // One character at a time: each takes its time on the wire, slow answers add their gap.
    const double step = reply.char_us / 1e6 + reply.gap_ms / 1000.0;
    const double first = MonotonicSeconds();
    for (std::size_t i = 0; i < reply.bytes.size() && !stop; ++i) {
        sleep_until(first + static_cast<double>(i) * step);
        if (!line_.Write(std::string_view(reply.bytes).substr(i, 1)))
            return;
    }
}

void Simulator::Run(const std::atomic<bool>& stop) {
    if (!instrument_)
        return;
    char buffer[4096];
    double last_input = MonotonicSeconds();
    bool quiet = true;
    double next_stream_byte = 0;
    while (!stop && !cut_) {
        int wait_ms = kPollMilliseconds;
        if (instrument_->Streaming()) {
            // A line that never falls silent: a byte that ends no answer of any link mode, on time
            // whether or not anyone reads it (a byte the line has no room for is dropped).
            const double at = MonotonicSeconds();
            if (next_stream_byte == 0 || at - next_stream_byte > 1.0)
                next_stream_byte = at;
            if (at >= next_stream_byte) {
                const char noise = 0;
                (void)!::write(line_.Descriptor(), &noise, 1);
                next_stream_byte += options_.stream_ms / 1000.0;
            }
            wait_ms = std::clamp(static_cast<int>((next_stream_byte - MonotonicSeconds()) * 1000.0), 0, wait_ms);
        }
        pollfd p{line_.Descriptor(), POLLIN, 0};
        const int ready = poll(&p, 1, wait_ms);
        const double now = MonotonicSeconds();
        if (ready > 0 && (p.revents & POLLIN)) {
            const long n = line_.Read(buffer, sizeof buffer);
            if (n < 0)
                break;
            if (n > 0) {
                // The settings the program has on its end now are those its characters were sent with.
                const LineSettings seen = line_.Seen();
                const LineSettings before = instrument_->Listening();
                for (const Reply& reply : instrument_->Receive(std::string_view(buffer, n), seen, now)) {
                    Send(reply, stop);
                    if (cut_)
                        break;
                }
                if (!cut_ && !(instrument_->Listening() == before))
                    line_.Configure(instrument_->Listening());
                last_input = MonotonicSeconds();
                quiet = false;
            }
        } else if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            // A real port that went away.
            break;
        } else if (!quiet && now - last_input >= kQuietSeconds) {
            instrument_->Quiet();
            quiet = true;
        }
        if (options_.exit_after_boot && instrument_->Boots() > 0) {
            // The program still has to read the last record's "U".
            line_.Drain(2.0);
            break;
        }
    }
    instrument_->Quiet();
    JsonLine entry("exit");
    entry.Text("status", StatusLine(Status()));
    log_.Write(entry);
}
