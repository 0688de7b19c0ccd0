/*
 * Loads what the simulated boot loader must know of its package. The description supplies the key,
 * identity and command value, and its link codes are checked and mapped to line settings; the
 * query file is then read whole as the loader's query packet. Description fields are copied into
 * info before the query file is opened, so a missing or empty query file returns false with info
 * partly filled.
 */
#include "sim/package_info.h"

#include <fstream>
#include <iterator>

#include "package/package_description.h"
#include "serial/line_rates.h"
#include "serial/termios_speed.h"

namespace {

// The value lists of the link settings that the package's parity and stop codes index.
constexpr Parity kParityList[] = {Parity::None, Parity::Even, Parity::Odd};
constexpr int kStopList[] = {1, 2};

} // namespace

std::string DefaultPackageDescription() {
    return QX470_SIM_PACKAGE_DESCRIPTION;
}

std::string DefaultLoaderQuery() {
    return QX470_SIM_LOADER_QUERY;
}

bool ReadPackageInfo(const std::string& description_path, const std::string& query_path, PackageInfo& info,
                     std::string& error) {
    PackageDescription d;
    if (!LoadPackageDescription(description_path, d, error))
        return false;
    const std::uint32_t loader_baud = RateOfLoaderCode(d.loader_baud_code);
    // A rate code whose rate maps to B0 is refused before anything reaches info.
    if (TermiosSpeed(loader_baud) == B0) {
        error = description_path + ": loader_baud_code " + std::to_string(d.loader_baud_code) +
                " is no rate this line can carry";
        return false;
    }
    // Each code indexes its list: parity code 2 with stop code 1 gives odd parity and two stop
    // bits.
    if (d.loader_parity_code >= std::size(kParityList) || d.loader_stop_code >= std::size(kStopList)) {
        error = description_path + ": loader parity or stop code outside its list";
        return false;
    }
    info.key = d.key;
    info.firmware_id = d.firmware_id;
    info.loader_version = d.loader_version;
    info.loader_command = d.loader_command;
    info.loader_link =
        LineSettings{loader_baud, kStopList[d.loader_stop_code], kParityList[d.loader_parity_code]};

    std::ifstream in(query_path, std::ios::binary);
    if (!in) {
        error = query_path + ": cannot be read (the package builder writes it)";
        return false;
    }
    info.loader_query.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (info.loader_query.empty()) {
        error = query_path + ": empty";
        return false;
    }
    return true;
}
