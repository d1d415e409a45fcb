/*
 * Registers reflection metadata for the fixture classes under the unit name TestClasses. Each
 * KV_CLASS gives its class a table annotation, a key column through CodigoProp, and its properties
 * in the order listed. Each Annotation names a column and, where shown, adds a size, a flag, a
 * referenced class or a storage mode such as merged, binary blob or text blob.
 */
#include "TestFixtureClasses.hpp"

namespace kv {

// The listed order is the reflection order. For TTestDerived, TestRtti expects Codigo, then Extra,
// then Nome, before the properties inherited from TTestOwner.
KV_CLASS(TTestItem, "TestClasses", (Annotation("ITEM")),
    CodigoProp(Annotation("ID")),
    Prop("Nome", &TTestItem::Nome, Annotation("NOME", 20)),
    Prop("Valor", &TTestItem::Valor, Annotation("VALOR")))

KV_CLASS(TTestAddress, "TestClasses", (Annotation("ENDERECO")),
    CodigoProp(Annotation("ID")),
    Prop("Rua", &TTestAddress::Rua, Annotation("RUA", 40)))

KV_CLASS(TTestOwner, "TestClasses", (Annotation("OWNER")),
    CodigoProp(Annotation("ID")),
    Prop("Nome", &TTestOwner::Nome, Annotation("NOME", 20, true)),
    Prop("Ref", &TTestOwner::Ref, Annotation("REF_ID", ClassRef<TTestItem>())),
    Prop("Nascimento", &TTestOwner::Nascimento, Annotation("NASC")),
    Prop("Alterado", &TTestOwner::Alterado, Annotation("ALTERADO")),
    Prop("Hora", &TTestOwner::Hora, Annotation("HORA")),
    Prop("Saldo", &TTestOwner::Saldo, Annotation("SALDO", 4)),
    Prop("Ativo", &TTestOwner::Ativo, Annotation("ATIVO")),
    Prop("Cor", &TTestOwner::Cor, Annotation("COR")),
    Prop("Grande", &TTestOwner::Grande, Annotation("GRANDE")),
    Prop("Endereco", &TTestOwner::Endereco, Annotation("ENDERECO", false, PsMerged)),
    Prop("Entrega", &TTestOwner::Entrega, Annotation("ENTREGA", ClassRef<TTestAddress>())),
    Prop("Itens", &TTestOwner::Itens, Annotation("ITENS")),
    Prop("Foto", &TTestOwner::Foto, Annotation("FOTO", false, PsBinBlob)),
    Prop("Notas", &TTestOwner::Notas, Annotation("NOTAS", false, PsTextBlob)))

KV_CLASS(TTestDerived, "TestClasses", (Annotation("DERIVED")),
    CodigoProp(Annotation("DERIVED_ID")),
    KV_FIELD(Extra, Annotation("EXTRA")),
    KV_FIELD(Nome, Annotation("NOME_DERIVADO", 30)))

} // namespace kv
