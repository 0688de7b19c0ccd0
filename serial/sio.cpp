// The parts of Sio that do not touch the operating system: checks, timing and end rules.
#include "serial/sio.h"

#include <cctype>
#include <cmath>

#include "serial/line_rates.h"

std::string LineKey(std::string_view name) {
    auto starts = [&](std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; };
    if (starts("rfc2217://") || starts("tcp://"))
        return std::string(name);
    if (starts("/dev/"))
        name.remove_prefix(5);
    else if (starts("\\\\.\\") || starts("\\\\?\\"))
        name.remove_prefix(4);
    std::string key(name);
    // COMn and LPTn are the names of Windows, where case does not count; a POSIX device name is
    // kept as it is (ttyS0 and TTYS0 are two files).
    std::string upper;
    for (char c : key)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.size() > 3 && upper.compare(0, 3, "COM") == 0 &&
        upper.find_first_not_of("0123456789", 3) == std::string::npos)
        return upper;
    return key;
}

float CharacterTimeMs(const SerialSettings& s) {
    float bits_ms = 10000.0f; // start, eight data and one stop bit, in thousandths of a bit
    if (s.ParityCode != 0)
        bits_ms += 1000.0f; // code 3 sends no parity bit but is counted
    if (s.stop_bits == 2)
        bits_ms += 1000.0f;
    return s.baud_rate ? bits_ms / static_cast<float>(s.baud_rate) : 0.0f;
}

void CheckLineSettings(const SerialSettings& s, float& char_time_ms) {
    if (s.ParityCode < 0 || s.ParityCode > 5)
        throw PortException{-2, "Ошибка открытия порта"};
    if (s.data_bits < 5 || s.data_bits > 8)
        throw PortException{-3, "Неверный размер байта данных"};
    if (s.stop_bits != 1 && s.stop_bits != 2)
        throw PortException{-2, "Неверное количество стоп-бит"};
    char_time_ms = CharacterTimeMs(s);
    if (!IsLineRate(s.baud_rate))
        throw PortException{-2, "Неверное значение скорости обмена"};
}

void ComputeTimeouts(float char_time_ms, std::uint32_t timeouts[5]) {
    const float interval = std::ceil(1.5f * char_time_ms);
    timeouts[0] = static_cast<std::uint32_t>(interval);
    timeouts[1] = static_cast<std::uint32_t>(std::ceil(interval + char_time_ms));
    timeouts[2] = 50;
    timeouts[3] = 0;
    timeouts[4] = 500;
}

std::uint32_t WriteWaitMs(const std::uint32_t timeouts[5], unsigned bytes, float char_time_ms) {
    const double per_byte = static_cast<double>(timeouts[3]) + static_cast<double>(char_time_ms);
    return static_cast<std::uint32_t>(std::ceil(per_byte * bytes)) + 2 * timeouts[4];
}

void AnswerClock::Heard(unsigned count) {
    if (full_ || count < maximum_)
        return;
    full_ = true;
    deadline_ = Clock::now() + std::chrono::milliseconds(2 * wait_ms_);
}

std::uint32_t AnswerClock::NextWaitMs() const {
    if (!full_)
        return wait_ms_;
    const auto left = deadline_ - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // Rounded up, so that a wait never ends just short of the deadline.
    const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return left_ms < wait_ms_ ? static_cast<std::uint32_t>(left_ms) : wait_ms_;
}

bool AnswerClock::Overrun() const {
    return full_ && Clock::now() >= deadline_;
}

bool AnswerComplete(std::uint8_t link_mode, const std::uint8_t* answer, unsigned count) {
    if (count == 0)
        return false;
    const std::uint8_t last = answer[count - 1];
    switch (link_mode) {
    case kLinkTulm:
    case kLinkDcon:
        return last == 0x0D;
    case kLinkLoader:
        return count == 1 && answer[0] == 0x55;
    case kLinkModbusAscii:
        return last == 0x0A;
    default:
        return false; // Modbus RTU and unknown modes end only by silence
    }
}
