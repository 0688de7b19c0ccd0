// The PNG writer of the screenshots.
//
// Screens are mostly runs of one colour; after the Sub filter those are runs of equal bytes, which
// deflate codes as a byte followed by copies at distance 1. Everything else goes out as literals.
#include "tools/driver/png_writer.h"

#include <cstddef>

namespace zdriver {

using std::size_t;
using std::uint32_t;
using std::uint8_t;

namespace {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        ready = true;
    }
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
    PutBE32(out, static_cast<uint32_t>(body.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBE32(out, Crc32(typed.data(), typed.size()));
}

class BitWriter {
  public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Plain values go out least significant bit first.
    void Bits(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (value >> i & 1)
                byte_ |= uint8_t(1u << used_);
            if (++used_ == 8)
                Flush();
        }
    }
    // Huffman codes go out most significant bit first.
    void Code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i)
            Bits(code >> i & 1, 1);
    }
    void Flush() {
        if (used_) {
            out_.push_back(byte_);
            byte_ = 0;
            used_ = 0;
        }
    }

  private:
    std::vector<uint8_t>& out_;
    uint8_t byte_ = 0;
    int used_ = 0;
};

// A literal/length symbol in the fixed code.
void PutSymbol(BitWriter& bits, int symbol) {
    if (symbol <= 143)
        bits.Code(0x30 + symbol, 8);
    else if (symbol <= 255)
        bits.Code(0x190 + (symbol - 144), 9);
    else if (symbol <= 279)
        bits.Code(symbol - 256, 7);
    else
        bits.Code(0xC0 + (symbol - 280), 8);
}

// A copy of `length` (3..258) bytes from distance 1.
void PutRun(BitWriter& bits, int length) {
    static const int base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    int i = 28;
    while (base[i] > length)
        --i;
    PutSymbol(bits, 257 + i);
    bits.Bits(static_cast<uint32_t>(length - base[i]), extra[i]);
    bits.Code(0, 5); // distance code 0: distance 1
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> z = {0x78, 0x01};
    BitWriter bits(z);
    bits.Bits(1, 1); // last block
    bits.Bits(1, 2); // fixed Huffman codes
    size_t i = 0;
    while (i < data.size()) {
        size_t run = 0;
        if (i > 0)
            while (run < 258 && i + run < data.size() && data[i + run] == data[i - 1])
                ++run;
        if (run >= 3) {
            PutRun(bits, static_cast<int>(run));
            i += run;
        } else {
            PutSymbol(bits, data[i]);
            ++i;
        }
    }
    PutSymbol(bits, 256);
    bits.Flush();
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBE32(z, (b << 16) | a);
    return z;
}

} // namespace

std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBE32(header, static_cast<uint32_t>(width));
    PutBE32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(png, "IHDR", header);

    const size_t stride = 3 * static_cast<size_t>(width);
    std::vector<uint8_t> filtered;
    filtered.reserve(static_cast<size_t>(height) * (stride + 1));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rgb.data() + static_cast<size_t>(y) * stride;
        filtered.push_back(1); // Sub: each byte less the same byte of the pixel to its left
        for (size_t x = 0; x < stride; ++x)
            filtered.push_back(uint8_t(row[x] - (x >= 3 ? row[x - 3] : 0)));
    }
    PutChunk(png, "IDAT", Deflate(filtered));
    PutChunk(png, "IEND", {});
    return png;
}

} // namespace zdriver
