// Line timing, the parameter map and the link settings: the parts of the serial port
// and the device link that need no line.
#include <gtest/gtest.h>

#include "protocol/parameter_map.h"
#include "protocol/device_ops.h"
#include "serial/line_rates.h"
#include "serial/sio.h"

namespace {

// The expected character time is the bits per character times 1000 divided by the baud rate, in
// milliseconds. One stop bit counts 11 bits with code 3 and 10 with code 0, and two stop bits
// count 12 with codes 1 and 4. So 110 baud gives 12000 / 110, about 109.1 ms, which must come out
// as an interval of 164 and a multiplier of 274.
TEST(SerialTiming, CharacterTimeAndPortTimeouts) {
    struct Case {
        std::uint32_t baud;
        int parity, stop_bits;
        float char_ms;
        std::uint32_t interval, multiplier;
    };
    const Case cases[] = {
        {9600, 3, 1, 11000.0f / 9600, 2, 4}, // code 3 sends no parity bit but counts one
        {115200, 3, 1, 11000.0f / 115200, 1, 2}, {9600, 0, 1, 10000.0f / 9600, 2, 4}, // code 0: ten bit times
        {9600, 4, 2, 12000.0f / 9600, 2, 4},     {110, 1, 2, 12000.0f / 110, 164, 274},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        SerialSettings s;
        s.baud_rate = c.baud;
        s.ParityCode = c.parity;
        s.stop_bits = c.stop_bits;
        // CheckLineSettings writes the character time into t through its second argument; starting
        // t at zero shows that the value comes from the call.
        float t = 0;
        CheckLineSettings(s, t);
        EXPECT_FLOAT_EQ(t, c.char_ms);
        std::uint32_t timeouts[5];
        // Only the first two of the five timeouts follow the character time; the last three are
        // the same 50, 0 and 500 for every case in the table.
        ComputeTimeouts(t, timeouts);
        EXPECT_EQ(timeouts[0], c.interval);
        EXPECT_EQ(timeouts[1], c.multiplier);
        EXPECT_EQ(timeouts[2], 50u);
        EXPECT_EQ(timeouts[3], 0u);
        EXPECT_EQ(timeouts[4], 500u);
    }
}

TEST(SerialTiming, EveryListedRateAndNoOtherIsAccepted) {
    // IsLineRate accepts sixteen rates, including 56000, 128000 and 256000, which the listed text
    // below leaves out; a rate one off a listed one, such as 9601, is refused.
    for (std::uint32_t baud : {110u, 300u, 600u, 1200u, 2400u, 4800u, 9600u, 14400u, 19200u, 28800u, 38400u,
                               56000u, 57600u, 115200u, 128000u, 256000u})
        EXPECT_TRUE(IsLineRate(baud)) << baud;
    for (std::uint32_t baud : {0u, 1000u, 9601u, 230400u})
        EXPECT_FALSE(IsLineRate(baud)) << baud;
    // The loader codes are positions in the settings page's list: a package's code 12 is 115200.
    EXPECT_EQ(ListedRatesText(':'), "110:300:600:1200:2400:4800:9600:14400:19200:28800:38400:57600:115200");
    // Loader codes count from zero along the listed text: 110 is code 0, so 4800 is code 5.
    EXPECT_EQ(RateOfLoaderCode(5), 4800u);
    // The listed text holds thirteen rates, so codes run from 0 to 12 and 13 gives 0.
    EXPECT_EQ(RateOfLoaderCode(13), 0u);
}

// Names that reach one line are one line wherever lines are compared (the search, zflash's lines).
TEST(SerialPortNames, TwoNamesOfOneLineAreOneLine) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"ttyUSB0", "/dev/ttyUSB0", true},
        {"pts/3", "/dev/pts/3", true},
        {"COM3", "\\\\.\\COM3", true},
        {"com3", "COM3", true},
        {"COM12", "\\\\.\\com12", true},
        {"ttyUSB0", "ttyUSB1", false},
        {"ttyS0", "TTYS0", false},
        {"COM3", "COM31", false},
        {"rfc2217://gw:4001", "rfc2217://gw:4001", true},
        {"rfc2217://gw:4001", "tcp://gw:4001", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SameLine(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// Counts its own destruction, so that the map's ownership can be checked.
struct CountedParameter : Parameter {
    // Keeps a reference to a counter owned by the test, so the counter must outlive the parameter;
    // the parameter's second argument is always 0.
    CountedParameter(const char* name, int& deleted) : Parameter(name, 0), deleted_(deleted) {}
    ~CountedParameter() override { ++deleted_; }
    int& deleted_;
};

TEST(ParameterMapTest, EveryParameterIsDeletedExactlyOnce) {
    int deleted[3] = {0, 0, 0};
    {
        ParameterMap map;
        map.Insert(std::make_unique<CountedParameter>("dev", deleted[0]));
        map.Insert(std::make_unique<CountedParameter>("ver", deleted[1]));
        // Another object under the key of "dev" replaces (and deletes) the first one.
        map.Insert(std::make_unique<CountedParameter>("DEV", deleted[2]));
        // The older object is deleted at the moment it is replaced, not when the map goes away;
        // the key ignores letter case, so "DEV" lands on "dev".
        EXPECT_EQ(deleted[0], 1);
        EXPECT_EQ(map.size(), 2u);
        // DeleteAll deletes the two objects left and empties the map, so the map's destruction at
        // the end of the block must delete nothing more, as the counts of one below show.
        map.DeleteAll();
        EXPECT_EQ(map.size(), 0u);
    }
    EXPECT_EQ(deleted[0], 1);
    EXPECT_EQ(deleted[1], 1);
    EXPECT_EQ(deleted[2], 1);
}

TEST(ParameterMapTest, FindParameterGoesByTheHashOfTheName) {
    ParameterMap map;
    // CreateIdentityParameters adds three parameters here, since one more insert brings the size
    // to four.
    CreateIdentityParameters(map);
    auto prty = std::make_unique<Parameter>("PrtY", 0);
    // Insert returns the object as filed in the map, which lets the test compare pointers rather
    // than names.
    Parameter* filed_prty = map.Insert(std::move(prty));
    ASSERT_EQ(map.size(), 4u);

    Parameter* found = nullptr;
    // Lookup ignores letter case: "DEV" and "N.ERR" find the parameters named "dev" and "n.Err".
    EXPECT_TRUE(FindParameter(map, "DEV", found));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name(), "dev");
    EXPECT_EQ(found->type_name(), "ASCI");
    // The expected key has 0xD681 in its upper sixteen bits and zero in the lower sixteen.
    EXPECT_EQ(found->key(), 0xD681u << 16);
    EXPECT_TRUE(FindParameter(map, "prty", found));
    EXPECT_EQ(found, filed_prty);
    EXPECT_TRUE(FindParameter(map, "N.ERR", found));
    EXPECT_EQ(found->name(), "n.Err");
    // found is set to a live pointer first, so that the failed search below is seen to reset it to
    // nullptr.
    found = filed_prty;
    EXPECT_FALSE(FindParameter(map, "Addr", found));
    EXPECT_EQ(found, nullptr);
}

class LinkSettings : public ::testing::Test {
  protected:
    // Builds a parameter whose type name is its colon-separated item list (or a plain type such as
    // "uint"), sets its text value and returns the pointer the map keeps.
    Parameter* Add(const char* name, const char* type, const char* value) {
        auto parameter = std::make_unique<Parameter>(name, 0);
        parameter->set_type_name(type);
        parameter->value_text = value;
        return map.Insert(std::move(parameter));
    }
    ParameterMap map;
    SerialSettings settings;
};

// List settings are read by the position of the value among the type's items: item 1 of "Preo" is
// the semi-automatic converter, and item 2 of "prty" is parity code 4.
TEST_F(LinkSettings, EverySettingIsTakenFromItsParameter) {
    Add("port", "ASCI", "COM12");
    Add("bps", "2400:9600:115200", "115200");
    Add("Addr", "uint", "32");
    Add("Alen", "8:11", "11");
    Add("Len", "7:8", "7");
    Add("sbit", "1:2", "2");
    Add("Preo", "Автоматический:Полуавтоматический", "Полуавтоматический");
    Add("prty", "Отсутствует:Четность:Нечетность", "Нечетность");
    apply_link_settings(map, settings);
    EXPECT_STREQ(settings.port_name, "COM12");
    EXPECT_EQ(settings.baud_rate, 115200u);
    EXPECT_EQ(settings.device_address, 32);
    EXPECT_EQ(settings.address_length, 11);
    EXPECT_EQ(settings.data_bits, 7);
    EXPECT_EQ(settings.stop_bits, 2);
    EXPECT_EQ(settings.ConverterMode, kConverterSemiAutomatic);
    EXPECT_EQ(settings.ParityCode, 4);
}

TEST_F(LinkSettings, ParityItemsMapToTheirCodes) {
    Parameter* prty = Add("prty", "Отсутствует:Четность:Нечетность:Маркер", "");
    struct Case {
        const char* item;
        int code;
    };
    // The cases share one settings object and run in order, so the item 3 case still sees the 4
    // left by the case before it; items 0, 1 and 2 map to codes 3, 1 and 4.
    for (const Case& c : {Case{"Отсутствует", 3}, Case{"Четность", 1}, Case{"Нечетность", 4},
                          Case{"Маркер", 4},    // item 3 leaves the code as it was
                          Case{"что-то", 3}}) { // no item: "Нет данных" reads as item 0
        SCOPED_TRACE(c.item);
        prty->value_text = c.item;
        apply_link_settings(map, settings);
        EXPECT_EQ(settings.ParityCode, c.code);
    }
}

TEST_F(LinkSettings, MissingNamesAndUnknownItemsLeaveTheirSettings) {
    Add("Preo", "Автоматический:Полуавтоматический", "другой");
    // The mode is moved off its default first, so that keeping it shows an unknown item changes
    // nothing rather than resetting the mode.
    settings.ConverterMode = kConverterSemiAutomatic;
    apply_link_settings(map, settings);
    const SerialSettings defaults;
    EXPECT_EQ(settings.ConverterMode, kConverterSemiAutomatic);
    // No "port", "bps", "prty" or "Addr" parameter exists, so these must equal a
    // default-constructed SerialSettings.
    EXPECT_STREQ(settings.port_name, defaults.port_name);
    EXPECT_EQ(settings.baud_rate, defaults.baud_rate);
    EXPECT_EQ(settings.ParityCode, defaults.ParityCode);
    EXPECT_EQ(settings.device_address, defaults.device_address);
}

TEST_F(LinkSettings, OverlongPortNameIsCutToFit) {
    // The name is 10 + kMaxPortName + 5 characters, longer than the buffer; the copy keeps sizeof
    // port_name - 1 characters plus the terminator.
    const std::string overlong = "rfc2217://" + std::string(kMaxPortName, 'h') + ":4001";
    Add("port", "ASCI", overlong.c_str());
    apply_link_settings(map, settings);
    EXPECT_EQ(std::string(settings.port_name).size(), sizeof settings.port_name - 1);
}

} // namespace
