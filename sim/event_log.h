// The simulator's wire log: one JSON object per line for every frame or packet it received and for
// every change of its state, so that tests can check the traffic on the line itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "sim/line.h"

// One JSON object, built field by field in the order added.
class JsonLine {
  public:
    explicit JsonLine(std::string_view event);

    // Bytes as they are, quoted as text::JsonQuoted quotes them: raw line characters keep their
    // byte values and the log stays valid UTF-8.
    JsonLine& Text(std::string_view key, std::string_view value);
    JsonLine& Hex(std::string_view key, std::span<const std::uint8_t> bytes);
    JsonLine& Number(std::string_view key, long long value);
    JsonLine& Flag(std::string_view key, bool value);
    JsonLine& Settings(std::string_view key, const LineSettings& settings);

    std::string Str() const { return body_ + "}"; }

  private:
    void Key(std::string_view key);
    std::string body_;
};

class EventLog {
  public:
    EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;
    ~EventLog();

    bool Open(const std::string& path, std::string& error);
    // Adds the time field and writes the line (flushed, so a test can read it at once).
    void Write(const JsonLine& line);

    // Seconds since the simulator started, on the monotonic clock.
    double Now() const;

  private:
    std::FILE* file_ = nullptr;
    double start_ = 0;
};

double MonotonicSeconds();
