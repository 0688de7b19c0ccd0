// Code page 1251 <-> UTF-8, for the package's own texts and the text bytes of the instrument.
#pragma once

#include <string>
#include <string_view>

std::string Cp1251ToUtf8(std::string_view text);
// Characters without a code page 1251 byte become '?' and make `ok` false.
std::string Utf8ToCp1251(std::string_view text, bool* ok = nullptr);
