/*
 * Converts a TPlanilha spreadsheet to and from a small tree of data objects rooted in TPlanilhaRW,
 * and writes or reads that tree as XML through the data-object serializer. The KV_CLASS
 * registrations list each record's serialized properties, and most of those properties are marked
 * as XML attributes. SaveToWriter copies the sheet into a fresh tree, and LoadFromReader copies a
 * tree back into the sheet. The string and file entry points parse the whole document before they
 * call Clear, so the sheet is emptied only after parsing has succeeded.
 */
#include "spreadsheet/PlanilhaReaderWriter.hpp"


#include "base/KvException.hpp"
#include "dataobjects/SharedRecords.hpp"
#include "services/KvFiles.hpp"
#include "spreadsheet/ClassesPlanilha.hpp"

namespace kv {

namespace {
// Skill PsAttribute writes the property as an XML attribute, and the empty name lets the
// serializer use the property's own name, as the header describes.
Annotation Atributo() { return Annotation("", false, PsAttribute); }
} // namespace

// TColWidth and TRowHeight register no properties of their own, so both serialize with the AIndex
// and Size inherited from TSizeColRow. The properties of TCelulaRW from CorFundo onward have no
// Atributo, so the serializer writes them in its default form instead of as attributes.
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

// ---- The XML document: the data-object serializer in XML mode, keys left out.

std::string TPlanilhaRW::ToXML() const { return Serialize(true, smXML); }

// Parsing errors are raised from LoadFromXML before anything is returned, so a caller never gets a
// partly read tree.
std::unique_ptr<TPlanilhaRW> TPlanilhaRW::FromXML(const std::string& AXML) {
    // Blank: what the writer leaves out (zeros, empty texts) reads back as such.
    auto rw = std::make_unique<TPlanilhaRW>(TBlank{});
    rw->LoadFromXML(AXML);
    // A blank object can leave a list null when the document has no element for it. LoadFromReader
    // dereferences all four lists without checking, so each null list is replaced by an empty one
    // here.
    if (!rw->ColWidths) rw->ColWidths = std::make_unique<TList<TColWidth>>();
    if (!rw->RowHeights) rw->RowHeights = std::make_unique<TList<TRowHeight>>();
    if (!rw->Celulas) rw->Celulas = std::make_unique<TList<TCelulaRW>>();
    if (!rw->Parametros) rw->Parametros = std::make_unique<TList<TParametroRW>>();
    return rw;
}

// ---- Copying between the sheet and the tree

namespace {

// Any ordinal outside 0..ultimo falls back to the first enumerator. With ultimo = taCentro (2), a
// value of 5 or -1 becomes taEsquerda.
template <class E>
E Enumerado(int32_t v, E ultimo) {
    return v >= 0 && v <= int32_t(ultimo) ? E(v) : E(0);
}

// The style is cleared first, so the cell keeps only the flags set in the element and drops any
// bold, italic or underline it already had.
void CopiarFonte(const TFontRW& rw, TFont& f) {
    f.Name = rw.Name;
    f.Size = rw.Size;
    f.Color = rw.Color;
    f.Style = {};
    if (rw.Bold) f.Style.Include(TFontStyle::fsBold);
    if (rw.Italic) f.Style.Include(TFontStyle::fsItalic);
    if (rw.Underline) f.Style.Include(TFontStyle::fsUnderline);
}

// The border set is reset like the font style, so the result shows only the sides flagged in the
// element.
void CopiarBorda(const TBordaRW& rw, TCelula& c) {
    c.EspessuraBorda = rw.Espessura;
    c.CorBorda = rw.Cor;
    c.Bordas = {};
    if (rw.Left) c.Bordas.Include(TBordaCelula::bcLeft);
    if (rw.Top) c.Bordas.Include(TBordaCelula::bcTop);
    if (rw.Right) c.Bordas.Include(TBordaCelula::bcRight);
    if (rw.Bottom) c.Bordas.Include(TBordaCelula::bcBottom);
}

// A cell element without Font or Borda keeps the cell's defaults.
void CopiarFormato(const TCelulaRW& rw, TCelula& c) {
    // taCentro and tcContabil2 are the last enumerators, so the valid ranges are 0..2 for the
    // alignment and 0..5 for the cell type.
    c.Alinhamento = Enumerado(rw.Alinhamento, TAlinhamento::taCentro);
    c.CorPreenchimento = rw.CorFundo;
    c.WordBreak = rw.WordBreak;
    c.Tipo = Enumerado(rw.Tipo, TTipoCelula::tcContabil2);
    if (rw.Font) CopiarFonte(*rw.Font, c.Font());
    if (rw.Borda) CopiarBorda(*rw.Borda, c);
}

} // namespace

// The paper settings are copied as they are, but widths equal to 64 and heights equal to 18 are
// not listed. LoadFromReader restores those same defaults before applying the lists, so both pairs
// of numbers must stay in step. Example: column widths {64, 80, 64} produce a single TColWidth
// with AIndex 1 and Size 80.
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
    // Parameters keep their order, and Tipo is stored as its ordinal.
    for (const auto& p : fParametros) {
        auto prw = std::make_unique<TParametroRW>();
        prw->Valor = p->Valor;
        prw->Tipo = int32_t(p->Tipo);
        prw->Rotulo = p->Rotulo;
        prw->Nome = p->Nome;
        prw->Classe = p->Classe;
        rw->Parametros->Add(std::move(prw));
    }
    // The walk is row-major. Matriz returns null for empty positions, and those are skipped. Every
    // cell that is present writes its full font and border, even when they equal the defaults. The
    // TCelulaRW constructor creates Font and Borda, so the dereferences below have objects to
    // write to.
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

// setSize comes first because fNumLinhas and fNumColunas then bound every index check below.
// Nothing is cleared here, so parameters are appended to those already in the sheet; LoadFromFile
// and LoadFromXML call Clear first.
void TPlanilha::LoadFromReader(const TPlanilhaRW& AReader) {
    setSize(AReader.NumLinhas, AReader.NumColunas);
    LarguraPapel = AReader.LarguraPapel;
    AlturaPapel = AReader.AlturaPapel;
    MargemEsquerda = AReader.MargemEsquerda;
    MargemDireita = AReader.MargemDireita;
    MargemSuperior = AReader.MargemSuperior;
    MargemInferior = AReader.MargemInferior;
    setOrientacaoPapel(AReader.OrientacaoPapel);
    // Sizes not listed are the defaults, also when the grid kept its size.
    setDefaultoColWidth(64);
    setDefaultRowHeight(18);
    // Entries whose index lies outside the grid are ignored instead of writing past the vectors.
    for (const auto& w : *AReader.ColWidths)
        if (w->AIndex >= 0 && w->AIndex < fNumColunas) fColWidths[size_t(w->AIndex)] = w->Size;
    for (const auto& h : *AReader.RowHeights)
        if (h->AIndex >= 0 && h->AIndex < fNumLinhas) fRowHeights[size_t(h->AIndex)] = h->Size;
    // Any type ordinal outside 0..4 becomes tpTexto.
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
    // The expression is stored without its leading '=', so the '=' is added back when the text is
    // handed to AddCelula.
    for (const auto& c : *AReader.Celulas)
        if (!c->Expressao.empty() && dentro(*c)) CopiarFormato(*c, *AddCelula(c->Row, c->Col, "=" + c->Expressao));
}

// Each call builds a new tree from the current state of the sheet.
std::string TPlanilha::Serialize() const { return SaveToWriter()->ToXML(); }

void TPlanilha::SaveToFile(const std::string& AFilename) const {
    SaveToWriter()->SaveToFile(AFilename, true, smXML);
}

void TPlanilha::LoadFromFile(const std::string& AFilename) {
    // Reading and parsing happen before Clear, so a file that is missing or not XML raises an
    // exception while the sheet is still untouched.
    const auto rw = TPlanilhaRW::FromXML(ReadFile(AFilename));
    Clear();
    LoadFromReader(*rw);
}

void TPlanilha::LoadFromXML(const std::string& AXML) {
    // The sheet stays in psLoading while cells are added. Both the normal path and the rethrowing
    // catch return it to psEditing.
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
