// A keyed 64-bit hash (the SipHash-2-4 construction): the building block of the upload records'
// keystream, check values and image digest.
#pragma once

#include <array>
#include <cstdint>
#include <span>

std::uint64_t KeyedHash(const std::array<std::uint8_t, 16>& key, std::span<const std::uint8_t> data);
