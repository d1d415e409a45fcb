#pragma once
// Tables of the general entities and a small user-stamped record with a text
// blob and a child list, for persistence tests and benchmarks.
#include "dataobjects/ClassesIstrel.hpp"
#include "db/FbConnection.hpp"
#include "entities/ClassesGeral.hpp"

namespace kv::test {

class TFilialItemTeste;

// A branch: merged address, text blob, child items, audit stamps.
class TFilialTeste : public TUserObject {
    KV_CLASS_DECL(TFilialTeste, TUserObject)
public:
    TFilialTeste();
    std::string Nome;
    std::unique_ptr<TEndereco> Endereco;
    std::string Observacao;
    double Valor{};
    TDate Abertura{};
    std::unique_ptr<TList<TFilialItemTeste>> Itens;
};

class TFilialItemTeste : public TBaseDataObject {
    KV_CLASS_DECL(TFilialItemTeste, TBaseDataObject)
public:
    TFilialItemTeste() : idFilial(-1) {}
    TForeignKey idFilial{};
    std::string Descricao;
    double Quantidade{};
};

// Creates the base module's tables (from the structure its plug-in exports)
// and those of the records above, with their keys and generators.
// Values that must come back from the database as they were: money, plain
// numbers, dates and times.
class TValoresTeste : public TBaseDataObject {
    KV_CLASS_DECL(TValoresTeste, TBaseDataObject)
public:
    TValoresTeste() = default;
    Currency Preco{};
    double Quantia{};
    TDate Dia{};
    TDateTime Momento{};
    TTime Hora{};
    TDateTimeUTC Carimbo{};
};

void CreateTestTables(db::TFbConnection& conn);

} // namespace kv::test
