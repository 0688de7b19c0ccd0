/*
 * Reads and writes parameters through exchange_parameter, with request flag 1 for a read and 0 for
 * a write. The overloads without a link use the global CurrentDevice and give kExchangeFailed when
 * there is none. Writes are skipped (kExchangeOk) for a value text equal to kNoData and for
 * parameters that are local or named "dev" or "ver". apply_link_settings takes named parameters
 * from a ParameterMap: numbers are clamped to each setting's type, and list items are mapped to a
 * converter mode and a parity code.
 */
#include "protocol/device_ops.h"

#include <cstdio>
#include <limits>

#include "protocol/ascii_text.h"
#include "protocol/parameter_map.h"

int read_parameter(DeviceIO& link, Parameter& parameter) {
    return exchange_parameter(link, parameter, 1);
}

int write_parameter(DeviceIO& link, Parameter& parameter) {
    // Checked before any exchange, so nothing is sent for a parameter that has no value.
    if (parameter.value_text == kNoData)
        return kExchangeOk; // never given a value
    return exchange_parameter(link, parameter, 0);
}

namespace {

bool never_written(const Parameter& parameter) {
    return parameter.local() || ascii_iequals(parameter.name(), "dev") ||
           ascii_iequals(parameter.name(), "ver");
}

} // namespace

int write_unless_local(DeviceIO& link, Parameter& parameter) {
    if (never_written(parameter))
        return kExchangeOk;
    return write_parameter(link, parameter);
}

int read_parameter(Parameter& parameter) {
    if (CurrentDevice == nullptr)
        return kExchangeFailed;
    return read_parameter(*CurrentDevice, parameter);
}

int write_parameter(Parameter& parameter) {
    if (parameter.value_text == kNoData)
        return kExchangeOk; // never given a value
    if (CurrentDevice == nullptr)
        return kExchangeFailed;
    return write_parameter(*CurrentDevice, parameter);
}

int write_unless_local(Parameter& parameter) {
    if (never_written(parameter))
        return kExchangeOk;
    return write_parameter(parameter);
}

namespace {

// Keeps a parsed number inside the setting's type: for std::uint8_t, 300 gives 255 and -1 gives 0.
template <typename Number> Number clamped(long long value) {
    if (value < static_cast<long long>(std::numeric_limits<Number>::min()))
        return std::numeric_limits<Number>::min();
    if (value > static_cast<long long>(std::numeric_limits<Number>::max()))
        return std::numeric_limits<Number>::max();
    return static_cast<Number>(value);
}

template <typename Number> void take_number(const ParameterMap& map, const char* name, Number& setting) {
    Parameter* parameter = nullptr;
    // A name missing from the map leaves the setting as it is; a value text without a number sets
    // 0.
    if (FindParameter(map, name, parameter))
        setting = clamped<Number>(text_to_integer(parameter->value_text));
}

} // namespace

void apply_link_settings(const ParameterMap& map, SerialSettings& settings) {
    Parameter* parameter = nullptr;
    if (FindParameter(map, "port", parameter))
        std::snprintf(settings.port_name, sizeof settings.port_name, "%s", parameter->value_text.c_str());
    take_number(map, "bps", settings.baud_rate);
    take_number(map, "Addr", settings.device_address);
    take_number(map, "Alen", settings.address_length);
    take_number(map, "Len", settings.data_bits);
    take_number(map, "sbit", settings.stop_bits);
    if (FindParameter(map, "Preo", parameter)) {
        // A text that is none of the items leaves the mode as it was.
        long long index = 0;
        // list_index_of gives the item's index as text; when that text has no number, the mode is
        // left as it was.
        if (parse_leading_integer(list_index_of(*parameter, parameter->value_text), index))
            settings.ConverterMode = clamped<std::int32_t>(index);
    }
    if (FindParameter(map, "prty", parameter)) {
        // No matching item gives "Нет данных", which reads as item 0: no parity.
        switch (text_to_integer(list_index_of(*parameter, parameter->value_text))) {
        case 0:
            settings.ParityCode = 3;
            break;
        case 1:
            settings.ParityCode = 1;
            break;
        case 2:
            settings.ParityCode = 4;
            break;
        default:
            break;
        }
    }
}

void apply_link_settings(const ParameterMap& map) {
    if (CurrentDevice != nullptr)
        apply_link_settings(map, CurrentDevice->port.settings);
}
