// The settings page's core: what the cell editors accept and store, the nine link settings and the
// table layouts of the four kinds of package.
#include <gtest/gtest.h>

#include <map>

#include "ids_wizard.h"
#include "protocol/device_ops.h"
#include "serial/line_rates.h"
#include "serial/com_ports.h"
#include "settings/cell_values.h"
#include "settings/link_settings.h"

namespace {

// Builds a parameter with 0 as its second argument and the given type name; the name defaults to
// "x" where only the type matters.
Parameter Typed(const char* type, const char* name = "x") {
    Parameter parameter(name, 0);
    parameter.set_type_name(type);
    return parameter;
}

TEST(CellValues, NormalisedByType) {
    struct Case {
        const char* type;
        const char* text;
        const char* stored;
    };
    // Worked values: 90 seconds is 01:30 and 1000 is 16:40. With three fields the first counts
    // hours, so 1:02:03 = 3600 + 120 + 3 = 3723, and a fourth field multiplies by 60 once more, so
    // 1:0:0:0 = 216000. "uint" clamps 99999999999 to 4294967295, turns -3 into 0 and reads only
    // the leading digits of " 42abc".
    const Case cases[] = {
        // Minutes and seconds toggle between the two forms.
        {"CLKSSB", "90", "01:30"},
        {"CLKSSB", "1000", "16:40"},
        {"CLKMMD", "1:30", "90"},
        {"CLKSSD", "01:30", "90"},
        {"CLKMMB", "0", "00:00"},
        {"CLKSSB", "", "00:00"},
        {"CLKSSB", ":", "0"},
        // More than two fields: hours, then each further field 60 times the one before.
        {"CLKSSB", "1:00:00", "3600"},
        {"CLKSSB", "1:02:03", "3723"},
        {"CLKSSB", "1:0:0:0", "216000"},
        // A count below zero is no count.
        {"CLKSSB", "-5", "00:00"},
        {"uint", "", "0"},
        {"uint", "007", "7"},
        {"uint", " 42abc", "42"},
        {"uint", "-3", "0"},
        {"uint", "99999999999", "4294967295"},
        {"intb", "-007", "-7"},
        {"int", "+12x", "12"},
        {"intd", "abc", "0"},
        {"CLKCCB", "1.5", "1.50"},
        {"CLKCCD", "-2", "-2.00"},
        // Everything else is stored as typed.
        {"float", "1.5.5", "1.5.5"},
        {"fixdot", "007", "007"},
        {"name", "d.ev", "d.ev"},
        {"8:11", "x", "x"},
        {"ASCI", " 7", " 7"},
        // "No data" stays what it is whatever the type.
        {"uint", "Нет данных", "Нет данных"},
        {"CLKSSB", "Нет данных", "Нет данных"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " \"" + c.text + "\"");
        // NormaliseCellValue is handed a temporary built by Typed, so only the type name can
        // decide the result.
        EXPECT_EQ(NormaliseCellValue(Typed(c.type), c.text), c.stored);
    }
}

TEST(CellValues, CharacterFiltersByType) {
    struct Case {
        const char* type;
        std::u16string accepted;
        std::u16string refused;
    };
    // The empty type accepts every character shown, non-Latin letters included, while "uint"
    // refuses even the minus sign and the space.
    const Case cases[] = {
        {"float", u"0123456789.", u"-:aЖ ,e"},
        {"SFLD", u"0123456789.", u"-:"},
        {"intb", u"0123456789-", u".:a+"},
        {"intd", u"0123456789-", u".:"},
        {"fixdot", u"0123456789-", u".:a"},
        {"CLKCCB", u"0123456789.-", u":a"},
        {"CLKSSD", u"0123456789:", u".-a"},
        {"CLKMMB", u"0123456789:", u".-"},
        {"uint", u"0123456789", u"a-.: Ж"},
        // No recognised type (a port setting without ports): every character.
        {"", u"COM7:-. Ж", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const Parameter parameter = Typed(c.type);
        // Backspace is accepted under every type in the table, the empty type included.
        EXPECT_TRUE(CellCharAccepted(parameter, kBackspace));
        for (char16_t ch : c.accepted)
            EXPECT_TRUE(CellCharAccepted(parameter, ch)) << static_cast<int>(ch);
        for (char16_t ch : c.refused)
            EXPECT_FALSE(CellCharAccepted(parameter, ch)) << static_cast<int>(ch);
    }
}

// NameCharAccepted takes the current text, the caret position and the new character; only Latin
// letters count, so Cyrillic and accented letters are refused.
TEST(CellValues, NameRule) {
    // Letters, digits and five signs while there is room.
    for (char16_t c : std::u16string(u"aZ09 -./_"))
        EXPECT_TRUE(NameCharAccepted(u"", 0, c)) << static_cast<int>(c);
    for (char16_t c : std::u16string(u"ЖжЁё+*#é"))
        EXPECT_FALSE(NameCharAccepted(u"", 0, c)) << static_cast<int>(c);
    // No point next to a point, on either side of the caret.
    EXPECT_FALSE(NameCharAccepted(u"A.", 2, u'.'));
    // In "A.B" with the caret at 1, the character after the caret is a point, so a second point is
    // refused; at 3 the neighbour is 'B' and the point goes in.
    EXPECT_FALSE(NameCharAccepted(u"A.B", 1, u'.'));
    EXPECT_TRUE(NameCharAccepted(u"A.B", 3, u'.'));
    // Four places taken: only a point still goes in.
    EXPECT_TRUE(NameCharAccepted(u"A.BC", 4, u'D'));
    EXPECT_FALSE(NameCharAccepted(u"A.BCD", 5, u'E'));
    EXPECT_TRUE(NameCharAccepted(u"A.BCD", 5, u'.'));
    // The limit holds wherever the caret is: "ABCD" is full even with the caret in the middle.
    EXPECT_FALSE(NameCharAccepted(u"ABCD", 2, u'1'));
    EXPECT_TRUE(NameCharAccepted(u"ABCD", 2, kBackspace));
    // A caret past the end counts as at the end.
    EXPECT_FALSE(NameCharAccepted(u"A.", 9, u'.'));
    // The "name" type's own filter is the rule on an empty box.
    EXPECT_TRUE(CellCharAccepted(Typed("name"), u'q'));
    EXPECT_FALSE(CellCharAccepted(Typed("name"), u'я'));
}

TEST(CellValues, ComboItemsAndTheFirstMatchingItem) {
    const std::string rates = ListedRatesText(':');
    const std::vector<std::string> fast = {"9600", "14400", "19200", "28800", "38400", "57600", "115200"};
    // The rule goes by the parameter's name, any letter case.
    EXPECT_EQ(ComboItems(Typed(rates.c_str(), "bPS")), fast);
    EXPECT_EQ(ComboItems(Typed(rates.c_str(), "BPS")), fast);
    EXPECT_EQ(ComboItems(Typed(rates.c_str(), "rate")).size(), 13u);
    // Empty items are neither offered nor counted.
    EXPECT_EQ(ComboItems(Typed("::a::b:", "x")), (std::vector<std::string>{"a", "b"}));
    // The rule goes by position, not value: of the seven non-empty items 1 to 7, six are dropped
    // and "7" is left.
    EXPECT_EQ(ComboItems(Typed("1::2:3:4:5:6:7", "bps")), (std::vector<std::string>{"7"}));
    // A type with no colon yields no items.
    EXPECT_TRUE(ComboItems(Typed("uint")).empty());

    const std::vector<std::string> parity = {"Отсутствует", "Чет", "Нечет"};
    // Matching is by prefix with letter case ignored, Cyrillic included, so "чЕТ" selects item 1.
    EXPECT_EQ(FirstItemStartingWith(parity, "чЕТ"), 1);
    EXPECT_EQ(FirstItemStartingWith(parity, "н"), 2);
    // A text longer than every item can be a prefix of none, hence -1.
    EXPECT_EQ(FirstItemStartingWith(parity, "Четность"), -1);
    // An empty text is a prefix of every item and selects the first one.
    EXPECT_EQ(FirstItemStartingWith(parity, ""), 0);
    // A baud rate the list does not offer selects nothing.
    EXPECT_EQ(FirstItemStartingWith(fast, "110"), -1);
    // "1" passes over "9600" and picks "14400" at index 1.
    EXPECT_EQ(FirstItemStartingWith(fast, "1"), 1);
}

// Returns the text for a known string id from a fixed table, and an empty string for any other id;
// CreateLinkSettings takes it as its text source.
std::string FakeString(unsigned id) {
    static const std::map<unsigned, std::string> texts = {
        {IDS_ADDR_CAPTION, "Адрес прибора"},
        {IDS_ALEN_CAPTION, "Длина адреса"},
        {IDS_BPS_CAPTION, "Скорость обмена"},
        {IDS_LEN_CAPTION, "Длина слова данных"},
        {IDS_PORT_CAPTION, "Порт компьютера"},
        {IDS_PREO_CAPTION, "Преобразователь"},
        {IDS_PRTY_CAPTION, "Контроль четности"},
        {IDS_SBIT_CAPTION, "Количество стоп-бит"},
        {IDS_TYPE_UINT, "uint"},
        {IDS_INTE_CAPTION, "Интерфейс связи"},
        {IDS_INTERFACE_LIST, "RS-485:RS-232"},
        {IDS_NO_PORTS, "нет портов"},
    };
    const auto found = texts.find(id);
    return found == texts.end() ? std::string() : found->second;
}

TEST(SettingsParameters, NineLocalSettingsWithTheirDefaults) {
    ParameterMap map;
    // Interface code 0 and a list of two ports, the first of which becomes the port's value. The
    // report text built from this map later leaves out the interface and the port and names the
    // other seven in a fixed order.
    CreateLinkSettings(map, 0, "COM3:COM1:", FakeString);
    ASSERT_EQ(map.size(), 9u);
    struct Expected {
        const char* name; // as apply_link_settings or the table asks for it
        const char* caption;
        const char* value;
        std::size_t items;
    };
    const Expected expected[] = {
        {"inte", "Интерфейс связи", "RS-485", 2},
        {"Alen", "Длина адреса", "8", 2},
        {"Addr", "Адрес прибора", "16", 0},
        {"bps", "Скорость обмена", "9600", 13},
        {"Len", "Длина слова данных", "8", 4},
        {"port", "Порт компьютера", "COM3", 2},
        {"Preo", "Преобразователь", "Автоматический", 2},
        {"prty", "Контроль четности", "Отсутствует", 3},
        {"sbit", "Количество стоп-бит", "1", 2},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        Parameter* parameter = nullptr;
        ASSERT_TRUE(FindParameter(map, e.name, parameter));
        EXPECT_EQ(parameter->description, e.caption);
        EXPECT_EQ(parameter->value_text, e.value);
        EXPECT_EQ(parameter->list_items().size(), e.items);
        EXPECT_TRUE(parameter->local());
    }
    // As a report names them.
    EXPECT_EQ(LinkSettingsText(map),
              "Скорость обмена: 9600; Длина слова данных: 8; Контроль четности: Отсутствует; "
              "Количество стоп-бит: 1; Длина адреса: 8; Адрес прибора: 16; "
              "Преобразователь: Автоматический");
    Parameter* address = nullptr;
    ASSERT_TRUE(FindParameter(map, "ADDR", address));
    EXPECT_EQ(address->type_code(), kTypeUint);

    // The defaults make the link the instrument expects out of the box.
    SerialSettings settings;
    // A non-default parity and baud rate are set first, so the expected 3 and 9600 can only come
    // from the parameters' defaults; parity item 0 maps to code 3.
    settings.ParityCode = 4;
    settings.baud_rate = 115200;
    apply_link_settings(map, settings);
    EXPECT_STREQ(settings.port_name, "COM3");
    EXPECT_EQ(settings.baud_rate, 9600u);
    EXPECT_EQ(settings.data_bits, 8);
    EXPECT_EQ(settings.ParityCode, 3);
    EXPECT_EQ(settings.stop_bits, 1);
    EXPECT_EQ(settings.address_length, 8);
    EXPECT_EQ(settings.device_address, 16);
    EXPECT_EQ(settings.ConverterMode, kConverterAutomatic);
}

TEST(SettingsParameters, InterfaceCodeAndAComputerWithoutPorts) {
    ParameterMap map;
    // Code 1 picks the second interface item, and an empty port list leaves the port setting with
    // no recognised type.
    CreateLinkSettings(map, 1, "", FakeString);
    Parameter* interface = nullptr;
    Parameter* port = nullptr;
    ASSERT_TRUE(FindParameter(map, "Inte", interface));
    ASSERT_TRUE(FindParameter(map, "Port", port));
    EXPECT_EQ(interface->value_text, "RS-232");
    EXPECT_EQ(port->type_code(), kTypeUnknown);
    // The cell says there is no port rather than naming one ("0") that Next would find busy.
    EXPECT_EQ(port->value_text, "нет портов");

    ParameterMap other;
    // Code 7 is past the two interface items, so the value becomes the no-data text.
    CreateLinkSettings(other, 7, "COM1:", FakeString);
    ASSERT_TRUE(FindParameter(other, "Inte", interface));
    EXPECT_EQ(interface->value_text, "Нет данных");
}

TEST(SettingsParameters, PortListFollowsThePortsThatComeAndGo) {
    // Each step: the ports the computer lists now, and the port setting's value and error text after.
    struct Step {
        const char* what;
        const char* ports;
        const char* chosen; // chosen by the user before this step (null: as it was)
        const char* value;
        bool gone;
    };
    const Step steps[] = {
        {"no port at start", "", nullptr, "нет портов", false},
        {"a converter plugged in: the first port is chosen", "COM7:", nullptr, "COM7", false},
        {"another arrives: the chosen one stays", "COM3:COM7:", nullptr, "COM7", false},
        {"the chosen one leaves: it stays, marked gone", "COM3:", nullptr, "COM7", true},
        {"it comes back: chosen again, no longer gone", "COM7:COM3:", nullptr, "COM7", false},
        {"the user takes COM3, then it leaves with every other port", "", "COM3", "COM3", true},
        {"a port that is only a prefix of the chosen one does not count", "COM30:", nullptr, "COM3", true},
        {"COM3 back", "COM30:COM3:", nullptr, "COM3", false},
    };
    ParameterMap map;
    CreateLinkSettings(map, 0, "", FakeString);
    Parameter* port = nullptr;
    ASSERT_TRUE(FindParameter(map, "Port", port));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The user's choice is written into the value before the refresh.
        if (step.chosen)
            port->value_text = step.chosen;
        // The third argument is the text put into error_text while the chosen port is absent;
        // RefreshPortSetting returns false when the map has no port setting, as the last call
        // shows.
        ASSERT_TRUE(RefreshPortSetting(map, step.ports, "gone"));
        EXPECT_EQ(port->value_text, step.value);
        EXPECT_EQ(port->error_text, step.gone ? "gone" : "");
        // The port setting is a list only while the computer lists at least one port.
        EXPECT_EQ(port->is_list(), *step.ports != '\0');
    }
    ParameterMap empty;
    EXPECT_FALSE(RefreshPortSetting(empty, "COM1:", "gone"));
}

TEST(SettingsParameters, PortLabelsNameTheDeviceOnce) {
    const struct {
        const char* name;
        const char* friendly;
        const char* label;
    } cases[] = {
        {"COM3", "USB-SERIAL CH340 (COM3)", "COM3 — USB-SERIAL CH340"},
        {"COM12", "Prolific USB-to-Serial Comm Port (COM12) ", "COM12 — Prolific USB-to-Serial Comm Port"},
        {"COM1", "Communications Port", "COM1 — Communications Port"},
        {"COM1", "Port (COM10)", "COM1 — Port (COM10)"},
        {"COM4", "", "COM4"},
        {"COM4", "(COM4)", "COM4"},
        {"COM4", "COM4", "COM4"},
    };
    // The label is the port name, a dash and the friendly name, with that same port's trailing
    // "(name)" and any trailing spaces removed. "(COM10)" stays for COM1 because it names another
    // port, and a friendly name that is empty or only the port's own name leaves the bare name.
    for (const auto& c : cases)
        EXPECT_EQ(ComPortLabel(c.name, c.friendly), c.label) << c.friendly;
}

TEST(SettingsParameters, FourRowLayouts) {
    struct Case {
        std::uint8_t interface_code;
        std::uint16_t flag;
        std::vector<std::string> keys;
        std::vector<bool> editable;
    };
    // Interface 0 with flag 1 shows nine rows, all editable except the interface. Interface 1 with
    // flag 0x100 drops "Preo". Flag 0 drops both address rows and keeps only "Port" and "Preo"
    // editable, and interface 2 also drops "Preo".
    const Case cases[] = {
        {0,
         1,
         {"Inte", "Port", "bPS", "LEn", "PrtY", "Sbit", "ALen", "Addr", "Preo"},
         {0, 1, 1, 1, 1, 1, 1, 1, 1}},
        {1, 0x100, {"Inte", "Port", "bPS", "LEn", "PrtY", "Sbit", "ALen", "Addr"}, {0, 1, 1, 1, 1, 1, 1, 1}},
        {0, 0, {"Inte", "Port", "bPS", "LEn", "PrtY", "Sbit", "Preo"}, {0, 1, 0, 0, 0, 0, 1}},
        {2, 0, {"Inte", "Port", "bPS", "LEn", "PrtY", "Sbit"}, {0, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.interface_code) + "/" + std::to_string(c.flag));
        std::vector<std::string> keys;
        std::vector<bool> editable;
        // Collects each row's key and editable flag in the layout's order, so the order is checked
        // along with the contents.
        for (const SettingsRow& row : SettingsRowLayout(c.interface_code, c.flag)) {
            keys.push_back(row.key);
            editable.push_back(row.editable);
        }
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(editable, c.editable);
    }
}

} // namespace
