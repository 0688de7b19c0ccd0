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

AnswerEnd::Rules Sio::AnswerRules(const std::uint8_t* sent, unsigned sent_length, unsigned maximum) const {
    AnswerEnd::Rules rules;
    rules.link_mode = link_mode.load(std::memory_order_relaxed);
    rules.sent = sent;
    rules.sent_length = sent_length;
    rules.maximum = maximum;
    rules.wait_ms = wait_timeout_ms;
    rules.pause_ms = LoaderReplyPauseMs();
    return rules;
}
