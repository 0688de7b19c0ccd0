// The text helpers: hexadecimal digits and JSON strings.
#include <gtest/gtest.h>

#include <string>

#include "text/hex.h"
#include "text/json.h"

namespace {

// HexByte combines two digits, high first, each in either case, and any non-digit makes the whole
// byte -1. The characters tried sit just outside the digit ranges: '/' and ':' border '0' to '9',
// '@' and '`' border 'A' and 'a', and 'g' and 'G' follow 'f' and 'F'.
TEST(TextHex, DigitsInEitherCaseAndNothingElse) {
    EXPECT_EQ(text::HexByte('0', '0'), 0);
    EXPECT_EQ(text::HexByte('a', 'F'), 0xAF);
    EXPECT_EQ(text::HexByte('F', 'f'), 0xFF);
    for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'})
        EXPECT_EQ(text::HexDigit(c), -1) << static_cast<int>(c);
    EXPECT_EQ(text::HexByte('1', 'x'), -1);
    // HexText writes two upper-case digits per byte with no separator and keeps leading zeros, so
    // 0x0A becomes "0A".
    const std::uint8_t bytes[] = {0x00, 0x0A, 0xA0, 0xFF};
    EXPECT_EQ(text::HexText(bytes), "000AA0FF");
}

TEST(TextJson, UtfEightStaysOtherBytesKeepTheirValues) {
    const struct {
        const char* what;
        std::string bytes;
        std::string json;
    } cases[] = {
        {"line ends", "#HG\r", R"("#HG\r")"},
        {"line feed", "GG\n", R"("GG\n")"},
        {"controls, DEL and bytes of no sequence", std::string("\x00\x7F\x80\xFF", 4),
         R"("\u0000\u007F\u0080\u00FF")"},
        {"quotes and backslashes", "say \"U\" \\ ok", R"("say \"U\" \\ ok")"},
        {"Cyrillic UTF-8", "Прошивка 1.16", "\"Прошивка 1.16\""},
        {"three- and four-byte sequences", "\xE2\x86\x92 \xF0\x9F\x98\x80",
         "\"\xE2\x86\x92 \xF0\x9F\x98\x80\""},
        // Code page 1251 bytes ("Пр") are no UTF-8: each keeps its value.
        {"code page 1251", "\xCF\xF0", R"("\u00CF\u00F0")"},
        {"a sequence cut short", "\xD0", R"("\u00D0")"},
        {"an overlong form", "\xC0\xAF", R"("\u00C0\u00AF")"},
        {"a surrogate", "\xED\xA0\x80", R"("\u00ED\u00A0\u0080")"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R"("\u00F4\u0090\u0080\u0080")"},
    };
    // Each case reports its description, so a failure names the kind of input that broke.
    for (const auto& c : cases)
        EXPECT_EQ(text::JsonQuoted(c.bytes), c.json) << c.what;
}

} // namespace
