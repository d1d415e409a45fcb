// A 1000-row sheet over columns A..Z: row 1 holds numbers, every other cell
// refers to the cell above it and to the range of its row to its left:
//   A<n> = A<n-1>+1        X<n> = X<n-1>+SOMA(A<n>:W<n>)/1000
// Full recalculation and re-evaluation after an edit, ours and libixion's
// (the baseline) on the same sheet; the ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include <ixion/address.hpp>
#include <ixion/cell.hpp>
#include <ixion/formula.hpp>
#include <ixion/formula_name_resolver.hpp>
#include <ixion/model_context.hpp>

#include "services/KvNumberFormat.hpp"
#include "spreadsheet/ClassesPlanilha.hpp"

namespace {

constexpr int kLinhas = 1000, kColunas = 26;

std::string Col(int c) { return std::string(1, char('A' + c)); }

// The formula of (row, col) for row >= 1, with the sum function's name.
std::string Formula(int r, int c, const char* soma) {
    const std::string acima = Col(c) + std::to_string(r);
    if (c == 0) return acima + "+1";
    const std::string linha = std::to_string(r + 1);
    return acima + "+" + soma + "(A" + linha + ":" + Col(c - 1) + linha + ")/1000";
}

std::unique_ptr<kv::TPlanilha> NovaPlanilha() {
    auto p = std::make_unique<kv::TPlanilha>(kLinhas, kColunas);
    for (int c = 0; c < kColunas; ++c) p->AddCelula(0, c, std::to_string(c + 1));
    for (int r = 1; r < kLinhas; ++r)
        for (int c = 0; c < kColunas; ++c) p->AddCelula(r, c, "=" + Formula(r, c, "SOMA"));
    p->Calcular();
    return p;
}

struct TIxion {
    ixion::model_context cxt{{kLinhas, kColunas}};
    ixion::abs_range_set_t formulas;

    TIxion() {
        cxt.append_sheet("S");
        auto resolver = ixion::formula_name_resolver::get(ixion::formula_name_resolver_t::excel_a1, &cxt);
        for (int c = 0; c < kColunas; ++c) cxt.set_numeric_cell(ixion::abs_address_t(0, 0, c), c + 1);
        for (int r = 1; r < kLinhas; ++r)
            for (int c = 0; c < kColunas; ++c) {
                const ixion::abs_address_t pos(0, r, c);
                auto tokens = ixion::parse_formula_string(cxt, pos, *resolver, Formula(r, c, "SUM"));
                ixion::formula_cell* cell = cxt.set_formula_cell(pos, std::move(tokens));
                ixion::register_formula_cell(cxt, pos, cell);
                formulas.insert(ixion::abs_range_t(pos));
            }
        CalcularTudo();
    }
    std::vector<ixion::abs_range_t> Ordem() { return ixion::query_and_sort_dirty_cells(cxt, {}, &formulas); }
    void CalcularTudo() { Calcular(Ordem()); }
    void Calcular(const std::vector<ixion::abs_range_t>& ordem) {
        for (const auto& f : formulas) cxt.get_formula_cell(f.first)->reset();
        ixion::calculate_sorted_cells(cxt, ordem, 0);
    }
    size_t Editar(double valor) {
        const ixion::abs_address_t a1(0, 0, 0);
        cxt.set_numeric_cell(a1, valor);
        ixion::abs_range_set_t modificadas{ixion::abs_range_t(a1)};
        auto ordem = ixion::query_and_sort_dirty_cells(cxt, modificadas);
        for (const auto& f : ordem) cxt.get_formula_cell(f.first)->reset();
        ixion::calculate_sorted_cells(cxt, ordem, 0);
        return ordem.size();
    }
    double Valor(int r, int c) { return cxt.get_numeric_value(ixion::abs_address_t(0, r, c)); }
};

// Both engines must agree before their times mean anything.
void Conferir(kv::TPlanilha& p, TIxion& ix, benchmark::State& state) {
    for (int r : {1, 500, kLinhas - 1})
        for (int c : {0, 12, kColunas - 1}) {
            const double nosso = kv::StrToFloat(p.Matriz(r, c)->Text(), kv::TFormatSettings::Brazil());
            const double deles = ix.Valor(r, c);
            if (std::fabs(nosso - deles) > 1e-9 * std::max(1.0, std::fabs(deles))) {
                state.SkipWithError(("valores diferentes em " + kv::TPlanilha::CoordToCell({c, r})).c_str());
                return;
            }
        }
}

void BM_Calcular_Planilha(benchmark::State& state) {
    auto p = NovaPlanilha();
    const auto antes = p->NumAvaliacoes();
    for (auto _ : state) p->Calcular();
    state.counters["avaliacoes_por_calculo"] = double(p->NumAvaliacoes() - antes) / double(state.iterations());
    TIxion ix;
    Conferir(*p, ix, state);
}
BENCHMARK(BM_Calcular_Planilha)->Unit(benchmark::kMillisecond);

void BM_Calcular_Ixion(benchmark::State& state) {
    TIxion ix;
    for (auto _ : state) ix.CalcularTudo();
}
BENCHMARK(BM_Calcular_Ixion)->Unit(benchmark::kMillisecond);

// The baseline without its dependency sort: the order is computed once.
void BM_Calcular_Ixion_OrdemPronta(benchmark::State& state) {
    TIxion ix;
    const auto ordem = ix.Ordem();
    for (auto _ : state) ix.Calcular(ordem);
}
BENCHMARK(BM_Calcular_Ixion_OrdemPronta)->Unit(benchmark::kMillisecond);

// Editing a cell re-evaluates its dependents, each once: A1 reaches every
// formula; M500 only the block below and to the right of it.
void BM_Editar_Planilha(benchmark::State& state) {
    auto p = NovaPlanilha();
    const int linha = int(state.range(0)), coluna = int(state.range(1));
    int v = 0;
    const auto antes = p->NumAvaliacoes();
    for (auto _ : state) p->AddCelula(linha, coluna, std::to_string(++v % 7));
    state.counters["reavaliadas_por_edicao"] = double(p->NumAvaliacoes() - antes) / double(state.iterations());
}
BENCHMARK(BM_Editar_Planilha)->Args({0, 0})->Args({499, 12})->Unit(benchmark::kMillisecond);

void BM_Editar_Ixion(benchmark::State& state) {
    TIxion ix;
    int v = 0;
    size_t n = 0;
    for (auto _ : state) n = ix.Editar(++v % 7);
    state.counters["reavaliadas_por_edicao"] = double(n);
}
BENCHMARK(BM_Editar_Ixion)->Unit(benchmark::kMillisecond);

// Keeps each run's CPU time per iteration to print the ratios (wall time
// suffers from other work on a shared machine).
class TRelatorio : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Tempos;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred) Tempos[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TRelatorio relatorio;
    benchmark::RunSpecifiedBenchmarks(&relatorio);
    auto razao = [&](const char* nosso, const char* base) {
        auto a = relatorio.Tempos.find(nosso), b = relatorio.Tempos.find(base);
        if (a != relatorio.Tempos.end() && b != relatorio.Tempos.end() && b->second > 0)
            std::printf("%-24s / %-30s = %.2f (CPU time)\n", nosso, base, a->second / b->second);
    };
    razao("BM_Calcular_Planilha", "BM_Calcular_Ixion");
    razao("BM_Calcular_Planilha", "BM_Calcular_Ixion_OrdemPronta");
    razao("BM_Editar_Planilha/0/0", "BM_Editar_Ixion");
    benchmark::Shutdown();
    return 0;
}
