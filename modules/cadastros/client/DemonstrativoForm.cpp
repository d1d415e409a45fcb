/*
 * Builds a fixed statement sheet of revenue, taxes and expenses whose cells are formulas over four
 * named parameters, computes it, and hands it to a sheet frame filling a dialog. Column 0 holds
 * the captions and column 1 the currency values.
 */
#include "DemonstrativoForm.hpp"

#include <QVBoxLayout>

#include "spreadsheet/uPlanilhaFrame.hpp"

namespace kv {

namespace {

std::unique_ptr<TPlanilha> Demonstrativo() {
    // A sheet made at 20 by 4, with cells added to it below.
    auto s = std::make_unique<TPlanilha>(20, 4);
    auto param = [&](const char* ANome, const char* ARotulo, TTipoParametro ATipo, const char* AValor) {
        auto p = std::make_unique<TParametro>();
        p->Nome = ANome;
        p->Rotulo = ARotulo;
        p->Tipo = ATipo;
        p->Valor = AValor;
        // Parameters keep the order in which they are added.
        s->Parametros().push_back(std::move(p));
    };
    param("Empresa", "Empresa", TTipoParametro::tpTexto, "Empresa Exemplo Ltda");
    param("Receita", "Receita bruta", TTipoParametro::tpMoeda, "125000");
    param("Aliquota", "Alíquota de impostos (%)", TTipoParametro::tpNumero, "10");
    param("Despesas", "Despesas operacionais", TTipoParametro::tpMoeda, "48200");
    s->SetColWidths(0, 220);
    s->SetColWidths(1, 110);
    s->SetRowHeights(0, 22);
    // Every cell in column 1 becomes right-aligned currency; bold is optional per cell.
    auto cell = [&](int ARow, int ACol, const std::string& AText, bool ABold = false) {
        TCelula* c = s->AddCelula(ARow, ACol, AText);
        if (ABold) c->Font().Style.Include(TFontStyle::fsBold);
        if (ACol == 1) {
            c->Tipo = TTipoCelula::tcMoeda;
            c->Alinhamento = TAlinhamento::taDireita;
        }
        return c;
    };
    // "=@Empresa" shows the Empresa parameter; row index 0 is sheet row 1.
    cell(0, 0, "=@Empresa", true)->Font().Size = 12;
    cell(1, 0, "Demonstração do resultado");
    cell(3, 0, "Receita bruta");
    cell(3, 1, "=@Receita");
    cell(4, 0, "(-) Impostos sobre vendas");
    // Row index 3 is sheet row B4, so with the defaults B5 is 125000*10/100 = 12500.
    cell(4, 1, "=B4*@Aliquota/100");
    cell(5, 0, "Receita líquida", true);
    // Net revenue: 125000 - 12500 = 112500.
    cell(5, 1, "=B4-B5", true)->Bordas.Include(TBordaCelula::bcTop);
    cell(6, 0, "(-) Despesas operacionais");
    cell(6, 1, "=@Despesas");
    cell(8, 0, "Resultado do período", true);
    // Result: B6 - B7 = 112500 - 48200 = 64300 with the default parameters.
    TCelula* r = cell(8, 1, "=B6-B7", true);
    r->Bordas = {TBordaCelula::bcTop, TBordaCelula::bcBottom};
    r->CorPreenchimento = 0xFFF0E6; // light blue (0x00BBGGRR)
    // Computed before returning so that the first display already shows the values.
    s->Calcular();
    return s;
}

} // namespace

// The frame is created in the initializer list with the dialog as its parent.
TDemonstrativoForm::TDemonstrativoForm(QWidget* AParent) : QDialog(AParent), fFrame(new TPlanilhaFrame(this)) {
    setWindowTitle(tr("Demonstração do resultado"));
    // The sheet's ownership passes to the frame.
    fFrame->SetPlanilha(Demonstrativo());
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(fFrame);
    resize(1000, 640);
}

} // namespace kv
