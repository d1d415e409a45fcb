// The sheet editor on a 1,000 × 26 sheet with 5,000 formulas (columns V..Z of every row: sums
// of the row, products, and a running total down Z): opening it to its first paint, and one
// edit of A1 through the editor (recalculation of its dependents and the grid's repaint),
// each against TPlanilha::Calcular alone on the same sheet. Ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "../BenchTimed.hpp"
#include "spreadsheet/PlanilhaGrid.hpp"
#include "spreadsheet/uPlanilhaFrame.hpp"

namespace {

// Columns A..U (indices 0..20) hold numbers and the formula columns V..Z take indices 21..25, so
// kNumeros is also the first formula column.
constexpr int kLinhas = 1000, kColunas = 26, kNumeros = 21;

std::unique_ptr<kv::TPlanilha> NovaPlanilha() {
    auto p = std::make_unique<kv::TPlanilha>(kLinhas, kColunas);
    for (int r = 0; r < kLinhas; ++r) {
        const std::string n = std::to_string(r + 1);
        // Each number is (r*7+c)%100, so row 1 holds 0..20 and A1..E1 are 0,1,2,3,4; then V1=10,
        // W1=20, X1=W1+A1=20, Y1=10+20+20=50 and Z1=50.
        for (int c = 0; c < kNumeros; ++c) p->AddCelula(r, c, std::to_string((r * 7 + c) % 100));
        p->AddCelula(r, 21, "=SOMA(A" + n + ":E" + n + ")");
        p->AddCelula(r, 22, "=V" + n + "*2");
        p->AddCelula(r, 23, "=W" + n + "+A" + n);
        p->AddCelula(r, 24, "=SOMA(V" + n + ":X" + n + ")");
        // Z1 takes Y1 alone, and each later Z adds the Z above it, so Z1000 depends on every row
        // and an edit of A1 recalculates the whole chain.
        p->AddCelula(r, 25, r == 0 ? "=Y1" : "=Z" + std::to_string(r) + "+Y" + n);
    }
    return p;
}

void BM_OpenToFirstPaint(benchmark::State& state) {
    kvbench::Timed(state, "open", [] {
        auto sheet = NovaPlanilha();
        // The sheet is calculated before the frame receives it, as in BM_CalcularOpen, so the
        // difference between the two is the frame's setup and its first paint through grab.
        sheet->Calcular();
        kv::TPlanilhaFrame frame;
        frame.resize(1000, 700);
        frame.SetPlanilha(std::move(sheet));
        benchmark::DoNotOptimize(frame.grab());
    });
}

void BM_CalcularOpen(benchmark::State& state) {
    kvbench::Timed(state, "calcular open", [] {
        auto sheet = NovaPlanilha();
        sheet->Calcular();
    });
}

void BM_EditRecalcRepaint(benchmark::State& state) {
    kv::TPlanilhaFrame frame;
    frame.resize(1000, 700);
    frame.SetPlanilha(NovaPlanilha());
    // Calculation, show and pending events all happen before the timed part, which then holds only
    // the edit and the repaint.
    frame.Planilha().Calcular();
    frame.show();
    QApplication::processEvents();
    int v = 0;
    kvbench::Timed(state, "edit", [&] {
        // ++v % 100 gives 1, 2, ..., 99, 0, 1, ..., so two consecutive edits never write the same
        // text into A1.
        frame.setValCelula(std::to_string(++v % 100), 0, 0);
        frame.Grid()->viewport()->repaint();
    });
    // After the runs, the last row's running total must have text; an empty one marks the
    // benchmark as failed.
    if (frame.Planilha().Matriz(kLinhas - 1, 25)->FormatedText().empty()) state.SkipWithError("no total");
}

void BM_CalcularAlone(benchmark::State& state) {
    auto sheet = NovaPlanilha();
    sheet->Calcular();
    kvbench::Timed(state, "calcular", [&] { sheet->Calcular(); });
}

} // namespace

BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_CalcularOpen)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_EditRecalcRepaint)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_CalcularAlone)->Unit(benchmark::kMillisecond)->MinTime(2);

int main(int argc, char** argv) {
    // Set before QApplication is built, since Qt picks its platform then; a platform the caller
    // chose is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto& s = kvbench::Seconds();
    // Each ratio is printed only when its baseline time is positive, so it never divides by zero.
    if (s["calcular open"] > 0)
        std::printf("open to first paint: %.1f ms, / building and calculating the sheet alone: %.2f\n", s["open"] * 1e3,
                    s["open"] / s["calcular open"]);
    if (s["calcular"] > 0)
        std::printf("one edit, recalculation + repaint: %.2f ms (goal < 50), / Calcular alone (%.2f ms): %.3f\n",
                    s["edit"] * 1e3, s["calcular"] * 1e3, s["edit"] / s["calcular"]);
    benchmark::Shutdown();
    return 0;
}
