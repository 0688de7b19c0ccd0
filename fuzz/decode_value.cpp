// libFuzzer target: answer data decoded under every value type and every name rule, and the
// decoded text written back. Input: type selector, name selector, then the data bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "protocol/value_types.h"

namespace {

constexpr const char* kTypes[] = {
    "float",
    "picfloat",
    "sflb",
    "sfld",
    "fixdot",
    "intb",
    "int",
    "intd",
    "CLKCCB",
    "CLKSSB",
    "CLKMMB",
    "CLKCCD",
    "CLKSSD",
    "CLKMMD",
    "name",
    "uint",
    "ASCI",
    "",
    "Отсутствует:Чет:Нечет",
    "a_b:c",
    ":",
    "save:restore:other",
};

constexpr const char* kNames[] = {
    "x",     "APLY",  "dev",   "ver",   "exit",  "bPS",   "LEn",   "PrtY", "Sbit", "A.Len", "rEAd",
    "r.CAL", "rd.rg", "Set.P", "r.OUt", "r.kEY", "r.PrG", "r.StP", "r.St", "r.co", "LOAD",
};

std::size_t utf8_chars(const std::string& text) {
    std::size_t chars = 0;
    for (unsigned char c : text)
        chars += (c & 0xC0) != 0x80;
    return chars;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    MyConverter parameter(kNames[data[0] % std::size(kNames)]);
    parameter.set_type_name(kTypes[data[1] % std::size(kTypes)]);
    const ByteSpan answer(data + 2, size - 2);

    const DecodedValue value = decode_value(parameter, answer);
    if (utf8_chars(value.text) > kMaxValueChars)
        std::abort();
    if (value.failed() && !value.text.empty())
        std::abort();

    // Whatever decodes must encode into at most a frame's worth of data.
    if (encode_value(parameter, value.text).size() > wire::kMaxFrameData)
        std::abort();
    // And any text, however odd, must encode without harm.
    const std::string_view text(reinterpret_cast<const char*>(answer.data()), answer.size());
    if (encode_value(parameter, text).size() > wire::kMaxFrameData)
        std::abort();
    return 0;
}
