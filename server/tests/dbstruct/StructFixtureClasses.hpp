#pragma once
// Small classes that show the mapping rules: colliding foreign-key names, an
// explicit constraint name, a redirected reference, blobs and a 64-bit integer.
#include "dataobjects/ClassesIstrel.hpp"

namespace kv {

class TFkTarget : public TBaseDataObject {
    KV_CLASS_DECL(TFkTarget, TBaseDataObject)
public:
    TFkTarget() = default;
    std::string Nome;
};

// Its table name is its own, but references to it go to TFkTarget's table.
class TFkAlias : public TBaseDataObject {
    KV_CLASS_DECL(TFkAlias, TBaseDataObject)
public:
    TFkAlias() = default;
};

// "X_PEDIDO" and "XPEDIDO" give the same generated constraint name.
class TFkPedidoA : public TBaseDataObject {
    KV_CLASS_DECL(TFkPedidoA, TBaseDataObject)
public:
    TFkPedidoA() = default;
    TForeignKey Cliente{};
};

class TFkPedidoB : public TBaseDataObject {
    KV_CLASS_DECL(TFkPedidoB, TBaseDataObject)
public:
    TFkPedidoB() = default;
    TForeignKey Cliente{};
    TForeignKey Alvo{};
    TForeignKey Apelido{};
};

class TSemRef : public TBaseDataObject {
    KV_CLASS_DECL(TSemRef, TBaseDataObject)
public:
    TSemRef() = default;
    TForeignKey Ref{};
};

class TDocumento : public TBaseDataObject {
    KV_CLASS_DECL(TDocumento, TBaseDataObject)
public:
    TDocumento() = default;
    std::string Titulo;
    std::string Texto;
    int64_t Grande{};
    std::unique_ptr<TMemoryStream> Anexo;
};

} // namespace kv
