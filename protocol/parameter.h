// Parameter objects: a named instrument parameter with its hash, value type and value as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The value text of a parameter that has no value.
inline constexpr const char* kNoData = "Нет данных";
inline constexpr const char* kUnknownTypeName = "неизвестен";
inline constexpr const char* kUnknownDescription = "<неизвестный параметр>";

// Type codes chosen by set_type_name.
enum ValueType : std::int16_t {
    kTypeUnknown = -1,
    kTypeList = 0,
    kTypeFloat = 1,
    kTypePicFloat = 2,
    kTypeSflb = 3,
    kTypeSfld = 4,
    kTypeFixDot = 5,
    kTypeInt = 6,
    kTypeIntD = 7,
    kTypeClkCcb = 8,
    kTypeClkSsb = 9,
    kTypeClkMmb = 10,
    kTypeClkCcd = 11,
    kTypeClkSsd = 12,
    kTypeClkMmd = 13,
    kTypeName = 15,
    kTypeUint = 16,
};

// Name, type and value text; the conversions of value_types.h work on this part.
class MyConverter {
  public:
    MyConverter();
    explicit MyConverter(std::string name);
    virtual ~MyConverter() = default;

    // The number of decimal places the value carries.
    virtual int point_position() const { return 0; }
    virtual std::string type_name() const { return type_name_; }

    // A name containing ':' is a list of the ':'-separated items; otherwise the name is looked up,
    // ASCII case ignored, among the type names; anything else is the unknown type.
    void set_type_name(std::string_view type_name);

    const std::string& name() const { return name_; }
    std::uint16_t hash() const { return hash_; }
    std::int16_t type_code() const { return type_code_; }
    bool is_list() const { return type_code_ == kTypeList; }
    // The items of a list type as written in the type name (empty parts skipped).
    std::vector<std::string> list_items() const;

    std::string value_text = kNoData;

  private:
    std::string name_;
    std::string type_name_ = kUnknownTypeName;
    std::int16_t type_code_ = kTypeUnknown;
    std::uint16_t hash_ = 0;
};

class Parameter : public MyConverter {
  public:
    static constexpr std::uint8_t kOptionLocal = 0x01;

    Parameter();
    Parameter(std::string name, std::uint32_t index);

    // Replaces the value text; returns 1.
    virtual int set_value_text(std::string text);

    std::uint32_t index() const { return index_; }
    // The key under which the parameter map files the parameter: hash << 16 | index.
    std::uint32_t key() const { return static_cast<std::uint32_t>(hash()) << 16 | (index_ & 0xFFFF); }

    // A local setting is never exchanged with the instrument.
    bool local() const { return (options & kOptionLocal) != 0; }
    void set_local(bool on) {
        options = static_cast<std::uint8_t>(on ? options | kOptionLocal : options & ~kOptionLocal);
    }

    std::uint8_t flags = 0x05;
    std::uint8_t options = 0;
    std::string description = kUnknownDescription;
    std::string error_text;
    // Added to the device link's base address; -1 addresses 255.
    std::int32_t address_offset = 0;

  private:
    std::uint32_t index_ = 0;
};

// The key a parameter of this name and index is filed under.
std::uint32_t parameter_key(std::string_view name, std::uint32_t index = 0);

// For a list type: the index of the first item equal to the text (ASCII case ignored), as decimal
// text, also stored in *index_out; kNoData when no item matches. Any other type: the text as it is.
std::string list_index_of(const MyConverter& parameter, std::string_view item, int* index_out = nullptr);

// For a list type: the item at the decimal index in the text; kNoData when the text is no number or
// no item has that index. Any other type: the text as it is.
std::string list_item_at(std::string_view index_text, const MyConverter& parameter);
