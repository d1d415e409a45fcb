/*
 * Registers each fixture class with KV_CLASS under the group "StructFixtures". Each gets a table
 * annotation, a key column through CodigoProp and one Prop per mapped member with its column
 * annotation. References name their target with ClassRef. TFkAlias's class annotation itself
 * carries a ClassRef to TFkTarget, and TFkPedidoB's Alvo adds an FK_EXPLICITO annotation.
 * TDocumento mixes plain text, a text blob, a 64-bit integer and a binary blob.
 */
#include "StructFixtureClasses.hpp"

namespace kv {

// Target of Cliente and Alvo directly, and of Apelido through TFkAlias.
KV_CLASS(TFkTarget, "StructFixtures", (Annotation("CLIENTE")),
    CodigoProp(Annotation("ID")),
    Prop("Nome", &TFkTarget::Nome, Annotation("NOME", 40)))

KV_CLASS(TFkAlias, "StructFixtures", (Annotation("ALIAS_T", ClassRef<TFkTarget>())),
    CodigoProp(Annotation("ALIAS_ID")))

KV_CLASS(TFkPedidoA, "StructFixtures", (Annotation("X_PEDIDO")),
    CodigoProp(Annotation("ID")),
    Prop("Cliente", &TFkPedidoA::Cliente, Annotation("CLIENTE", ClassRef<TFkTarget>())))

KV_CLASS(TFkPedidoB, "StructFixtures", (Annotation("XPEDIDO")),
    CodigoProp(Annotation("ID")),
    Prop("Cliente", &TFkPedidoB::Cliente, Annotation("CLIENTE", ClassRef<TFkTarget>())),
    Prop("Alvo", &TFkPedidoB::Alvo, Annotation("ALVO", ClassRef<TFkTarget>()), Annotation("FK_EXPLICITO")),
    Prop("Apelido", &TFkPedidoB::Apelido, Annotation("APELIDO", ClassRef<TFkAlias>())))

KV_CLASS(TSemRef, "StructFixtures", (Annotation("SEM_REF")),
    CodigoProp(Annotation("ID")),
    Prop("Ref", &TSemRef::Ref, Annotation("REF")))

KV_CLASS(TDocumento, "StructFixtures", (Annotation("DOCUMENTO")),
    CodigoProp(Annotation("ID")),
    Prop("Titulo", &TDocumento::Titulo, Annotation("TITULO", 10)),
    Prop("Texto", &TDocumento::Texto, Annotation("TEXTO", false, PsTextBlob)),
    Prop("Grande", &TDocumento::Grande, Annotation("GRANDE")),
    Prop("Anexo", &TDocumento::Anexo, Annotation("ANEXO", false, PsBinBlob)))

} // namespace kv
