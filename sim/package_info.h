// What the instrument's boot loader knows of the package it was made for: its key, its identity,
// its link settings, the "LOAD" command value and the loader query, read from the package
// description and the package builder's output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/record_cipher.h"
#include "sim/line.h"

struct PackageInfo {
    RecordKey key{};
    std::uint16_t firmware_id = 0;
    std::uint16_t loader_version = 0;
    std::uint8_t loader_command = 0; // the value of the "LOAD" write that enters the boot loader
    LineSettings loader_link{115200, 1, Parity::None};
    std::vector<std::uint8_t> loader_query; // the loader's "are you there" packet
};

// Reads the package description and the loader query file. False with a message when either is
// missing or unusable.
bool ReadPackageInfo(const std::string& description_path, const std::string& query_path, PackageInfo& info,
                     std::string& error);

// The description this build's package was made from, and the query file the builder wrote.
std::string DefaultPackageDescription();
std::string DefaultLoaderQuery();
