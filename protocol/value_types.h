// Value types: a parameter's value text to the data bytes of a write, and answer data to text.
// The parameter's name is consulted first (identifiers, link settings, measured values, commands),
// its value type after that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ascii_text.h"
#include "protocol/frame_codec.h"
#include "protocol/parameter.h"

// A decoded value text is at most this many characters long.
inline constexpr std::size_t kMaxValueChars = 255;

enum class DecodeOutcome {
    kDecoded,
    kFailed, // the answer does not decode: the exchange reports "Не могу раскодировать ответ"
    kDiagnostic, // a text about the answer takes the value's place ("Непонятная длина ответа:3")
};

struct DecodedValue {
    DecodeOutcome outcome = DecodeOutcome::kFailed;
    std::string text;

    bool failed() const { return outcome == DecodeOutcome::kFailed; }
};

// The data bytes that write the value text; empty when the text cannot be encoded, or when the name
// carries no value ("dev", "ver", "exit", "APLY").
std::vector<std::uint8_t> encode_value(const MyConverter& parameter, std::string_view text);

// "dev", "ver", "exit" and "APLY" are written without data: the request itself is the command.
bool carries_no_value(std::string_view name);

// The value text of an answer's data. Only the given bytes are read.
DecodedValue decode_value(const MyConverter& parameter, ByteSpan data);
