// The simulated instrument for the exchange tests: served on its own thread over a fresh
// pseudo-terminal, with its wire log in a temporary file.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "sim/simulator.h"
#include "tests/support/wire_log.h"

class TestInstrument {
public:
    explicit TestInstrument(SimOptions options = {}) {
        char dir[] = "/tmp/zorvane-exchange-XXXXXX";
        if (mkdtemp(dir)) dir_ = dir;
        options.log_file = dir_ + "/wire.jsonl";
        log_path_ = options.log_file;
        simulator_ = std::make_unique<Simulator>(std::move(options));
        started_ = simulator_->Start(error_);
        if (started_) thread_ = std::thread([this] { simulator_->Run(stop_); });
    }
    ~TestInstrument() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        simulator_.reset();
        std::remove(log_path_.c_str());
        rmdir(dir_.c_str());
    }

    bool ok() const { return started_; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return simulator_->LinePath(); }

    // The wire log's entries of one kind ("frame", "wake", "packet", ...), in order.
    std::vector<std::string> Entries(const std::string& event) const {
        std::vector<std::string> found;
        std::ifstream in(log_path_);
        for (std::string line; std::getline(in, line);)
            if (line.find("\"event\":\"" + event + "\"") != std::string::npos) found.push_back(line);
        return found;
    }

private:
    std::string dir_ = "/tmp";
    std::string log_path_;
    std::string error_;
    std::unique_ptr<Simulator> simulator_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    bool started_ = false;
};

using wire_log::LogNumber;
using wire_log::LogText;
