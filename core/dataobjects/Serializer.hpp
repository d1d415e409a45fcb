#pragma once
// The XML form of data objects: TDefaultSerializer writes an object's
// properties into an element and fills an object from one, following the
// class's annotations (attributes, CDATA, text blobs, nested objects, lists).
#include <memory>
#include <string_view>

#include <pugixml.hpp>

#include "dataobjects/SerializerValues.hpp"

namespace kv {

class TDefaultSerializer {
public:
    // Raises "Objeto não pode ser nulo" without an object.
    explicit TDefaultSerializer(TBaseDataObject* AObject);
    virtual ~TDefaultSerializer();
    TDefaultSerializer(const TDefaultSerializer&) = delete;
    TDefaultSerializer& operator=(const TDefaultSerializer&) = delete;

    // The virtual constructor: what GetDefaultSerializer hands out.
    static std::unique_ptr<TDefaultSerializer> Create(TBaseDataObject* AObject);

    // Called for every property before it is written; may switch Include.
    virtual void ProcessProperty(const TBaseDataObject* AInstance, const TRttiProperty* AProperty, bool& Include) {}

    // Writes the object's properties into ARootNode with a copy of AFormatContext.
    void Serialize(std::string_view AName, pugi::xml_node ARootNode, const TSerializerContext& AFormatContext);
    void Serialize(std::string_view AName, pugi::xml_node ARootNode, bool PlainText);
    // Fills the object from ARootNode.
    void Unserialize(pugi::xml_node ARootNode);

    bool IgnoreKeyProperty() const { return FSerializeContext.IgnoreKey; }
    void SetIgnoreKeyProperty(bool Value) { FSerializeContext.IgnoreKey = Value; }
    TSerializerContext& Context() { return FSerializeContext; }
    TBaseDataObject* Object() const { return FObject; }

protected:
    TBaseDataObject* FObject;
    std::unique_ptr<TSerializerCache> FHash; // made on first use when the context has none
    TSerializerContext FSerializeContext;

private:
    friend class TBaseDataObject;

    TSerializerCache& Cache();
    void WriteProperties(pugi::xml_node ANode);
    // Writes a nested object's properties with this serializer and its context.
    void WriteNested(TBaseDataObject* AObject, pugi::xml_node ANode);
};

// The class reference of a serializer class, for GetDefaultSerializer overrides.
template <class S>
TSerializerClass SerializerClassOf() {
    return [](TBaseDataObject* o) -> std::unique_ptr<TDefaultSerializer> { return std::make_unique<S>(o); };
}

// Objects nested deeper than this in a document are refused.
constexpr int kMaxObjectDepth = 100;

} // namespace kv
