// Writes damaged copies of the package's resource 130 for the start-up tests:
//
//   startup_record_fixtures PACKAGE_RECORDS.bin OUTPUT_DIR
//
// records_empty.bin (no bytes at all), records_cut.bin (the last record cut short, as a copy broken
// off in the middle) and records_long.bin (a record longer than a loader packet carries).
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "tests/support/fixture_files.h"

using fixture_files::Bytes;
using fixture_files::Write;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: startup_record_fixtures PACKAGE_RECORDS.bin OUTPUT_DIR\n");
        return 2;
    }
    const Bytes records = fixture_files::Read(argv[1]);
    if (records.size() < 100) {
        std::fprintf(stderr, "startup_record_fixtures: %s is no record list\n", argv[1]);
        return 1;
    }
    const std::filesystem::path dir = argv[2];
    std::filesystem::create_directories(dir);
    // The supplied list ends with a zero length: without it and ten bytes more, the last record
    // runs past the end.
    const Bytes cut(records.begin(), records.end() - 14);
    Bytes long_record = {0x00, 0x00, 0x01, 0x00}; // 65536
    long_record.resize(4 + 65536, 0x5A);
    const bool ok = Write(dir / "records_empty.bin", {}) && Write(dir / "records_cut.bin", cut) &&
                    Write(dir / "records_long.bin", long_record);
    return ok ? 0 : 1;
}
