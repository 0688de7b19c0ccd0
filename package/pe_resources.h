// A small reader of the resources in a Windows program file (PE/COFF), on any operating system:
// enough to take the firmware package out of a wizard executable. Every offset and size in the
// file is checked against the file before it is followed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class PeResult {
    Found,
    Missing, // a sound program file without that resource
    NotPe,   // not a PE program file at all
    Damaged, // a PE file whose headers or resource tree point outside the file
};

// The bytes of the resource of type `type_name` (a named type, ASCII case ignored) and number `id`
// in `file`; of its languages the Russian one (1049) is taken, else the first. On Found, `data`
// lies inside `file`.
PeResult FindPeResource(std::span<const std::uint8_t> file, std::string_view type_name, std::uint16_t id,
                        std::span<const std::uint8_t>& data);

// The resource type of the firmware package and its three resources.
inline constexpr const char* kPackageResourceType = "RT_RCDATA_INFO";
inline constexpr std::uint16_t kPackageHeaderResource = 131;
inline constexpr std::uint16_t kPackageRecordsResource = 130;
inline constexpr std::uint16_t kLoaderQueryResource = 174;

// A text for a result other than Found, naming the file.
std::string PeResultText(PeResult result, const std::string& file_name);
