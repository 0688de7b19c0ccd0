// The scan list zflash loads: the instruments `tulm scan --json` found, one JSON object per line.
#include <nlohmann/json.hpp>

#include "serial/line_rates.h"
#include "serial/sio.h"
#include "tools/zflash/zflash.h"

namespace zflash {

namespace {

using nlohmann::json;

// The field's text when it is a string (true), or absent (true, `text` left as it is).
bool StringField(const json& object, const char* key, std::string& text, bool& present) {
    const auto it = object.find(key);
    present = it != object.end();
    if (!present)
        return true;
    if (!it->is_string())
        return false;
    text = it->get<std::string>();
    return true;
}

// The field's value when it is a whole number in [min, max], or absent.
bool NumberField(const json& object, const char* key, long min, long max, long& value, bool& present) {
    const auto it = object.find(key);
    present = it != object.end();
    if (!present)
        return true;
    if (!it->is_number_integer())
        return false;
    const auto number = it->get<std::int64_t>();
    if (number < min || number > max)
        return false;
    value = static_cast<long>(number);
    return true;
}

// One instrument of the list, its fields checked as the options that say the same are.
std::string ReadTarget(const json& object, const LinkTexts& defaults, Target& target) {
    if (!object.is_object())
        return "is not a JSON object";
    target.link = defaults;
    bool present = false;
    if (!StringField(object, "port", target.port, present) || !present || target.port.empty())
        return "names no port";
    if (!PortNameFits(target.port.c_str()))
        return "names a port whose name is too long";
    const long highest = target.link.address_length == "11" ? 2047 : 255;
    long number = 0;
    if (!NumberField(object, "addr", 0, highest, number, present) || !present)
        return "names no address from 0 to " + std::to_string(highest);
    target.link.address = std::to_string(number);
    if (!NumberField(object, "baud", 1, 0xFFFFFFF, number, present) ||
        (present && !IsLineRate(static_cast<std::uint32_t>(number))))
        return "names a rate the port does not take";
    if (present)
        target.link.baud = std::to_string(number);
    if (!NumberField(object, "stop", 1, 2, number, present))
        return "names stop bits other than 1 or 2";
    if (present)
        target.link.stop = std::to_string(number);
    std::string parity;
    if (!StringField(object, "parity", parity, present) ||
        (present && parity != "none" && parity != "even" && parity != "odd"))
        return "names a parity other than none, even or odd";
    if (present)
        target.link.parity = parity == "even" ? "Чет" : parity == "odd" ? "Нечет" : "Отсутствует";
    return {};
}

} // namespace

bool ReadScan(std::istream& in, const LinkTexts& defaults, std::vector<Target>& targets, std::string& error) {
    std::size_t number = 0;
    for (std::string text; std::getline(in, text);) {
        ++number;
        // Lines that hold no object (a summary written to the same file) are not instruments.
        if (text.find('{') == std::string::npos)
            continue;
        const auto refuse = [&](const std::string& why) {
            error = "--scan: line " + std::to_string(number) + " " + why + ": " + text;
            return false;
        };
        const json object = json::parse(text, nullptr, false);
        if (object.is_discarded())
            return refuse("is not JSON");
        Target target;
        if (const std::string why = ReadTarget(object, defaults, target); !why.empty())
            return refuse(why);
        // One instrument found twice (at its own address and at the broadcast address, say) is
        // loaded once.
        for (const Target& known : targets)
            if (SameLine(known.port, target.port) && known.link.address == target.link.address)
                return refuse("lists an instrument a second time");
        targets.push_back(target);
    }
    if (targets.empty()) {
        error = "--scan: the list names no instrument";
        return false;
    }
    return true;
}

} // namespace zflash
