/*
 * Builds the simulator's log lines and writes them to a file. JsonLine gathers fields into an
 * unclosed object that begins with the event name, and Str adds the closing brace. EventLog::Write
 * then puts the time since the log was constructed, on the monotonic clock, in front as the first
 * field and flushes each line.
 */
#include "sim/event_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "text/hex.h"
#include "text/json.h"

double MonotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

JsonLine::JsonLine(std::string_view event) {
    body_ = "{\"event\":" + text::JsonQuoted(event);
}

// The leading comma is always right, because the constructor has already written the event field.
void JsonLine::Key(std::string_view key) {
    body_ += ",";
    body_ += text::JsonQuoted(key);
    body_ += ":";
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view value) {
    Key(key);
    body_ += text::JsonQuoted(value);
    return *this;
}

JsonLine& JsonLine::Hex(std::string_view key, std::span<const std::uint8_t> bytes) {
    return Text(key, text::HexText(bytes));
}

JsonLine& JsonLine::Number(std::string_view key, long long value) {
    Key(key);
    body_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::Flag(std::string_view key, bool value) {
    Key(key);
    body_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::Settings(std::string_view key, const LineSettings& settings) {
    Key(key);
    body_ += "{\"baud\":" + std::to_string(settings.baud) +
             ",\"stop\":" + std::to_string(settings.stop_bits) +
             ",\"parity\":" + text::JsonQuoted(ParityName(settings.parity)) + "}";
    return *this;
}

EventLog::EventLog() : start_(MonotonicSeconds()) {}

EventLog::~EventLog() {
    if (file_)
        std::fclose(file_);
}

bool EventLog::Open(const std::string& path, std::string& error) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

double EventLog::Now() const {
    return MonotonicSeconds() - start_;
}

void EventLog::Write(const JsonLine& line) {
    // Until Open succeeds, every line is dropped without notice.
    if (!file_)
        return;
    char t[32];
    std::snprintf(t, sizeof t, "{\"t\":%.6f,", Now());
    std::string text = line.Str();
    // The time field takes the place of the opening brace: {"event":"state"} becomes
    // {"t":1.250000,"event":"state"}.
    text.replace(0, 1, t);
    text += "\n";
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}
