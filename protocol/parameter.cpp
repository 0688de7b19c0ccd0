/*
 * Implements the parameter classes. MyConverter keeps a name with its hash, a type name and the
 * type code chosen from that name, and splits list type names into items. Parameter adds an index
 * and forms the map key from it. The free functions convert between a list item and its index
 * text, and pass text through unchanged for non-list types. set_type_name must run before is_list,
 * list_items or these functions can see a list.
 */
#include "protocol/parameter.h"

#include <cstdio>

#include "protocol/ascii_text.h"
#include "protocol/frame_codec.h"

namespace {

struct TypeEntry {
    const char* name;
    ValueType code;
};

// set_type_name searches this table in order; "intb" and "int" both give kTypeInt.
constexpr TypeEntry kTypeNames[] = {
    {"float", kTypeFloat},   {"picfloat", kTypePicFloat}, {"sflb", kTypeSflb},     {"sfld", kTypeSfld},
    {"fixdot", kTypeFixDot}, {"intb", kTypeInt},          {"int", kTypeInt},       {"intd", kTypeIntD},
    {"CLKCCB", kTypeClkCcb}, {"CLKSSB", kTypeClkSsb},     {"CLKMMB", kTypeClkMmb}, {"CLKCCD", kTypeClkCcd},
    {"CLKSSD", kTypeClkSsd}, {"CLKMMD", kTypeClkMmd},     {"name", kTypeName},     {"uint", kTypeUint},
};

} // namespace

MyConverter::MyConverter() = default;

// hash_ is computed from name_, not from the moved-from argument. This works because name_ is
// declared before hash_ and is therefore initialized first.
MyConverter::MyConverter(std::string name) : name_(std::move(name)), hash_(hash_name(name_)) {}

void MyConverter::set_type_name(std::string_view type_name) {
    type_name_ = std::string(type_name);
    type_code_ = kTypeUnknown;
    // The ':' test comes first, so a list type name never reaches the table.
    if (type_name.find(':') != std::string_view::npos) {
        type_code_ = kTypeList;
        return;
    }
    for (const TypeEntry& entry : kTypeNames) {
        if (ascii_iequals(type_name, entry.name)) {
            type_code_ = entry.code;
            return;
        }
    }
}

std::vector<std::string> MyConverter::list_items() const {
    std::vector<std::string> items;
    if (!is_list())
        return items;
    std::size_t start = 0;
    // The loop walks the ':'-separated pieces, and the last piece ends at the string end. After
    // that, start passes the size and the loop stops. For example, "Off:On" gives {"Off", "On"}
    // and "::A:" gives {"A"}.
    while (start <= type_name_.size()) {
        std::size_t end = type_name_.find(':', start);
        if (end == std::string::npos)
            end = type_name_.size();
        if (end > start)
            items.push_back(type_name_.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

Parameter::Parameter() = default;

Parameter::Parameter(std::string name, std::uint32_t index) : MyConverter(std::move(name)), index_(index) {}

int Parameter::set_value_text(std::string text) {
    value_text = std::move(text);
    return 1;
}

std::uint32_t parameter_key(std::string_view name, std::uint32_t index) {
    // A temporary Parameter is built so that the key uses the same hash and packing as a filed
    // parameter.
    return Parameter(std::string(name), index).key();
}

std::string list_index_of(const MyConverter& parameter, std::string_view item, int* index_out) {
    if (!parameter.is_list())
        return std::string(item);
    const std::vector<std::string> items = parameter.list_items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (ascii_iequals(items[i], item)) {
            if (index_out != nullptr)
                *index_out = static_cast<int>(i);
            return std::to_string(i);
        }
    }
    return kNoData;
}

std::string list_item_at(std::string_view index_text, const MyConverter& parameter) {
    if (!parameter.is_list())
        return std::string(index_text);
    long long index = 0;
    if (!parse_leading_integer(index_text, index))
        return kNoData;
    const std::vector<std::string> items = parameter.list_items();
    if (index < 0 || index >= static_cast<long long>(items.size()))
        return kNoData;
    return items[static_cast<std::size_t>(index)];
}
