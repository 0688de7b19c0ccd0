// The readable description of a firmware package (res/package/*.pkg): what the package builder
// writes into the package, and the instrument's key that the simulated instrument shares.
//
// One setting per line, "name = value"; "#" starts a comment line; names are fixed, each given
// once, except "region", which repeats (one line per region, in table order:
// "region = first record, name, optional flag"). Numbers are decimal or 0x-hexadecimal. Texts are
// UTF-8 and become code page 1251 in the package.
#pragma once

#include "package/record_cipher.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PackageDescription {
    struct Region {
        std::uint32_t first_record = 0;
        std::string name; // UTF-8
        std::uint32_t optional = 0;
    };

    std::string device_id;        // UTF-8
    std::string firmware_version; // UTF-8
    std::string model;            // UTF-8
    std::uint16_t firmware_id = 0;
    std::uint16_t loader_version = 0;
    std::uint8_t interface_code = 0;
    std::uint8_t loader_baud_code = 0;
    std::uint8_t loader_length_code = 0; // 4 bits
    std::uint8_t loader_parity_code = 0; // 4 bits
    std::uint8_t loader_stop_code = 0;   // 4 bits
    std::uint8_t loader_keep_mask = 0;   // 4 bits
    std::uint16_t protocol_identification = 0;
    std::uint8_t factory_settings = 0;
    std::uint8_t loader_command = 0;
    std::int32_t answer_timeout = 0;
    // RTF documents, relative to the description's folder; an empty name means no document.
    std::string description_file;
    std::string connection_file;
    std::string notes_file;
    std::vector<Region> regions;
    RecordKey key{};
    std::uint32_t image_length = 0;
    std::uint64_t image_seed = 0;
};

// Parses the description text. On failure returns false with a message naming the line.
bool ParsePackageDescription(std::string_view text, PackageDescription& out, std::string& error);

// Reads and parses a description file.
bool LoadPackageDescription(const std::string& path, PackageDescription& out, std::string& error);
