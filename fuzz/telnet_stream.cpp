// libFuzzer target: a gateway's Telnet stream, fed to the decoder in two pieces, checked against a
// plain walk over the whole stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "serial/telnet.h"

namespace {

using namespace telnet;

struct Walk {
    std::vector<std::uint8_t> data;
    bool broken = false;
    bool line_error = false;
    unsigned answered = 0;
    std::size_t negotiations = 0;
};

void Subnegotiation(const std::vector<std::uint8_t>& sub, Walk& walk) {
    if (sub.size() < 2 || sub[0] != kOptComPort)
        return;
    if (sub[1] == kServerOffset + kNotifyLineState) {
        if (sub.size() >= 3 && (sub[2] & kLineStateErrors))
            walk.line_error = true;
    } else if (sub[1] > kServerOffset && sub[1] - kServerOffset <= 12) {
        walk.answered |= 1u << (sub[1] - kServerOffset);
    }
}

// What the stream says, read straight through: an unfinished command at the end says nothing.
Walk Reference(const std::uint8_t* s, std::size_t n) {
    Walk walk;
    std::size_t i = 0;
    while (i < n) {
        if (s[i] != kIac) {
            walk.data.push_back(s[i++]);
            continue;
        }
        if (i + 1 >= n)
            break;
        const std::uint8_t command = s[i + 1];
        if (command == kIac) {
            walk.data.push_back(kIac);
            i += 2;
        } else if (command >= kWill && command <= kDont) {
            if (i + 2 >= n)
                break;
            ++walk.negotiations;
            i += 3;
        } else if (command == kSb) {
            std::vector<std::uint8_t> sub;
            std::size_t j = i + 2;
            bool ended = false;
            while (j < n && !walk.broken) {
                std::uint8_t b = s[j];
                if (b == kIac) {
                    if (j + 1 >= n)
                        break;
                    if (s[j + 1] == kSe) {
                        ended = true;
                        j += 2;
                        break;
                    }
                    b = s[j + 1];
                    ++j;
                }
                if (sub.size() == kMaxSubnegotiation)
                    walk.broken = true;
                else
                    sub.push_back(b);
                ++j;
            }
            if (walk.broken || !ended)
                break;
            Subnegotiation(sub, walk);
            i = j;
        } else {
            i += 2;
        }
    }
    return walk;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte says where the stream is cut in two.
    const std::uint8_t* stream = input + 1;
    const std::size_t length = size - 1;
    const std::size_t cut = length == 0 ? 0 : input[0] % (length + 1);
    Decoder decoder;
    std::vector<std::uint8_t> data, reply;
    decoder.Feed(stream, cut, data, reply);
    decoder.Feed(stream + cut, length - cut, data, reply);

    const Walk walk = Reference(stream, length);
    if (data != walk.data || decoder.broken != walk.broken || decoder.line_error != walk.line_error ||
        decoder.answered != walk.answered)
        std::abort();
    // Every answer is one three-byte reply to one request at most.
    if (reply.size() % 3 != 0 || reply.size() > 3 * walk.negotiations)
        std::abort();
    return 0;
}
