// What the table's in-place editors accept and store: the characters each value type lets through
// the edit box, the rule for instrument names, the normalised text a cell stores, and the items a
// drop-down list offers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol/parameter.h"

// Backspace, which every edit box accepts.
inline constexpr char16_t kBackspace = 0x08;

// Whether the edit box of a parameter of this type accepts the typed character (a UTF-16 unit, as
// the edit box receives it). Only the character counts, not where it goes. The "name" type is
// decided by NameCharAccepted instead.
bool CellCharAccepted(const MyConverter& parameter, char16_t c);

// The name rule, for a name edit box whose selection has already been deleted: `text` is its text
// and `caret` the caret's character position.
bool NameCharAccepted(std::u16string_view text, std::size_t caret, char16_t c);

// The text a cell stores after editing, normalised by the parameter's type ("Нет данных" stays as
// it is). Numbers read like C's atoi: leading blanks, a sign, digits up to the first other
// character, 0 without digits.
std::string NormaliseCellValue(const MyConverter& parameter, std::string_view text);

// The items a drop-down list offers for a list parameter, in list order. A parameter named "bps"
// (any letter case) never offers items 0 to 5: the slowest rates are no choice for the link.
std::vector<std::string> ComboItems(const MyConverter& parameter);

// The text with the letter case of Latin and Cyrillic letters folded, for comparisons that ignore
// it (in code page 1251 bytes).
std::string FoldLetterCase(std::string_view text);

// The index in `items` of the first item that begins with `text`, letter case ignored; -1 if none.
int FirstItemStartingWith(const std::vector<std::string>& items, std::string_view text);
