#pragma once
// Classes that exercise the naming, skill and hook rules of the XML form.
#include "TestFixtureClasses.hpp"
#include "dataobjects/Serializer.hpp"

namespace kv {

// Unannotated names ending in '_', a character, CDATA and an attribute.
class TNamedProps : public TBaseDataObject {
    KV_CLASS_DECL(TNamedProps, TBaseDataObject)
public:
    TNamedProps() = default;
    std::string Type_;
    std::string Foo_;
    char Letra{};
    std::string Obs;
    std::string Sigla;
    int16_t Nivel{};
};

// A descendant stored in a property declared with its parent class.
class TSpecialAddress : public TTestAddress {
    KV_CLASS_DECL(TSpecialAddress, TTestAddress)
public:
    TSpecialAddress() = default;
    std::string Cidade;
};

// Money and instants that must survive both text forms exactly.
class TInstantes : public TBaseDataObject {
    KV_CLASS_DECL(TInstantes, TBaseDataObject)
public:
    TInstantes() = default;
    Currency Preco{};
    TDateTime Momento{};
    TDateTimeUTC Carimbo{};
    TTime Hora{};
};

// Leaves Segredo out through its own serializer class.
class TFilteringSerializer : public TDefaultSerializer {
public:
    using TDefaultSerializer::TDefaultSerializer;
    void ProcessProperty(const TBaseDataObject*, const TRttiProperty* AProperty, bool& Include) override {
        if (AProperty->Name() == "Segredo") Include = false;
        if (AProperty->Name() == "Zero") Include = true;
    }
};

class TFilteredItem : public TBaseDataObject {
    KV_CLASS_DECL(TFilteredItem, TBaseDataObject)
public:
    TFilteredItem() = default;
    std::string Segredo;
    std::string Publico;
    int32_t Zero{};
    TSerializerClass GetDefaultSerializer() const override { return SerializerClassOf<TFilteringSerializer>(); }
};

class TFilteredOwner : public TBaseDataObject {
    KV_CLASS_DECL(TFilteredOwner, TBaseDataObject)
public:
    TFilteredOwner() : Itens(std::make_unique<TList<TFilteredItem>>()) {}
    std::string Segredo;
    std::unique_ptr<TList<TFilteredItem>> Itens;
};

// An object in its own XML namespace.
class TNamespaced : public TBaseDataObject {
    KV_CLASS_DECL(TNamespaced, TBaseDataObject)
public:
    TNamespaced() = default;
    std::string Nome;
    std::string GetNameSpace() const override { return "urn:kv:teste"; }
};

} // namespace kv
