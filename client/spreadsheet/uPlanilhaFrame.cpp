/*
 * Hosts a spreadsheet editor: a TPlanilha owned by the frame, shown through a model, a grid and a
 * delegate, with three tool bars, a formula bar and a hideable side panel. Tool bar actions and
 * grid callbacks go into methods that change the cells of the current selection through
 * ForEachSelected, which then refreshes the view, and ShowCell copies the current cell's text and
 * format back into the bars. Column widths and row heights flow both ways: header resizes are
 * written into the sheet, and SyncGridSize writes the sheet's sizes back into the headers with
 * signals blocked. Replacing, loading, moving or resizing the sheet ends with SyncGridSize and
 * then ShowCell.
 */
#include "spreadsheet/uPlanilhaFrame.hpp"

#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "spreadsheet/PlanilhaDelegate.hpp"
#include "spreadsheet/PlanilhaDrag.hpp"
#include "spreadsheet/PlanilhaGrid.hpp"
#include "spreadsheet/PlanilhaModel.hpp"
#include "spreadsheet/PlanilhaQt.hpp"
#include "spreadsheet/PlanilhaUtils.hpp"
#include "spreadsheet/uFormConfig.hpp"
#include "spreadsheet/uFormListParam.hpp"

namespace kv {

namespace {
// A new sheet starts with 50 rows and 12 columns.
constexpr int kNovasLinhas = 50, kNovasColunas = 12;
constexpr int kToolPanelWidth = 340;
// The order must match TTipoCelula: SetTipo converts the combo index straight into the enum, and
// ShowCell sets the index from the enum.
const char* const kTipos[] = {"Texto", "Numero", "Moeda", "Data", "Contabil", "Contábil 2"};
// The size combo is editable, so these are only suggestions; SetFontSize parses whatever text is
// chosen.
const char* const kTamanhos[] = {"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36", "48", "76"};

// Returns the fallback for any text that is not a whole integer after trimming, e.g. " 12 " gives
// 12 but "12pt" or "" give AFallback.
int ToInt(const QString& AText, int AFallback) {
    bool ok = false;
    const int v = AText.trimmed().toInt(&ok);
    return ok ? v : AFallback;
}
} // namespace

TPlanilhaFrame::TPlanilhaFrame(QWidget* AParent)
    : QWidget(AParent), fPlanilha(std::make_unique<TPlanilha>(kNovasLinhas, kNovasColunas)) {
    fModel = new TPlanilhaModel(this);
    // Text typed in a grid cell goes through setValCelula, the same path as the formula bar; note
    // its column-before-row argument order.
    fModel->OnEditText = [this](int ARow, int ACol, const std::string& AText) { setValCelula(AText, ACol, ARow); };
    fGrid = new TPlanilhaGrid(*fModel, this);
    fDelegate = new TPlanilhaDelegate(*fModel, fGrid);
    fGrid->setItemDelegate(fDelegate);
    fGrid->OnDelete = [this] { LimparSelecao(); };
    fGrid->OnMove = [this](QPoint ADestino, bool ACopiar) { MoveCell(ADestino, ACopiar); };
    // The cell point carries the column in x and the row in y, hence y() is passed as the row.
    fGrid->OnDropObject = [this](TPlanilhaDrag& ADrag, QPoint ACell) { DropObject(ADrag, ACell.y(), ACell.x()); };

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    BuildToolBars();
    lay->addWidget(fBar1);
    lay->addWidget(fBar2);
    auto* formula = new QHBoxLayout;
    // The bar lines up with the tool bars' contents rather than the window's edge.
    const int inset = style()->pixelMetric(QStyle::PM_ToolBarItemMargin, nullptr, fBar1) +
                      style()->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, fBar1);
    formula->setContentsMargins(inset, 0, inset, 0);
    fLabel1 = new QLabel(tr("Texto"), this);
    fEdit1 = new QLineEdit(this);
    fEdit1->setToolTip(tr("Texto ou fórmula da célula selecionada"));
    formula->addWidget(fLabel1);
    formula->addWidget(fEdit1, 1);
    lay->addLayout(formula);
    lay->addWidget(fBar3);
    fSplitter = new QSplitter(this);
    fSplitter->addWidget(fGrid);
    fPnlTool = new QWidget(fSplitter);
    fSplitter->addWidget(fPnlTool);
    // The grid gets the extra width when the frame grows, the side panel keeps its size.
    fSplitter->setSizes({600, kToolPanelWidth});
    fSplitter->setStretchFactor(0, 1);
    lay->addWidget(fSplitter, 1);
    // Run after every widget exists, since the tab chain walks the bars' buttons and the grid.
    ChainFocus();

    // CommitFormulaBar ignores unmodified text, so leaving the bar without typing never rewrites
    // the cell.
    connect(fEdit1, &QLineEdit::editingFinished, this, &TPlanilhaFrame::CommitFormulaBar);
    connect(fEdit1, &QLineEdit::returnPressed, fGrid, [this] { fGrid->setFocus(); });
    connect(fGrid->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int i, int, int w) {
        // Only sections inside the sheet are stored; SyncGridSize blocks these signals while it
        // writes the sheet's own sizes back.
        if (i < fPlanilha->NumColunas()) fPlanilha->SetColWidths(i, w);
    });
    connect(fGrid->verticalHeader(), &QHeaderView::sectionResized, this, [this](int i, int, int h) {
        if (i < fPlanilha->NumLinhas()) fPlanilha->SetRowHeights(i, h);
    });

    // Function calls from the sheet go to FuncMethod; the parameter entry form hands this same
    // handler to object frames for their lookup.
    fPlanilha->OnFuncMethod = [this](TPlanilha* s, const std::string& f, const std::vector<std::string>& a, std::string& v) {
        FuncMethod(s, f, a, v);
    };
    // The sheet starts with one text parameter named param1 that already has a value.
    auto p = std::make_unique<TParametro>();
    p->Nome = "param1";
    p->Rotulo = "Teste de parâmetro";
    p->Tipo = TTipoParametro::tpTexto;
    p->Valor = "Empresa 1c";
    fPlanilha->Parametros().push_back(std::move(p));
    // Values are calculated before the model first sees the sheet, so formula cells show results.
    fPlanilha->Calcular();
    fModel->SetPlanilha(fPlanilha.get());
    // Each change of the current cell refreshes the bars from the new cell.
    connect(fGrid->selectionModel(), &QItemSelectionModel::currentChanged, this, &TPlanilhaFrame::ShowCell);
    SyncGridSize();
    ShowCell();
}

TPlanilhaFrame::~TPlanilhaFrame() {
    // The grid outlives this body (Qt deletes children later): it must not reach the sheet.
    fModel->OnEditText = nullptr;
    fModel->SetPlanilha(nullptr);
}

void TPlanilhaFrame::BuildToolBars() {
    fBar1 = new QToolBar(this);
    fFontCombo = new QFontComboBox(fBar1);
    fFontCombo->setMaxVisibleItems(12);
    fBar1->addWidget(fFontCombo);
    // activated fires only on a user choice, so ShowCell setting the font does not reformat cells.
    connect(fFontCombo, &QComboBox::activated, this, [this] { SetFontName(fFontCombo->currentFont().family().toStdString()); });
    fSizeCombo = new QComboBox(fBar1);
    for (const char* s : kTamanhos) fSizeCombo->addItem(s);
    fSizeCombo->setEditable(true);
    fSizeCombo->setCurrentText("11");
    fBar1->addWidget(fSizeCombo);
    connect(fSizeCombo, &QComboBox::activated, this, [this] { SetFontSize(fSizeCombo->currentText()); });

    // Makes a checkable action; slots taking a bool receive its checked state, the others ignore
    // it.
    auto toggle = [this](QToolBar* ABar, const QString& AText, const QString& AHint, auto AFn) {
        QAction* a = ABar->addAction(AText);
        a->setToolTip(AHint);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, AFn);
        return a;
    };
    fBold = toggle(fBar1, "N", tr("Aplicar negrito a texto selecionado"), [this](bool on) { SetFontStyle(TFontStyle::fsBold, on); });
    fItalic = toggle(fBar1, "I", tr("aplicar itálico ao texto selecionado"), [this](bool on) { SetFontStyle(TFontStyle::fsItalic, on); });
    fUnderline = toggle(fBar1, "S", tr("Sublinhar texto selecionado"), [this](bool on) { SetFontStyle(TFontStyle::fsUnderline, on); });
    fBar1->addSeparator();
    // The three alignment toggles are not exclusive; SetAlinhamento calls ShowCell, which leaves
    // only the matching one checked.
    fLeft = toggle(fBar1, "⇤", tr("Alinhar texto à esquerda"), [this] { SetAlinhamento(TAlinhamento::taEsquerda); });
    fCenter = toggle(fBar1, "↔", tr("Centralizar texto"), [this] { SetAlinhamento(TAlinhamento::taCentro); });
    fRight = toggle(fBar1, "⇥", tr("Alinhar texto à direita"), [this] { SetAlinhamento(TAlinhamento::taDireita); });
    fWrap = toggle(fBar1, "↵", tr("Quebrar texto automaticamente"), [this](bool on) { SetWordBreak(on); });
    QAction* cor = fBar1->addAction(tr("Cor"));
    cor->setToolTip(tr("Cor do texto"));
    // A cancelled color dialog applies nothing (see AskColor).
    connect(cor, &QAction::triggered, this, [this] { AskColor([this](TColor c) { SetFontColor(c); }); });
    fTipoCombo = new QComboBox(fBar1);
    for (const char* t : kTipos) fTipoCombo->addItem(QString::fromUtf8(t));
    fBar1->addWidget(fTipoCombo);
    // The chosen index becomes the cell type directly, which is why kTipos must follow the enum
    // order.
    connect(fTipoCombo, &QComboBox::activated, this, [this](int i) { SetTipo(TTipoCelula(i)); });

    fBar2 = new QToolBar(this);
    QAction* todas = fBar2->addAction(tr("Todas"));
    todas->setToolTip(tr("Aplicar todas as bordas na seleção"));
    connect(todas, &QAction::triggered, this, &TPlanilhaFrame::AllBorders);
    QAction* nenhuma = fBar2->addAction(tr("Nenhuma"));
    nenhuma->setToolTip(tr("Retirar bordas da seleção"));
    connect(nenhuma, &QAction::triggered, this, &TPlanilhaFrame::NoBorders);
    QAction* externas = fBar2->addAction(tr("Externas"));
    externas->setToolTip(tr("Aplicar bordas externas na seleção"));
    connect(externas, &QAction::triggered, this, &TPlanilhaFrame::OuterBorders);
    fBorderLeft = toggle(fBar2, tr("Esq."), tr("Aplicar borda esquerda na seleção"), [this](bool on) { SideBorder(TBordaCelula::bcLeft, on); });
    fBorderRight = toggle(fBar2, tr("Dir."), tr("Aplicar borda direita na seleção"), [this](bool on) { SideBorder(TBordaCelula::bcRight, on); });
    fBorderTop = toggle(fBar2, tr("Sup."), tr("Aplicar borda superior na seleção"), [this](bool on) { SideBorder(TBordaCelula::bcTop, on); });
    fBorderBottom = toggle(fBar2, tr("Inf."), tr("Aplicar borda inferior na seleção"), [this](bool on) { SideBorder(TBordaCelula::bcBottom, on); });
    fBar2->addSeparator();
    QAction* fundo = fBar2->addAction(tr("Fundo"));
    fundo->setToolTip(tr("Cor da célula"));
    connect(fundo, &QAction::triggered, this, [this] { AskColor([this](TColor c) { SetCorPreenchimento(c); }); });
    QAction* borda = fBar2->addAction(tr("Cor da borda"));
    borda->setToolTip(tr("Cor da borda"));
    connect(borda, &QAction::triggered, this, [this] { AskColor([this](TColor c) { SetCorBorda(c); }); });

    fBar3 = new QToolBar(this);
    fBar3->addAction(tr("Mostrar relatório"), this, &TPlanilhaFrame::MostrarRelatorio);
    fBar3->addAction(tr("Parâmetros do relatório"), this, &TPlanilhaFrame::EditarParametros);
    QAction* linhas = fBar3->addAction(tr("Exibir linhas de grade"));
    linhas->setCheckable(true);
    linhas->setChecked(true);
    connect(linhas, &QAction::toggled, this, &TPlanilhaFrame::SetDrawLines);
    fBar3->addAction(tr("Configurações do relatório"), this, &TPlanilhaFrame::Configurar);
    QAction* painel = fBar3->addAction(tr("Painel lateral"));
    painel->setCheckable(true);
    painel->setChecked(true);
    // Hiding the side panel lets the splitter give its space to the grid.
    connect(painel, &QAction::toggled, this, [this](bool on) { fPnlTool->setVisible(on); });
}

void TPlanilhaFrame::ChainFocus() {
    // Tab walks the frame as it reads, so every command is reachable without a mouse: the tool
    // bars, the formula bar, the report commands, then the grid (which Ctrl+Tab leaves).
    QWidget* prev = nullptr;
    // Each widget is placed after the previous one in the tab order.
    auto chain = [&](QWidget* w) {
        if (prev) setTabOrder(prev, w);
        prev = w;
    };
    auto bar = [&](QToolBar* ABar) {
        for (QAction* a : ABar->actions()) {
            // widgetForAction gives the button or widget the bar shows for an action; separators
            // have none and are skipped.
            QWidget* w = a->isSeparator() ? nullptr : ABar->widgetForAction(a);
            if (!w) continue;
            // Tool buttons get Tab focus so they join the chain; embedded combo boxes keep their
            // own policy.
            if (qobject_cast<QToolButton*>(w)) w->setFocusPolicy(Qt::TabFocus);
            chain(w);
        }
    };
    bar(fBar1);
    bar(fBar2);
    chain(fEdit1);
    bar(fBar3);
    chain(fGrid);
}

// Takes ownership of the new sheet, points the model at it and sizes the headers from it.
void TPlanilhaFrame::SetPlanilha(std::unique_ptr<TPlanilha> APlanilha) {
    fPlanilha = std::move(APlanilha);
    fModel->SetPlanilha(fPlanilha.get());
    SyncGridSize();
    ShowCell();
}

void TPlanilhaFrame::LoadFromXML(const std::string& AXML) {
    fPlanilha->LoadFromXML(AXML);
    // A file holds formulas, not their values: without this the cells would show "=…".
    fPlanilha->Calcular();
    // The model is reset because the loaded file can change every cell and the size; selection and
    // current index are cleared so ShowCell shows the no-cell defaults.
    fModel->Reset();
    SyncGridSize();
    fGrid->clearSelection();
    fGrid->setCurrentIndex({});
    ShowCell();
}

void TPlanilhaFrame::SyncGridSize() {
    // The model is reset only when the dimensions differ, e.g. after Configurar changes 50×12 to
    // 60×12.
    if (fModel->rowCount() != fPlanilha->NumLinhas() || fModel->columnCount() != fPlanilha->NumColunas()) fModel->Reset();
    // Blocks the sectionResized handlers, which would otherwise write these same sizes back into
    // the sheet.
    const QSignalBlocker bh(fGrid->horizontalHeader()), bv(fGrid->verticalHeader());
    for (int j = 0; j < fPlanilha->NumColunas(); ++j) fGrid->horizontalHeader()->resizeSection(j, fPlanilha->GetColWidths(j));
    for (int i = 0; i < fPlanilha->NumLinhas(); ++i) fGrid->verticalHeader()->resizeSection(i, fPlanilha->GetRowHeights(i));
    fGrid->viewport()->update();
}

void TPlanilhaFrame::Refresh() {
    fModel->Refresh();
    fGrid->viewport()->update();
}

// ShowCell and the setters treat a null result as no cell at the current index.
TCelula* TPlanilhaFrame::getCelula() const { return fModel->Celula(fGrid->currentIndex()); }

// Collects row by row over the selection rectangle, e.g. 2 rows by 3 columns give 6 entries;
// positions with no cell object give null entries.
std::vector<TCelula*> TPlanilhaFrame::getSelecteds() const {
    std::vector<TCelula*> out;
    const QRect sel = fGrid->Selecao();
    for (int r = sel.top(); sel.isValid() && r <= sel.bottom(); ++r)
        for (int c = sel.left(); c <= sel.right(); ++c) out.push_back(fPlanilha->Matriz(r, c));
    return out;
}

// Reuses the cell at that position or creates one with the text.
TCelula* TPlanilhaFrame::setValCelula(const std::string& AText, int ACol, int ARow) {
    TCelula* c = fPlanilha->Matriz(ARow, ACol);
    if (c) c->setText(AText);
    else c = fPlanilha->AddCelula(ARow, ACol, AText);
    Refresh();
    // The bars are refreshed only when the edited cell is the current one, so their contents are
    // not replaced by another cell's.
    if (fGrid->currentIndex() == fModel->index(ARow, ACol)) ShowCell();
    return c;
}

void TPlanilhaFrame::CommitFormulaBar() {
    if (!fEdit1->isModified() || !fGrid->currentIndex().isValid()) return;
    // Cleared before committing so a second editingFinished (Enter, then focus loss) does not
    // commit again, and so ShowCell's setText starts clean.
    fEdit1->setModified(false);
    const QModelIndex cur = fGrid->currentIndex();
    setValCelula(fEdit1->text().toStdString(), cur.column(), cur.row());
}

void TPlanilhaFrame::ShowCell() {
    // Blocks the combos so setting them from the cell emits nothing; fShowing is true for the same
    // span.
    const QSignalBlocker b1(fFontCombo), b2(fSizeCombo), b3(fTipoCombo);
    fShowing = true;
    const TCelula* c = getCelula();
    QFont barFont("Tahoma");
    barFont.setPixelSize(13);
    QPalette pal = fEdit1->palette();
    pal.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    fLabel1->setText(tr("Texto"));
    // Formula cells are shown with the label "Fórmula" in a monospaced red font.
    if (c && c->isExpressao()) {
        fLabel1->setText(tr("Fórmula"));
        barFont.setFamily("Courier new");
        pal.setColor(QPalette::Text, Qt::red);
    }
    fEdit1->setFont(barFont);
    fEdit1->setPalette(pal);
    fEdit1->setText(QString::fromStdString(TextoEdicao(c)));
    fEdit1->setModified(false);
    // Without a cell the bars show Tahoma 8 black, and every toggle is unchecked because each
    // check starts with c &&.
    const TFont font = c ? c->Font() : TFont{.Name = "Tahoma", .Size = 8, .Color = clBlack, .Style = {}};
    fFontCombo->setCurrentFont(QFont(QString::fromStdString(font.Name)));
    fSizeCombo->setCurrentText(QString::number(font.Size));
    fBold->setChecked(c && font.Style.Contains(TFontStyle::fsBold));
    fItalic->setChecked(c && font.Style.Contains(TFontStyle::fsItalic));
    fUnderline->setChecked(c && font.Style.Contains(TFontStyle::fsUnderline));
    fLeft->setChecked(c && c->Alinhamento == TAlinhamento::taEsquerda);
    fRight->setChecked(c && c->Alinhamento == TAlinhamento::taDireita);
    fCenter->setChecked(c && c->Alinhamento == TAlinhamento::taCentro);
    fWrap->setChecked(c && c->WordBreak);
    fBorderLeft->setChecked(c && c->Bordas.Contains(TBordaCelula::bcLeft));
    fBorderRight->setChecked(c && c->Bordas.Contains(TBordaCelula::bcRight));
    fBorderTop->setChecked(c && c->Bordas.Contains(TBordaCelula::bcTop));
    fBorderBottom->setChecked(c && c->Bordas.Contains(TBordaCelula::bcBottom));
    fTipoCombo->setCurrentIndex(c ? int(c->Tipo) : 0);
    fShowing = false;
}

// With ACreate true, empty positions get a new blank cell so formats such as borders reach them;
// with false only existing cells change. The callback gets the cell with its row and column; an
// invalid selection changes nothing but still refreshes.
void TPlanilhaFrame::ForEachSelected(bool ACreate, const std::function<void(TCelula&, int, int)>& AFn) {
    const QRect sel = fGrid->Selecao();
    for (int r = sel.top(); sel.isValid() && r <= sel.bottom(); ++r)
        for (int col = sel.left(); col <= sel.right(); ++col) {
            TCelula* c = fPlanilha->Matriz(r, col);
            if (!c && ACreate) c = fPlanilha->AddCelula(r, col, {});
            if (c) AFn(*c, r, col);
        }
    Refresh();
}

// Whole cell objects are deleted, so their text and their format both go.
void TPlanilhaFrame::LimparSelecao() {
    const QRect sel = fGrid->Selecao();
    for (int r = sel.top(); sel.isValid() && r <= sel.bottom(); ++r)
        for (int col = sel.left(); col <= sel.right(); ++col)
            if (TCelula* c = fPlanilha->Matriz(r, col)) fPlanilha->DelCelula(c);
    Refresh();
    ShowCell();
}

// Moves or copies the selected block so its top-left lands on ADestino.
void TPlanilhaFrame::MoveCell(QPoint ADestino, bool ACopiar) {
    const QRect sel = fGrid->Selecao();
    if (!sel.isValid()) return;
    fPlanilha->Mover(TRect{sel.left(), sel.top(), sel.right(), sel.bottom()}, TPoint{ADestino.x(), ADestino.y()}, ACopiar);
    // Headers and model are synced with the sheet before the new block is selected.
    SyncGridSize();
    const QRect moved(ADestino, sel.size());
    // The moved block is clipped to the sheet: a 2-column by 3-row block dropped at column 11, row
    // 48 of a 12×50 sheet selects only column 11, rows 48–49.
    fGrid->SelectBlock(moved.intersected(QRect(0, 0, fPlanilha->NumColunas(), fPlanilha->NumLinhas())));
    Refresh();
    ShowCell();
}

// Does nothing, so an object frame's lookup gets back the empty string it passed in.
void TPlanilhaFrame::FuncMethod(TPlanilha*, const std::string&, const std::vector<std::string>&, std::string&) {}

void TPlanilhaFrame::DropObject(TPlanilhaDrag& ADrag, int ARow, int ACol) {
    if (!OnDrop) return;
    // The drag's text is rebuilt as the names of the date parameters joined by ";", e.g. "ini;fim"
    // for two date parameters.
    ADrag.Texto.clear();
    for (const auto& p : fPlanilha->Parametros())
        if (p->Tipo == TTipoParametro::tpData) ADrag.Texto += (ADrag.Texto.empty() ? "" : ";") + p->Nome;
    std::string texto;
    OnDrop(ADrag.Objeto(), texto);
    // An empty text from OnDrop cancels the drop without touching the cell.
    if (texto.empty()) return;
    TCelula* c = setValCelula(texto, ACol, ARow);
    c->Tipo = TipoDrop;
    // Relies on the enum order: every type from tcNumero through tcContabil is right-aligned.
    if (TipoDrop >= TTipoCelula::tcNumero && TipoDrop <= TTipoCelula::tcContabil) c->Alinhamento = TAlinhamento::taDireita;
    Refresh();
}

void TPlanilhaFrame::SetFontName(const std::string& AName) {
    // Font name, size, border color and NoBorders only change existing cells; the other setters
    // create blank cells as needed.
    ForEachSelected(false, [&](TCelula& c, int, int) { c.Font().Name = AName; });
}

void TPlanilhaFrame::SetFontSize(const QString& ASize) {
    // Unreadable size text leaves each cell's own size unchanged.
    ForEachSelected(false, [&](TCelula& c, int, int) { c.Font().Size = ToInt(ASize, c.Font().Size); });
}

void TPlanilhaFrame::SetFontStyle(TFontStyle AStyle, bool AOn) {
    ForEachSelected(true, [&](TCelula& c, int, int) {
        if (AOn) c.Font().Style.Include(AStyle);
        else c.Font().Style.Exclude(AStyle);
    });
}

void TPlanilhaFrame::SetAlinhamento(TAlinhamento AValue) {
    ForEachSelected(true, [&](TCelula& c, int, int) { c.Alinhamento = AValue; });
    // ShowCell re-checks the alignment toggles so only the applied one stays on.
    ShowCell();
}

void TPlanilhaFrame::SetWordBreak(bool AOn) {
    ForEachSelected(true, [&](TCelula& c, int, int) { c.WordBreak = AOn; });
}

void TPlanilhaFrame::SetFontColor(TColor AColor) {
    ForEachSelected(true, [&](TCelula& c, int, int) { c.Font().Color = AColor; });
}

void TPlanilhaFrame::SetTipo(TTipoCelula ATipo) {
    // Every type except Texto and Contábil 2 is right-aligned, e.g. choosing Moeda right-aligns
    // the selection.
    const bool direita = ATipo != TTipoCelula::tcTexto && ATipo != TTipoCelula::tcContabil2;
    ForEachSelected(true, [&](TCelula& c, int, int) {
        c.Tipo = ATipo;
        c.Alinhamento = direita ? TAlinhamento::taDireita : TAlinhamento::taEsquerda;
    });
    ShowCell();
}

void TPlanilhaFrame::SetCorPreenchimento(TColor AColor) {
    ForEachSelected(true, [&](TCelula& c, int, int) { c.CorPreenchimento = AColor; });
}

void TPlanilhaFrame::SetCorBorda(TColor AColor) {
    ForEachSelected(false, [&](TCelula& c, int, int) { c.CorBorda = AColor; });
}

void TPlanilhaFrame::AllBorders() {
    const TBordaCelulas all{TBordaCelula::bcLeft, TBordaCelula::bcRight, TBordaCelula::bcTop, TBordaCelula::bcBottom};
    ForEachSelected(true, [&](TCelula& c, int, int) { c.Bordas = all; });
}

void TPlanilhaFrame::NoBorders() {
    ForEachSelected(false, [](TCelula& c, int, int) { c.Bordas = {}; });
}

void TPlanilhaFrame::OuterBorders() {
    const QRect sel = fGrid->Selecao();
    // Left column first (its cells keep only the left side), then the other edges are added.
    ForEachSelected(true, [&](TCelula& c, int, int col) {
        // Only the left column is reset; interior cells of a wider selection keep whatever borders
        // they already had.
        if (col == sel.left()) c.Bordas = {TBordaCelula::bcLeft};
    });
    ForEachSelected(true, [&](TCelula& c, int r, int col) {
        if (col == sel.right()) c.Bordas.Include(TBordaCelula::bcRight);
        if (r == sel.top()) c.Bordas.Include(TBordaCelula::bcTop);
        // In a 2×2 selection the top-left cell ends with left and top, the bottom-right with right
        // and bottom.
        if (r == sel.bottom()) c.Bordas.Include(TBordaCelula::bcBottom);
    });
}

void TPlanilhaFrame::SideBorder(TBordaCelula ASide, bool AOn) {
    // Only cells on the chosen edge of the selection change, e.g. the top side over rows 2–4
    // touches row 2 only; blank positions across the whole selection still get empty cells.
    const QRect sel = fGrid->Selecao();
    ForEachSelected(true, [&](TCelula& c, int r, int col) {
        const bool edge = (ASide == TBordaCelula::bcLeft && col == sel.left()) || (ASide == TBordaCelula::bcRight && col == sel.right()) ||
                          (ASide == TBordaCelula::bcTop && r == sel.top()) || (ASide == TBordaCelula::bcBottom && r == sel.bottom());
        if (!edge) return;
        if (AOn) c.Bordas.Include(ASide);
        else c.Bordas.Exclude(ASide);
    });
}

void TPlanilhaFrame::SetDrawLines(bool AOn) {
    // The delegate and the grid each draw lines, so both follow the toggle.
    fDelegate->SetDrawLines(AOn);
    fGrid->setShowGrid(AOn);
    fGrid->viewport()->update();
}

void TPlanilhaFrame::AskColor(const std::function<void(TColor)>& AApply) {
    // Cancelling the dialog returns an invalid color, and nothing is applied.
    const QColor c = QColorDialog::getColor(Qt::black, this);
    if (c.isValid()) AApply(FromQColor(c));
}

void TPlanilhaFrame::Configurar() {
    TPlanilha& s = *fPlanilha;
    // The dialog calls aplicar, which reads its fields through form; form is set right after the
    // dialog is built and before exec.
    TFormConfig* form = nullptr;
    auto aplicar = [&] {
        const int linhas = ToInt(form->eNumLinhas->text(), s.NumLinhas());
        // Columns are capped at kMaxNamedColumns; an unreadable row or column count keeps the
        // current one.
        const int colunas = std::min(kMaxNamedColumns, ToInt(form->eNumCols->text(), s.NumColunas()));
        // Shrinking either dimension asks first, with No as the default; declining leaves every
        // setting unchanged.
        if ((linhas < s.NumLinhas() || colunas < s.NumColunas()) &&
            QMessageBox::warning(form, form->windowTitle(),
                                 tr("Poderá haver perda de dados na redução do tamanho da matriz. Deseja continuar assim mesmo?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
        // Unreadable paper fields fall back to 297 by 210 with margins of 7.
        s.AlturaPapel = ToInt(form->eAlt->text(), 297);
        s.LarguraPapel = ToInt(form->eLarg->text(), 210);
        s.MargemEsquerda = ToInt(form->eEsq->text(), 7);
        s.MargemDireita = ToInt(form->eDir->text(), 7);
        s.MargemSuperior = ToInt(form->eSup->text(), 7);
        s.MargemInferior = ToInt(form->eInf->text(), 7);
        s.setOrientacaoPapel(form->Orientacao());
        s.setSize(linhas, colunas);
        SyncGridSize();
        Refresh();
    };
    TFormConfig dlg(this, aplicar);
    form = &dlg;
    // Paper size index 0 is chosen only for exactly 297 by 210, any other size shows index 1.
    dlg.cbTam->setCurrentIndex(s.AlturaPapel == 297 && s.LarguraPapel == 210 ? 0 : 1);
    dlg.eAlt->setText(QString::number(s.AlturaPapel));
    dlg.eLarg->setText(QString::number(s.LarguraPapel));
    dlg.eEsq->setText(QString::number(s.MargemEsquerda));
    dlg.eDir->setText(QString::number(s.MargemDireita));
    dlg.eSup->setText(QString::number(s.MargemSuperior));
    dlg.eInf->setText(QString::number(s.MargemInferior));
    dlg.eNumLinhas->setText(QString::number(s.NumLinhas()));
    dlg.eNumCols->setText(QString::number(s.NumColunas()));
    dlg.SetOrientacao(s.OrientacaoPapel());
    dlg.exec();
}

void TPlanilhaFrame::EditarParametros() {
    TFormListParam form(this);
    form.Classes = fPlanilha->Classes();
    // The form owns the parameters while open; clearing afterwards gives the moved-from vector a
    // known empty state.
    form.SetParametros(std::move(fPlanilha->Parametros()));
    fPlanilha->Parametros().clear();
    form.exec();
    // The parameters come back in the list's row order however the dialog was closed.
    fPlanilha->Parametros() = form.TakeParametros();
}

void TPlanilhaFrame::MostrarRelatorio() { GenerateReport(*fPlanilha, this); }

} // namespace kv
