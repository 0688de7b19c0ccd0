/*
 * Fills and searches the ParameterMap. Insert files a parameter by its key, Lookup finds one by
 * key, and FindParameter builds the key from a name at index 0.
 */
#include "protocol/parameter_map.h"

Parameter* ParameterMap::Insert(std::unique_ptr<Parameter> parameter) {
    // The pointer is taken before the move empties the argument.
    Parameter* filed = parameter.get();
    items_[filed->key()] = std::move(parameter);
    return filed;
}

Parameter* ParameterMap::Lookup(std::uint32_t key) const {
    const auto it = items_.find(key);
    return it == items_.end() ? nullptr : it->second.get();
}

bool FindParameter(const ParameterMap& map, std::string_view name, Parameter*& found) {
    found = map.Lookup(parameter_key(name, 0));
    return found != nullptr;
}

void CreateIdentityParameters(ParameterMap& map) {
    for (const char* name : {"dev", "ver", "n.Err"}) {
        auto parameter = std::make_unique<Parameter>(name, 0);
        parameter->set_type_name("ASCI");
        map.Insert(std::move(parameter));
    }
}
