// The PNG writer of the driver's screenshots: RGB rows with the Sub filter, one deflate block with
// the fixed Huffman codes.
#pragma once

#include <cstdint>
#include <vector>

namespace zdriver {

// A PNG file of `height` rows of `width` RGB pixels each (`rgb`, three bytes a pixel, top row first).
std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint8_t>& rgb);

} // namespace zdriver
