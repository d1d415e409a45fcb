// Opening an editor and reading it back, against the real KvMainServer over loopback:
// - a TCustomDataEdit with 40 bound controls, 10 of them pick lists filled from the server, from
//   creation to its first paint, against the same window of plain widgets filled by direct
//   setters (the same 10 pick lists fetched the same way); prints the ratio (goal: within 1.5x);
// - populateDataObject over 200 bound controls (goal: under 5 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLineEdit>
#include <cstdio>

#include "MainServerProcess.hpp"
#include "controls/KvChoiceControls.hpp"
#include "controls/KvEdits.hpp"
#include "entities/ClassesGeral.hpp"
#include "forms/uCustomDataEdit.hpp"
#include "proxy/SessionWorker.hpp"

namespace kv {

// A data object with 30 text fields and 10 integer fields. KV_CLASS below registers each one by
// name, and Sample and the editor reach them only through ClassType()->GetProperty, so a field
// added here without its Prop line cannot be bound.
class TBenchFicha : public TBaseDataObject {
    KV_CLASS_DECL(TBenchFicha, TBaseDataObject)
public:
    TBenchFicha() = default;
    std::string Campo01;
    std::string Campo02;
    std::string Campo03;
    std::string Campo04;
    std::string Campo05;
    std::string Campo06;
    std::string Campo07;
    std::string Campo08;
    std::string Campo09;
    std::string Campo10;
    std::string Campo11;
    std::string Campo12;
    std::string Campo13;
    std::string Campo14;
    std::string Campo15;
    std::string Campo16;
    std::string Campo17;
    std::string Campo18;
    std::string Campo19;
    std::string Campo20;
    std::string Campo21;
    std::string Campo22;
    std::string Campo23;
    std::string Campo24;
    std::string Campo25;
    std::string Campo26;
    std::string Campo27;
    std::string Campo28;
    std::string Campo29;
    std::string Campo30;
    // Zero until Sample sets them; the direct-setter window looks these values up among the pick
    // list's item keys.
    int32_t Estado01{};
    int32_t Estado02{};
    int32_t Estado03{};
    int32_t Estado04{};
    int32_t Estado05{};
    int32_t Estado06{};
    int32_t Estado07{};
    int32_t Estado08{};
    int32_t Estado09{};
    int32_t Estado10{};
};
// The first string matches the prefix of the name DataClassName returns below; CodigoProp
// registers the code that Sample sets with SetCodigo.
KV_CLASS(TBenchFicha, "BenchDataEdit", (), CodigoProp(),
         Prop("Campo01", &TBenchFicha::Campo01),
         Prop("Campo02", &TBenchFicha::Campo02),
         Prop("Campo03", &TBenchFicha::Campo03),
         Prop("Campo04", &TBenchFicha::Campo04),
         Prop("Campo05", &TBenchFicha::Campo05),
         Prop("Campo06", &TBenchFicha::Campo06),
         Prop("Campo07", &TBenchFicha::Campo07),
         Prop("Campo08", &TBenchFicha::Campo08),
         Prop("Campo09", &TBenchFicha::Campo09),
         Prop("Campo10", &TBenchFicha::Campo10),
         Prop("Campo11", &TBenchFicha::Campo11),
         Prop("Campo12", &TBenchFicha::Campo12),
         Prop("Campo13", &TBenchFicha::Campo13),
         Prop("Campo14", &TBenchFicha::Campo14),
         Prop("Campo15", &TBenchFicha::Campo15),
         Prop("Campo16", &TBenchFicha::Campo16),
         Prop("Campo17", &TBenchFicha::Campo17),
         Prop("Campo18", &TBenchFicha::Campo18),
         Prop("Campo19", &TBenchFicha::Campo19),
         Prop("Campo20", &TBenchFicha::Campo20),
         Prop("Campo21", &TBenchFicha::Campo21),
         Prop("Campo22", &TBenchFicha::Campo22),
         Prop("Campo23", &TBenchFicha::Campo23),
         Prop("Campo24", &TBenchFicha::Campo24),
         Prop("Campo25", &TBenchFicha::Campo25),
         Prop("Campo26", &TBenchFicha::Campo26),
         Prop("Campo27", &TBenchFicha::Campo27),
         Prop("Campo28", &TBenchFicha::Campo28),
         Prop("Campo29", &TBenchFicha::Campo29),
         Prop("Campo30", &TBenchFicha::Campo30),
         Prop("Estado01", &TBenchFicha::Estado01),
         Prop("Estado02", &TBenchFicha::Estado02),
         Prop("Estado03", &TBenchFicha::Estado03),
         Prop("Estado04", &TBenchFicha::Estado04),
         Prop("Estado05", &TBenchFicha::Estado05),
         Prop("Estado06", &TBenchFicha::Estado06),
         Prop("Estado07", &TBenchFicha::Estado07),
         Prop("Estado08", &TBenchFicha::Estado08),
         Prop("Estado09", &TBenchFicha::Estado09),
         Prop("Estado10", &TBenchFicha::Estado10))

} // namespace kv

namespace {

// Campo and Estado build names only from these counts, so kTexts and kPickLists must not exceed
// the 30 Campo and 10 Estado properties registered above. A larger count asks GetProperty for an
// unregistered name.
constexpr int kTexts = 30;
constexpr int kPickLists = 10;
kvtest::TMainServerProcess* gServer = nullptr;
// Filled by TRatioReporter from the bound and direct runs. Only their quotient is printed, so the
// unit cancels out.
double gBoundUs = 0, gDirectUs = 0;

// Zero-pads to two digits so the result matches the registered names: Campo(7) gives "Campo07" and
// Estado(10) gives "Estado10".
std::string Campo(int I) { char b[16]; std::snprintf(b, sizeof b, "Campo%02d", I); return b; }
std::string Estado(int I) { char b[16]; std::snprintf(b, sizeof b, "Estado%02d", I); return b; }

// Sets every field through the property table: code 1, Campo i = "Texto do campo i" and Estado i =
// i.
std::unique_ptr<kv::TBenchFicha> Sample() {
    auto f = std::make_unique<kv::TBenchFicha>();
    f->SetCodigo(1);
    for (int i = 1; i <= kTexts; ++i)
        f->ClassType()->GetProperty(Campo(i))->SetValue(f.get(), kv::TValue::FromString("Texto do campo " + std::to_string(i)));
    for (int i = 1; i <= kPickLists; ++i)
        f->ClassType()->GetProperty(Estado(i))->SetValue(f.get(), kv::TValue::FromInteger(i));
    return f;
}

// The editor: 30 edits and 10 combo boxes of states, two columns of rows.
class TBenchEditor : public kv::TCustomDataEdit {
public:
    // With more than kTexts edits the names repeat through i % kTexts + 1. With 200 edits, i = 30
    // binds Campo01 again and i = 199 binds Campo20. Pick lists are added only when AEdits ==
    // kTexts, so the 200-control editor has edits alone.
    explicit TBenchEditor(int AEdits = kTexts) {
        // Every control is parented to pnlPrincipal, so all of them are destroyed with the editor
        // at the end of each iteration.
        auto* rows = new QFormLayout(pnlPrincipal());
        for (int i = 0; i < AEdits; ++i) {
            auto* e = new kv::TKvEdit(pnlPrincipal());
            e->PropertyName = Campo(i % kTexts + 1);
            rows->addRow(QString::fromStdString(e->PropertyName), e);
        }
        for (int i = 1; i <= kPickLists && AEdits == kTexts; ++i) {
            auto* c = new kv::TKvComboBox(pnlPrincipal());
            c->PropertyName = Estado(i);
            // Each combo lists TEstado objects by their Nome, while the value it binds is the
            // Estado property named above.
            c->DataClass = &kv::TEstado::StaticClass();
            c->RefPropertyName = "Nome";
            rows->addRow(QString::fromStdString(c->PropertyName), c);
        }
    }
    std::string DataClassName() const override { return "BenchDataEdit.TBenchFicha"; }
};

// Shows the window and waits for its first paint.
void ShowAndPaint(QWidget& AWindow) {
    // Quits its own event loop at the first Paint event on the window. It returns false so that
    // the paint itself still happens.
    struct TPainted : QObject {
        QEventLoop Loop;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) Loop.quit();
            return false;
        }
    } painted;
    // Installed before show so that the first paint cannot arrive unobserved. exec below has no
    // timeout, so a window that never paints blocks here.
    AWindow.installEventFilter(&painted);
    AWindow.show();
    painted.Loop.exec();
    // The filter lives in this stack frame, so it is detached before the function returns.
    AWindow.removeEventFilter(&painted);
}

// Each caller gets its own worker, logged in as the test server's administrator.
std::shared_ptr<kv::TSessionWorker> Session() {
    auto s = gServer->ClientSettings();
    return std::make_shared<kv::TSessionWorker>(
        s, kv::TSessionLogin{kvtest::TMainServerProcess::kAdmin, kvtest::TMainServerProcess::kAdminPassword, "", ""});
}

// The editor is built inside the timed loop, so creation, binding, the pick lists' server fetches
// and the first paint are all measured on every iteration.
void BM_BoundEditorToFirstPaint(benchmark::State& state) {
    auto session = Session();
    kv::TProxyAdapter adapter(session, "TCadastros");
    auto sample = Sample();
    for (auto _ : state) {
        TBenchEditor editor;
        editor.SetAdapter(&adapter);
        editor.SetDataObject(sample.get());
        editor.SetActive(true);
        ShowAndPaint(editor);
    }
}

// The same 30 rows and 10 combos, built from plain Qt widgets. Each combo calls GetStrList itself,
// giving the same ten round trips per window as the bound editor.
void BM_DirectSettersToFirstPaint(benchmark::State& state) {
    auto session = Session();
    kv::TProxyAdapter adapter(session, "TCadastros");
    auto sample = Sample();
    for (auto _ : state) {
        QDialog window;
        auto* rows = new QFormLayout(&window);
        for (int i = 1; i <= kTexts; ++i) {
            auto* e = new QLineEdit(&window);
            // The text comes through the same property lookup the bound editor uses, so both
            // windows show identical values.
            e->setText(QString::fromStdString(sample->ClassType()->GetProperty(Campo(i))->GetValue(sample.get()).AsString()));
            rows->addRow(QString::fromStdString(Campo(i)), e);
        }
        for (int i = 1; i <= kPickLists; ++i) {
            auto* c = new QComboBox(&window);
            for (const auto& item : kv::ParseStrList(adapter.GetStrList(&kv::TEstado::StaticClass(), "Nome", "")))
                c->addItem(QString::fromStdString(item.Text), item.Key);
            // If no item key equals the stored integer, findData yields -1 and the combo is left
            // with no selection.
            c->setCurrentIndex(c->findData(sample->ClassType()->GetProperty(Estado(i))->GetValue(sample.get()).AsInteger()));
            rows->addRow(QString::fromStdString(Estado(i)), c);
        }
        ShowAndPaint(window);
    }
}

// The editor is built and bound once outside the loop. It has no adapter, no pick lists and is
// never shown, so only populateDataObject is timed.
void BM_ReadBack200Controls(benchmark::State& state) {
    TBenchEditor editor(200);
    auto sample = Sample();
    editor.SetDataObject(sample.get());
    editor.SetActive(true);
    for (auto _ : state) editor.populateDataObject();
}

} // namespace

// Real time is used because each iteration waits on the server and on the event loop, which CPU
// time would not count. The suffixes these options add to the run names are why the reporter
// matches by prefix.
BENCHMARK(BM_BoundEditorToFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_DirectSettersToFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_ReadBack200Controls)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();

namespace {
// Keeps the two windows' mean times so the ratio can be printed after the table.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            // rfind(prefix, 0) == 0 is a starts-with test, so the name matches whatever suffix the
            // options append.
            if (r.benchmark_name().rfind("BM_BoundEditorToFirstPaint", 0) == 0) gBoundUs = r.GetAdjustedRealTime();
            if (r.benchmark_name().rfind("BM_DirectSettersToFirstPaint", 0) == 0) gDirectUs = r.GetAdjustedRealTime();
        }
        // Forwarding keeps the normal console table.
        ConsoleReporter::ReportRuns(runs);
    }
};
} // namespace

int main(int argc, char** argv) {
    // Uses Qt's offscreen platform unless the caller chose one, so the run needs no display.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // The server object must outlive every benchmark, because gServer points into this stack
    // frame.
    kvtest::TMainServerProcess server({}, {}, {"libBaseModuleRes.so", "CadastrosServer.so"});
    gServer = &server;
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Skipped when the direct run did not report, for example when it is filtered out. Otherwise
    // 12 ms over 10 ms prints 1.200.
    if (gDirectUs > 0)
        std::printf("bound editor / direct setters, to first paint: %.3f (goal <= 1.5)\n", gBoundUs / gDirectUs);
    benchmark::Shutdown();
    return 0;
}
