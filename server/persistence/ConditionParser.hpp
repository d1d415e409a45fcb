#pragma once
// The condition language of remote callers: terms on properties of a class,
// turned into SQL over its columns. Conditions come from clients, so only
// whitelisted operators and SQL literals pass; anything else raises before
// any SQL is built.
#include <string>
#include <string_view>
#include <vector>

#include "dataobjects/BaseDataObject.hpp"

namespace kv {

// The SQL form of a condition (starting with a space); empty for an empty condition.
std::string ParseCondition(TDataObjectClass AType, std::string_view ACondition);
// Column names of the named properties joined by ","; unannotated properties are left out.
std::string ParseProperties(TDataObjectClass AType, const std::vector<std::string>& ANames);
// Column name of a property (first segment of a dotted name).
std::string GetFieldName(TDataObjectClass AType, std::string_view AName);

} // namespace kv
