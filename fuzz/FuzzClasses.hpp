#pragma once
// The data-object classes of the registry, in its (name) order: the first byte of an input
// picks one.
#include <vector>

#include "dataobjects/Rtti.hpp"

namespace kv::fuzz {

inline const std::vector<TDataObjectClass>& Classes() {
    static const std::vector<TDataObjectClass> classes = [] {
        std::vector<TDataObjectClass> v;
        for (const TClassInfo* c : RegisteredClasses())
            if (c->IsDataObject()) v.push_back(c);
        return v;
    }();
    return classes;
}

} // namespace kv::fuzz
