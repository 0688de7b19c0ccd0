// The parameter map: every named parameter of the program, filed by key (hash << 16 | index) and
// owned by the map; FindParameter reaches one by name. The device link itself is the Device of
// protocol/exchange.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "protocol/parameter.h"

class ParameterMap {
  public:
    using Items = std::map<std::uint32_t, std::unique_ptr<Parameter>>;

    ParameterMap() = default;
    ParameterMap(const ParameterMap&) = delete;
    ParameterMap& operator=(const ParameterMap&) = delete;

    // Files the parameter under its key and returns it. A parameter already filed under that key
    // is deleted: the map owns exactly one object per key.
    Parameter* Insert(std::unique_ptr<Parameter> parameter);
    Parameter* Lookup(std::uint32_t key) const;
    // Deletes every parameter (each exactly once) and empties the map.
    void DeleteAll() { items_.clear(); }

    std::size_t size() const { return items_.size(); }
    Items::const_iterator begin() const { return items_.begin(); }
    Items::const_iterator end() const { return items_.end(); }

  private:
    Items items_;
};

// Looks a parameter up by name (index 0). The key comes from the name's hash, so ASCII letter case
// and anything after the fourth coded character do not count. False with a null result when no
// parameter has that key.
bool FindParameter(const ParameterMap& map, std::string_view name, Parameter*& found);

// The instrument's identity parameters "dev", "ver" and "n.Err", of the type "ASCI" (decoded by
// name), index 0, filed in this order.
void CreateIdentityParameters(ParameterMap& map);
