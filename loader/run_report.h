// The report of one pass that the engineer copies from an outcome page: one fact a line, in
// Russian, built from what the pass read and did; and what a USB converter's latency timer cost an
// upload.
#pragma once

#include <string>
#include <vector>

#include "loader/loader_link.h"

// What a converter that holds received bytes for a latency timer did to an upload's answers.
struct ConverterDelay {
    bool found = false;
    double step_ms = 0.0;      // the timer's step the answers arrived in
    double cost_seconds = 0.0; // what waiting for it cost the upload
};

// The median of the loader's answer times, in milliseconds; negative without any.
double MedianAnswerMs(const std::vector<double>& answer_ms);

// Whether the answers waited for a converter's latency timer rather than coming when the loader
// gave them. A USB converter hands received bytes to the computer when its timer strikes (16 ms
// unless set otherwise), so a loader that answers sooner is heard up to a step later: the answer
// times gather around the usual 16 ms, or stand on the multiples of another step of some
// milliseconds, most on the first and some on a second. A loader whose own time is the larger part
// shows neither (its times lie elsewhere, or at one value never on a second step) and is left
// alone; one whose own time is 16 ms cannot be told from the timer.
ConverterDelay FindConverterDelay(const std::vector<double>& answer_ms);

// The one line that says what the converter cost and how to remove it.
std::string ConverterDelayText(const ConverterDelay& delay);

struct RunReportFacts {
    std::string when;                    // "17.12.2026 16:09:42"
    std::string program;                 // the program's name
    std::string package_device;          // the package's device identifier ("QX470")
    std::string package_version;         // the package's firmware version ("1.16")
    std::string port;                    // "COM3"
    std::string port_name;               // what the device manager calls it; empty when nothing
    std::string link_settings;           // the settings the instrument was reached with, in words
    std::string device_id;               // "dev" as read; empty when not read
    std::string version_before;          // "ver" as read before the upload; empty when not read
    std::string version_after;           // "ver" read after the instrument's restart; empty when not read
    const UploadStats* upload = nullptr; // null when no upload ran in this pass
    std::vector<std::string> outcome;    // the outcome's text, its headline first
    std::string last_error;              // the last line or port error; empty without one
};

// The report's lines, in order: date and time, program, package, port, link settings, instrument,
// version after the restart, records, duration and answer time, the converter's cost (when it
// showed), outcome, last error. A fact that is not known is left out.
std::vector<std::string> RunReportLines(const RunReportFacts& facts);

// The lines joined by `line_end`, the last one ended too.
std::string JoinLines(const std::vector<std::string>& lines, const char* line_end);
