// The settings parameters as the settings page creates them, and the package the build supplies,
// for the loader's tests.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "package/package.h"
#include "serial/line_rates.h"
#include "protocol/parameter_map.h"

namespace loadertest {

inline Parameter* AddSetting(ParameterMap& map, const char* name, const std::string& type, int index) {
    auto parameter = std::make_unique<Parameter>(name, 0);
    parameter->set_type_name(type);
    parameter->set_local(true);
    parameter->set_value_text(list_item_at(std::to_string(index), *parameter));
    return map.Insert(std::move(parameter));
}

// The link settings with the settings page's lists and defaults (9600 baud, 8 data bits, no
// parity, one stop bit, automatic converter, address 16), on the given port.
inline void AddLinkSettings(ParameterMap& map, const std::string& port) {
    AddSetting(map, "ALen", "8:11", 0);
    AddSetting(map, "Addr", "uint", 0)->set_value_text("16");
    AddSetting(map, "bPS", ListedRatesText(':'), 6);
    AddSetting(map, "LEn", "5:6:7:8", 3);
    AddSetting(map, "Port", port + ":", 0);
    AddSetting(map, "Preo", "Автоматический:Полуавтоматический", 0);
    AddSetting(map, "PrtY", "Отсутствует:Чет:Нечет", 0);
    AddSetting(map, "Sbit", "1:2", 0);
}

inline std::string Value(const ParameterMap& map, const char* name) {
    Parameter* parameter = nullptr;
    return FindParameter(map, name, parameter) ? parameter->value_text : std::string("(missing)");
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The supplied package: header, texts, regions and records as the package builder wrote them.
inline FirmwarePackage SuppliedPackage() {
    FirmwarePackage package;
    const std::string header = ReadBytes(std::string(ZORVANE_NATIVE_DIR) + "/package/package_header.bin");
    const std::string records = ReadBytes(std::string(ZORVANE_NATIVE_DIR) + "/package/package_records.bin");
    ParsePackageHeader({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()}, package);
    ParsePackageRecords({reinterpret_cast<const std::uint8_t*>(records.data()), records.size()},
                        package.records);
    return package;
}

} // namespace loadertest
