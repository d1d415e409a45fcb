// Pictures of the report windows for a look by eye (not compared): the grid print window, a
// report frame's preview, a page as printed, the report options, the export choice and the
// composite report editor.
// Usage (with a display, e.g. under xvfb-run): ReportScreenshots OUTDIR
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include "windowshots/WindowShot.hpp"
#include "forms/uPrintDBGrid.hpp"
#include "reports/ReportPreview.hpp"
#include "reports/ReportRender.hpp"
#include "reports/uEstiloRelForm.hpp"
#include "reports/uExportSelector.hpp"
#include "reports/uRelFrame.hpp"
#include "reports/uRelPreparedEditor.hpp"
#include "settings/IniFile.hpp"

namespace fs = std::filesystem;
using namespace kv;

namespace {

// Runs the event loop, blocking up to 50 ms per round for new events, until ADone is true; there
// is no time limit, so a build that never reports keeps the program here.
void WaitFor(const std::function<bool()>& ADone) {
    while (!ADone()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

QString Name(const char* AWhat) { return QStringLiteral("%1@%2.png").arg(AWhat).arg(QString::fromStdString(ShotScale())); }

// A ledger-like list over the shared header: grouped by account, alternating rows.
class TRazaoRel : public TRelFrame {
public:
    // Reads its layout from razao.xml in the given folder; main writes that file there, together
    // with a copy of the base template the layout names as its parent.
    explicit TRazaoRel(const QString& AFolder) {
        SetRelPath(AFolder);
        SetStylesPath(QStringLiteral(KV_REPORT_FILES_DIR "/styles"));
        FReportFile = QStringLiteral("razao.xml");
    }

protected:
    QString GetReportTitle() const override { return QStringLiteral("Razão analítico"); }
    // Adds the same single entry to the validation list each time it is asked.
    void GetValidateList(TValidateList& AList) override { AList.push_back({12, QStringLiteral("Lançamento sem histórico em 03/01/2020")}); }
    void DoAtualizarRelatorio() override {
        report::TReportDataset d(QStringList{"Conta", "Data", "Historico", "Valor"});
        const char* contas[] = {"1.1.01 Caixa", "1.1.02 Bancos", "2.1.01 Fornecedores"};
        // This builds 75 rows, 25 per account. The day is 1 + i mod 28, so i from 1 to 25 gives
        // days 2 to 26. Each value carries its text with a decimal comma and the raw number; for
        // example, i = 2 gives "75,00" and 75.0.
        for (int c = 0; c < 3; ++c)
            for (int i = 1; i <= 25; ++i)
                d.AddRow({{contas[c], {}}, {QDate(2020, 1, 1 + i % 28).toString("dd/MM/yyyy"), {}},
                          {QStringLiteral("Pagamento da nota fiscal %1").arg(1000 + i * 7), {}},
                          {QString::number(i * 37.5, 'f', 2).replace('.', ','), i * 37.5}});
        // The dataset name Razao must match the DataSet attribute of the master band in kRazao.
        Report().Datasets["Razao"] = d;
    }
};

// Bands are laid out over the page from rel_base.xml. The group header takes its condition from
// Conta, and the master band prints one line per Razao record.
const char* kRazao = R"(<Report ParentReport="rel_base.xml"><Page>
  <Band Type="ColumnHeader" Height="6">
    <Memo Left="0" Width="25" Height="6" Font="Arial,9,Bold" Style="Cabecalho">Data</Memo>
    <Memo Left="25" Width="130" Height="6" Font="Arial,9,Bold" Style="Cabecalho">Histórico</Memo>
    <Memo Left="155" Width="35" Height="6" Font="Arial,9,Bold" Align="Right" Style="Cabecalho">Valor</Memo>
  </Band>
  <Band Type="GroupHeader" Height="7" Condition="Conta" Tag="1">
    <Memo Left="0" Top="1" Width="0" Height="6" Font="Arial,10,Bold">[Conta]</Memo>
  </Band>
  <Band Name="mdRazao" Type="MasterData" Height="5" DataSet="Razao">
    <Memo Left="0" Width="25" Height="5" Font="Arial,9">[Data]</Memo>
    <Memo Left="25" Width="130" Height="5" Font="Arial,9">[Historico]</Memo>
    <Memo Left="155" Width="35" Height="5" Font="Arial,9" Align="Right">[Valor]</Memo>
  </Band>
</Page></Report>)";

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const fs::path out = ShotFolder(argc, argv);
    const auto file = [&](const char* AWhat) { return out / Name(AWhat).toStdString(); };

    // The grid print window over a small client list.
    QStandardItemModel model;
    model.setHorizontalHeaderLabels({"Código", "Nome", "Cidade", "Limite"});
    const char* nomes[] = {"Ana Souza", "Bruno Lima", "Carla Dias", "Diego Alves", "Elisa Rocha"};
    for (int i = 0; i < 40; ++i) {
        auto* code = new QStandardItem;
        code->setData(i + 1, Qt::EditRole);
        auto* limit = new QStandardItem;
        limit->setData(1500.0 + i * 250, Qt::EditRole);
        // Cities alternate, the five names cycle, and the limit grows by 250 from 1500, so the
        // last row (i = 39) has 11250.
        model.appendRow({code, new QStandardItem(nomes[i % 5]), new QStandardItem(i % 2 ? "Recife" : "Olinda"), limit});
    }
    QTableView view;
    view.setModel(&model);
    // The Cidade column is hidden in the view, and that view's header is handed to the print
    // window.
    view.setColumnHidden(2, true);
    TfrmPrintDBGrid grid(&model, view.horizontalHeader());
    grid.SetTitulo("Clientes ativos");
    grid.SetObs("Somente clientes com limite aprovado");
    bool built = false;
    // The build completes through the callback, which only records completion and ignores any
    // exception passed.
    grid.OnBuilt = [&](std::exception_ptr) { built = true; };
    grid.show();
    grid.ShowReport();
    WaitFor([&] { return built; });
    // The zoom is set only after the build has reported completion.
    grid.Preview()->ZoomPageWidth();
    ShootWindow(&grid, file("print_window"));

    // A report frame in a page-sized window, and its first page as printed.
    QTemporaryDir dir;
    // The frame reads from a temporary folder that holds a copy of the base template and the
    // razao.xml written from kRazao; QTemporaryDir removes the folder when dir goes out of scope.
    QFile::copy(QStringLiteral(KV_REPORT_FILES_DIR "/templates/rel_base.xml"), dir.filePath("rel_base.xml"));
    QFile razao(dir.filePath("razao.xml"));
    razao.open(QIODevice::WriteOnly);
    razao.write(kRazao);
    razao.close();
    QWidget page;
    page.setWindowTitle("Razão analítico");
    page.resize(900, 640);
    // The frame is created without a parent and then given the page as parent, so the page deletes
    // it.
    auto* frame = new TRazaoRel(dir.path());
    frame->setParent(&page);
    frame->resize(page.size());
    frame->EstabelecimentoNome = "Padaria Central Ltda";
    frame->EstabelecimentoCNPJ = "11222333000181";
    frame->EstabelecimentoIE = "123.456.789";
    frame->SetUseDataAmigavel(true);
    frame->SetDataIni(QDate(2020, 1, 1));
    frame->SetDataFim(QDate(2020, 1, 31));
    frame->SetDataEmissao(QDate(2020, 2, 5));
    bool frameBuilt = false;
    frame->OnBuilt = [&](TRelFrame*, std::exception_ptr) { frameBuilt = true; };
    page.show();
    frame->AtualizarRelatorio();
    WaitFor([&] { return frameBuilt; });
    // The preview is zoomed to page width before the shot; the page picture is rendered separately
    // from the current report, at page index 0.
    frame->ExecAction(TRelFrame::ActionPageWidth);
    ShootWindow(&page, file("report_preview"));
    report::PageImage(*frame->CurrentReport(), 0, 100).save(QString::fromStdString(file("report_page").string()));

    TIniFile ini;
    TEstiloRelForm options(ini);
    ShootWindow(&options, file("report_options"));
    TExportSelector selector;
    ShootWindow(&selector, file("export_selector"));

    TPreparedReportTemplate book;
    book.Titulo = "Livro Diário";
    TConfVisualRelPrep composite;
    composite.Editor()->SetReportList({&TTermoAberturaConfiguration::StaticClass(), &TParamReportGrid::StaticClass(),
                                       &TTermoEncerramentoConfiguration::StaticClass()});
    composite.Editor()->SetTemplate(&book);
    // Two entries are added, the second after index 1 is chosen in the report choice.
    composite.Editor()->Adicionar();
    composite.Editor()->ReportChoice()->setCurrentIndex(1);
    composite.Editor()->Adicionar();
    ShootWindow(&composite, file("composite_editor"));
    return 0;
}
