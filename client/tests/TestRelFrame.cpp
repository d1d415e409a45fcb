// The report frame: the period text, templates adjusted in memory (margins, landscape rotation),
// header values, warnings, the user's style and a grid configuration overriding it, builds on a
// worker that never mix, exports by index, and the options, export and composite-report dialogs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "KvTestSupport.hpp"
#include "ReportTestSupport.hpp"
#include "reports/uEstiloRelForm.hpp"
#include "reports/uExportSelector.hpp"
#include "reports/uRelFrame.hpp"
#include "reports/uRelPreparedEditor.hpp"
#include "settings/IniFile.hpp"
#include "wait/uWaitFormE.hpp"

namespace kv {
namespace {

using namespace report;

// Both folders come from the compile-time KV_REPORT_FILES_DIR; templates are copied into each
// test's folder, while styles are read in place.
const QString kTemplates = QStringLiteral(KV_REPORT_FILES_DIR "/templates");
const QString kStyles = QStringLiteral(KV_REPORT_FILES_DIR "/styles");

// A list report over the base template: one line per item, and the warnings it is given.
class TListaRel : public TRelFrame {
public:
    // Points the frame at AFolder for templates and at the shared styles folder; FReportFile names
    // the template, lista.xml unless a test picks another.
    explicit TListaRel(const QString& AFolder, const QString& AFile = QStringLiteral("lista.xml")) {
        SetRelPath(AFolder);
        SetStylesPath(kStyles);
        FReportFile = AFile;
    }
    // GetValidateList copies Warnings, and DoAtualizarRelatorio produces Rows rows, so a test sets
    // both before building.
    TValidateList Warnings;
    int Rows = 3;

protected:
    QString GetReportTitle() const override { return QStringLiteral("Lista de itens"); }
    void GetValidateList(TValidateList& AList) override { AList = Warnings; }
    // Fills the dataset "Itens", whose name matches DataSet="Itens" in the templates, with one
    // field and the rows "Item 1" to "Item <Rows>"; with Rows 5 the last row is "Item 5".
    void DoAtualizarRelatorio() override {
        TReportDataset d(QStringList{"Item"});
        for (int i = 1; i <= Rows; ++i) d.AddRow({{QStringLiteral("Item %1").arg(i), std::nullopt}});
        Report().Datasets["Itens"] = d;
    }
};

// ASSERT_TRUE in a void helper only returns from the helper, so a failed open skips the write but
// the test carries on with the failure recorded.
void Write(const QString& AFile, const QByteArray& AText) {
    QFile f(AFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AText);
}

// Builds and waits for the worker; the build's failure, if any.
std::exception_ptr Build(TRelFrame& AFrame) {
    // EXPECT is used for the 20 s wait because gtest's ASSERT needs a function returning void; on
    // a timeout, whatever failure has been stored so far is returned.
    std::exception_ptr failure;
    bool done = false;
    AFrame.OnBuilt = [&](TRelFrame*, std::exception_ptr f) {
        failure = f;
        done = true;
    };
    AFrame.AtualizarRelatorio();
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    return failure;
}

// A null pointer gives the empty string, so tests compare against "" for a build that succeeded;
// an exception not derived from std::exception is not caught here.
std::string Message(std::exception_ptr AFailure) {
    try {
        if (AFailure) std::rethrow_exception(AFailure);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Each test gets its own temporary folder holding rel_base.xml, lista.xml as its child with a
// master band over Itens, and paisagem.xml, a standalone landscape page whose margins are all 1.
class RelFrame : public ::testing::Test {
protected:
    void SetUp() override {
        fFolder = QString::fromStdString(fDir.Path().string());
        QFile::copy(kTemplates + "/rel_base.xml", fFolder + "/rel_base.xml");
        Write(fFolder + "/lista.xml", R"(<Report ParentReport="rel_base.xml"><Page>
            <Band Name="mdItens" Type="MasterData" Height="5" DataSet="Itens"><Memo Left="0" Width="80" Height="5">[Item]</Memo></Band>
          </Page></Report>)");
        Write(fFolder + "/paisagem.xml", R"(<Report><Page Orientation="poLandscape" LeftMargin="1" RightMargin="1" TopMargin="1" BottomMargin="1">
            <Band Type="MasterData" Height="5" DataSet="Itens"><Memo Left="0" Width="80" Height="5">[Item]</Memo></Band>
          </Page></Report>)");
    }
    QString File(const QString& AName) const { return fFolder + '/' + AName; }

    kv::test::TTempDir fDir;
    QString fFolder;
};

// Whole month gives the month name, whole year just the year, and part of a month or a span across
// months a range of dates; with no start, a month's last day gives that month and any other day
// gives the single date.
TEST(RelFramePeriod, FriendlyNames) {
    const struct {
        QDate Start, End;
        const char* Text;
    } cases[] = {
        {QDate(2020, 1, 1), QDate(2020, 1, 31), "Janeiro de 2020"},
        {QDate(2020, 1, 1), QDate(2020, 12, 31), "2020"},
        {QDate(2020, 1, 5), QDate(2020, 1, 20), "05/01/2020 - 20/01/2020"},
        {QDate(), QDate(2020, 2, 29), "Fevereiro de 2020"},
        {QDate(), QDate(2020, 2, 15), "15/02/2020"},
        {QDate(2019, 12, 1), QDate(2020, 1, 31), "01/12/2019 - 31/01/2020"},
    };
    for (const auto& c : cases) EXPECT_EQ(TRelFrame::FormatDateDemons(c.Start, c.End), c.Text) << c.Text;
}

// The settings margins are left 7, right 8, top 9, bottom 10; a landscape template takes left 9,
// right 10, top 7, bottom 8, while the portrait lista.xml takes them unchanged, and paisagem.xml's
// own margins of 1 are overridden.
TEST_F(RelFrame, MarginsComeFromTheSettingsAndRotateForLandscapeInMemory) {
    TIniFile ini;
    const int margins[] = {7, 8, 9, 10};
    const char* keys[] = {"LEFT_MARGIN", "RIGHT_MARGIN", "TOP_MARGIN", "BOTTOM_MARGIN"};
    for (int i = 0; i < 4; ++i) ini.WriteInteger("REPORT_SETTINGS", keys[i], margins[i]);
    // The file list taken before the builds checks that the adjusted templates stay in memory and
    // nothing is saved next to them.
    const QStringList before = QDir(fFolder).entryList(QDir::Files);
    const struct {
        const char* File;
        bool Landscape;
        double Left, Right, Top, Bottom;
    } cases[] = {{"paisagem.xml", true, 9, 10, 7, 8}, {"lista.xml", false, 7, 8, 9, 10}};
    for (const auto& c : cases) {
        TListaRel frame(fFolder, c.File);
        frame.SetIniFile(&ini);
        ASSERT_EQ(Message(Build(frame)), "") << c.File;
        const TPageSetup& page = frame.Template().Page;
        EXPECT_EQ(page.Landscape(), c.Landscape) << c.File;
        EXPECT_EQ(page.LeftMargin, c.Left) << c.File;
        EXPECT_EQ(page.RightMargin, c.Right) << c.File;
        EXPECT_EQ(page.TopMargin, c.Top) << c.File;
        EXPECT_EQ(page.BottomMargin, c.Bottom) << c.File;
    }
    // Nothing was written next to the templates.
    EXPECT_EQ(QDir(fFolder).entryList(QDir::Files), before);
    // Without a settings file every margin is 5.
    TListaRel plain(fFolder, "lista.xml");
    ASSERT_EQ(Message(Build(plain)), "");
    EXPECT_EQ(plain.Template().Page.LeftMargin, 5);
}

// With friendly dates on, January 2020 prints as "Período de Janeiro de 2020"; the CNPJ digits are
// printed with separators, and SetPageIni(7) makes the first sheet "Folha: 7".
TEST_F(RelFrame, BuildsThePeriodIntoThePdfAndSheetNumbers) {
    TRelAssist frame;
    frame.SetRelPath(kTemplates);
    frame.SetStylesPath(kStyles);
    frame.EstabelecimentoNome = "Padaria Central";
    frame.EstabelecimentoCNPJ = "11222333000181";
    frame.SetUseDataAmigavel(true);
    frame.SetDataIni(QDate(2020, 1, 1));
    frame.SetDataFim(QDate(2020, 1, 31));
    frame.SetPageIni(7);
    ASSERT_EQ(Message(Build(frame)), "");
    ASSERT_TRUE(frame.ExportRelTo(0, File("assist.pdf")));
    const QString text = kvtest::PdfText(File("assist.pdf"));
    EXPECT_TRUE(text.contains("Período de Janeiro de 2020")) << text.toStdString();
    EXPECT_TRUE(text.contains("Padaria Central"));
    EXPECT_TRUE(text.contains("11.222.333/0001-81"));
    EXPECT_TRUE(text.contains("Folha: 7"));
    EXPECT_EQ(kvtest::PdfPages(File("assist.pdf")), 1);

    // Rebuilding the same frame with friendly dates off gives the literal range in RelSubTitle,
    // and double-sided mode sets PagName to "Página".
    frame.SetUseDataAmigavel(false);
    frame.SetModoImpressaoFrenteVerso(true);
    ASSERT_EQ(Message(Build(frame)), "");
    EXPECT_EQ(frame.Variables().at("RelSubTitle"), "De 01/01/2020 a 31/01/2020");
    EXPECT_EQ(frame.Variables().at("PagName"), "Página");
}

// Frame a gets 3000 rows so its build is still running while b builds; each PDF must carry only
// its own establishment name, and b must stop at Item 5.
TEST_F(RelFrame, TwoFramesBuiltAtOnceKeepTheirOwnValues) {
    TListaRel a(fFolder), b(fFolder);
    a.EstabelecimentoNome = "Loja Alfa";
    b.EstabelecimentoNome = "Loja Beta";
    a.Rows = 3000;
    b.Rows = 5;
    int done = 0;
    for (TListaRel* f : {&a, &b}) f->OnBuilt = [&](TRelFrame*, std::exception_ptr e) {
        EXPECT_FALSE(e);
        ++done;
    };
    a.AtualizarRelatorio();
    b.AtualizarRelatorio();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 2; }, 30000));
    ASSERT_TRUE(a.ExportRelTo(0, File("a.pdf")));
    ASSERT_TRUE(b.ExportRelTo(0, File("b.pdf")));
    const QString ta = kvtest::PdfText(File("a.pdf")), tb = kvtest::PdfText(File("b.pdf"));
    EXPECT_TRUE(ta.contains("Loja Alfa"));
    EXPECT_FALSE(ta.contains("Loja Beta"));
    EXPECT_TRUE(tb.contains("Loja Beta"));
    EXPECT_FALSE(tb.contains("Loja Alfa"));
    EXPECT_TRUE(ta.contains("Item 3000"));
    EXPECT_FALSE(tb.contains("Item 6"));
}

TEST_F(RelFrame, WarningsUnlessSuppressed) {
    TListaRel frame(fFolder);
    // The second warning is 300 characters long; in the Avisos dataset it is cut to 255.
    frame.Warnings = {{3, "Conta sem histórico"}, {9, QString(300, 'x')}};
    ASSERT_EQ(Message(Build(frame)), "");
    const TReportDataset& avisos = frame.Datasets().at("Avisos");
    ASSERT_EQ(avisos.RowCount(), 2);
    EXPECT_EQ(avisos.Value(0, avisos.FieldIndex("Msg")).Text, "Conta sem histórico");
    EXPECT_EQ(avisos.Value(1, avisos.FieldIndex("Msg")).Text.size(), 255);
    ASSERT_TRUE(frame.ExportRelTo(0, File("avisos.pdf")));
    EXPECT_TRUE(kvtest::PdfText(File("avisos.pdf")).contains("Aviso 3: Conta sem histórico"));

    // With warnings suppressed, the Avisos dataset still exists but has no rows.
    frame.SetSuprimirAvisos(true);
    ASSERT_EQ(Message(Build(frame)), "");
    EXPECT_EQ(frame.Datasets().at("Avisos").RowCount(), 0);
}

TEST_F(RelFrame, FailuresAndExportIndexes) {
    TListaRel missing(fFolder, "nao_existe.xml");
    // A missing template fails at once in AtualizarRelatorio, naming the full path, and the frame
    // returns to ready.
    EXPECT_EQ(kv::test::ErrorOf([&] { missing.AtualizarRelatorio(); }), "Arquivo de relatório inexistente: " + (fFolder + "/nao_existe.xml").toStdString());
    EXPECT_EQ(missing.FrameState(), TFrameState::FsFrameReady);

    // A layout failure on the worker reaches the host with the threaded build's message.
    Write(File("sem_dados.xml"), R"(<Report><Page><Band Type="MasterData" DataSet="Outro"/></Page></Report>)");
    TListaRel broken(fFolder, "sem_dados.xml");
    // The band refers to a dataset "Outro" that the build never fills; the threaded failure
    // prefixes its own line to the message and leaves no current report.
    broken.SetThreaded(true);
    EXPECT_EQ(Message(Build(broken)), "Houve uma falha ao gerar relatório.\nConjunto de dados não informado: Outro");
    EXPECT_FALSE(broken.CurrentReport());
    EXPECT_EQ(broken.FrameState(), TFrameState::FsFrameReady);

    TListaRel frame(fFolder);
    ASSERT_EQ(Message(Build(frame)), "");
    // Index 7 lies past the seven formats, so both calls return false and no file is written.
    EXPECT_FALSE(frame.ExportRelTo(7, File("x.pdf")));
    EXPECT_FALSE(frame.ExportRel(7));
    EXPECT_FALSE(QFile::exists(File("x.pdf")));
    // Indexes 0 to 6 map to the formats in this order; the JPG export writes numbered page files,
    // so index 6 yields e6_1.jpg rather than the name given.
    const char* extensions[] = {"pdf", "xlsx", "html", "odt", "txt", "csv", "jpg"};
    for (int i = 0; i < 7; ++i) {
        const QString name = File(QStringLiteral("e%1.%2").arg(i).arg(extensions[i]));
        ASSERT_TRUE(frame.ExportRelTo(i, name));
        EXPECT_TRUE(QFile::exists(i == 6 ? File("e6_1.jpg") : name)) << i;
    }
}

// 400000 rows keep the threaded build running long enough for the wait window to appear.
TEST_F(RelFrame, ALongThreadedBuildShowsAWaitWindowThatCancels) {
    TListaRel frame(fFolder);
    frame.Rows = 400000;
    frame.SetThreaded(true);
    frame.show();
    std::exception_ptr failure;
    bool done = false;
    frame.OnBuilt = [&](TRelFrame*, std::exception_ptr f) {
        failure = f;
        done = true;
    };
    frame.AtualizarRelatorio();
    TWaitFormE* wait = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (wait = frame.findChild<TWaitFormE*>()) && wait->isVisible(); }, 10000));
    EXPECT_EQ(wait->TextLabel()->text(), "Construindo relatório...aguarde");
    EXPECT_EQ(frame.FrameState(), TFrameState::FsFrameUpdate);
    // The abort takes effect at once: done is already true on return, the failure is EAbort, the
    // state is back to ready and there is no report.
    wait->OnAbort();   // the user confirmed the abort
    ASSERT_TRUE(done);
    EXPECT_THROW(std::rethrow_exception(failure), EAbort);
    EXPECT_EQ(frame.FrameState(), TFrameState::FsFrameReady);
    EXPECT_FALSE(frame.CurrentReport());
}

TEST(RelFrameStyle, GridConfigurationOverridesTheSettings) {
    const auto table = [] {
        return ParseTemplate(R"(<Report><Page>
            <Band Type="MasterData" Height="5"><Memo Name="Celula" Width="50">x</Memo><Line Name="Linha" Width="50"/></Band>
            <Band Type="PageHeader" Height="5"><Memo Name="Cabecalho" Width="50" Style="Titulo">y</Memo></Band>
          </Page></Report>)");
    };
    // With default settings cells get all four frame sides, a highlight on even lines and a grey
    // frame colour, while the header memo with Style="Titulo" takes its fill from the style file
    // and no frame.
    TReportSettings settings;   // all lines and alternating rows on
    TReportTemplate plain = table();
    ASSERT_TRUE(TRelFrame::DoLoadStyle(plain, nullptr, settings, kStyles));
    EXPECT_EQ(plain.FindObject("Celula")->Frame, "TBLR");
    ASSERT_TRUE(plain.FindObject("Celula")->Highlight);
    EXPECT_EQ(plain.FindObject("Celula")->Highlight->Condition, "<Line> mod 2 = 0");
    EXPECT_EQ(plain.FindObject("Celula")->Highlight->Fill, QColor("#dfe6f7"));
    EXPECT_EQ(plain.FindObject("Celula")->FrameColor, QColor(192, 192, 192));
    EXPECT_EQ(plain.FindObject("Cabecalho")->Fill, QColor("#000080"));
    EXPECT_EQ(plain.FindObject("Cabecalho")->Frame, "");

    // Turning off LinhasV drops the side frames, leaving "TB", and turning off EfeitoZebrado
    // removes the highlight; applying again on the same template with LinhasH off also hides the
    // Line object.
    TParamReportGrid grid;
    grid.LinhasV = false;
    grid.EfeitoZebrado = false;
    TReportTemplate configured = table();
    ASSERT_TRUE(TRelFrame::DoLoadStyle(configured, &grid, settings, kStyles));
    EXPECT_EQ(configured.FindObject("Celula")->Frame, "TB");
    EXPECT_FALSE(configured.FindObject("Celula")->Highlight);
    grid.LinhasH = false;
    ASSERT_TRUE(TRelFrame::DoLoadStyle(configured, &grid, settings, kStyles));
    EXPECT_FALSE(configured.FindObject("Linha")->Visible);

    // A missing style file leaves the template as it was.
    settings.Style = 9;
    TReportTemplate kept = table();
    EXPECT_FALSE(TRelFrame::DoLoadStyle(kept, nullptr, settings, kStyles));
    EXPECT_EQ(kept.FindObject("Celula")->Frame, "");
}

TEST(RelFrameDialogs, OptionsClampMarginsAndSaveEveryKey) {
    kv::test::TTempDir dir;
    const std::string file = (dir / "client.ini").string();
    TIniFile ini(file);
    TEstiloRelForm form(ini);
    form.show();
    form.activateWindow();
    // The window must be active before typing, or the focus changes and key clicks would not reach
    // the edits.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const struct {
        int Edit;
        const char* Typed;
        const char* Shown;
    } cases[] = {{0, "40", "25"}, {1, "-1", "0"}, {2, "12", "12"}};
    for (const auto& c : cases) {
        QLineEdit* e = form.MarginEdit(c.Edit);
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, c.Typed);
        QTest::keyClick(e, Qt::Key_Tab);
        EXPECT_EQ(e->text(), c.Shown) << c.Typed;
    }
    // Apply saves every key, including LINE_COLOR and SHOW_ASSINATURAS that were never touched;
    // the default -5 tells a missing key from a saved 0.
    form.Apply();
    TIniFile saved(file);
    EXPECT_EQ(saved.ReadInteger("REPORT_SETTINGS", "LEFT_MARGIN", -5), 25);
    EXPECT_EQ(saved.ReadInteger("REPORT_SETTINGS", "RIGHT_MARGIN", -5), 0);
    EXPECT_EQ(saved.ReadInteger("REPORT_SETTINGS", "TOP_MARGIN", -5), 12);
    EXPECT_EQ(saved.ReadInteger("REPORT_SETTINGS", "LINE_COLOR", -5), 12632256);
    EXPECT_TRUE(saved.ReadBool("REPORT_SETTINGS", "SHOW_ASSINATURAS", false));
    // Restaurar resets all four margin edits to 7.
    form.findChild<QPushButton*>("btRestaurar")->click();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(form.MarginEdit(i)->text(), "7");
}

// Avançar with nothing chosen shows "Selecione uma opção" and keeps the dialog open; after
// choosing row 2 it accepts with Selected() equal to 2, while Escape rejects.
TEST(RelFrameDialogs, ExportSelectorAsksForAChoice) {
    TExportSelector dialog;
    dialog.show();
    auto* next = dialog.findChild<QPushButton*>("btAvancar");
    next->click();
    EXPECT_EQ(dialog.Message()->text(), "Selecione uma opção");
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(dialog.List()->count(), 7);
    EXPECT_EQ(dialog.List()->item(3)->text(), "Exportar para ODT (Writer)");
    dialog.List()->setCurrentRow(2);
    next->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Selected(), 2);
    TExportSelector escaped;
    escaped.show();
    QTest::keyClick(&escaped, Qt::Key_Escape);
    EXPECT_EQ(escaped.result(), QDialog::Rejected);
}

TEST(RelFrameDialogs, CompositeReportEditor) {
    TRelPreparedEditor editor;
    editor.SetReportList({&TTermoAberturaConfiguration::StaticClass(), &TParamReportGrid::StaticClass()});
    EXPECT_EQ(editor.ReportChoice()->itemText(0), "Termo de Abertura");
    // Adicionar before any template is set throws "Template não atribuída".
    EXPECT_EQ(kv::test::ErrorOf([&] { editor.Adicionar(); }), "Template não atribuída");

    TPreparedReportTemplate book;
    editor.SetTemplate(&book);
    editor.Adicionar();
    editor.ReportChoice()->setCurrentIndex(1);
    editor.Adicionar();
    // Each Adicionar adds an item of the chosen kind and makes it current, so the grid
    // configuration becomes row 1 and the property grid shows its five properties.
    ASSERT_EQ(book.Items->Count(), 2u);
    EXPECT_EQ(editor.ItemList()->currentRow(), 1);
    QTableWidget* grid = editor.PropertyGrid();
    QStringList labels;
    for (int r = 0; r < grid->rowCount(); ++r) labels << grid->item(r, 0)->text();
    EXPECT_EQ(labels, (QStringList{"Exibir linhas verticais", "Exibir linhas horizontais", "Efeito zebrado", "Título", "Exibir assinaturas"}));
    // Yes/no properties are edited through a combo box showing "sim" or "não".
    auto* check = qobject_cast<QComboBox*>(grid->cellWidget(0, 1));
    ASSERT_TRUE(check);
    EXPECT_EQ(check->currentText(), "sim");
    // SetPropertyText writes straight into the item's configuration, and a new title also renames
    // the item in the list.
    editor.SetPropertyText(0, "não");
    editor.SetPropertyText(3, "Diário");
    auto* config = static_cast<TParamReportGrid*>((*book.Items)[1]->Configuracao.get());
    EXPECT_FALSE(config->LinhasV);
    EXPECT_EQ(config->GetTitulo(), "Diário");
    EXPECT_EQ(editor.ItemList()->item(1)->text(), "Diário");

    // Subir moves the current item up and it stays current, so the following Excluir removes the
    // grid configuration, leaving the Termo de Abertura.
    editor.Subir();
    EXPECT_EQ((*book.Items)[0]->Configuracao.get(), config);
    editor.TitleEdit()->setFocus();
    QTest::keyClicks(editor.TitleEdit(), "Livro 1");
    // A value of 2000000 is stored as 1000000 in NumLivro.
    editor.NumberEdit()->setValue(2000000);
    EXPECT_EQ(book.Titulo, "Livro 1");
    EXPECT_EQ(book.NumLivro, 1000000);
    editor.Excluir();
    ASSERT_EQ(book.Items->Count(), 1u);
    EXPECT_EQ((*book.Items)[0]->Configuracao->GetTitulo(), "Termo de Abertura");
}

} // namespace
} // namespace kv
