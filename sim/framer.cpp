// The simulated instrument's framers: characters into TULM, Modbus and DCON-style frames, and
// into the boot loader's packets.
#include "sim/instrument.h"

#include <algorithm>
#include <cstdio>

#include "sim/instrument_detail.h"

using namespace sim_detail;

void Instrument::Take(char c, double now, std::vector<Reply>& out) {
    if (in_loader_)
        return TakeLoader(c, now, out);
    switch (protocol_) {
    case BusProtocol::Tulm:
        return TakeDelimited(c, wire::kFrameStart, wire::kFrameEnd, kMaxFrameChars, &Instrument::HandleFrame,
                             now, out);
    case BusProtocol::ModbusRtu:
        return TakeModbusRtu(c, now, out);
    case BusProtocol::ModbusAscii:
        return TakeDelimited(c, ':', '\n', kMaxWakeChars, &Instrument::HandleWake, now, out);
    case BusProtocol::Dcon:
        return TakeDelimited(c, '%', '\r', kMaxWakeChars, &Instrument::HandleWake, now, out);
    }
}

void Instrument::TakeDelimited(char c, char start, char end, std::size_t max_chars, Handler handle,
                               double now, std::vector<Reply>& out) {
    if (c == start) {
        // A new start character abandons a frame that never ended.
        Junk(buffer_);
        FlushJunk();
        buffer_.assign(1, c);
        frame_start_ = now;
        return;
    }
    if (buffer_.empty())
        return Junk(std::string_view(&c, 1));
    buffer_ += c;
    if (c == end) {
        const std::string frame = std::move(buffer_);
        buffer_.clear();
        return (this->*handle)(frame, now, out);
    }
    if (buffer_.size() > max_chars) {
        Junk(buffer_);
        buffer_.clear();
    }
}

void Instrument::TakeModbusRtu(char c, double now, std::vector<Reply>& out) {
    // Modbus RTU has no start or end character: a frame is whatever ends in a sound CRC. The
    // instrument looks only for its wake frame at the end of what has arrived.
    if (buffer_.empty())
        frame_start_ = now;
    buffer_ += c;
    if (options_.address <= 0xFF) {
        const std::string wake = build_probe_frame(
            kLinkModbusRtu, static_cast<std::uint8_t>(options_.address), wire::kModbusWakePayload);
        if (buffer_.ends_with(wake)) {
            Junk(std::string_view(buffer_).substr(0, buffer_.size() - wake.size()));
            FlushJunk();
            buffer_.clear();
            return HandleWake(wake, now, out);
        }
    }
    if (buffer_.size() > kMaxRtuBytes) {
        Junk(std::string_view(buffer_).substr(0, buffer_.size() - kMaxRtuBytes / 2));
        buffer_.erase(0, buffer_.size() - kMaxRtuBytes / 2);
    }
}

void Instrument::TakeLoader(char c, double now, std::vector<Reply>& out) {
    if (c == wire::kPacketEnd) {
        const std::string packet = std::move(buffer_);
        buffer_.clear();
        return HandlePacket(packet, now, out);
    }
    if (c >= 'G' && c <= 'V' && buffer_.size() < kMaxPacketChars) {
        if (buffer_.empty()) {
            FlushJunk();
            frame_start_ = now;
        }
        buffer_ += c;
        return;
    }
    // A packet holds letters only: anything else spoils what has been collected.
    Junk(buffer_);
    buffer_.clear();
    Junk(std::string_view(&c, 1));
}
