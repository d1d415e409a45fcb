/*
 * Registers the serialized properties of the serializer test classes. TNamedProps mixes plain
 * names, a CDATA property and two attributes with explicit names. TFilteredOwner holds a list of
 * TFilteredItem, whose own serializer class drops Segredo and forces Zero in.
 */
#include "SerializerFixtures.hpp"

namespace kv {

KV_CLASS(TNamedProps, "TestClasses", (),
    Prop("Type_", &TNamedProps::Type_),
    Prop("Foo_", &TNamedProps::Foo_),
    Prop("Letra", &TNamedProps::Letra),
    Prop("Obs", &TNamedProps::Obs, Annotation("", false, PsCData)),
    Prop("Sigla", &TNamedProps::Sigla, Annotation("SIGLA", false, PsAttribute)),
    Prop("Nivel", &TNamedProps::Nivel, Annotation("NIVEL", false, PsAttribute)))

KV_CLASS(TSpecialAddress, "TestClasses", (), Prop("Cidade", &TSpecialAddress::Cidade))

KV_CLASS(TInstantes, "TestClasses", (),
    Prop("Preco", &TInstantes::Preco),
    Prop("Momento", &TInstantes::Momento),
    Prop("Carimbo", &TInstantes::Carimbo),
    Prop("Hora", &TInstantes::Hora))

KV_CLASS(TFilteredItem, "TestClasses", (),
    Prop("Segredo", &TFilteredItem::Segredo),
    Prop("Publico", &TFilteredItem::Publico),
    Prop("Zero", &TFilteredItem::Zero))

KV_CLASS(TFilteredOwner, "TestClasses", (),
    Prop("Segredo", &TFilteredOwner::Segredo),
    Prop("Itens", &TFilteredOwner::Itens))

KV_CLASS(TNamespaced, "TestClasses", (), Prop("Nome", &TNamespaced::Nome))

} // namespace kv
