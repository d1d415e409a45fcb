/*
 * Turns the registered data object classes into JSON Schema, working from the serializer's field
 * list of each class. Each class becomes an object with a constant type name, an id and a fields
 * object that maps every serialized property to a schema chosen by its shape and type. Nested
 * objects and lists point to other classes through $ref built from kSchemaRefPrefix.
 * DataObjectSchemas gathers every class together with the DataObject, ObjectRef and Key entries
 * that these references use.
 */
#include "remote/ObjectSchema.hpp"

#include <boost/json.hpp>

#include "dataobjects/EnumDisplay.hpp"
#include "dataobjects/detail/SerializerPlan.hpp"
#include "dataobjects/SerializerValues.hpp"
#include "dataobjects/SharedRecords.hpp"

namespace kv {

namespace json = boost::json;

namespace {

json::object Ref(std::string_view AName) {
    // The reference is the prefix followed by a qualified class name such as
    // "ClassesGeral.TMunicipio".
    return json::object{{"$ref", std::string(kSchemaRefPrefix) + std::string(AName)}};
}

json::object OrNull(json::object ASchema) {
    // A schema that also accepts null, as the first alternative.
    return json::object{{"oneOf", json::array{json::object{{"type", "null"}}, std::move(ASchema)}}};
}

// The secret the server takes but never sends (HideSecrets empties it in every answer).
bool IsWriteOnly(const TRttiProperty* p) {
    // Only a property named UserPassword on a class that inherits from TUser counts.
    return p->Name() == "UserPassword" && p->Parent() && p->Parent()->InheritsFrom(&TUser::StaticClass());
}

json::object ValueSchema(const TRttiProperty* p) {
    std::string_view type = p->TypeName();
    json::object s;
    switch (p->Kind()) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64: {
        std::int64_t lo, hi;
        // IntegerRange fills the bounds for the property's type name.
        IntegerRange(type, lo, hi);
        s = {{"type", "integer"}, {"minimum", lo}, {"maximum", hi}};
        break;
    }
    case TTypeKind::tkEnumeration:
        // Boolean is an enumeration in the type data but a plain JSON boolean here.
        if (type == "Boolean") {
            s = {{"type", "boolean"}};
            break;
        }
        s = {{"type", "integer"}, {"minimum", 0}};
        // The form carries the ordinal; the names say what each one means.
        if (auto names = EnumDisplayNames(type); !names.empty()) {
            json::array values, labels;
            // Ordinals run from 0 to n-1, each paired by index with its display name.
            for (std::size_t i = 0; i < names.size(); ++i) {
                values.push_back(std::int64_t(i));
                labels.push_back(json::string(names[i]));
            }
            s["enum"] = std::move(values);
            s["x-enumNames"] = std::move(labels);
        }
        break;
    case TTypeKind::tkChar: s = {{"type", "string"}, {"minLength", 1}, {"maxLength", 1}}; break;
    case TTypeKind::tkFloat:
        // Currency travels as its exact decimal text; a number is read too.
        s = type == "Currency" ? json::object{{"type", json::array{"string", "number"}}, {"pattern", "^-?[0-9]+(\\.[0-9]{1,4})?$"}}
                               : json::object{{"type", "number"}};
        break;
    case TTypeKind::tkString: {
        s = {{"type", "string"}};
        TPropertySkill skill = GetAttribSkill(p);
        int size = GetAttribSize(p);
        // maxLength only for a positive size and never for text blobs or CDATA.
        if (skill != PsTextBlob && skill != PsCData && size > 0) s["maxLength"] = size;
        break;
    }
    default: break;
    }
    // Every value schema gets x-type, even kinds that get no JSON type above.
    s["x-type"] = std::string(type);
    return s;
}

json::object FieldSchema(const TJsonField& f) {
    const TRttiProperty* p = f.Prop;
    json::object s;
    switch (f.Shape) {
    case TPropShape::psValue: s = ValueSchema(p); break;
    // A single nested object is a nullable reference to its own class.
    case TPropShape::psDataObject: s = OrNull(Ref(p->PropertyClass()->QualifiedClassName())); break;
    case TPropShape::psList:
        s = OrNull(json::object{{"type", "array"},
                                {"items", Ref(p->PropertyClass()->ItemClass()->QualifiedClassName())}});
        break;
    case TPropShape::psOtherObject:
        // Any other object travels as base64 text or null.
        s = {{"type", json::array{"string", "null"}}, {"contentEncoding", "base64"}};
        break;
    }
    // The write-only mark is added after the shape is chosen, whichever shape it is.
    if (IsWriteOnly(p)) s["writeOnly"] = true;
    return s;
}

} // namespace

json::object DataObjectSchema(const TClassInfo& AClass) {
    // A new cache for each call, so each class's fields are worked out afresh.
    TSerializerCache cache;
    json::object props;
    json::array required;
    for (const TJsonField& f : cache.Get(&AClass).Fields) {
        props[f.Prop->Name()] = FieldSchema(f);
        if (IsRequired(f.Prop)) required.push_back(json::string(f.Prop->Name()));
    }
    // Every class also gets FParent, a nullable reference to the shared ObjectRef.
    props["FParent"] = OrNull(Ref("ObjectRef"));
    json::object fields{{"type", "object"}, {"properties", std::move(props)}};
    if (!required.empty()) fields["required"] = std::move(required);
    // Only type and fields are required at the top; type must equal the qualified class name.
    return json::object{{"title", AClass.ClassName()},
                        {"type", "object"},
                        {"required", json::array{"type", "fields"}},
                        {"properties", json::object{{"type", json::object{{"const", AClass.QualifiedClassName()}}},
                                                    {"id", json::object{{"type", "integer"}}},
                                                    {"fields", std::move(fields)}}}};
}

json::object DataObjectSchemas() {
    json::object all;
    json::array any;
    for (const TClassInfo* c : RegisteredClasses()) {
        // Registered classes that are not data objects are skipped.
        if (!c->IsDataObject()) continue;
        all[c->QualifiedClassName()] = DataObjectSchema(*c);
        any.push_back(Ref(c->QualifiedClassName()));
    }
    // DataObject accepts any one of the classes gathered above.
    all["DataObject"] = json::object{{"anyOf", std::move(any)}};
    all["ObjectRef"] = json::object{{"type", "object"},
                                    {"required", json::array{"type", "ref"}},
                                    {"properties", json::object{{"type", json::object{{"type", "string"}}},
                                                                {"ref", json::object{{"type", "integer"}}}}}};
    // Keys are limited to the 32-bit signed range.
    all["Key"] = json::object{{"type", "integer"}, {"minimum", INT32_MIN}, {"maximum", INT32_MAX}};
    return all;
}

} // namespace kv
