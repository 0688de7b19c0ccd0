// The resource reader of program files: a small program file made here, every damage to it, and,
// when the Windows tree names it, the real wizard program with the package it carries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "package/package_file.h"
#include "package/pe_resources.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes v in little-endian order, low byte first; `at + 1` must lie inside `b`, since indexing is
// unchecked.
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Writes v as four little-endian bytes at `at`..`at + 3`, which must all lie inside `b`.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One resource for MakeProgram: the id becomes the entry in the type directory, and `language`
// becomes the single entry in that id's language directory.
struct Resource {
    std::uint16_t id;
    std::uint16_t language;
    Bytes data;
};

// Offsets of the parts of the file MakeProgram writes, for the tests that damage them.
constexpr std::size_t kPe = 0x40;
// The optional header follows the 4-byte "PE\0\0" signature and the 20-byte file header, so it
// starts at 0x40 + 24 = 0x58.
constexpr std::size_t kOptional = kPe + 4 + 20;
constexpr std::size_t kOptionalSize = 240; // PE32+ with 16 data directories
// 0x58 + 240 = 0x148; the one 40-byte section entry ends at 0x170, well before the section data at
// kRaw.
constexpr std::size_t kSectionTable = kOptional + kOptionalSize;
constexpr std::size_t kRaw = 0x200;
// The section's virtual address; the resource directory entry and every data entry's offset are
// given relative to this.
constexpr std::uint32_t kRva = 0x3000;

// A PE32+ program file with one section, ".rsrc", holding resources of the named type `type` (one
// language each), the way a resource compiler lays them out.
Bytes MakeProgram(const std::string& type, const std::vector<Resource>& resources) {
    // The tree: root (one named entry), type directory (one entry per id), one language directory
    // per id, the data entries, the type's name, then the data.
    const std::size_t n = resources.size();
    // A directory header takes 16 bytes and each entry 8, so the root with its one entry ends at
    // 24, where the type directory begins.
    const std::size_t type_dir = 16 + 8;
    // With two resources: type directory 24..56, language directories from 56, data entries from
    // 56 + 48 = 104, and the name from 104 + 32 = 136.
    const std::size_t lang_dirs = type_dir + 16 + 8 * n;
    const std::size_t data_entries = lang_dirs + (16 + 8) * n;
    const std::size_t name = data_entries + 16 * n;
    // The name is a 2-byte length plus two bytes per character, rounded up to 8: "RT_RCDATA_INFO"
    // at 136 ends at 166, so data starts at 168.
    std::size_t data_at = (name + 2 + 2 * type.size() + 7) & ~std::size_t{7};
    std::vector<std::size_t> data_offsets;
    for (const Resource& r : resources) {
        data_offsets.push_back(data_at);
        // Each resource's data starts on an 8-byte boundary: "header" at 168 moves the next start
        // to 176, and "records" ends the tree at 184.
        data_at = (data_at + r.data.size() + 7) & ~std::size_t{7};
    }
    Bytes tree(data_at, 0);
    // Bytes 12–13 of a directory hold its count of named entries and bytes 14–15 its count of id
    // entries; the root has one named entry.
    Put16(tree, 12, 1);
    // The high bit on the name field marks it as an offset to a length-prefixed name rather than
    // an id.
    Put32(tree, 16, 0x80000000u | static_cast<std::uint32_t>(name));
    // The high bit on the offset field marks the target as a subdirectory; without it the entry
    // leads to a data entry.
    Put32(tree, 20, 0x80000000u | static_cast<std::uint32_t>(type_dir));
    Put16(tree, type_dir + 14, static_cast<std::uint16_t>(n));
    Put16(tree, name, static_cast<std::uint16_t>(type.size()));
    for (std::size_t i = 0; i < type.size(); ++i)
        Put16(tree, name + 2 + 2 * i, static_cast<unsigned char>(type[i]));
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t lang = lang_dirs + (16 + 8) * i;
        Put32(tree, type_dir + 16 + 8 * i, resources[i].id);
        Put32(tree, type_dir + 16 + 8 * i + 4, 0x80000000u | static_cast<std::uint32_t>(lang));
        Put16(tree, lang + 14, 1);
        Put32(tree, lang + 16, resources[i].language);
        // No high bit, so this language entry leads to a data entry rather than a further
        // directory.
        Put32(tree, lang + 20, static_cast<std::uint32_t>(data_entries + 16 * i));
        // A data entry holds an address in the loaded image, not a section offset, so kRva is
        // added.
        Put32(tree, data_entries + 16 * i, kRva + static_cast<std::uint32_t>(data_offsets[i]));
        Put32(tree, data_entries + 16 * i + 4, static_cast<std::uint32_t>(resources[i].data.size()));
        std::copy(resources[i].data.begin(), resources[i].data.end(), tree.begin() + data_offsets[i]);
    }

    // Everything before kRaw is headers and zero padding; the resource tree is copied in from
    // kRaw.
    Bytes file(kRaw + tree.size(), 0);
    std::copy(tree.begin(), tree.end(), file.begin() + kRaw);
    file[0] = 'M';
    file[1] = 'Z';
    // Offset 0x3C of the MZ header tells where the PE signature lies.
    Put32(file, 0x3C, kPe);
    std::memcpy(&file[kPe], "PE\0\0", 4);
    Put16(file, kPe + 4, 0x8664);
    Put16(file, kPe + 4 + 2, 1);
    // The file header's size-of-optional-header field sits 16 bytes into the file header.
    Put16(file, kPe + 4 + 16, kOptionalSize);
    // 0x20B marks the optional header as PE32+, which places the data-directory count at offset
    // 108 and the directories from 112.
    Put16(file, kOptional, 0x20B);
    Put32(file, kOptional + 108, 16);
    // Data directory 2 is the resource directory: its address at 112 + 16 and its size four bytes
    // later.
    Put32(file, kOptional + 112 + 2 * 8, kRva);
    Put32(file, kOptional + 112 + 2 * 8 + 4, static_cast<std::uint32_t>(tree.size()));
    std::memcpy(&file[kSectionTable], ".rsrc", 5);
    // Virtual size and raw size both equal the tree size, and the raw data lies at kRaw.
    Put32(file, kSectionTable + 8, static_cast<std::uint32_t>(tree.size()));
    Put32(file, kSectionTable + 12, kRva);
    Put32(file, kSectionTable + 16, static_cast<std::uint32_t>(tree.size()));
    Put32(file, kSectionTable + 20, kRaw);
    return file;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// EXPECT_EQ does not stop the test, so a caller still receives a string when the result differs; a
// span left unset gives "".
std::string Found(const Bytes& file, std::uint16_t id, PeResult expected = PeResult::Found) {
    std::span<const std::uint8_t> data;
    EXPECT_EQ(FindPeResource(file, kPackageResourceType, id, data), expected);
    return std::string(data.begin(), data.end());
}

TEST(PeResources, FindsEachResourceByTypeNameIdAndLanguage) {
    const Bytes file = MakeProgram("RT_RCDATA_INFO", {{131, 1049, Text("header")},
                                                      {130, 1033, Text("records")},
                                                      {174, 1049, Text("query bytes")},
                                                      {175, 1049, {}}});
    EXPECT_EQ(Found(file, 131), "header");
    EXPECT_EQ(Found(file, 130), "records"); // another language when there is no Russian one
    EXPECT_EQ(Found(file, 174), "query bytes");
    // An empty resource is still found and yields an empty string.
    EXPECT_EQ(Found(file, 175), "");
    EXPECT_EQ(Found(file, 132, PeResult::Missing), "");

    std::span<const std::uint8_t> data;
    EXPECT_EQ(FindPeResource(file, "rt_rcdata_info", 131, data), PeResult::Found); // names ignore case
    EXPECT_EQ(FindPeResource(file, "RT_RTF", 131, data), PeResult::Missing);
    // A prefix of the stored name does not match: the comparison takes the whole name.
    EXPECT_EQ(FindPeResource(file, "RT_RCDATA_INF", 131, data), PeResult::Missing);
}

TEST(PeResources, TellsAProgramWithoutResourcesFromOtherFiles) {
    Bytes file = MakeProgram("RT_RCDATA_INFO", {{131, 1049, Text("x")}});
    // Zeroing the resource directory's address leaves a valid program without resources, which
    // reads as Missing rather than NotPe.
    Put32(file, kOptional + 112 + 2 * 8, 0); // no resource directory
    Found(file, 131, PeResult::Missing);
    Found(Text("MZ but nothing else"), 131, PeResult::NotPe);
    Found(Text("#!/bin/sh\n"), 131, PeResult::NotPe);
    Found({}, 131, PeResult::NotPe);
}

TEST(PeResources, DamagedFilesAreRefusedNeverReadOutside) {
    const Bytes good =
        MakeProgram("RT_RCDATA_INFO", {{131, 1049, Text("header")}, {130, 1049, Text("records")}});
    // Every cut of the file: whatever is found lies inside what is left.
    for (std::size_t size = 0; size < good.size(); ++size) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        std::span<const std::uint8_t> data;
        const PeResult result = FindPeResource(cut, kPackageResourceType, 130, data);
        ASSERT_NE(result, PeResult::Found) << "cut at " << size;
    }
    // `width` selects whether `value` overwrites two or four bytes at `at`.
    struct Damage {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        int width = 4;
    };
    const std::size_t tree = kRaw;
    // With two resources, tree + 52 is the offset field of the type entry for id 130, and tree +
    // 100 is the offset field in that id's language directory.
    const Damage damages[] = {
        {"PE header beyond the end", 0x3C, 0xFFFFFFF0u},
        {"optional header of unknown kind", kOptional, 0x1234, 2},
        {"resource directory outside every section", kOptional + 112 + 16, 0x90000},
        {"section's raw data beyond the end", kSectionTable + 20, 0x7FFFFFF0u},
        {"section larger than the file", kSectionTable + 16, 0x00FFFFFFu},
        {"huge entry count in the root", tree + 12, 0xFFFF, 2},
        {"type name beyond the section", tree + 16, 0x8000FFF0u},
        {"type entry leading to data, not a directory", tree + 20, 0x00000018u},
        {"type directory beyond the section", tree + 20, 0x8000FFF0u},
        {"type entry looping back to the root", tree + 20, 0x80000000u},
        {"number entry looping back to the type directory", tree + 52, 0x80000018u},
        {"language entry leading to a directory", tree + 100, 0x80000000u},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Bytes file = good;
        if (d.width == 2)
            Put16(file, d.at, static_cast<std::uint16_t>(d.value));
        else
            Put32(file, d.at, d.value);
        Put32(file, kSectionTable + 8, 0); // no virtual size: the raw size stands
        std::span<const std::uint8_t> data;
        const PeResult result = FindPeResource(file, kPackageResourceType, 130, data);
        // A header-level break may be reported as NotPe and a broken tree as Damaged; either
        // refusal passes.
        EXPECT_TRUE(result == PeResult::Damaged || result == PeResult::NotPe) << static_cast<int>(result);
    }
    // A data entry whose size runs past its section.
    Bytes file = good;
    // The same layout as MakeProgram's for two resources: 24 + 16 + 16 + 48 = 104.
    const std::size_t data_entries = 24 + 16 + 8 * 2 + (16 + 8) * 2;
    // The size field of the data entry for id 131 set to 0x10000 reaches well past the 184-byte
    // section.
    Put32(file, tree + data_entries + 4, 0x10000);
    Found(file, 131, PeResult::Damaged);
}

// The real wizard program, when the Windows tree hands it over: it carries exactly the package the
// package builder wrote, and the package loads from the program as from the builder's folder.
TEST(PeResourcesReal, TheWizardCarriesThePackageBuilderOutput) {
    // The test needs the built program; without the variable it is skipped, not failed.
    const char* program = std::getenv("ZORVANE_WIZARD_EXE");
    if (program == nullptr)
        GTEST_SKIP() << "the Windows tree runs this test with ZORVANE_WIZARD_EXE set";
    std::ifstream in(program, std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(file.empty());
    // ZORVANE_NATIVE_DIR comes from the build; the builder's three output files are expected in
    // its package folder.
    const std::string folder = std::string(ZORVANE_NATIVE_DIR) + "/package";
    for (auto [id, name] : {std::pair{kPackageHeaderResource, "package_header.bin"},
                            std::pair{kPackageRecordsResource, "package_records.bin"},
                            std::pair{kLoaderQueryResource, "loader_query.bin"}}) {
        SCOPED_TRACE(name);
        // A missing builder file reads as an empty string, which then fails the comparison unless
        // the resource is empty too.
        std::ifstream built(folder + "/" + name, std::ios::binary);
        const std::string expected{std::istreambuf_iterator<char>(built), std::istreambuf_iterator<char>()};
        EXPECT_EQ(Found(file, id), expected);
    }
    PackageFile from_program, from_folder;
    std::string error;
    ASSERT_TRUE(LoadPackageFile(program, from_program, error)) << error;
    ASSERT_TRUE(LoadPackageFile(folder, from_folder, error)) << error;
    // The header is compared byte by byte, so any difference in its bytes counts as a mismatch.
    EXPECT_EQ(std::memcmp(&from_program.package.header, &from_folder.package.header, sizeof(PackageHeader)),
              0);
    EXPECT_EQ(from_program.package.records, from_folder.package.records);
    EXPECT_EQ(from_program.loader_query, from_folder.loader_query);
    // Equal but empty lists would also pass the comparisons above, so the record count is checked
    // as well.
    EXPECT_EQ(from_program.package.records.size(), 945u);
}

TEST(PackageFile, RefusesWhatCarriesNoReadablePackage) {
    struct Case {
        const char* what;
        Bytes file;
        const char* error;
    };
    // Offset 2 of the header holds its own size; only this field is filled in, the rest is zeros.
    Bytes header(kPackageHeaderSize, 0);
    Put16(header, 2, 135); // a header size other than 136
    Bytes good(kPackageHeaderSize, 0);
    Put16(good, 2, kPackageHeaderSize);
    // Each case is written out as a program file, and its expected text must appear somewhere in
    // the error.
    const Case cases[] = {
        {"not a program", Text("plain text"), "not a Windows program file"},
        {"no package", MakeProgram("RT_RTF", {{131, 1049, Text("x")}}), "carries no firmware package"},
        {"unreadable header", MakeProgram("RT_RCDATA_INFO", {{131, 1049, header}}),
         "Ошибка чтения ресурсов."},
        {"empty header", MakeProgram("RT_RCDATA_INFO", {{131, 1049, {}}}), "the package header is empty"},
        // A package that would upload part of its image, or nothing, is no package to load.
        {"no records", MakeProgram("RT_RCDATA_INFO", {{131, 1049, good}}), "the record list is missing"},
        {"empty records", MakeProgram("RT_RCDATA_INFO", {{131, 1049, good}, {130, 1049, {}}}),
         "the record list is empty"},
        {"records cut short",
         MakeProgram("RT_RCDATA_INFO", {{131, 1049, good}, {130, 1049, {5, 0, 0, 0, 1, 2}}}),
         "the record list is cut short: record 0 runs past its end"},
        {"record too long", MakeProgram("RT_RCDATA_INFO", {{131, 1049, good}, {130, 1049, {0, 0, 1, 0, 1}}}),
         "record 0 is longer than 65535 bytes"},
    };
    // mkdtemp replaces the X's in place, so `dir` holds the created folder's path afterwards.
    char dir[] = "/tmp/zflash-pe-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the same file, so no file from an earlier case is left behind.
        const std::string path = std::string(dir) + "/program.exe";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
        PackageFile out;
        std::string error;
        EXPECT_FALSE(LoadPackageFile(path, out, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    PackageFile out;
    std::string error;
    EXPECT_FALSE(LoadPackageFile(std::string(dir) + "/none.exe", out, error));
    // A folder path is read as a builder folder, which holds none of the package files here.
    EXPECT_FALSE(LoadPackageFile(dir, out, error)); // a folder without package_header.bin
    // Removes the folder and the program file written into it.
    std::filesystem::remove_all(dir);
}

} // namespace
