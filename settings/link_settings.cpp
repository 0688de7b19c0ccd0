#include "settings/link_settings.h"

#include <algorithm>
#include <memory>

#include "ids_wizard.h"
#include "protocol/ascii_text.h"
#include "protocol/frame_codec.h"
#include "serial/line_rates.h"
#include "serial/sio.h"

namespace {

struct SettingSpec {
    const char* key;
    unsigned caption_id;
    // The value list or type: a literal, or (when literal is null) a string-table text.
    const char* literal_type;
    unsigned type_id;
    // The default: the list item of this index, or (when default_text is set) that text as it is.
    int default_index;
    const char* default_text;
};

// "Inte", "bPS" and "Port" are filled in by CreateLinkSettings: their lists come from the package,
// the line rates and the computer.
constexpr SettingSpec kSpecs[] = {
    {"Inte", IDS_INTE_CAPTION, nullptr, IDS_INTERFACE_LIST, 0, nullptr},
    {"ALen", IDS_ALEN_CAPTION, "8:11", 0, 0, nullptr},
    {"Addr", IDS_ADDR_CAPTION, nullptr, IDS_TYPE_UINT, 0, "16"},
    {"bPS", IDS_BPS_CAPTION, nullptr, 0, 6, nullptr},
    {"LEn", IDS_LEN_CAPTION, "5:6:7:8", 0, 3, nullptr},
    {"Port", IDS_PORT_CAPTION, nullptr, 0, 0, nullptr},
    {"Preo", IDS_PREO_CAPTION, "Автоматический:Полуавтоматический", 0, 0, nullptr},
    {"PrtY", IDS_PRTY_CAPTION, "Отсутствует:Чет:Нечет", 0, 0, nullptr},
    {"Sbit", IDS_SBIT_CAPTION, "1:2", 0, 0, nullptr},
};

// `text` with "%1", "%2", ... replaced by the values in order.
std::string Filled(std::string_view text, std::initializer_list<std::string> values) {
    std::string filled(text);
    int n = 1;
    for (const std::string& value : values) {
        const std::string token = "%" + std::to_string(n++);
        if (const std::size_t at = filled.find(token); at != std::string::npos)
            filled.replace(at, token.size(), value);
    }
    return filled;
}

} // namespace

void CreateLinkSettings(ParameterMap& map, std::uint8_t interface_code, std::string_view port_list,
                        const StringLoader& load_string) {
    for (const SettingSpec& spec : kSpecs) {
        auto parameter = std::make_unique<Parameter>(spec.key, 0);
        parameter->description = load_string(spec.caption_id);
        if (std::string_view(spec.key) == "Port")
            parameter->set_type_name(port_list);
        else if (std::string_view(spec.key) == "bPS")
            parameter->set_type_name(ListedRatesText(':'));
        else if (spec.literal_type != nullptr)
            parameter->set_type_name(spec.literal_type);
        else
            parameter->set_type_name(load_string(spec.type_id));
        parameter->set_local(true);
        const int default_index = std::string_view(spec.key) == "Inte" ? interface_code : spec.default_index;
        parameter->value_text = spec.default_text != nullptr
                                    ? std::string(spec.default_text)
                                    : list_item_at(std::to_string(default_index), *parameter);
        // Without ports the cell says so rather than naming a port that does not exist.
        if (std::string_view(spec.key) == "Port" && !parameter->is_list())
            parameter->value_text = load_string(IDS_NO_PORTS);
        map.Insert(std::move(parameter));
    }
}

bool RefreshPortSetting(ParameterMap& map, std::string_view port_list, std::string_view gone_text) {
    Parameter* port = nullptr;
    if (!FindParameter(map, "Port", port))
        return false;
    const bool had_ports = port->is_list();
    port->set_type_name(port_list);
    const std::vector<std::string> ports = port->list_items();
    // Without ports the setting held no choice ("0"), unless the chosen port went with the last.
    if (!had_ports && port->error_text.empty() && !ports.empty())
        port->value_text = ports.front();
    if (std::find(ports.begin(), ports.end(), port->value_text) != ports.end())
        port->error_text.clear();
    else if (had_ports)
        port->error_text = std::string(gone_text);
    return true;
}

std::string LinkSettingsText(ParameterMap& map) {
    std::string text;
    for (const char* key : {"bPS", "LEn", "PrtY", "Sbit", "ALen", "Addr", "Preo"}) {
        Parameter* parameter = nullptr;
        if (!FindParameter(map, key, parameter))
            continue;
        if (!text.empty())
            text += "; ";
        text += parameter->description + ": " + parameter->value_text;
    }
    return text;
}

bool CheckAddressSetting(ParameterMap& map, std::string_view range_text) {
    Parameter* address = nullptr;
    Parameter* length = nullptr;
    if (!FindParameter(map, "Addr", address) || !FindParameter(map, "Alen", length))
        return false;
    // The length is read as the link reads it: any length but 11 is taken as 8.
    const int bits = text_to_integer(length->value_text) == 11 ? 11 : 8;
    if (address_fits(text_to_integer(address->value_text), bits)) {
        address->error_text.clear();
        return true;
    }
    address->error_text = Filled(range_text, {std::to_string(bits), std::to_string(max_address(bits))});
    return false;
}

std::string PortNameProblem(const ParameterMap& map, std::string_view length_text) {
    Parameter* port = nullptr;
    if (!FindParameter(map, "Port", port) || PortNameFits(port->value_text.c_str()))
        return {};
    return Filled(length_text, {std::to_string(port->value_text.size()), std::to_string(kMaxLocalPortName),
                                std::to_string(kMaxPortName)});
}

std::vector<SettingsRow> SettingsRowLayout(std::uint8_t interface_code,
                                           std::uint16_t protocol_identification) {
    const bool rs485 = interface_code == 0;
    const bool tulm = protocol_identification != 0;
    std::vector<const char*> keys = {"Inte", "Port", "bPS", "LEn", "PrtY", "Sbit"};
    if (tulm) {
        keys.push_back("ALen");
        keys.push_back("Addr");
    }
    if (rs485)
        keys.push_back("Preo");
    std::vector<SettingsRow> rows;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Position 0, the interface, is never edited; without the TULM identification only the
        // port (position 1) and the converter (position 6) are.
        const bool editable = tulm ? i != 0 : (i == 1 || i == 6);
        rows.push_back(SettingsRow{keys[i], editable});
    }
    return rows;
}
