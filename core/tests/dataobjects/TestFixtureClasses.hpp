#pragma once
// Small classes that exercise the metadata rules: nested objects, child
// lists, blobs, a redeclared key and a redeclared ancestor property.
#include "dataobjects/ClassesIstrel.hpp"

namespace kv {

class TTestItem : public TBaseDataObject {
    KV_CLASS_DECL(TTestItem, TBaseDataObject)
public:
    TTestItem() = default;
    std::string Nome;
    double Valor{};
};

class TTestAddress : public TBaseDataObject {
    KV_CLASS_DECL(TTestAddress, TBaseDataObject)
public:
    TTestAddress() = default;
    std::string Rua;
};

enum TTestColor : uint8_t { tcRed, tcGreen, tcBlue };
KV_ENUM(TTestColor)

class TTestOwner : public TBaseDataObject {
    KV_CLASS_DECL(TTestOwner, TBaseDataObject)
public:
    TTestOwner() : Itens(std::make_unique<TList<TTestItem>>()) {}
    std::string Nome;
    TForeignKey Ref{};
    TDate Nascimento{};
    TDateTime Alterado{};
    TTime Hora{};
    Currency Saldo{};
    bool Ativo{};
    TTestColor Cor{};
    int64_t Grande{};
    std::unique_ptr<TTestAddress> Endereco;
    std::unique_ptr<TTestAddress> Entrega;
    std::unique_ptr<TList<TTestItem>> Itens;
    std::unique_ptr<TMemoryStream> Foto;
    std::string Notas;
};

// Redeclares Codigo with another column and an ancestor property.
class TTestDerived : public TTestOwner {
    KV_CLASS_DECL(TTestDerived, TTestOwner)
public:
    TTestDerived() = default;
    std::string Extra;
};

} // namespace kv
