/*
 * Checks the conversion between value text and bytes for each parameter type and for names that
 * carry their own rule, along with text-to-number parsing and the error and restart-cause texts.
 * Table-driven cases go through two helpers. check_encodes builds a converter from a name and a
 * type and compares the bytes from encode_value, where an empty result means the text is refused.
 * check_decodes compares the outcome from decode_value and, unless decoding failed, its text. The
 * round-trip test then feeds each encoding back into decode_value, which fixes the exact text each
 * type decodes to.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "protocol/parameter.h"
#include "protocol/value_texts.h"
#include "protocol/value_types.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Short names keep the decode tables to one line per case; kDiag marks a result whose text is a
// diagnostic message rather than a value.
constexpr DecodeOutcome kOk = DecodeOutcome::kDecoded;
constexpr DecodeOutcome kFail = DecodeOutcome::kFailed;
constexpr DecodeOutcome kDiag = DecodeOutcome::kDiagnostic;

// One encode case: the text given to a parameter of this name and type, and the bytes expected,
// which are empty when the text is refused.
struct EncodeCase {
    const char* name;
    const char* type;
    const char* text;
    Bytes bytes;
};

// One decode case; text is compared only when outcome is not kFail, so failing cases leave it
// empty.
struct DecodeCase {
    const char* name;
    const char* type;
    Bytes data;
    DecodeOutcome outcome;
    const char* text;
};

// Both name and type take part: the by-name tests show names such as "r.OUt" or "dev" choosing
// their own conversion whatever the type.
MyConverter converter(const char* name, const char* type) {
    MyConverter parameter(name);
    parameter.set_type_name(type);
    return parameter;
}

void check_encodes(const std::vector<EncodeCase>& cases) {
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.type << " \"" << c.text << "\"");
        EXPECT_EQ(encode_value(converter(c.name, c.type), c.text), c.bytes);
    }
}

void check_decodes(const std::vector<DecodeCase>& cases) {
    for (const DecodeCase& c : cases) {
        // &c - cases.data() gives the case's position in the list, so a failure points at its row.
        SCOPED_TRACE(testing::Message() << c.name << " " << c.type << " case " << (&c - cases.data()));
        const DecodedValue value = decode_value(converter(c.name, c.type), c.data);
        EXPECT_EQ(value.outcome, c.outcome);
        // A diagnostic outcome still carries text, so only a failed decode skips the comparison.
        if (c.outcome != kFail) {
            EXPECT_EQ(value.text, c.text);
        }
    }
}

TEST(ValueTypes, EncodeByType) {
    // Floats are IEEE singles with the most significant byte first, so 1.5 is 3F C0 00 00, and
    // picfloat keeps only three bytes. sflb puts the sign in the top bit and uses as few bytes as
    // the value needs: 4095 fits in two, 4096 needs three, and 2^28 - 1 is the largest that fits
    // in four. intd writes decimal digits as nibbles, so 1234 becomes 12 34. CLKSSB splits seconds
    // into minutes and seconds, 15299 = 254 * 60 + 59, before a tag byte.
    check_encodes({
        {"x", "Отсутствует:Чет:Нечет", "Чет", {0x01}},
        {"x", "Отсутствует:Чет:Нечет", "Нечет", {0x02}},
        {"x", "Отсутствует:Чет:Нечет", "чет", {}},
        {"x", "zero:one_two", "ONE TWO", {0x01}}, // underscores are shown and matched as spaces
        {"x", "zero:one_two", "one_two", {}},
        {"x", "float", "1.5", {0x3F, 0xC0, 0x00, 0x00}},
        {"x", "float", "-2", {0xC0, 0x00, 0x00, 0x00}},
        {"x", "float", "abc", {0x00, 0x00, 0x00, 0x00}}, // no number reads as 0
        {"x", "picfloat", "1.5", {0x3F, 0xC0, 0x00}},
        {"x", "float", "1e39", {}}, // beyond a single's range
        {"x", "float", "-3.4e38", {0xFF, 0x7F, 0xC9, 0x9E}},
        {"x", "sflb", "5", {0x00, 0x05}},
        {"x", "sflb", "2.6", {0x00, 0x03}}, // rounded to the places of the parameter (0)
        {"x", "sflb", "-4095", {0x8F, 0xFF}},
        {"x", "sflb", "4096", {0x00, 0x10, 0x00}},
        {"x", "sflb", "1048576", {0x00, 0x10, 0x00, 0x00}},
        {"x", "sflb", "268435455", {0x0F, 0xFF, 0xFF, 0xFF}},
        {"x", "sflb", "268435456", {}}, // more than 28 bits are not written truncated
        {"x", "sfld", "5", {0x00, 0x05}},
        {"x", "sfld", "1234", {0x00, 0x12, 0x34}},
        {"x", "sfld", "-12", {0x80, 0x12}},
        {"x", "sfld", "1e30", {}},
        {"x", "uint", "16", {0x10}},
        {"x", "uint", "300", {0x01, 0x2C}},
        {"x", "uint", " 12 \r", {0x0C}},
        {"x", "uint", "7x", {0x07}},
        {"x", "uint", "70000", {}}, // does not fit two bytes
        {"x", "intb", "-2", {0xFF, 0xFE}},
        {"x", "int", "255", {0xFF}},
        {"x", "fixdot", "256", {0x01, 0x00}},
        {"x", "intd", "1234", {0x12, 0x34}},
        {"x", "intd", "7", {0x00, 0x07}},
        {"x", "intd", "10000", {}},
        {"x", "CLKCCB", "12.5", {12, 5, 0x20}},
        {"x", "CLKCCB", ".5", {0, 5, 0x20}},
        {"x", "CLKCCD", "12.34", {0x12, 0x34, 0x20}},
        {"x", "CLKSSB", "125", {0x02, 0x05, 0x21}},
        {"x", "CLKSSB", "15299", {0xFE, 59, 0x21}},
        {"x", "CLKSSB", "15300", {}}, // a quotient of 255 does not fit
        {"x", "CLKMMB", "61", {0x01, 0x01, 0x22}},
        {"x", "CLKSSD", "59", {0x59, 0x21}},
        {"x", "CLKSSD", "6000", {0x01, 0x00, 0x00, 0x21}},
        {"x", "CLKMMD", "125", {0x02, 0x05, 0x22}},
        {"x", "name", "D.EV", {0x4E, 0x3E, 0x1C, 0x1B}},
        {"x", "name", "d.ev", {0x4E, 0x3E, 0x1C, 0x1B}},
        {"x", "name", "A.B.C.D.", {0x1B, 0x19, 0x17, 0x15}},
        {"x", "name", "", {}},
        {"x", "name", "ABCDEFGHI", {}},
        {"x", "name", ".AB", {}},
        {"x", "name", "A/B", {}},
        {"x", "name", "A..B", {}},
        {"x", "name", "ABCDE", {}}, // a fifth character has no slot
        {"x", "ASCI", "1", {}},
    });
}

TEST(ValueTypes, EncodeByName) {
    // The r.co items map to fixed byte strings, and asserting that they differ keeps the "save"
    // and "RESTORE" cases from passing when both map to the same bytes.
    const Bytes first(wire::kRcoFirstItem.begin(), wire::kRcoFirstItem.end());
    const Bytes second(wire::kRcoSecondItem.begin(), wire::kRcoSecondItem.end());
    ASSERT_NE(first, second);
    // dev, VER, exit and APLY encode nothing whatever the text, while LOAD follows its uint type.
    // For r.co an unknown text such as "none" gives the first item's bytes, and "other" gives two
    // zero bytes.
    check_encodes({
        {"dev", "uint", "1", {}},
        {"VER", "uint", "1", {}},
        {"exit", "uint", "1", {}},
        {"APLY", "uint", "1", {}},
        {"LOAD", "uint", "300", {0x01, 0x2C}},
        {"r.co", "save:restore:other", "save", first},
        {"r.co", "save:restore:other", "RESTORE", second},
        {"r.co", "save:restore:other", "other", {0x00, 0x00}},
        {"r.co", "save:restore:other", "none", first},
    });
}

TEST(ValueTypes, DecodeByType) {
    // Decoding reads the same layouts back. A float given two bytes treats the missing ones as
    // zero, while picfloat given four fails. In sflb the top nibble holds the sign bit and the
    // point position, so 92 34 means sign set, one place and magnitude 0x234 = 564, which gives
    // -56.4. sfld works the same way on decimal nibbles, so A1 23 gives -1.23. uint and int report
    // three or four bytes as a diagnostic that names the length.
    check_decodes({
        {"x", "Отсутствует:Чет:Нечет", {2}, kOk, "Нечет"},
        {"x", "Отсутствует:Чет:Нечет", {3}, kFail, ""},
        {"x", "zero:one_two", {1, 9}, kOk, "one two"},
        {"x", "float", {0x3F, 0xC0, 0x00, 0x00}, kOk, "1.500000"},
        {"x", "float", {0x3F, 0xC0}, kOk, "1.500000"},
        {"x", "float", {0x7F, 0x80, 0x00, 0x00}, kOk, "inf"},
        {"x", "picfloat", {0x3F, 0xC0, 0x00}, kOk, "1.500000"},
        {"x", "picfloat", {0x3F, 0xC0, 0x00, 0x00}, kFail, ""},
        {"x", "sflb", {0x00, 0x05}, kOk, "5.000000"},
        {"x", "sflb", {0x92, 0x34}, kOk, "-56.400000"},
        {"x", "sflb", {0x07}, kOk, "7.000000"},
        {"x", "sflb", Bytes(9, 0x01), kFail, ""},
        {"x", "sfld", {0x00, 0x12, 0x34}, kOk, "1234.000000"},
        {"x", "sfld", {0xA1, 0x23}, kOk, "-1.230000"},
        {"x", "sfld", {0x0A}, kFail, ""}, // a nibble above 9 is no decimal digit
        {"x", "sfld", {0x00, 0x1A}, kFail, ""},
        {"x", "uint", {0x10}, kOk, "16"},
        {"x", "uint", {0xFF, 0xFE}, kOk, "65534"},
        {"x", "uint", {1, 2, 3}, kDiag, "Непонятная длина ответа:3"},
        {"x", "intb", {0xFF, 0xFE}, kOk, "-2"},
        {"x", "intb", {0xFE}, kOk, "254"},
        {"x", "fixdot", {0x80, 0x00}, kOk, "-32768"},
        {"x", "int", {1, 2, 3, 4}, kDiag, "Непонятная длина ответа:4"},
        {"x", "intd", {0x12, 0x34}, kOk, "1234"},
        {"x", "intd", {0x01, 0x23, 0x45}, kOk, "12345"},
        {"x", "CLKCCB", {12, 5, 0x20}, kOk, "12.05"},
        {"x", "CLKCCB", {0x01, 0x00, 99, 0x20}, kOk, "256.99"},
        {"x", "CLKCCB", {12, 5, 0x21}, kFail, ""},
        {"x", "CLKCCD", {0x12, 0x34, 0x20}, kOk, "12.34"},
        {"x", "CLKSSB", {0x02, 0x05, 0x21}, kOk, "125"},
        {"x", "CLKSSB", {0x02, 0x05, 0x22}, kFail, ""},
        {"x", "CLKSSB", {0x00, 0xFB, 0x21}, kOk, "-5"}, // the last part is signed
        {"x", "CLKSSB", {0x21}, kOk, "0"},
        {"x", "CLKSSB", {0, 0, 0, 0, 2, 5, 0x21}, kFail, ""}, // longer than six bytes
        {"x", "CLKMMB", {0x01, 0x01, 0x22}, kOk, "61"},
        {"x", "CLKSSD", {0x59, 0x21}, kOk, "59"},
        {"x", "CLKSSD", {0x01, 0x00, 0x00, 0x21}, kOk, "6000"},
        {"x", "CLKSSD", {0x59, 0x31}, kFail, ""}, // the tag must be exactly 0x21
        {"x", "CLKMMD", {0x02, 0x05, 0x22}, kOk, "125"},
        {"x", "name", {0x4E, 0x3E, 0x1C, 0x1B}, kOk, "D.EV "},
        {"x", "name", {0x4E, 0x3E, 0x1C, 0x1B, 0x00, 0x00}, kOk, "D.EV "},
        {"x", "name", {0x4E, 0x4C, 0x4B, 0x48}, kOk, "-_./ "},
        {"x", "name", {1, 2, 3, 4, 5}, kDiag, "Непонятная длина ответа:5"},
        {"x", "name", {0x4E, 0x50, 0x1C, 0x1B}, kDiag, "Недопустимый код символа в сетевом имени"},
        {"x", "ASCI", {0x31}, kFail, ""},
        {"x", "", {0x31}, kFail, ""},
    });
}

TEST(ValueTypes, DecodeByName) {
    // Here the name decides. Text names decode whatever their type, with bytes arriving last
    // character first, so 43 42 41 reads as ABC, and a zero byte is dropped. r.OUt shows three
    // decimals where a plain float shows six. A first byte such as 0xF1, 0xFA or 0xFD gives an
    // error text chosen by name as well as code, so 0xFA reads differently for Set.P and rEAd.
    // 0xF3 and 0xF5 take a sub-code from the fourth byte.
    check_decodes({
        {"APLY", "uint", {}, kOk, ""},
        {"dev", "ASCI", {}, kFail, ""},
        {"x", "uint", {}, kFail, ""},
        {"ver", "ASCI", {0x36, 0x31, 0x2E, 0x31}, kOk, "1.16"},
        {"dev", "ASCI", {0x43, 0x42, 0x41}, kOk, "ABC"},
        {"DEV", "uint", {0x43, 0x42, 0x41}, kOk, "ABC"},
        {"dev", "ASCI", {0xC1, 0xC0}, kOk, "АБ"}, // code page 1251 from the instrument
        {"dev", "ASCI", {0x00, 0x43, 0x42, 0x41}, kOk, "ABC"},
        {"exit", "ASCI", {0x18, 0x00, 0x10}, kOk, "Адрес прибора: 16"},
        {"exit", "ASCI", {0x00, 0x00, 0x06}, kOk, "внешний сброс"},
        {"exit",
         "ASCI",
         {0x00, 0x00, 0x21},
         kOk,
         "Ошибки регистров ввода/вывода. Номеру сбившегося регистра :  33"},
        {"exit", "ASCI", {0x00, 0x06}, kFail, ""},
        {"bPS", "ASCI", {2}, kOk, "9600"},
        {"bps", "ASCI", {8}, kOk, "115200"},
        {"bPS", "ASCI", {9}, kFail, ""},
        {"LEn", "ASCI", {1}, kOk, "8"},
        {"LEn", "ASCI", {2}, kFail, ""},
        {"PrtY", "ASCI", {2}, kOk, "Нечетность"},
        {"Sbit", "ASCI", {0}, kOk, "1"},
        {"A.Len", "ASCI", {1}, kOk, "11"},
        {"A.Len", "ASCI", {2}, kFail, ""},
        {"r.OUt", "float", {0x3F, 0xC0, 0x00, 0x00}, kOk, "1.500"},
        {"R.OUT", "ASCI", {0x3F, 0xC0, 0x00, 0x00}, kOk, "1.500"},
        {"r.OUt", "ASCI", {0xFD}, kOk, "Обрыв датчика."},
        {"r.OUt", "ASCI", {0x7F, 0x80, 0x00, 0x00}, kOk, "Переполнение"},
        {"rEAd", "ASCI", {0x42, 0xC8}, kOk, "100.000"}, // missing bytes count as 0
        {"rEAd", "ASCI", {0xF1}, kOk, "Не могу преобразовать коэффициенты."},
        {"Set.P", "ASCI", {0xFA}, kOk, "У регулятора отсутствует уставка или регулятор не работает."},
        {"rEAd", "ASCI", {0xFA}, kOk, "Вычисленное значение слишком велико."},
        {"Set.P", "ASCI", {0xFB}, kOk, "У регулятора уставка типа “Мощность”."},
        {"r.CAL", "ASCI", {0xFB}, kOk, "Вычисленное значение слишком мало."},
        {"rd.rg", "ASCI", {0xF3, 0, 0, 2}, kOk, "у регулятора уставка типа «мощность»"},
        {"rEAd", "ASCI", {0xF3, 0, 0, 5}, kOk, "Неизвестный подкод ошибки 5"},
        {"rEAd", "ASCI", {0xF3}, kOk, "Неизвестный подкод ошибки 0"}, // no sub-code byte reads 0
        {"rEAd", "ASCI", {0xF5, 0, 0, 0}, kOk, "Неверное количество входов"},
        {"rEAd", "ASCI", {0xF5, 0, 0, 11}, kOk, "На входе вычислителя корня отрицательное число"},
        {"rEAd", "ASCI", {0xF5, 0, 0, 12}, kOk, "Неизвестный подкод ошибки 12"},
        {"r.St", "ASCI", {0xF3}, kOk, "Не могу преобразовать коэффициенты ."},
        {"r.kEY", "ASCI", {0xFA}, kOk, "Вычисленное значение слишком велико."},
        {"r.StP", "uint", {0x01, 0x2C}, kOk, "44"}, // two bytes: only the second is the value
        {"r.PrG", "uint", {0x01}, kOk, "1"},
        {"r.St", "uint", {1, 2, 3}, kDiag, "Непонятная длина ответа:3"},
        {"r.kEY", "off:on", {0x07, 0x01}, kOk, "on"},
        {"x", "uint", Bytes(16, 1), kFail, ""}, // longer than any frame carries
    });
}

// Each text is encoded and then decoded with the same parameter and must come back unchanged. This
// fixes the exact decoded format: six decimals for float, sflb and sfld, two for the CLKCC types,
// and spaces where list items have underscores.
TEST(ValueTypes, RoundTripsThroughBothDirections) {
    struct Case {
        const char* type;
        const char* text;
    };
    const Case cases[] = {
        {"uint", "65535"},     {"intb", "-32768"},       {"intd", "9999"},    {"float", "-0.250000"},
        {"sflb", "-7.000000"}, {"sfld", "98765.000000"}, {"CLKSSB", "15299"}, {"CLKMMD", "100000"},
        {"CLKCCB", "255.99"},  {"CLKCCD", "99.01"},      {"name", "R.OUT"},   {"a:b_c:d", "b c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.text);
        const MyConverter parameter = converter("x", c.type);
        const Bytes data = encode_value(parameter, c.text);
        // An empty encoding means the text was refused, and decoding nothing would prove nothing.
        ASSERT_FALSE(data.empty());
        const DecodedValue value = decode_value(parameter, data);
        EXPECT_EQ(value.outcome, kOk);
        EXPECT_EQ(value.text, c.text);
    }
}

// text_to_integer skips leading space, takes an optional sign and stops at the first non-digit,
// giving 0 when no digit comes and saturating at LLONG_MAX. text_to_double accepts decimal forms
// only: it reads no inf and no hex, a bare point gives 0, and an exponent marker with no digits is
// ignored.
TEST(ValueTypes, TextToNumber) {
    EXPECT_EQ(text_to_integer(" -42abc"), -42);
    EXPECT_EQ(text_to_integer("+7"), 7);
    EXPECT_EQ(text_to_integer("abc"), 0);
    EXPECT_EQ(text_to_integer("-"), 0);
    EXPECT_EQ(text_to_integer("99999999999999999999999"), LLONG_MAX);
    EXPECT_DOUBLE_EQ(text_to_double("1.5e2x"), 150.0);
    EXPECT_DOUBLE_EQ(text_to_double(".5"), 0.5);
    EXPECT_DOUBLE_EQ(text_to_double("-3."), -3.0);
    EXPECT_DOUBLE_EQ(text_to_double("2e"), 2.0);
    EXPECT_DOUBLE_EQ(text_to_double("inf"), 0.0);
    EXPECT_DOUBLE_EQ(text_to_double("0x10"), 0.0);
    EXPECT_DOUBLE_EQ(text_to_double("."), 0.0);
}

// Codes with no entry give an empty string rather than a fallback text, and 0x35 and 0x36 share
// one text.
TEST(ValueTexts, ErrorCodes) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {0x00, "Безошибочный прием кадра"},
        {0x02, "Задано положение точки, превышающее 3"},
        {0x07, "Несанкционированная попытка редактирования Атрибутов (попытка изменить атрибут "
               "пользователем, когда он не является хозяином параметра)"},
        {0x29, "Не найдена сетевая функция, хотя дескриптор найден!!!\t\t\t\t\t\t\t  "
               "В нормальном приборе эта ошибка встречаться НЕ ДОЛЖНА!!!"},
        {0x33, "Редактирование параметра запрещено атрибутами доступа"},
        {0x35, "Индекс параметра превышает ограничитель индекса"},
        {0x36, "Индекс параметра превышает ограничитель индекса"},
        {0x42, "задача еще не запущена(Сегмент COMMON свободен)"},
        {0x4B, "Ошибка выполнения функции PrevWriteActions()"},
        {0x01, ""},
        {0x09, ""},
        {0x10, ""},
        {0x20, ""},
        {0x2A, ""},
        {0x2F, ""},
        {0x40, ""},
        {0x4C, ""},
        {0xFF, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(describe_error_code(c.code), c.text);
    }
}

// Causes 32 to 94 share a template that ends in the number itself, 1 and 14 share one text, and
// every code without an entry, 0 included, gives a fixed not-found text with a trailing space.
TEST(ValueTexts, RestartCauses) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {1, "Нештатный вход в программу контроля"},
        {14, "Нештатный вход в программу контроля"},
        {2, "Сбой бегущей единицы на порту С"},
        {4, "сбой бегущей единицы на порту B"},
        {15, "Повторная проверка обнаружила неисправимый код (Check_Segment)"},
        {32, "Ошибки регистров ввода/вывода. Номеру сбившегося регистра :  32"},
        {94, "Ошибки регистров ввода/вывода. Номеру сбившегося регистра :  94"},
        {95, "Сбой регистра SREG"},
        {0, "Не найдено значение ошибки "},
        {16, "Не найдено значение ошибки "},
        {31, "Не найдено значение ошибки "},
        {96, "Не найдено значение ошибки "},
        {255, "Не найдено значение ошибки "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(describe_restart_cause(c.code), c.text);
    }
}

} // namespace
