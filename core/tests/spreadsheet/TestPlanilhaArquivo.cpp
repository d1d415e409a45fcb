// The spreadsheet's XML file form.
#include <gtest/gtest.h>

#include <filesystem>
#include <pugixml.hpp>

#include "base/KvException.hpp"
#include "services/KvStrings.hpp"
#include "spreadsheet/ClassesPlanilha.hpp"
#include "spreadsheet/PlanilhaReaderWriter.hpp"

using namespace kv;

namespace {

// Joins each attribute as name=value in document order, one blank apart and without quotes, so an
// element without attributes gives an empty string.
std::string Atributos(pugi::xml_node n) {
    std::string r;
    for (auto a : n.attributes()) r += std::string(r.empty() ? "" : " ") + a.name() + "=" + a.value();
    return r;
}

// A parse failure is recorded as a failed expectation, and the test goes on with the empty element
// that comes back.
pugi::xml_node Raiz(pugi::xml_document& doc, const std::string& xml) {
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    return doc.document_element();
}

TEST(PlanilhaArquivo, PlanilhaVaziaSoTemTamanhoEPapel) {
    TPlanilha p(3, 3);
    const std::string xml = p.Serialize();
    pugi::xml_document doc;
    // parse_declaration keeps the XML declaration as the first child, so its version and encoding
    // can be checked.
    ASSERT_TRUE(doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_declaration));
    auto decl = doc.first_child();
    EXPECT_EQ(decl.type(), pugi::node_declaration);
    EXPECT_STREQ(decl.attribute("version").value(), "1.0");
    EXPECT_TRUE(SameText(decl.attribute("encoding").value(), "UTF-8"));
    auto raiz = doc.document_element();
    EXPECT_STREQ(raiz.name(), "TPlanilhaRW");
    // With no cells, widths, heights or parameters, the root holds only the size, the paper and
    // the four margins, in this order, and has no children.
    EXPECT_EQ(Atributos(raiz), "NumLinhas=3 NumColunas=3 AlturaPapel=297 LarguraPapel=210 MargemEsquerda=7 "
                               "MargemDireita=7 MargemSuperior=7 MargemInferior=7");
    EXPECT_FALSE(raiz.first_child());
}

TEST(PlanilhaArquivo, FormaDaCelula) {
    TPlanilha p(3, 3);
    TCelula* c = p.AddCelula(0, 0, "0");
    c->CorPreenchimento = clWindow;
    c->Font().Style.Include(TFontStyle::fsBold);
    c->Bordas.Include(TBordaCelula::bcTop);
    c->EspessuraBorda = 2;
    p.AddCelula(1, 2, "  com brancos  ")->Tipo = TTipoCelula::tcNumero;
    pugi::xml_document doc;
    auto raiz = Raiz(doc, p.Serialize());
    auto cel = raiz.child("TCelulaRW");
    // Texts are strings: "0" stays; row and column 0 are left out.
    EXPECT_EQ(Atributos(cel), "Text=0");
    // A property with no attribute annotation, such as CorFundo, is written as a child element;
    // the color goes as a signed decimal.
    EXPECT_STREQ(cel.child_value("CorFundo"), "-16777211");
    // Alinhamento and Tipo are left out at their default, while WordBreak is written even when it
    // is 0.
    EXPECT_FALSE(cel.child("Alinhamento"));
    EXPECT_STREQ(cel.child_value("WordBreak"), "0");
    EXPECT_FALSE(cel.child("Tipo"));
    // Font and border are attributes of child elements, with booleans written as 0 or 1.
    EXPECT_EQ(Atributos(cel.child("Font")), "Name=ARIAL Size=8 Bold=1 Italic=0 Underline=0");
    EXPECT_EQ(Atributos(cel.child("Borda")), "Espessura=2 Left=0 Top=1 Right=0 Bottom=0");
    auto segunda = cel.next_sibling("TCelulaRW");
    // The text is written trimmed, and Col comes before Row.
    EXPECT_EQ(Atributos(segunda), "Text=com brancos Col=2 Row=1");
    EXPECT_STREQ(segunda.child_value("Tipo"), "1");
}

TEST(PlanilhaArquivo, IdaEVolta) {
    TPlanilha p(10, 6);
    p.SetColWidths(2, 100);
    p.SetRowHeights(4, 30);
    p.SetColWidths(3, 64);
    p.setOrientacaoPapel(1);
    p.MargemEsquerda = 12;
    p.MargemSuperior = 0; // left out when written, and read back as 0
    auto par = std::make_unique<TParametro>();
    par->Nome = "Cliente";
    par->Valor = "7";
    par->Tipo = TTipoParametro::tpObjeto;
    par->Rotulo = "Cliente:";
    par->Classe = "TCliente";
    p.Parametros().push_back(std::move(par));
    p.AddCelula(0, 0, "2");
    TCelula* f = p.AddCelula(0, 1, "=A1*@Cliente");
    f->Alinhamento = TAlinhamento::taDireita;
    f->WordBreak = true;
    f->Font().Name = "Courier";
    f->Font().Color = 255;
    f->Font().Style.Include(TFontStyle::fsUnderline);
    f->Bordas = {TBordaCelula::bcLeft, TBordaCelula::bcBottom};
    f->CorBorda = 128;
    p.Calcular();

    TPlanilha lida(10, 6);
    lida.SetColWidths(0, 99); // not in the file: back to the default
    lida.LoadFromXML(p.Serialize());
    // Loading leaves the sheet in psEditing.
    EXPECT_EQ(lida.State(), TPlanilhaState::psEditing);
    EXPECT_EQ(lida.NumLinhas(), 10);
    EXPECT_EQ(lida.NumColunas(), 6);
    EXPECT_EQ(lida.GetColWidths(2), 100);
    // Width 64 was set explicitly and equals the default, so it reads back as 64 whether or not it
    // was written.
    EXPECT_EQ(lida.GetColWidths(3), 64);
    EXPECT_EQ(lida.GetColWidths(0), 64);
    EXPECT_EQ(lida.GetRowHeights(4), 30);
    EXPECT_EQ(lida.OrientacaoPapel(), 1);
    EXPECT_EQ(lida.LarguraPapel, 297);
    EXPECT_EQ(lida.MargemEsquerda, 12);
    EXPECT_EQ(lida.MargemSuperior, 0);
    ASSERT_EQ(lida.Parametros().size(), 1u);
    EXPECT_EQ(lida.Parametros()[0]->Classe, "TCliente");
    EXPECT_EQ(lida.Parametros()[0]->Tipo, TTipoParametro::tpObjeto);
    const TCelula* g = lida.getCell("B1");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Expressao(), "A1*@Cliente");
    EXPECT_EQ(g->Text(), "=A1*@Cliente"); // computed by Calcular, not read
    lida.Calcular();
    // With A1 = 2 and the parameter Cliente = 7, the formula gives 2 * 7 = 14.
    EXPECT_EQ(g->Text(), "14");
    EXPECT_EQ(g->Alinhamento, TAlinhamento::taDireita);
    EXPECT_TRUE(g->WordBreak);
    EXPECT_EQ(g->Font(), f->Font());
    EXPECT_TRUE(g->Bordas == f->Bordas);
    EXPECT_EQ(g->CorBorda, 128);
    // B1's fill was never set and comes back as clWindow.
    EXPECT_EQ(g->CorPreenchimento, clWindow);

    // Through a file as well.
    const auto arquivo = std::filesystem::temp_directory_path() / "kv_planilha_teste.xml";
    p.SaveToFile(arquivo.string());
    // A 1 x 1 sheet takes the file's 10 x 6 size, so after Calcular its serialization matches that
    // of lida.
    TPlanilha doArquivo(1, 1);
    doArquivo.LoadFromFile(arquivo.string());
    std::filesystem::remove(arquivo);
    doArquivo.Calcular();
    EXPECT_EQ(doArquivo.Serialize(), lida.Serialize());
}

TEST(PlanilhaArquivo, LeituraIgnoraValorGuardadoECelulasForaDoTamanho) {
    // The root name is not checked, and a Row or Col left out counts as 0, so the second cell
    // lands in A1.
    const char* xml = R"(<?xml version="1.0"?>
<QualquerRaiz NumLinhas="2" NumColunas="2">
  <TCelulaRW Text="999" Expressao="A1+1" Col="1"/>
  <TCelulaRW Text="4"/>
  <TCelulaRW Text="fora" Row="5" Col="0"/>
  <TCelulaRW Text="negativa" Row="-1"/>
  <TColWidth AIndex="9" Size="10"/>
</QualquerRaiz>)";
    TPlanilha p(1, 1);
    p.LoadFromXML(xml);
    p.Calcular();
    // The stored 999 is ignored: B1 is recomputed from its Expressao as 4 + 1.
    EXPECT_EQ(p.getCell("B1")->Text(), "5");
    EXPECT_EQ(p.getCell("A1")->Text(), "4");
    // The cells at row 5 and row -1 and the width for column 9 lie outside the 2 x 2 grid and are
    // dropped, which leaves only A1 and B1.
    EXPECT_EQ(p.getCellList("A1:B2").size(), 2u);
}

TEST(PlanilhaArquivo, DocumentoInvalidoNaoPerdeNada) {
    TPlanilha p(2, 2);
    p.AddCelula(0, 0, "guardado");
    // A document that does not parse throws before any part of the sheet is replaced.
    EXPECT_THROW(p.LoadFromXML("<nao é xml"), Exception);
    EXPECT_EQ(p.State(), TPlanilhaState::psEditing);
    EXPECT_EQ(p.getCell("A1")->Text(), "guardado");
    // A missing file raises Exception too.
    EXPECT_THROW(p.LoadFromFile("/nao/existe.xml"), Exception);
}

TEST(PlanilhaArquivo, ClassesRegistradasComAtributos) {
    // The tree is made of registered data objects, as other parts read it.
    const TClassInfo& cls = TCelulaRW::StaticClass();
    ASSERT_NE(cls.GetProperty("Text"), nullptr);
    // Text is stored as an XML attribute, while CorFundo carries no annotation and is written as a
    // child element.
    EXPECT_EQ(GetAttribSkill(cls.GetProperty("Text")), PsAttribute);
    EXPECT_EQ(cls.GetProperty("CorFundo")->FirstAnnotation(), nullptr);
    EXPECT_TRUE(TColWidth::StaticClass().InheritsFrom(&TSizeColRow::StaticClass()));
    // A freshly built TColWidth has Size 22, not the 64 of a sheet column.
    EXPECT_EQ(TColWidth().Size, 22);
}

} // namespace

// A formula that ends in a reference after a parenthesis loads and computes
// like any other; the cells after it load too.
TEST(PlanilhaArquivo, FormulaQueTerminaEmReferenciaAposParenteses) {
    // B2 is SOMA(2;3) + 10 = 15, A3 is 2 * (2 + 1) + 10 = 16, and B3 takes A1 = 2 because 2 > 0,
    // plus 10, giving 12; "&gt;" is the escaped ">".
    const char* xml = R"(<?xml version="1.0"?>
<TPlanilha NumLinhas="3" NumColunas="2">
  <TCelulaRW Text="2"/>
  <TCelulaRW Text="3" Row="1"/>
  <TCelulaRW Text="10" Col="1"/>
  <TCelulaRW Expressao="SOMA(A1:A2)+B1" Row="1" Col="1"/>
  <TCelulaRW Expressao="2*(A1+1)+B1" Row="2" Col="0"/>
  <TCelulaRW Expressao="SE(A1&gt;0;A1;0)+B1" Row="2" Col="1"/>
</TPlanilha>)";
    TPlanilha p(1, 1);
    p.LoadFromXML(xml);
    p.Calcular();
    EXPECT_EQ(p.getCell("B2")->Text(), "15");
    EXPECT_EQ(p.getCell("A3")->Text(), "16");
    EXPECT_EQ(p.getCell("B3")->Text(), "12");
}
