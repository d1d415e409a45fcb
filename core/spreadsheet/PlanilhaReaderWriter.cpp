#include "spreadsheet/PlanilhaReaderWriter.hpp"

#include <fstream>
#include <sstream>

#include <pugixml.hpp>

#include "dataobjects/KvException.hpp"
#include "services/KvStrings.hpp"
#include "spreadsheet/ClassesPlanilha.hpp"

namespace kv {

namespace {
Annotation Atributo() { return Annotation("", false, PsAttribute); }
} // namespace

KV_CLASS(TSizeColRow, "PlanilhaReaderWriter", (),
         Prop("AIndex", &TSizeColRow::AIndex, Atributo()), Prop("Size", &TSizeColRow::Size, Atributo()))
KV_CLASS(TColWidth, "PlanilhaReaderWriter", ())
KV_CLASS(TRowHeight, "PlanilhaReaderWriter", ())
KV_CLASS(TFontRW, "PlanilhaReaderWriter", (),
         Prop("Name", &TFontRW::Name, Atributo()), Prop("Size", &TFontRW::Size, Atributo()),
         Prop("Color", &TFontRW::Color, Atributo()), Prop("Bold", &TFontRW::Bold, Atributo()),
         Prop("Italic", &TFontRW::Italic, Atributo()), Prop("Underline", &TFontRW::Underline, Atributo()))
KV_CLASS(TBordaRW, "PlanilhaReaderWriter", (),
         Prop("Espessura", &TBordaRW::Espessura, Atributo()), Prop("Cor", &TBordaRW::Cor, Atributo()),
         Prop("Left", &TBordaRW::Left, Atributo()), Prop("Top", &TBordaRW::Top, Atributo()),
         Prop("Right", &TBordaRW::Right, Atributo()), Prop("Bottom", &TBordaRW::Bottom, Atributo()))
KV_CLASS(TCelulaRW, "PlanilhaReaderWriter", (),
         Prop("Text", &TCelulaRW::Text, Atributo()), Prop("Expressao", &TCelulaRW::Expressao, Atributo()),
         Prop("Col", &TCelulaRW::Col, Atributo()), Prop("Row", &TCelulaRW::Row, Atributo()),
         Prop("CorFundo", &TCelulaRW::CorFundo), Prop("Alinhamento", &TCelulaRW::Alinhamento),
         Prop("WordBreak", &TCelulaRW::WordBreak), Prop("Tipo", &TCelulaRW::Tipo),
         Prop("Font", &TCelulaRW::Font), Prop("Borda", &TCelulaRW::Borda))
KV_CLASS(TParametroRW, "PlanilhaReaderWriter", (),
         Prop("Valor", &TParametroRW::Valor, Atributo()), Prop("Tipo", &TParametroRW::Tipo, Atributo()),
         Prop("Rotulo", &TParametroRW::Rotulo, Atributo()), Prop("Nome", &TParametroRW::Nome, Atributo()),
         Prop("Classe", &TParametroRW::Classe, Atributo()))
KV_CLASS(TPlanilhaRW, "PlanilhaReaderWriter", (),
         Prop("NumLinhas", &TPlanilhaRW::NumLinhas, Atributo()), Prop("NumColunas", &TPlanilhaRW::NumColunas, Atributo()),
         Prop("AlturaPapel", &TPlanilhaRW::AlturaPapel, Atributo()),
         Prop("LarguraPapel", &TPlanilhaRW::LarguraPapel, Atributo()),
         Prop("MargemEsquerda", &TPlanilhaRW::MargemEsquerda, Atributo()),
         Prop("MargemDireita", &TPlanilhaRW::MargemDireita, Atributo()),
         Prop("MargemSuperior", &TPlanilhaRW::MargemSuperior, Atributo()),
         Prop("MargemInferior", &TPlanilhaRW::MargemInferior, Atributo()),
         Prop("OrientacaoPapel", &TPlanilhaRW::OrientacaoPapel, Atributo()),
         Prop("ColWidths", &TPlanilhaRW::ColWidths), Prop("RowHeights", &TPlanilhaRW::RowHeights),
         Prop("Celulas", &TPlanilhaRW::Celulas), Prop("Parametros", &TPlanilhaRW::Parametros))

TPlanilhaRW::TPlanilhaRW()
    : AlturaPapel(297), LarguraPapel(210), MargemEsquerda(7), MargemDireita(7), MargemSuperior(7), MargemInferior(7),
      ColWidths(std::make_unique<TList<TColWidth>>()), RowHeights(std::make_unique<TList<TRowHeight>>()),
      Celulas(std::make_unique<TList<TCelulaRW>>()), Parametros(std::make_unique<TList<TParametroRW>>()) {}

// ---- The XML document
// Empty texts and zero integers are left out, booleans are always "0" or "1",
// strings are written trimmed.

namespace {

void AtribInt(pugi::xml_node n, const char* nome, int32_t v) {
    if (v != 0) n.append_attribute(nome).set_value(v);
}
void AtribTexto(pugi::xml_node n, const char* nome, const std::string& v) {
    const std::string t = Trim(v);
    if (!t.empty()) n.append_attribute(nome).set_value(t.c_str());
}
void AtribBool(pugi::xml_node n, const char* nome, bool v) { n.append_attribute(nome).set_value(v ? "1" : "0"); }
void ElemInt(pugi::xml_node n, const char* nome, int32_t v) {
    if (v != 0) n.append_child(nome).text().set(v);
}
void ElemBool(pugi::xml_node n, const char* nome, bool v) { n.append_child(nome).text().set(v ? "1" : "0"); }

int32_t LerInt(pugi::xml_attribute a) { return a.as_int(0); }
bool LerBool(pugi::xml_attribute a) { return a.as_bool(false); }

void EscreverTamanho(pugi::xml_node raiz, const char* classe, const TSizeColRow& t) {
    auto n = raiz.append_child(classe);
    AtribInt(n, "AIndex", t.AIndex);
    AtribInt(n, "Size", t.Size);
}

template <class T>
void LerTamanhos(pugi::xml_node raiz, const char* classe, TList<T>& lista) {
    for (auto n : raiz.children(classe)) {
        auto t = std::make_unique<T>();
        t->AIndex = LerInt(n.attribute("AIndex"));
        t->Size = LerInt(n.attribute("Size"));
        lista.Add(std::move(t));
    }
}

} // namespace

std::string TPlanilhaRW::ToXML() const {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    auto raiz = doc.append_child("TPlanilhaRW");
    AtribInt(raiz, "NumLinhas", NumLinhas);
    AtribInt(raiz, "NumColunas", NumColunas);
    AtribInt(raiz, "AlturaPapel", AlturaPapel);
    AtribInt(raiz, "LarguraPapel", LarguraPapel);
    AtribInt(raiz, "MargemEsquerda", MargemEsquerda);
    AtribInt(raiz, "MargemDireita", MargemDireita);
    AtribInt(raiz, "MargemSuperior", MargemSuperior);
    AtribInt(raiz, "MargemInferior", MargemInferior);
    AtribInt(raiz, "OrientacaoPapel", OrientacaoPapel);
    for (const auto& w : *ColWidths) EscreverTamanho(raiz, "TColWidth", *w);
    for (const auto& h : *RowHeights) EscreverTamanho(raiz, "TRowHeight", *h);
    for (const auto& c : *Celulas) {
        auto n = raiz.append_child("TCelulaRW");
        AtribTexto(n, "Text", c->Text);
        AtribTexto(n, "Expressao", c->Expressao);
        AtribInt(n, "Col", c->Col);
        AtribInt(n, "Row", c->Row);
        ElemInt(n, "CorFundo", c->CorFundo);
        ElemInt(n, "Alinhamento", c->Alinhamento);
        ElemBool(n, "WordBreak", c->WordBreak);
        ElemInt(n, "Tipo", c->Tipo);
        auto f = n.append_child("Font");
        AtribTexto(f, "Name", c->Font->Name);
        AtribInt(f, "Size", c->Font->Size);
        AtribInt(f, "Color", c->Font->Color);
        AtribBool(f, "Bold", c->Font->Bold);
        AtribBool(f, "Italic", c->Font->Italic);
        AtribBool(f, "Underline", c->Font->Underline);
        auto b = n.append_child("Borda");
        AtribInt(b, "Espessura", c->Borda->Espessura);
        AtribInt(b, "Cor", c->Borda->Cor);
        AtribBool(b, "Left", c->Borda->Left);
        AtribBool(b, "Top", c->Borda->Top);
        AtribBool(b, "Right", c->Borda->Right);
        AtribBool(b, "Bottom", c->Borda->Bottom);
    }
    for (const auto& p : *Parametros) {
        auto n = raiz.append_child("TParametroRW");
        AtribTexto(n, "Valor", p->Valor);
        AtribInt(n, "Tipo", p->Tipo);
        AtribTexto(n, "Rotulo", p->Rotulo);
        AtribTexto(n, "Nome", p->Nome);
        AtribTexto(n, "Classe", p->Classe);
    }
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

std::unique_ptr<TPlanilhaRW> TPlanilhaRW::FromXML(const std::string& AXML) {
    pugi::xml_document doc;
    const auto lido = doc.load_buffer(AXML.data(), AXML.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!lido) throw Exception(std::string("Documento XML inválido: ") + lido.description());
    const auto raiz = doc.document_element();
    if (!raiz) throw Exception("Documento XML inválido: sem elemento raiz");
    auto rw = std::make_unique<TPlanilhaRW>();
    // Attributes left out were zero.
    rw->NumLinhas = LerInt(raiz.attribute("NumLinhas"));
    rw->NumColunas = LerInt(raiz.attribute("NumColunas"));
    rw->AlturaPapel = LerInt(raiz.attribute("AlturaPapel"));
    rw->LarguraPapel = LerInt(raiz.attribute("LarguraPapel"));
    rw->MargemEsquerda = LerInt(raiz.attribute("MargemEsquerda"));
    rw->MargemDireita = LerInt(raiz.attribute("MargemDireita"));
    rw->MargemSuperior = LerInt(raiz.attribute("MargemSuperior"));
    rw->MargemInferior = LerInt(raiz.attribute("MargemInferior"));
    rw->OrientacaoPapel = LerInt(raiz.attribute("OrientacaoPapel"));
    LerTamanhos(raiz, "TColWidth", *rw->ColWidths);
    LerTamanhos(raiz, "TRowHeight", *rw->RowHeights);
    for (auto n : raiz.children("TCelulaRW")) {
        auto c = std::make_unique<TCelulaRW>();
        c->Text = n.attribute("Text").as_string();
        c->Expressao = n.attribute("Expressao").as_string();
        c->Col = LerInt(n.attribute("Col"));
        c->Row = LerInt(n.attribute("Row"));
        c->CorFundo = n.child("CorFundo").text().as_int(0);
        c->Alinhamento = n.child("Alinhamento").text().as_int(0);
        c->WordBreak = n.child("WordBreak").text().as_bool(false);
        c->Tipo = n.child("Tipo").text().as_int(0);
        const auto f = n.child("Font");
        c->Font->Name = f.attribute("Name").as_string();
        c->Font->Size = LerInt(f.attribute("Size"));
        c->Font->Color = LerInt(f.attribute("Color"));
        c->Font->Bold = LerBool(f.attribute("Bold"));
        c->Font->Italic = LerBool(f.attribute("Italic"));
        c->Font->Underline = LerBool(f.attribute("Underline"));
        const auto b = n.child("Borda");
        c->Borda->Espessura = LerInt(b.attribute("Espessura"));
        c->Borda->Cor = LerInt(b.attribute("Cor"));
        c->Borda->Left = LerBool(b.attribute("Left"));
        c->Borda->Top = LerBool(b.attribute("Top"));
        c->Borda->Right = LerBool(b.attribute("Right"));
        c->Borda->Bottom = LerBool(b.attribute("Bottom"));
        rw->Celulas->Add(std::move(c));
    }
    for (auto n : raiz.children("TParametroRW")) {
        auto p = std::make_unique<TParametroRW>();
        p->Valor = n.attribute("Valor").as_string();
        p->Tipo = LerInt(n.attribute("Tipo"));
        p->Rotulo = n.attribute("Rotulo").as_string();
        p->Nome = n.attribute("Nome").as_string();
        p->Classe = n.attribute("Classe").as_string();
        rw->Parametros->Add(std::move(p));
    }
    return rw;
}

// ---- Copying between the sheet and the tree

namespace {

template <class E>
E Enumerado(int32_t v, E ultimo) {
    return v >= 0 && v <= int32_t(ultimo) ? E(v) : E(0);
}

void CopiarFormato(const TCelulaRW& rw, TCelula& c) {
    c.Alinhamento = Enumerado(rw.Alinhamento, TAlinhamento::taCentro);
    c.CorPreenchimento = rw.CorFundo;
    c.WordBreak = rw.WordBreak;
    c.Tipo = Enumerado(rw.Tipo, TTipoCelula::tcContabil2);
    TFont& f = c.Font();
    f.Name = rw.Font->Name;
    f.Size = rw.Font->Size;
    f.Color = rw.Font->Color;
    f.Style = {};
    if (rw.Font->Bold) f.Style.Include(TFontStyle::fsBold);
    if (rw.Font->Italic) f.Style.Include(TFontStyle::fsItalic);
    if (rw.Font->Underline) f.Style.Include(TFontStyle::fsUnderline);
    c.EspessuraBorda = rw.Borda->Espessura;
    c.CorBorda = rw.Borda->Cor;
    c.Bordas = {};
    if (rw.Borda->Left) c.Bordas.Include(TBordaCelula::bcLeft);
    if (rw.Borda->Top) c.Bordas.Include(TBordaCelula::bcTop);
    if (rw.Borda->Right) c.Bordas.Include(TBordaCelula::bcRight);
    if (rw.Borda->Bottom) c.Bordas.Include(TBordaCelula::bcBottom);
}

} // namespace

std::unique_ptr<TPlanilhaRW> TPlanilha::SaveToWriter() const {
    auto rw = std::make_unique<TPlanilhaRW>();
    rw->NumLinhas = fNumLinhas;
    rw->NumColunas = fNumColunas;
    rw->LarguraPapel = LarguraPapel;
    rw->AlturaPapel = AlturaPapel;
    rw->MargemEsquerda = MargemEsquerda;
    rw->MargemDireita = MargemDireita;
    rw->MargemSuperior = MargemSuperior;
    rw->MargemInferior = MargemInferior;
    rw->OrientacaoPapel = fOrientacaoPapel;
    for (int c = 0; c < fNumColunas; ++c)
        if (fColWidths[size_t(c)] != 64) {
            auto w = std::make_unique<TColWidth>();
            w->AIndex = c;
            w->Size = fColWidths[size_t(c)];
            rw->ColWidths->Add(std::move(w));
        }
    for (int r = 0; r < fNumLinhas; ++r)
        if (fRowHeights[size_t(r)] != 18) {
            auto h = std::make_unique<TRowHeight>();
            h->AIndex = r;
            h->Size = fRowHeights[size_t(r)];
            rw->RowHeights->Add(std::move(h));
        }
    for (const auto& p : fParametros) {
        auto prw = std::make_unique<TParametroRW>();
        prw->Valor = p->Valor;
        prw->Tipo = int32_t(p->Tipo);
        prw->Rotulo = p->Rotulo;
        prw->Nome = p->Nome;
        prw->Classe = p->Classe;
        rw->Parametros->Add(std::move(prw));
    }
    for (int r = 0; r < fNumLinhas; ++r)
        for (int col = 0; col < fNumColunas; ++col) {
            const TCelula* c = Matriz(r, col);
            if (!c) continue;
            auto crw = std::make_unique<TCelulaRW>();
            crw->Text = c->Text();
            crw->Expressao = c->Expressao();
            crw->Row = r;
            crw->Col = col;
            crw->CorFundo = c->CorPreenchimento;
            crw->Alinhamento = int32_t(c->Alinhamento);
            crw->WordBreak = c->WordBreak;
            crw->Tipo = int32_t(c->Tipo);
            crw->Font->Name = c->Font().Name;
            crw->Font->Size = c->Font().Size;
            crw->Font->Color = c->Font().Color;
            crw->Font->Bold = c->Font().Style.Contains(TFontStyle::fsBold);
            crw->Font->Italic = c->Font().Style.Contains(TFontStyle::fsItalic);
            crw->Font->Underline = c->Font().Style.Contains(TFontStyle::fsUnderline);
            crw->Borda->Cor = c->CorBorda;
            crw->Borda->Espessura = c->EspessuraBorda;
            crw->Borda->Left = c->Bordas.Contains(TBordaCelula::bcLeft);
            crw->Borda->Right = c->Bordas.Contains(TBordaCelula::bcRight);
            crw->Borda->Top = c->Bordas.Contains(TBordaCelula::bcTop);
            crw->Borda->Bottom = c->Bordas.Contains(TBordaCelula::bcBottom);
            rw->Celulas->Add(std::move(crw));
        }
    return rw;
}

void TPlanilha::LoadFromReader(const TPlanilhaRW& AReader) {
    setSize(AReader.NumLinhas, AReader.NumColunas);
    LarguraPapel = AReader.LarguraPapel;
    AlturaPapel = AReader.AlturaPapel;
    MargemEsquerda = AReader.MargemEsquerda;
    MargemDireita = AReader.MargemDireita;
    MargemSuperior = AReader.MargemSuperior;
    MargemInferior = AReader.MargemInferior;
    setOrientacaoPapel(AReader.OrientacaoPapel);
    for (const auto& w : *AReader.ColWidths)
        if (w->AIndex >= 0 && w->AIndex < fNumColunas) fColWidths[size_t(w->AIndex)] = w->Size;
    for (const auto& h : *AReader.RowHeights)
        if (h->AIndex >= 0 && h->AIndex < fNumLinhas) fRowHeights[size_t(h->AIndex)] = h->Size;
    for (const auto& prw : *AReader.Parametros) {
        auto p = std::make_unique<TParametro>();
        p->Valor = prw->Valor;
        p->Tipo = Enumerado(prw->Tipo, TTipoParametro::tpObjeto);
        p->Rotulo = prw->Rotulo;
        p->Nome = prw->Nome;
        p->Classe = prw->Classe;
        fParametros.push_back(std::move(p));
    }
    // Plain cells first, so that formulas find what they reference; cells
    // outside the declared size are skipped.
    auto dentro = [&](const TCelulaRW& c) { return c.Row >= 0 && c.Row < fNumLinhas && c.Col >= 0 && c.Col < fNumColunas; };
    for (const auto& c : *AReader.Celulas)
        if (c->Expressao.empty() && dentro(*c)) CopiarFormato(*c, *AddCelula(c->Row, c->Col, c->Text));
    for (const auto& c : *AReader.Celulas)
        if (!c->Expressao.empty() && dentro(*c)) CopiarFormato(*c, *AddCelula(c->Row, c->Col, "=" + c->Expressao));
}

std::string TPlanilha::Serialize() const { return SaveToWriter()->ToXML(); }

void TPlanilha::SaveToFile(const std::string& AFilename) const {
    const std::string xml = Serialize();
    std::ofstream out(AFilename, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(xml.data(), std::streamsize(xml.size())) || !out.flush())
        throw Exception("Não foi possível gravar o arquivo " + AFilename);
}

void TPlanilha::LoadFromFile(const std::string& AFilename) {
    std::ifstream in(AFilename, std::ios::binary);
    if (!in) throw Exception("Não foi possível abrir o arquivo " + AFilename);
    std::ostringstream texto;
    texto << in.rdbuf();
    const auto rw = TPlanilhaRW::FromXML(texto.str());
    Clear();
    LoadFromReader(*rw);
}

void TPlanilha::LoadFromXML(const std::string& AXML) {
    fState = TPlanilhaState::psLoading;
    try {
        // A document that is not XML leaves the sheet as it was.
        const auto rw = TPlanilhaRW::FromXML(AXML);
        Clear();
        LoadFromReader(*rw);
    } catch (...) {
        fState = TPlanilhaState::psEditing;
        throw;
    }
    fState = TPlanilhaState::psEditing;
}

} // namespace kv
