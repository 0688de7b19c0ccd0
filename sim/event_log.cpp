#include "sim/event_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

double MonotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string JsonString(std::string_view bytes) {
    std::string out = "\"";
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04X", c);
                out += esc;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

JsonLine::JsonLine(std::string_view event) {
    body_ = "{\"event\":" + JsonString(event);
}

void JsonLine::Key(std::string_view key) {
    body_ += ",";
    body_ += JsonString(key);
    body_ += ":";
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view value) {
    Key(key);
    body_ += JsonString(value);
    return *this;
}

JsonLine& JsonLine::Hex(std::string_view key, std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const std::uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return Text(key, hex);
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
             ",\"parity\":" + JsonString(ParityName(settings.parity)) + "}";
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
    if (!file_)
        return;
    char t[32];
    std::snprintf(t, sizeof t, "{\"t\":%.6f,", Now());
    std::string text = line.Str();
    text.replace(0, 1, t);
    text += "\n";
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}
