// Report configurations: titles and defaults, the editor's annotations, a book's items owning
// their configurations, and the XML form a book is stored in.
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"
#include "entities/ClassesLivroContabilidade.hpp"
#include "entities/ReportClasses.hpp"

namespace kv {
namespace {

// Each case pairs a class with its expected title. The static GetTitle, given only the class info,
// must equal GetTitulo on an instance made by Create(). The base and grid classes answer with
// their class name and the two terms with a Portuguese title, and every case starts with
// ExibirAssinaturas on.
TEST(ReportClasses, TitlesAndDefaults) {
    const struct {
        const TClassInfo* Class;
        const char* Title;
    } cases[] = {
        {&TCustomParamReport::StaticClass(), "TCustomParamReport"},
        {&TParamReportGrid::StaticClass(), "TParamReportGrid"},
        {&TTermoAberturaConfiguration::StaticClass(), "Termo de Abertura"},
        {&TTermoEncerramentoConfiguration::StaticClass(), "Termo de Encerramento"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TCustomParamReport::GetTitle(*c.Class), c.Title);
        auto made = c.Class->Create();
        auto* config = static_cast<TCustomParamReport*>(made.get());
        EXPECT_EQ(config->GetTitulo(), c.Title);
        EXPECT_TRUE(config->ExibirAssinaturas);
    }
    TTermoAberturaConfiguration termo;
    // An empty title set on an instance does not stick: GetTitulo falls back to the class title.
    termo.SetTitulo("");
    EXPECT_EQ(termo.GetTitulo(), "Termo de Abertura");
    TParamReportGrid grid;
    EXPECT_TRUE(grid.LinhasV && grid.LinhasH && grid.EfeitoZebrado);
}

TEST(ReportClasses, PropertiesDescribeThemselvesToTheEditor) {
    const auto& props = TParamReportGrid::StaticClass().GetProperties();
    std::vector<std::string> labels;
    // The editor shows the properties with two annotations or more (the key has none).
    for (const TRttiProperty* p : props) {
        if (p->Annotations().size() < 2) continue;
        EXPECT_EQ(p->Annotations()[0].PropertySkill, PsAttribute);
        // Annotation 0 marks the property as an attribute and annotation 1 carries the editor
        // label and a size. The expected order lists the grid's own switches before the title and
        // signature switch, and only the title has size 0.
        labels.push_back(p->Annotations()[1].Valor + "/" + std::to_string(p->Annotations()[1].Size));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Exibir linhas verticais/2", "Exibir linhas horizontais/2", "Efeito zebrado/2",
                                                "Título/0", "Exibir assinaturas/2"}));
}

TEST(ReportClasses, BookItemsOwnTheirConfigurationsAndRoundTrip) {
    // A new book starts as number 1. AddParamReport makes a configuration of the given class and
    // stores it in a new item that owns it. It returns that configuration, so the change made
    // through the returned pointer is what the item holds.
    TPreparedReportTemplate book;
    EXPECT_EQ(book.NumLivro, 1);
    book.Titulo = "Livro Diário";
    book.AddParamReport(&TTermoAberturaConfiguration::StaticClass());
    auto* grid = static_cast<TParamReportGrid*>(book.AddParamReport(&TParamReportGrid::StaticClass()));
    grid->LinhasV = false;
    ASSERT_EQ(book.Items->Count(), 2u);
    EXPECT_EQ((*book.Items)[1]->Configuracao.get(), grid);
    // A class that is not a report configuration is refused, and the message ends with that
    // class's name.
    EXPECT_EQ(kv::test::ErrorOf([&] { book.AddParamReport(&TPartida::StaticClass()); }), "Classe de configuração inválida: TPartida");

    const std::string xml = book.Serialize(true, smXML);
    // The XML from Serialize is read into a blank instance made from the class info. The items
    // come back in order with their concrete classes, the changed LinhasV and the untouched
    // default LinhasH.
    auto blank = NewBlank(TPreparedReportTemplate::StaticClass());
    auto* back = static_cast<TPreparedReportTemplate*>(blank.get());
    back->LoadFromXML(xml);
    EXPECT_EQ(back->Titulo, "Livro Diário");
    ASSERT_EQ(back->Items->Count(), 2u);
    EXPECT_EQ((*back->Items)[0]->Configuracao->GetTitulo(), "Termo de Abertura");
    auto* grid2 = dynamic_cast<TParamReportGrid*>((*back->Items)[1]->Configuracao.get());
    ASSERT_NE(grid2, nullptr);
    EXPECT_FALSE(grid2->LinhasV);
    EXPECT_TRUE(grid2->LinhasH);
}

TEST(LivroContabilidade, EntryOwnsItsLinesAndChildren) {
    // An entry owns its lines in Partidas and its child entries in Lancamentos, both filled by
    // handing over unique pointers. The class publishes no IdLancamentoPai property, so
    // GetProperty returns nullptr for that name.
    TLancamentoEscritaFiscal e;
    e.Partidas->Add(std::make_unique<TPartida>(10, 3, "pagamento", Currency::FromDouble(12.5)));
    e.Lancamentos->Add(std::make_unique<TLancamentoEscritaFiscal>());
    EXPECT_EQ((*e.Partidas)[0]->HistoricoVariavel, "pagamento");
    EXPECT_EQ((*e.Partidas)[0]->Valor.ToDouble(), 12.5);
    EXPECT_EQ(TLancamentoEscritaFiscal::StaticClass().GetProperty("IdLancamentoPai"), nullptr);
}

} // namespace
} // namespace kv
