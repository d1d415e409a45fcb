#pragma once
// Accounting entries as modules hand them to each other for the books: an entry of a day and
// establishment with its debit and credit lines (TPartida) and its child entries. They travel as
// objects, never stored by these classes, so they carry no annotations.
#include "dataobjects/ClassesIstrel.hpp"

namespace kv {

// One line of an entry: the account, the standard history, the variable history text and the amount.
class TPartida : public TBaseDataObject {
    KV_CLASS_DECL(TPartida, TBaseDataObject)
public:
    TPartida() = default;
    TPartida(int32_t AIdConta, int32_t AIdHistoricoPadrao, std::string AHistoricoVariavel, Currency AValor)
        : idConta(AIdConta), idHistoricoPadrao(AIdHistoricoPadrao), HistoricoVariavel(std::move(AHistoricoVariavel)), Valor(AValor) {}
    int32_t idConta = 0;
    int32_t idHistoricoPadrao = 0;
    std::string HistoricoVariavel;
    Currency Valor;
};

class TLancamentoEscritaFiscal : public TBaseDataObject {
    KV_CLASS_DECL(TLancamentoEscritaFiscal, TBaseDataObject)
public:
    using TPartida = kv::TPartida;
    TLancamentoEscritaFiscal();
    ~TLancamentoEscritaFiscal() override;
    TDate Data{};
    TForeignKey IdEstabelecimento;
    TForeignKey IdFilial;
    std::unique_ptr<TList<TPartida>> Partidas;
    std::unique_ptr<TList<TLancamentoEscritaFiscal>> Lancamentos;
    // The entry this one belongs to; not a property.
    TForeignKey IdLancamentoPai;
};

} // namespace kv
