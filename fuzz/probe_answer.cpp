// libFuzzer target: the answer to a wake frame; the first input byte chooses the link mode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/frame_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const int mode = data[0] % 6; // 2, 3 and 4 are the wake modes; the others must be refused
    const std::string_view received(reinterpret_cast<const char*>(data + 1), size - 1);
    const ProbeAnswer answer = parse_probe_answer(mode, received);
    if (answer.result != kProbeOk && answer.result != kProbeBadChecksum && answer.result != kProbeNoBang)
        std::abort();
    // A well-formed answer starts with the answering address and never holds more than arrived.
    if (answer.result == kProbeOk && (answer.bytes.empty() || answer.bytes.size() > received.size()))
        std::abort();
    if (answer.result == kProbeOk && (mode < 2 || mode > 4))
        std::abort();
    return 0;
}
