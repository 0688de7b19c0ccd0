// Writes damaged copies of the package's resource 131 for the start-up tests:
//
//   startup_fixtures PACKAGE_HEADER.bin OUTPUT_DIR
//
// header_size135.bin, header_size137.bin (the header's size field), header_negative_timeout.bin
// (answer time-out -1), header_cut.bin (the region table missing from the end) and header_empty.bin
// (no bytes at all).
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "tests/support/fixture_files.h"

namespace {

using fixture_files::Bytes;
using fixture_files::Write;

Bytes with16(Bytes b, std::size_t offset, std::uint16_t v) {
    b[offset] = static_cast<std::uint8_t>(v);
    b[offset + 1] = static_cast<std::uint8_t>(v >> 8);
    return b;
}

Bytes with32(Bytes b, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: startup_fixtures PACKAGE_HEADER.bin OUTPUT_DIR\n");
        return 2;
    }
    const Bytes header = fixture_files::Read(argv[1]);
    if (header.size() < 136 + 24) {
        std::fprintf(stderr, "startup_fixtures: %s is not a package header with a region\n", argv[1]);
        return 1;
    }
    const std::filesystem::path out = argv[2];
    std::filesystem::create_directories(out);
    const bool ok = Write(out / "header_size135.bin", with16(header, 2, 135)) &&
                    Write(out / "header_size137.bin", with16(header, 2, 137)) &&
                    Write(out / "header_negative_timeout.bin", with32(header, 132, 0xFFFFFFFF)) &&
                    Write(out / "header_cut.bin", Bytes(header.begin(), header.end() - 24)) &&
                    Write(out / "header_empty.bin", Bytes());
    if (!ok) {
        std::fprintf(stderr, "startup_fixtures: cannot write into %s\n", argv[2]);
        return 1;
    }
    return 0;
}
