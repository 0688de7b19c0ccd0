// libFuzzer target: received characters of a TULM answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/frame_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    const FrameAnswer answer = parse_answer_frame(received);
    if (answer.length > wire::kMaxFrameData)
        std::abort();
    if (answer.checksum_ok) {
        // An accepted answer carries its whole body: header, data and checksum.
        if (size < 2 * (wire::kBodyOverhead + answer.length) + 2)
            std::abort();
        if (answer.carried_checksum != answer.computed_checksum)
            std::abort();
    }
    return 0;
}
