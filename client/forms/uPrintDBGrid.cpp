/*
 * Builds the print window: a toolbar, a nine-row property grid that mirrors the settings fields,
 * and a report preview side by side. The setters and the grid's editors change a field and call
 * RefreshGrid to redraw the values, but the report reads the fields only when ShowReport runs.
 * ShowReport fills a fixed template with the fonts, colours and the model's visible columns, then
 * lays it out asynchronously. A fresh shared cancel flag marks each build as the current one, so
 * progress or completion from an older build is ignored. Printing, exporting and full screen all
 * use the last prepared pages and do nothing before the first build ends.
 */
#include "forms/uPrintDBGrid.hpp"

#include <QAbstractItemModel>
#include <QAction>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/KvException.hpp"
#include "reports/Report.hpp"
#include "reports/ReportPreview.hpp"
#include "reports/ReportRender.hpp"

namespace kv {

using namespace report;

namespace {

// The grid's report: a title block with the page count, date and time and the note, the table,
// and the page numbers below; A4 with 10 mm margins, portrait or landscape.
QByteArray GridTemplate(bool ALandscape) {
    // Printable width in mm on A4 (210 wide, 297 tall, less 10 mm on each side): 190 in portrait,
    // 277 in landscape. The template's %2 is this width minus 50, e.g. 140 in portrait. That value
    // is the title memo's width and the left edge of the 50 mm wide page-count and date memos, so
    // those memos end at the right margin.
    const double width = ALandscape ? 277 : 190;
    return QStringLiteral(R"(<Report>
  <Page Orientation="%1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <Band Name="ReportTitle1" Type="ReportTitle" Height="19">
      <Memo Name="MemoTitulo" Left="0" Top="0" Width="%2" Height="9" Font="Arial,16,Bold" Stretch="1">[Titulo]</Memo>
      <Memo Name="MemoPaginas" Left="%2" Top="0" Width="50" Height="4.5" Font="Arial,9" Align="Right">Total de páginas: [TotalPages#]</Memo>
      <Memo Name="MemoData" Left="%2" Top="4.5" Width="50" Height="4.5" Font="Arial,9" Align="Right">[Date] [Time]</Memo>
      <Memo Name="MemoObs" Left="0" Top="10" Width="0" Height="7" Font="Arial,13">[Obs]</Memo>
    </Band>
    <Band Name="Tabela" Type="MasterData" Height="0">
      <Table Name="Cross" DataSet="Grade" Top="1"/>
    </Band>
    <Band Name="PageFooter1" Type="PageFooter" Height="6">
      <Memo Name="MemoPagina" Left="0" Top="1" Width="0" Height="5" Font="Arial,9" Align="Center">Pág [Page#] de [TotalPages#]</Memo>
    </Band>
  </Page>
</Report>)")
        .arg(ALandscape ? "poLandscape" : "poPortrait")
        .arg(width - 50)
        .toUtf8();
}

const char* kTip = "Clique em atualizar para aplicar as alterações";

// Only the family is written as text; RefreshGrid shows the style through the item's own font.
QString FontText(const QFont& AFont) { return AFont.family(); }

} // namespace

TfrmPrintDBGrid::TfrmPrintDBGrid(QAbstractItemModel* AModel, QHeaderView* AHeader, QWidget* AParent)
    : QDialog(AParent), fModel(AModel), fHeader(AHeader) {
    setWindowTitle(QStringLiteral("Relatório"));
    setObjectName(QStringLiteral("frmPrintDBGrid"));
    // The title default matches the template's own MemoTitulo font; the column-heading font copies
    // the table font and adds bold.
    fFontTitulo = QFont(QStringLiteral("Arial"));
    fFontTitulo.setPointSize(16);
    fFontTitulo.setBold(true);
    fFontTabela = QFont(QStringLiteral("Arial"));
    fFontTabela.setPointSize(9);
    fFontTituloColunas = fFontTabela;
    fFontTituloColunas.setBold(true);

    auto* lay = new QVBoxLayout(this);
    BuildToolBar(lay);

    auto* split = new QSplitter(this);
    fPanel = new QWidget(split);
    auto* left = new QVBoxLayout(fPanel);
    left->setContentsMargins(0, 0, 0, 0);
    // Nine rows, one per TRow value in enum order; BuildPropertyGrid's names array and every row
    // index depend on that order.
    fGrid = new QTableWidget(9, 2, fPanel);
    BuildPropertyGrid();
    left->addWidget(fGrid, 1);
    fTip = new QLabel(QString::fromUtf8(kTip), fPanel);
    fTip->setObjectName(QStringLiteral("lbDica"));
    fTip->setAlignment(Qt::AlignCenter);
    fTip->setWordWrap(true);
    // Collapsed to zero width, so the tip stays invisible until ShowTip widens it.
    fTip->setMaximumWidth(0);
    left->addWidget(fTip, 0, Qt::AlignHCenter);
    fProgress = new QProgressBar(fPanel);
    fProgress->setRange(0, 100);
    fProgress->hide();
    left->addWidget(fProgress);
    fPreview = new TReportPreview(split);
    fPreview->setObjectName(QStringLiteral("Preview"));
    split->addWidget(fPanel);
    split->addWidget(fPreview);
    // The preview takes any extra width the splitter gains.
    split->setStretchFactor(1, 1);
    split->setSizes({380, 620});
    lay->addWidget(split, 1);
    resize(1000, 650);
}

// Tells a running build to stop. The flag is a shared_ptr that the build's callbacks also hold, so
// it stays valid after the window is gone.
TfrmPrintDBGrid::~TfrmPrintDBGrid() {
    if (fCancel) *fCancel = true;
}

void TfrmPrintDBGrid::BuildToolBar(QVBoxLayout* ALayout) {
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Adds a toolbar action whose tooltip is the text without '&' plus the native shortcut, e.g.
    // "Imprimir (Ctrl+P)" where Print is Ctrl+P.
    const auto add = [&](const QString& AText, QKeySequence AKey, auto ASlot) {
        QAction* a = bar->addAction(AText, this, ASlot);
        a->setShortcut(AKey);
        a->setToolTip(QStringLiteral("%1 (%2)").arg(QString(AText).remove('&'), AKey.toString(QKeySequence::NativeText)));
        return a;
    };
    add(QStringLiteral("&Imprimir"), QKeySequence::Print, [this] { PrintWithDialog(); });
    add(QStringLiteral("Tamanho &normal"), QKeySequence(Qt::CTRL | Qt::Key_0), [this] { fPreview->SetZoom(1); });
    add(QStringLiteral("&Diminuir"), QKeySequence::ZoomOut, [this] { fPreview->ZoomOut(); });
    add(QStringLiteral("&Aumentar"), QKeySequence::ZoomIn, [this] { fPreview->ZoomIn(); });

    auto* exportButton = new QToolButton(bar);
    exportButton->setText(QStringLiteral("&Exportar"));
    exportButton->setToolTip(QStringLiteral("Exportar para Excel (Ctrl+E)"));
    exportButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // Clicking the button itself exports to Excel (see the clicked connection below); its arrow
    // opens the menu of formats.
    exportButton->setPopupMode(QToolButton::MenuButtonPopup);
    auto* menu = new QMenu(exportButton);
    const std::pair<const char*, TExportFormat> choices[] = {
        {"PDF", TExportFormat::Pdf}, {"Excel", TExportFormat::Xlsx}, {"CSV", TExportFormat::Csv},
        {"Texto simples", TExportFormat::Text}, {"ODT (Writer)", TExportFormat::Odt}, {"JPG", TExportFormat::Jpg}};
    for (const auto& [text, format] : choices) {
        // Before C++20 a lambda cannot capture a structured binding, so the format is copied
        // first.
        const TExportFormat f = format;
        menu->addAction(QString::fromUtf8(text), this, [this, f] { ExportWithDialog(f); });
    }
    exportButton->setMenu(menu);
    connect(exportButton, &QToolButton::clicked, this, [this] { ExportWithDialog(TExportFormat::Xlsx); });
    bar->addWidget(exportButton);

    add(QStringLiteral("&Tela inteira"), QKeySequence(Qt::Key_F11), [this] { ShowFullScreen(); });
    // Kept so ShowReport can disable it while a build runs.
    fRefresh = add(QStringLiteral("At&ualizar"), QKeySequence::Refresh, [this] { ShowReport(); });
    ALayout->addWidget(bar);
}

void TfrmPrintDBGrid::BuildPropertyGrid() {
    fGrid->setObjectName(QStringLiteral("PropertyGrid"));
    fGrid->setHorizontalHeaderLabels({QStringLiteral("Propriedade"), QStringLiteral("Valor")});
    fGrid->verticalHeader()->hide();
    fGrid->horizontalHeader()->setStretchLastSection(true);
    fGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    fGrid->setTabKeyNavigation(false);
    // Must follow the TRow order.
    const char* names[] = {"Título", "Fonte do título", "Fonte do título da coluna", "Fonte da tabela", "Cor de fundo da tabela",
                           "Cor de fundo do título das colunas", "Exibir linhas da grade", "Orientação", "Observações"};
    for (int r = 0; r < 9; ++r) {
        auto* name = new QTableWidgetItem(QString::fromUtf8(names[r]));
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        fGrid->setItem(r, 0, name);
        auto* value = new QTableWidgetItem;
        // Only the title and the notes are typed in place; the other values change through the
        // "..." button, the combo box, a click or a key.
        value->setFlags(r == rTitulo || r == rObs ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                                  : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        fGrid->setItem(r, 1, value);
    }
    fGrid->resizeColumnToContents(0);

    // Child of the viewport, so the coordinates from visualRect place it directly over the cell.
    fEllipsis = new QToolButton(fGrid->viewport());
    fEllipsis->setObjectName(QStringLiteral("btReticencias"));
    fEllipsis->setText(QStringLiteral("..."));
    fEllipsis->setToolTip(QStringLiteral("Escolher (Enter)"));
    fEllipsis->hide();
    connect(fEllipsis, &QToolButton::clicked, this, [this] { EditCurrent(); });

    fOrientation = new QComboBox(fGrid->viewport());
    fOrientation->setObjectName(QStringLiteral("cbOrientacao"));
    fOrientation->addItems({QStringLiteral("Retrato"), QStringLiteral("Paisagem")});
    fOrientation->hide();
    // activated fires only on a user choice, not when RefreshGrid calls setCurrentIndex, so
    // refreshing never loops back here.
    connect(fOrientation, &QComboBox::activated, this, [this](int AIndex) {
        SetLandscape(AIndex == 1);
        ShowTip();
    });

    RefreshGrid();
    connect(fGrid, &QTableWidget::cellClicked, this, [this](int r, int c) {
        // A click on the grid-lines value toggles it, since that row has no editor.
        if (c == 1 && r == rLinhas) {
            SetExibirLinhasGrade(!fExibirLinhasGrade);
            ShowTip();
        }
    });
    fGrid->installEventFilter(this);
    connect(fGrid, &QTableWidget::currentCellChanged, this, [this](int r, int c) { CellSelected(r, c); });
    // Connected after the first RefreshGrid; later refreshes are filtered by fFilling in
    // CellChanged.
    connect(fGrid, &QTableWidget::cellChanged, this, [this](int r, int c) { CellChanged(r, c); });
}

void TfrmPrintDBGrid::RefreshGrid() {
    // setText below emits cellChanged; the flag makes CellChanged ignore those emissions, so
    // refreshing does not re-read the title and notes or show the tip.
    fFilling = true;
    const auto font = [&](int ARow, const QFont& AFont) {
        QTableWidgetItem* i = fGrid->item(ARow, 1);
        i->setText(FontText(AFont));
        QFont shown = AFont;
        // Shown at 10 pt whatever the real size, e.g. the 16 pt bold title font shows as "Arial"
        // in bold 10 pt, so row heights stay even.
        shown.setPointSize(10);
        i->setFont(shown);
    };
    const auto color = [&](int ARow, const QColor& AColor) {
        QPixmap swatch(32, 14);
        swatch.fill(AColor);
        // The temporary painter is destroyed at the end of this statement, so the outline is
        // finished before the pixmap becomes an icon.
        QPainter(&swatch).drawRect(0, 0, 31, 13);
        fGrid->item(ARow, 1)->setIcon(QIcon(swatch));
        // Shows the colour as #rrggbb, e.g. the default heading colour 192,192,192 reads #c0c0c0.
        fGrid->item(ARow, 1)->setText(AColor.name());
    };
    fGrid->item(rTitulo, 1)->setText(fTitulo);
    font(rFonteTitulo, fFontTitulo);
    font(rFonteTituloColuna, fFontTituloColunas);
    font(rFonteTabela, fFontTabela);
    color(rCorTabela, fBackColor);
    color(rCorTituloColunas, fBackColColor);
    fGrid->item(rLinhas, 1)->setCheckState(fExibirLinhasGrade ? Qt::Checked : Qt::Unchecked);
    fGrid->item(rLinhas, 1)->setText(fExibirLinhasGrade ? QStringLiteral("Sim") : QStringLiteral("Não"));
    fGrid->item(rOrientacao, 1)->setText(fLandscape ? QStringLiteral("Paisagem") : QStringLiteral("Retrato"));
    fOrientation->setCurrentIndex(fLandscape ? 1 : 0);
    fGrid->item(rObs, 1)->setText(fObs);
    fFilling = false;
}

void TfrmPrintDBGrid::CellSelected(int ARow, int AColumn) {
    fEllipsis->hide();
    fOrientation->hide();
    // Editors belong only to the value column; any other selection just hides them.
    if (AColumn != 1) return;
    const QRect cell = fGrid->visualRect(fGrid->model()->index(ARow, 1));
    if (ARow >= rFonteTitulo && ARow <= rCorTituloColunas) {
        // A square button inset 2 px, e.g. a 30 px row gets a 26 px button at the cell's right
        // edge.
        const int h = cell.height() - 4;
        fEllipsis->setGeometry(cell.right() - h, cell.top() + 2, h, h);
        fEllipsis->show();
    } else if (ARow == rOrientacao) {
        fOrientation->setGeometry(cell);
        fOrientation->show();
        // Focused so the keyboard can choose at once.
        fOrientation->setFocus();
    }
}

// A cancelled font or colour dialog leaves the value as it was; the refresh and the tip below
// still run.
void TfrmPrintDBGrid::EditCurrent() {
    const int row = fGrid->currentRow();
    const auto pickFont = [&](QFont& AFont) {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, AFont, this);
        if (ok) AFont = f;
    };
    const auto pickColor = [&](QColor& AColor) {
        const QColor c = QColorDialog::getColor(AColor, this);
        if (c.isValid()) AColor = c;
    };
    switch (row) {
    case rFonteTitulo: pickFont(fFontTitulo); break;
    case rFonteTituloColuna: pickFont(fFontTituloColunas); break;
    case rFonteTabela: pickFont(fFontTabela); break;
    case rCorTabela: pickColor(fBackColor); break;
    case rCorTituloColunas: pickColor(fBackColColor); break;
    case rLinhas: SetExibirLinhasGrade(!fExibirLinhasGrade); break;
    // Only opens the list; the choice then arrives through the activated handler, which refreshes
    // and shows the tip itself.
    case rOrientacao: fOrientation->showPopup(); return;
    default: return;
    }
    RefreshGrid();
    ShowTip();
}

void TfrmPrintDBGrid::CellChanged(int ARow, int AColumn) {
    if (fFilling || AColumn != 1) return;
    if (ARow == rTitulo) fTitulo = fGrid->item(ARow, 1)->text();
    else if (ARow == rObs) fObs = fGrid->item(ARow, 1)->text();
    else return;
    ShowTip();
}

void TfrmPrintDBGrid::ShowTip() {
    // Each call makes a new animation owned by the tip and deleted when it stops; it widens the
    // tip from 0 to the panel's width over half a second.
    auto* anim = new QPropertyAnimation(fTip, "maximumWidth", fTip);
    anim->setDuration(500);
    anim->setStartValue(0);
    anim->setEndValue(fPanel->width());
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Each setter updates only the field and the grid; the preview keeps its old pages until
// ShowReport runs.
void TfrmPrintDBGrid::SetTitulo(const QString& AValue) {
    fTitulo = AValue;
    RefreshGrid();
}
void TfrmPrintDBGrid::SetObs(const QString& AValue) {
    fObs = AValue;
    RefreshGrid();
}
void TfrmPrintDBGrid::SetExibirLinhasGrade(bool AValue) {
    fExibirLinhasGrade = AValue;
    RefreshGrid();
}
void TfrmPrintDBGrid::SetLandscape(bool AValue) {
    fLandscape = AValue;
    RefreshGrid();
}
void TfrmPrintDBGrid::SetFontTitulo(const QFont& AValue) {
    fFontTitulo = AValue;
    RefreshGrid();
}
void TfrmPrintDBGrid::SetFontTabela(const QFont& AValue) {
    fFontTabela = AValue;
    RefreshGrid();
}
void TfrmPrintDBGrid::SetFontTituloColunas(const QFont& AValue) {
    fFontTituloColunas = AValue;
    RefreshGrid();
}
void TfrmPrintDBGrid::SetBackColor(const QColor& AValue) {
    fBackColor = AValue;
    RefreshGrid();
}
void TfrmPrintDBGrid::SetBackColColor(const QColor& AValue) {
    fBackColColor = AValue;
    RefreshGrid();
}

std::shared_ptr<TReport> TfrmPrintDBGrid::MakeReport() const {
    auto r = std::make_shared<TReport>();
    r->Template = ParseTemplate(GridTemplate(fLandscape));
    // Hinting fits glyphs to the screen's pixel grid; turning it off keeps report text layout
    // independent of the display.
    const auto unhinted = [](QFont AFont) {
        AFont.setHintingPreference(QFont::PreferNoHinting);
        return AFont;
    };
    r->Template.FindObject(QStringLiteral("MemoTitulo"))->Font = unhinted(fFontTitulo);
    TReportObject& table = *r->Template.FindObject(QStringLiteral("Cross"));
    table.Font = unhinted(fFontTabela);
    table.HeaderFont = unhinted(fFontTituloColunas);
    table.Fill = fBackColor;
    table.HeaderFill = fBackColColor;
    // A frame string when grid lines are on; an empty string leaves the table without one.
    table.Frame = fExibirLinhasGrade ? QStringLiteral("LTRB") : QString();
    // The values print as typed: the engine never reads a variable as an expression.
    r->Variables[QStringLiteral("Titulo")] = fTitulo;
    r->Variables[QStringLiteral("Obs")] = fObs;

    std::vector<TModelColumn> columns;
    const int n = fModel->columnCount();
    for (int v = 0; v < n; ++v) {
        // v is a visual position. If the user dragged logical column 2 to the front, visual 0 maps
        // to logical 2 and it prints first. logicalIndex gives -1 past the header's sections, and
        // such positions are skipped like hidden ones.
        const int logical = fHeader ? fHeader->logicalIndex(v) : v;
        if (logical < 0 || (fHeader && fHeader->isSectionHidden(logical))) continue;
        columns.push_back({logical, fModel->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString()});
    }
    // Named Grade to match the DataSet attribute of the template's Cross table.
    r->Datasets[QStringLiteral("Grade")] = DatasetFromModel(*fModel, columns);
    return r;
}

void TfrmPrintDBGrid::ShowReport() {
    // Stops any running build. The new flag's identity then marks this build as the current one
    // for the callbacks below.
    if (fCancel) *fCancel = true;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    fCancel = cancel;
    std::shared_ptr<TReport> report;
    try {
        report = MakeReport();
    } catch (...) {
        // If the report cannot be made, Building() turns false again before the exception leaves;
        // the older build has already been told to stop.
        fCancel.reset();
        throw;
    }
    // The settings and Atualizar stay disabled until the completion below re-enables them.
    fPanel->setEnabled(false);
    fRefresh->setEnabled(false);
    fProgress->setValue(0);
    fProgress->show();
    PrepareAsync(
        report, this, cancel, [this, cancel](int p) { if (fCancel == cancel) fProgress->setValue(p); },
        [this, cancel](std::shared_ptr<const TPreparedReport> APages, std::exception_ptr AFailure) {
            if (fCancel != cancel) return;   // a newer build replaced this one
            // From here Building() is false.
            fCancel.reset();
            fPanel->setEnabled(true);
            fRefresh->setEnabled(true);
            fProgress->hide();
            // A failed build may deliver no pages; the preview and fPrepared then keep the
            // previous ones.
            if (APages) {
                fPrepared = APages;
                fPreview->SetReport(APages);
            }
            // A handler in OnBuilt replaces the default message and receives a null pointer after
            // a success.
            if (OnBuilt) OnBuilt(AFailure);
            else if (AFailure) {
                try {
                    std::rethrow_exception(AFailure);
                } catch (const EAbort&) {
                } catch (const std::exception& e) {
                    QMessageBox::warning(this, windowTitle(), QString::fromUtf8(e.what()));
                }
            }
        });
}

void TfrmPrintDBGrid::Print(QPrinter& APrinter) {
    // Before the first build ends, nothing is printed.
    if (fPrepared) PrintReport(*fPrepared, APrinter);
}

QStringList TfrmPrintDBGrid::Export(TExportFormat AFormat, const QString& AFileName) {
    // Without prepared pages, nothing is written and the list is empty.
    if (!fPrepared) return {};
    return ExportReport(*fPrepared, AFormat, AFileName);
}

void TfrmPrintDBGrid::PrintWithDialog() {
    if (!fPrepared) return;
    try {
        report::PrintWithDialog(*fPrepared, this, false);
    } catch (const std::exception& e) {
        QMessageBox::warning(this, windowTitle(), QString::fromUtf8(e.what()));
    }
}

void TfrmPrintDBGrid::ExportWithDialog(TExportFormat AFormat) {
    if (!fPrepared) return;
    const QString ext = ExportExtension(AFormat);
    // Suggests the title plus the format's extension, e.g. a title of Vendas gives "Vendas." and
    // the extension; with no title the name starts with "relatorio.".
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Exportar"), fTitulo.isEmpty() ? QStringLiteral("relatorio.") + ext : fTitulo + '.' + ext,
                                                      QStringLiteral("*.%1").arg(ext));
    // An empty name means the user cancelled the dialog.
    if (name.isEmpty()) return;
    try {
        Export(AFormat, name);
    } catch (const std::exception& e) {
        QMessageBox::warning(this, windowTitle(), QString::fromUtf8(e.what()));
    }
}

void TfrmPrintDBGrid::ShowFullScreen() {
    if (!fPrepared) return;
    // A modal window with its own preview over the same prepared pages; exec returns only when it
    // closes.
    QDialog full(this);
    full.setWindowTitle(windowTitle());
    auto* lay = new QVBoxLayout(&full);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* preview = new TReportPreview(&full);
    lay->addWidget(preview);
    preview->SetReport(fPrepared);
    full.showMaximized();
    preview->ZoomPageWidth();
    preview->setFocus();
    full.exec();
}

void TfrmPrintDBGrid::closeEvent(QCloseEvent* AEvent) {
    // Closing stops a build silently.
    if (fCancel) *fCancel = true;
    // Clearing the flag makes the completion return at its first check, so neither the widgets nor
    // OnBuilt are touched.
    fCancel.reset();
    QDialog::closeEvent(AEvent);
}

bool TfrmPrintDBGrid::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // From the keyboard, Enter, F2 or Space on a value opens its choice, as the "..." button does.
    if (AWatched == fGrid && AEvent->type() == QEvent::KeyPress && fGrid->currentColumn() == 1 &&
        fGrid->currentRow() >= rFonteTitulo && fGrid->currentRow() <= rOrientacao) {
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2 || key == Qt::Key_Space) {
            EditCurrent();
            // The key is consumed, so the table does not also act on it.
            return true;
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

} // namespace kv
