// The supplied package with its image cut to a few records, and the description the simulated
// boot loader then checks against: uploads that spend their time on the faults, not on the records
// between them.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "package/package.h"
#include "package/package_description.h"
#include "package/record_cipher.h"
#include "tests/support/loader_settings.h"

namespace loadertest {

// Cuts `package` (the supplied one) to `data_records` data records and writes the description
// the simulator takes (SimOptions::package_description) to `description_path`.
inline bool ShortPackage(long data_records, FirmwarePackage& package, const std::string& description_path,
                         std::string& error) {
    std::ifstream in(std::string(ZORVANE_SOURCE_DIR) + "/res/package/qx470.pkg");
    std::stringstream text;
    text << in.rdbuf();
    PackageDescription description;
    if (!ParsePackageDescription(text.str(), description, error))
        return false;
    const std::uint32_t length = static_cast<std::uint32_t>(data_records) * 72;
    std::string cut = text.str();
    const std::string line = "image_length = " + std::to_string(description.image_length);
    const std::size_t at = cut.find(line);
    if (at == std::string::npos) {
        error = "no image_length line in the description";
        return false;
    }
    cut.replace(at, line.size(), "image_length = " + std::to_string(length));
    std::ofstream(description_path) << cut;
    ImageIdentity identity{description.firmware_id, description.loader_version, description.firmware_version};
    const auto records =
        BuildRecords(GenerateFirmwareImage(length, description.image_seed), identity, description.key);
    package.records.assign(records.begin(), records.end());
    return !records.empty();
}

} // namespace loadertest
