/*
 * Checks Parameter's state after each constructor, its key built from the name hash and index, the
 * local bit in options, the mapping of type name text to a type code, and list types, whose
 * colon-separated items translate between an index given as text and the item text in both
 * directions. Types without a list pass text through both lookups unchanged.
 */
#include <gtest/gtest.h>

#include "protocol/parameter.h"
#include "protocol/value_types.h"

namespace {

// Builds a parameter at index 0 and sets its type afterwards, since the two-argument constructor
// leaves the type unknown, with code -1.
Parameter typed(const char* name, const char* type) {
    Parameter parameter(name, 0);
    parameter.set_type_name(type);
    return parameter;
}

TEST(Parameter, DefaultsOfBothConstructors) {
    const Parameter unnamed;
    EXPECT_EQ(unnamed.name(), "");
    EXPECT_EQ(unnamed.hash(), 0);
    EXPECT_EQ(unnamed.type_name(), "неизвестен");
    EXPECT_EQ(unnamed.type_code(), -1);
    EXPECT_EQ(unnamed.value_text, "Нет данных");
    EXPECT_EQ(unnamed.description, "<неизвестный параметр>");
    EXPECT_EQ(unnamed.error_text, "");
    EXPECT_EQ(unnamed.address_offset, 0);
    EXPECT_EQ(unnamed.flags, 0x05);
    EXPECT_EQ(unnamed.options, 0);
    EXPECT_FALSE(unnamed.local());
    EXPECT_EQ(unnamed.index(), 0u);
    EXPECT_EQ(unnamed.point_position(), 0);

    const Parameter load("LOAD", 3);
    EXPECT_EQ(load.name(), "LOAD");
    EXPECT_EQ(load.hash(), 0xD142);
    EXPECT_EQ(load.index(), 3u);
    // The key packs the hash into the upper 16 bits and the index into the lower: 0xD142 << 16 | 3
    // = 0xD1420003.
    EXPECT_EQ(load.key(), 0xD1420003u);
    EXPECT_EQ(load.value_text, "Нет данных");
    EXPECT_EQ(load.type_code(), -1);
    EXPECT_EQ(parameter_key("dev"), 0xD6810000u);
    // The key comes from the hash, so case and a fifth character do not matter.
    EXPECT_EQ(parameter_key("DEV"), parameter_key("dev"));
}

TEST(Parameter, ValueTextAndLocalOption) {
    Parameter parameter("Addr", 0);
    EXPECT_EQ(parameter.set_value_text("16"), 1);
    EXPECT_EQ(parameter.value_text, "16");
    parameter.set_local(true);
    EXPECT_TRUE(parameter.local());
    EXPECT_EQ(parameter.options, 0x01);
    // Setting an unrelated bit first shows that set_local(false) clears only bit 0x01, taking
    // options from 0x81 to 0x80.
    parameter.options |= 0x80;
    parameter.set_local(false);
    EXPECT_FALSE(parameter.local());
    EXPECT_EQ(parameter.options, 0x80);
    // The hash is taken once, from the name the parameter was made with.
    EXPECT_EQ(parameter.hash(), hash_name("Addr"));
}

TEST(Parameter, TypeNames) {
    struct Case {
        const char* type;
        int code;
    };
    // Any text with a colon is a list type with code 0, even ":" with no items. Other names match
    // ignoring ASCII case but otherwise exactly, so a trailing space or a longer word gives -1,
    // and "int" and "intb" share code 6. type_name returns the text as it was set.
    const Case cases[] = {
        {"Отсутствует:Чет:Нечет", 0},
        {"8:11", 0},
        {":", 0},
        {"float", 1},
        {"FLOAT", 1},
        {"picfloat", 2},
        {"sflb", 3},
        {"SfLd", 4},
        {"fixdot", 5},
        {"intb", 6},
        {"int", 6},
        {"intd", 7},
        {"CLKCCB", 8},
        {"clkssb", 9},
        {"CLKMMB", 10},
        {"CLKCCD", 11},
        {"CLKSSD", 12},
        {"CLKMMD", 13},
        {"name", 15},
        {"uint", 16},
        {"ASCI", -1},
        {"", -1},
        {"uint ", -1},
        {"integer", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Parameter parameter("x", 0);
        parameter.set_type_name(c.type);
        EXPECT_EQ(parameter.type_code(), c.code);
        EXPECT_EQ(parameter.type_name(), c.type);
    }
}

TEST(Parameter, ListItemsAndLookups) {
    const Parameter parity = typed("PrtY", "Отсутствует:Чет:Нечет");
    EXPECT_EQ(parity.list_items(), (std::vector<std::string>{"Отсутствует", "Чет", "Нечет"}));
    // Empty items from leading, trailing or doubled colons are dropped.
    EXPECT_EQ(typed("x", "::a::b:").list_items(), (std::vector<std::string>{"a", "b"}));

    // index starts at -1 so the first lookup visibly writes it; the failed lookup after it leaves
    // the 2 in place.
    int index = -1;
    EXPECT_EQ(list_index_of(parity, "Нечет", &index), "2");
    EXPECT_EQ(index, 2);
    EXPECT_EQ(list_index_of(parity, "нечет", &index), "Нет данных"); // only ASCII letters fold
    EXPECT_EQ(index, 2);

    const Parameter words = typed("x", "zero:One_two");
    EXPECT_EQ(list_index_of(words, "ONE_TWO"), "1");
    EXPECT_EQ(list_index_of(words, "one two"), "Нет данных");
    EXPECT_EQ(list_item_at("1", words), "One_two");
    EXPECT_EQ(list_item_at("0", words), "zero");
    // The index arrives as text, so out-of-range, negative, non-numeric and empty input each give
    // the default value text.
    EXPECT_EQ(list_item_at("2", words), "Нет данных");
    EXPECT_EQ(list_item_at("-1", words), "Нет данных");
    EXPECT_EQ(list_item_at("x", words), "Нет данных");
    EXPECT_EQ(list_item_at("", words), "Нет данных");

    // Types without a list take the text unchanged both ways.
    const Parameter address = typed("Addr", "uint");
    EXPECT_EQ(list_index_of(address, "16"), "16");
    EXPECT_EQ(list_item_at("16", address), "16");
}

} // namespace
