#pragma once
// What the XML and JSON forms need to know of a class, worked out once per
// class and kept in the metadata cache of one serialisation.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dataobjects/BaseDataObject.hpp"

namespace kv {

enum class TPropShape : uint8_t { psValue, psList, psDataObject, psOtherObject };

struct TXmlWriteProp {
    const TRttiProperty* Prop;
    std::string Name; // element or attribute name
    TPropertySkill Skill;
    bool Required;
    bool IsKey;
    int Digits; // decimals of floats
    TPropShape Shape;
};

struct TXmlReadProp {
    const TRttiProperty* Prop;
    std::string Name;          // element or attribute name
    std::string LowerName;     // attribute fallback
    std::string LowerPropName; // element fallback
    TPropertySkill Skill;
    TPropShape Shape;
    const TClassInfo* ItemClass = nullptr; // lists
    std::string ItemElement;               // lists: the item class's simple name
};

struct TJsonField {
    const TRttiProperty* Prop;
    TPropShape Shape;
};

struct TClassPlan {
    std::vector<TXmlWriteProp> Write; // each property name once, most derived first
    std::vector<TXmlReadProp> Read;   // every writable property, redeclarations included
    std::vector<TJsonField> Fields;   // each property name once, readable and writable
};

class TSerializerCache {
public:
    TSerializerCache() { fPlans.reserve(64); }
    const TClassPlan& Get(const TClassInfo* cls);

private:
    std::unordered_map<const TClassInfo*, std::unique_ptr<TClassPlan>> fPlans;
};

TPropShape ShapeOf(const TRttiProperty* p);
// The values an integer property of that type name can hold.
void IntegerRange(std::string_view typeName, int64_t& lo, int64_t& hi);

} // namespace kv
