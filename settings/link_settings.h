// The nine link settings of the settings page as parameters of the parameter map, and the rows the
// page's table shows for a package.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/parameter_map.h"

// A string-table text by its id (the window side loads it from the resources).
using StringLoader = std::function<std::string(unsigned id)>;

// Creates "Inte", "ALen", "Addr", "bPS", "LEn", "Port", "Preo", "PrtY" and "Sbit" in this order and
// files them in the map, each a local setting with its caption, value list or type and default.
// `port_list` is the value list of the computer's ports ("COM1:COM3:"); without ports the port
// setting has no recognised type and says that there is none (string "нет портов"). `interface_code` picks
// the default interface.
void CreateLinkSettings(ParameterMap& map, std::uint8_t interface_code, std::string_view port_list,
                        const StringLoader& load_string);

// The port setting after the computer's ports changed (a converter plugged in or pulled out):
// `port_list` ("COM1:COM3:") becomes its value list. A chosen port that is still listed stays
// chosen; one that has left stays the value, so that it is chosen again when it comes back, and is
// marked gone by `gone_text` as its error text until then. With no port before (the list was
// empty) and none gone, the first port listed is chosen. False when the map has no port setting.
bool RefreshPortSetting(ParameterMap& map, std::string_view port_list, std::string_view gone_text);

// The link settings in words for a report, each with its caption, in the table's order:
// "Скорость обмена: 9600; Длина слова данных: 8; ...". The interface and the port are left out.
std::string LinkSettingsText(ParameterMap& map);

// The address setting against the address-length setting. An address the length cannot carry
// gets the text `range_text` as its error text, its "%1" replaced by the length and "%2" by the
// highest address, so that its cell shows the error colour and its tooltip the bound; one that fits
// loses that text again. False when the address does not fit (or a setting is missing).
bool CheckAddressSetting(ParameterMap& map, std::string_view range_text);

// Why the port setting names no port the serial port could open by its name, in words for the user:
// `length_text` with "%1" the name's length, "%2" the longest name of a computer's port and "%3"
// that of a serial device server's line. "" when the name fits.
std::string PortNameProblem(const ParameterMap& map, std::string_view length_text);

struct SettingsRow {
    const char* key;
    bool editable; // the value cell can be edited
};

// The rows of the table, in order: every layout begins with the interface, port and frame settings;
// the address rows need the TULM identification (flag non-zero), the converter row the RS-485
// interface (code 0). With the flag 0 only the port and the converter can be edited.
std::vector<SettingsRow> SettingsRowLayout(std::uint8_t interface_code,
                                           std::uint16_t protocol_identification);
