// The simulated QX470: its TULM bus interface, the wake frames of the foreign protocols it can be
// set to, and its boot loader. Characters go in with the line settings they arrived with; the
// answers come out as replies for the line to send.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package/record_cipher.h"
#include "sim/event_log.h"
#include "sim/line.h"
#include "sim/options.h"
#include "sim/package_info.h"

struct Reply {
    enum class Kind { Bytes, Break, Cut };
    Kind kind = Kind::Bytes;
    std::string bytes;
    double not_before = 0; // monotonic seconds: the first character not before this time
    int gap_ms = 0;        // pause between characters (slow answers)
    double char_us = 0;    // with pacing: one character's time on the wire, else 0
};

struct SimStatus {
    std::size_t records = 0; // records taken in the current or last upload
    bool verified = false;   // the last upload's image was verified and started
    std::string version;     // what "ver" reads
    bool in_loader = false;
};

// "records=N verified=yes|no version=TEXT state=instrument|loader"
std::string StatusLine(const SimStatus& status);

class Instrument {
  public:
    Instrument(const SimOptions& options, const PackageInfo& package, EventLog& log, bool pseudo_terminal);

    // Characters that arrived at monotonic time `now` with the line settings `seen`.
    std::vector<Reply> Receive(std::string_view chars, const LineSettings& seen, double now);
    // The line has been quiet for a while: ends a Modbus RTU frame, logs stray characters.
    void Quiet();
    // The line has been silent for `seconds`. A boot loader whose image is complete but whose
    // optional records have not come starts the image after a second: the program left them out.
    void Idle(double seconds);

    // The settings the instrument (or its boot loader) receives with now.
    LineSettings Listening() const;
    bool InLoader() const { return in_loader_; }
    // How many loaded images have been verified and started.
    unsigned Boots() const { return boots_; }
    // The line carries a byte every few milliseconds for good and no answer any more.
    bool Streaming() const { return streaming_; }
    SimStatus Status() const;
    // The boot loader gives the line up after an upload that broke off: the old program, which a
    // refused upload never replaced, runs again, so that the other instruments of a bus can be
    // reached (and this one told "LOAD" again).
    void LeaveLoader(const char* why);

  private:
    struct RuleState {
        RecordFaultRule rule;
        bool armed = true;
        bool struck = false;
        std::vector<std::uint8_t> struck_packet;
    };

    void Take(char c, double now, std::vector<Reply>& out);
    using Handler = void (Instrument::*)(const std::string& raw, double now, std::vector<Reply>& out);
    // Collects a frame that runs from a start character to an end character (TULM, Modbus ASCII,
    // DCON-style) and hands it to `handle`; anything else, or a frame over `max_chars`, is junk.
    void TakeDelimited(char c, char start, char end, std::size_t max_chars, Handler handle, double now,
                       std::vector<Reply>& out);
    void TakeModbusRtu(char c, double now, std::vector<Reply>& out);
    void TakeLoader(char c, double now, std::vector<Reply>& out);

    void HandleFrame(const std::string& raw, double now, std::vector<Reply>& out);
    void HandleWake(const std::string& raw, double now, std::vector<Reply>& out);
    // Whether a frame is heard: one to another instrument passes by (addressed false), and a mute
    // instrument, or one still ignoring its first frames, hears nothing. A frame not heard is
    // logged here.
    bool Hears(bool addressed, JsonLine& entry);
    void HandlePacket(const std::string& raw, double now, std::vector<Reply>& out);

    // The instrument's answer with the faults of the options applied.
    void Answer(std::string answer, int link_mode, std::size_t request_chars, double now, JsonLine& entry,
                std::vector<Reply>& out);
    void LoaderReply(std::string bytes, std::size_t request_chars, double now, bool flash_write,
                     std::vector<Reply>& out);
    std::string TulmAnswer(std::uint16_t hash, std::span<const std::uint8_t> data) const;
    std::string ErrorAnswer(std::uint8_t code) const;
    std::string Identity(std::uint16_t firmware_id) const;

    void EnterLoader(const char* why);
    void Boot();
    void Junk(std::string_view chars);
    void FlushJunk();
    RuleState* StrikingRule(const std::vector<std::uint8_t>& packet, long position);
    // Whether the line streams from this request on (`request`: a parameter name, "wake" or
    // "packet"); the first one that starts the stream is logged.
    bool StreamsAfter(std::string_view request);

    const SimOptions& options_;
    const PackageInfo& package_;
    EventLog& log_;
    const bool pseudo_terminal_;

    bool in_loader_ = false;
    BusProtocol protocol_;
    std::string version_;
    LineSettings seen_;
    std::string buffer_;
    double frame_start_ = 0;
    std::string junk_;
    long frames_seen_ = 0;
    unsigned answers_ = 0;
    unsigned boots_ = 0;
    bool streaming_ = false;

    std::uint16_t loader_firmware_id_;
    std::uint16_t loader_version_;
    RecordChecker checker_;
    std::size_t records_ = 0;
    // The last data record taken: sent again, it is acknowledged again (its "U" was lost).
    std::vector<std::uint8_t> last_taken_;
    bool verified_ = false;
    std::vector<RuleState> rules_;
    // The line's faults between program and loader, each struck once.
    bool packet_lost_ = false;
    bool answer_lost_ = false;
    bool ack_doubled_ = false;
};
