// JSON text: the one way the programs quote a string for a JSON line.
#pragma once

#include <string>
#include <string_view>

namespace text {

// `bytes` as a quoted JSON string. UTF-8 sequences are kept as they are; quotes, backslashes,
// control characters and DEL are escaped; a byte that is not part of a UTF-8 sequence is written
// as \u00XX, so raw line characters keep their byte values and the result stays valid UTF-8.
std::string JsonQuoted(std::string_view bytes);

} // namespace text
