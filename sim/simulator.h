// The simulated QX470 serving its line: the loop that reads what the program sends, lets the
// instrument answer and puts the answers on the line at the right time.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/event_log.h"
#include "sim/instrument.h"
#include "sim/line.h"
#include "sim/line_output.h"
#include "sim/options.h"
#include "sim/package_info.h"

class Simulator {
  public:
    explicit Simulator(SimOptions options);
    ~Simulator();

    // Reads the package description, opens the line and readies the instrument. The line is not
    // yet published under --link (see Publish).
    bool Start(std::string& error);
    // Publishes the line under the --link path, if one was given.
    bool Publish(std::string& error);

    // The path the program opens.
    const std::string& LinePath() const { return line_.Path(); }

    // Serves the line until `stop` is set, the line is cut, or (with --exit-after-boot) a loaded
    // image has been started.
    void Run(const std::atomic<bool>& stop);

    // The first instrument's status; on a bus, BusStatus gives every instrument's.
    SimStatus Status() const;
    std::vector<std::pair<int, SimStatus>> BusStatus() const;
    // The exit status: StatusLine of the one instrument, or on a bus one "addr=A ..." line each.
    std::string StatusText() const;

  private:
    // The settings the line is set to on a real port: the boot loader's while one runs.
    LineSettings Listening() const;

    // What the program sent, as the line and the converter meet it: the converter's echo, and the
    // turn-around byte once the program's request has ended.
    void Hear(std::string_view bytes, const LineSettings& seen, double now);
    // The program has let go of the line: an unbiased line gives its one byte (once per request).
    void ReleaseLine();
    // Hands what the program sent to the instruments, a request at a time: one that arrives while
    // an answer is still on its way waits for it, as the instrument reads nothing while it answers.
    void Deliver(double now, const std::atomic<bool>& stop);
    void Send(const Reply& reply, double now, const std::atomic<bool>& stop);

    struct Heard {
        std::string bytes;
        LineSettings seen;
    };

    SimOptions options_;
    PackageInfo package_;
    EventLog log_;
    SimLine line_;
    // One instrument, or one per address of a bus, each with the options it was made from.
    std::vector<std::unique_ptr<SimOptions>> instrument_options_;
    std::vector<std::unique_ptr<Instrument>> instruments_;
    LineOutput output_{line_};
    std::deque<Heard> heard_;  // what arrived and is not yet handed to the instruments
    double answers_until_ = 0; // when the last answer's last character is on the line
    double program_until_ = 0; // when the program's last character has left it (paced)
    bool program_talking_ = false;
    bool cut_ = false;
};
