/*
 * Gives each entry empty, owned lists for its lines and child entries when it is constructed, and
 * hands the fields of both classes to KV_CLASS under "ClassesLivroContabilidade"; IdLancamentoPai
 * is not among them.
 */
#include "entities/ClassesLivroContabilidade.hpp"

namespace kv {

TLancamentoEscritaFiscal::TLancamentoEscritaFiscal()
    : Partidas(std::make_unique<TList<TPartida>>()), Lancamentos(std::make_unique<TList<TLancamentoEscritaFiscal>>()) {}

TLancamentoEscritaFiscal::~TLancamentoEscritaFiscal() = default;

KV_CLASS(TPartida, "ClassesLivroContabilidade", (),
    KV_FIELD(idConta),
    KV_FIELD(idHistoricoPadrao),
    KV_FIELD(HistoricoVariavel),
    KV_FIELD(Valor))

KV_CLASS(TLancamentoEscritaFiscal, "ClassesLivroContabilidade", (),
    KV_FIELD(Data),
    KV_FIELD(IdEstabelecimento),
    KV_FIELD(IdFilial),
    KV_FIELD(Partidas),
    KV_FIELD(Lancamentos))

} // namespace kv
