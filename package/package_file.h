// The firmware package read from a file: from a wizard program (its three RT_RCDATA_INFO
// resources) or from the package builder's output folder (package_header.bin,
// package_records.bin, loader_query.bin). For programs that load the package the wizard carries
// without being the wizard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/package.h"

struct PackageFile {
    FirmwarePackage package;
    std::vector<std::uint8_t> loader_query; // resource 174; empty when the package has none
};

// Reads `path`: a folder is taken as the package builder's output, anything else as a program
// file. False with a message when the file cannot be read, carries no package, or its header is
// unreadable; a missing record list or loader query is not an error (the wizard runs without them
// too).
bool LoadPackageFile(const std::string& path, PackageFile& out, std::string& error);
