/*
 * The base report page. AtualizarRelatorio builds a fresh TReport: it loads the template file with
 * the user's margins, sets the header variables, lets the subclass fill data in
 * DoAtualizarRelatorio, adds the warnings dataset, applies the style and hands the report to a
 * TRelThread for layout. The result comes back through Built, which stores the pages and shows
 * them unless the frame is prepared. Built then reports success or failure through OnBuilt or a
 * message box. FFrameState blocks a second build while one runs, and the selector widget is
 * disabled for the same span. Printing and export use only the last built pages.
 */
#include "reports/uRelFrame.hpp"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include "base/KvException.hpp"
#include "entities/ReportClasses.hpp"
#include "reports/RelThread.hpp"
#include "reports/ReportExport.hpp"
#include "reports/ReportPreview.hpp"
#include "reports/ReportRender.hpp"
#include "reports/ReportStyles.hpp"
#include "services/utilsParvona.hpp"
#include "settings/IniFile.hpp"
#include "wait/uWaitFormE.hpp"

namespace kv {

using namespace report;

namespace {

constexpr int kWaitDelayMs = 400;    // a wait window only for builds that take long
// Warning texts are cut to this many characters in the warnings dataset.
constexpr int kMaxWarningLength = 255;

QString ShortDate(QDate ADate) { return ADate.isValid() ? ADate.toString(QStringLiteral("dd/MM/yyyy")) : QString(); }

// Gives the month name and year: 15/03/2020 gives "Março de 2020".
QString MonthOf(QDate ADate) {
    static const char* const kMonths[] = {"Janeiro", "Fevereiro", "Março", "Abril", "Maio", "Junho",
                                          "Julho", "Agosto", "Setembro", "Outubro", "Novembro", "Dezembro"};
    return QStringLiteral("%1 de %2").arg(QString::fromUtf8(kMonths[ADate.month() - 1])).arg(ADate.year());
}

bool LastOfMonth(QDate ADate) { return ADate.day() == ADate.daysInMonth(); }

// A colour of the settings file: 0x00BBGGRR.
QColor FromTColor(int32_t AValue) { return QColor(AValue & 0xff, (AValue >> 8) & 0xff, (AValue >> 16) & 0xff); }

// Indexed by the export index, so its order must stay in step with the rows of TExportSelector's
// list.
const TExportFormat kExportFormats[] = {TExportFormat::Pdf, TExportFormat::Xlsx, TExportFormat::Html, TExportFormat::Odt,
                                        TExportFormat::Text, TExportFormat::Csv, TExportFormat::Jpg};

} // namespace

TRelFrame::TRelFrame(QWidget* AOwner)
    : TPaginaFrame(AOwner), FStylesPath(QDir::current().filePath(QStringLiteral("ReportStyles"))),
      FReport(std::make_shared<TReport>()), fPreview(new TReportPreview(this)) {
    fPreview->setObjectName(QStringLiteral("Preview"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(fPreview);
    // The owner is the widget that StartUpdateReport disables while a build runs.
    FSelectorForm = AOwner;
    FFrameState = TFrameState::FsFrameReady;
}

TRelFrame::~TRelFrame() {
    // The wait window belongs to the page's window, which may outlive this frame.
    CloseWait();
}

void TRelFrame::SetPrepared(bool AValue) {
    FPrepared = AValue;
    // A prepared frame is hidden; Built then keeps its pages without putting them in the preview.
    setVisible(!AValue);
}

QString TRelFrame::ReportTitle() const {
    return FConfiguracao ? QString::fromStdString(FConfiguracao->GetTitulo()) : GetReportTitle();
}

// Read from the settings file on every call, so options saved by the dialog apply at the next
// build. Defaults are used when no file is set.
TReportSettings TRelFrame::Settings() const { return IniFile() ? TReportSettings::Load(*IniFile()) : TReportSettings{}; }

// Examples: 01/03/2020 to 31/03/2020 gives "Março de 2020"; 01/01/2020 to 31/12/2020 gives "2020";
// 05/03/2020 to 10/03/2020 gives "05/03/2020 - 10/03/2020". With no start, an end of 29/02/2020
// gives "Fevereiro de 2020" and an end of 10/02/2020 gives "10/02/2020". An invalid end gives an
// empty string.
QString TRelFrame::FormatDateDemons(QDate AStart, QDate AEnd) {
    if (!AEnd.isValid()) return {};
    if (!AStart.isValid()) return LastOfMonth(AEnd) ? MonthOf(AEnd) : ShortDate(AEnd);
    if (AStart.year() == AEnd.year() && AStart.month() == AEnd.month() && AStart.day() == 1 && LastOfMonth(AEnd))
        return MonthOf(AEnd);
    if (AStart.year() == AEnd.year() && AStart == QDate(AStart.year(), 1, 1) && AEnd == QDate(AEnd.year(), 12, 31))
        return QString::number(AEnd.year());
    return QStringLiteral("%1 - %2").arg(ShortDate(AStart), ShortDate(AEnd));
}

void TRelFrame::LoadReport() {
    const QString file = QDir(FRelPath).filePath(FReportFile);
    // A missing or unnamed template is an error. AtualizarRelatorio turns it into a cleared
    // preview and rethrows it.
    if (FReportFile.isEmpty() || !QFile::exists(file)) throw Exception("Arquivo de relatório inexistente: " + file.toStdString());
    // Margins fall back to 5 when no settings file is set, replacing the header's initial 10.
    FLeftMargin = FRightMargin = FTopMargin = FBottomMargin = 5;
    if (IniFile()) {
        const TReportSettings s = Settings();
        FLeftMargin = s.LeftMargin;
        FRightMargin = s.RightMargin;
        FTopMargin = s.TopMargin;
        FBottomMargin = s.BottomMargin;
    }
    // The template and the base it names are adjusted here, in memory: the templates folder is
    // shared by every frame and may be read-only.
    TReportTemplate t = LoadTemplateFile(file);
    // A template without an orientation is treated as portrait.
    if (!t.HasOrientation) t.Page.Orientation = QStringLiteral("poPortrait");
    const bool landscape = t.Page.Landscape();
    // Only margins the template itself defines are replaced; absent ones stay absent.
    const auto set = [](std::optional<double>& AMargin, int AValue) {
        if (AMargin) AMargin = AValue;
    };
    set(t.Page.LeftMargin, landscape ? FTopMargin : FLeftMargin);
    set(t.Page.RightMargin, landscape ? FBottomMargin : FRightMargin);
    set(t.Page.TopMargin, landscape ? FLeftMargin : FTopMargin);
    set(t.Page.BottomMargin, landscape ? FRightMargin : FBottomMargin);
    FReport->Template = std::move(t);
}

void TRelFrame::SetVariablesReport() {
    TReportVariables& v = FReport->Variables;
    const bool frenteVerso = fModoImpressaoFrenteVerso;
    // A configuration's own choice wins over the frame's property.
    const bool assinaturas = FConfiguracao ? FConfiguracao->ExibirAssinaturas : FShowAssinaturas;
    v[QStringLiteral("Estabelecimento")] = EstabelecimentoNome;
    v[QStringLiteral("DataEmissao")] = ShortDate(FDate);
    v[QStringLiteral("Dataini")] = ShortDate(FDataIni);
    v[QStringLiteral("Datafim")] = ShortDate(FDataFim);
    v[QStringLiteral("CNPJ")] =
        EstabelecimentoCNPJ.isEmpty() ? QString() : QString::fromStdString(MaskText(EstabelecimentoCNPJ.toStdString(), "00.000.000/0000-00;1;_"));
    v[QStringLiteral("Reltitle")] = ReportTitle();
    // With friendly dates the subtitle reads "Período de Março de 2020"; otherwise it reads "De
    // 01/03/2020 a 31/03/2020".
    v[QStringLiteral("RelSubTitle")] = FUseDataAmigavel ? QStringLiteral("Período de ") + FormatDateDemons(FDataIni, FDataFim)
                                                       : QStringLiteral("De %1 a %2").arg(ShortDate(FDataIni), ShortDate(FDataFim));
    v[QStringLiteral("PageIni")] = QString::number(FPageIni);
    // The label is "Página" for double-sided printing and "Folha" otherwise.
    v[QStringLiteral("PagName")] = frenteVerso ? QStringLiteral("Página") : QStringLiteral("Folha");
    v[QStringLiteral("IE")] = EstabelecimentoIE;
    v[QStringLiteral("IM")] = EstabelecimentoIM;
    v[QStringLiteral("ShowAssinatura")] = assinaturas ? QStringLiteral("True") : QStringLiteral("False");
    v[QStringLiteral("Avisos")] = QString();
    // Numbering starts at FPageIni both in the PageIni variable and in the page itself.
    FReport->Template.Page.FirstPageNumber = FPageIni;
    // Without signatures, the signature band is removed from this build's template before
    // DoLoadStyle looks for it.
    if (!assinaturas) std::erase_if(FReport->Template.Bands, [](const TBand& b) { return b.Name == QLatin1String("mdAssinatura"); });
}

void TRelFrame::MakeValidateList() {
    fValidateList.clear();
    // Warnings are gathered only when neither the frame nor the saved settings suppress them.
    if (!fSuprimirAvisos && !Settings().SuprimirAvisos) GetValidateList(fValidateList);
    TReportDataset avisos(QStringList{QStringLiteral("ErrorCode"), QStringLiteral("Msg")});
    for (const auto& w : fValidateList)
        avisos.AddRow({{QString::number(w.Code), double(w.Code)}, {w.Msg.left(kMaxWarningLength), std::nullopt}});
    // The dataset is set even when it has no rows.
    FReport->Datasets[QStringLiteral("Avisos")] = std::move(avisos);
}

bool TRelFrame::LoadStyle() { return DoLoadStyle(FReport->Template, FConfiguracao, Settings(), FStylesPath); }

bool TRelFrame::DoLoadStyle(TReportTemplate& AReport, const TCustomParamReport* AConfiguracao, const TReportSettings& ASettings,
                            const QString& AStylesPath) {
    try {
        // All changes go to a copy that replaces AReport only at the end, so a failing style file
        // leaves the template untouched.
        TReportTemplate t = AReport;
        // Tagging the signature band exempts its lines from the line colour and grid visibility
        // below.
        if (TBand* signature = t.FindBand(QStringLiteral("mdAssinatura"))) signature->Tag = 1;
        // The style index picks the file: Style 2 reads reportStyles2.fs3 from AStylesPath.
        const TStyleSheet styles = LoadStyleSheet(QDir(AStylesPath).filePath(QStringLiteral("reportStyles%1.fs3").arg(ASettings.Style)));
        ApplyStyles(t, styles);
        const QColor line = FromTColor(ASettings.LineColor);
        bool vert = ASettings.VertGridLines, horz = ASettings.HorzGridLines, alternate = ASettings.AlternateColor;
        // A grid configuration overrides all three of these settings.
        if (const auto* grid = dynamic_cast<const TParamReportGrid*>(AConfiguracao)) {
            vert = grid->LinhasV;
            horz = grid->LinhasH;
            alternate = grid->EfeitoZebrado;
        }
        const auto hl = styles.find(QStringLiteral("TextoHighlight"));
        for (TBand& band : t.Bands)
            for (TReportObject& o : band.Objects) {
                if (o.Kind == TObjectKind::Line) {
                    // Lines outside the page header and outside tagged bands take the line colour,
                    // and they show only with horizontal grid lines.
                    if (band.Type != TBandType::PageHeader && band.Tag == 0) {
                        o.Color = line;
                        o.Visible = horz;
                    }
                    continue;
                }
                o.FrameColor = line;
                // A grid cell is an untagged object in an untagged master data band or in a tagged
                // child band.
                const bool gridCell = o.Tag == 0 && ((band.Type == TBandType::MasterData && band.Tag == 0) ||
                                                     (band.Type == TBandType::Child && band.Tag != 0));
                if (!gridCell) continue;
                // Both grids give "TBLR", horizontal only gives "TB", vertical only gives "LR",
                // and neither gives an empty frame.
                o.Frame = QString(horz ? "TB" : "") + QString(vert ? "LR" : "");
                if (alternate && o.Kind == TObjectKind::Memo) {
                    // An existing highlight keeps its condition; a new one marks even lines. The
                    // style's TextoHighlight entry, when present, supplies the fill and font
                    // colour.
                    if (!o.Highlight) o.Highlight = THighlight{QStringLiteral("<Line> mod 2 = 0"), {}, {}};
                    if (hl != styles.end()) {
                        o.Highlight->Fill = hl->second.Fill;
                        o.Highlight->FontColor = hl->second.Color;
                    }
                }
            }
        AReport = std::move(t);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TRelFrame::StartUpdateReport() {
    // Disables the selector widget, unless it is this frame, so no other build can be started from
    // it meanwhile.
    FFrameState = TFrameState::FsFrameUpdate;
    if (FSelectorForm && FSelectorForm != this) FSelectorForm->setEnabled(false);
}

void TRelFrame::EndUpdateReport() {
    FFrameState = TFrameState::FsFrameReady;
    if (FSelectorForm && FSelectorForm != this) FSelectorForm->setEnabled(true);
    UpdateActionsStates();
}

void TRelFrame::AtualizarRelatorio() {
    // Ignored while the frame is being created or updated, so only one build runs per frame.
    if (FFrameState != TFrameState::FsFrameReady) return;
    StartUpdateReport();
    try {
        // A fresh TReport drops the previous build's template, variables and datasets.
        FReport = std::make_shared<TReport>();
        LoadReport();
        SetVariablesReport();
        DoAtualizarRelatorio();
        MakeValidateList();
        LoadStyle();
    } catch (...) {
        // On a failure before layout, the old pages and preview are cleared and the frame is made
        // ready again before the exception leaves.
        FPages.reset();
        fPreview->Clear();
        fPreview->ZoomPageWidth();
        EndUpdateReport();
        throw;
    }
    // The worker reads this report while the frame builds the next one into a new object.
    fThread = std::make_unique<TRelThread>(FReport, this, [this](auto APages, const QString& AError) { Built(APages, AError); });
    if (FThreaded)
        QTimer::singleShot(kWaitDelayMs, this, [this, thread = fThread.get()] {
            if (fThread.get() != thread || !thread->Running()) return;
            fWait = new TWaitFormE(window());
            // Aborting drops the thread first, so Built sees no thread and reports an EAbort
            // rather than an error.
            fWait->OnAbort = [this] {
                fThread.reset();
                Built(nullptr, QString());
            };
            fWait->Start();
            fWait->TextLabel()->setText(QStringLiteral("Construindo relatório...aguarde"));
        });
}

void TRelFrame::CloseWait() {
    if (!fWait) return;
    // Runs after every finished build and on destruction. Because fWait is a QPointer, it is null
    // once the window has been deleted.
    fWait->Terminate();
    fWait->deleteLater();
}

void TRelFrame::Built(std::shared_ptr<const TPreparedReport> APages, const QString& AError) {
    CloseWait();
    // A null thread here means the wait window's abort has already reset it.
    const bool cancelled = !fThread;
    fThread.reset();
    if (APages) {
        FPages = std::move(APages);
        if (!FPrepared) fPreview->SetReport(FPages);
        EndUpdateReport();
        // Success reaches OnBuilt with a null failure.
        if (OnBuilt) OnBuilt(this, nullptr);
        return;
    }
    FPages.reset();
    fPreview->Clear();
    fPreview->ZoomPageWidth();
    EndUpdateReport();
    if (cancelled) return Failed(std::make_exception_ptr(EAbort("")));
    // Threaded builds put a general message in front of the worker's error, with the cause on the
    // next line.
    const QString why = FThreaded ? QStringLiteral("Houve uma falha ao gerar relatório.\n") + AError : AError;
    Failed(std::make_exception_ptr(Exception(why.toStdString())));
}

void TRelFrame::Failed(std::exception_ptr AFailure) {
    // OnBuilt, when set, receives every failure, cancellation included. Without it, a cancel is
    // silent and other errors show in a warning box.
    if (OnBuilt) return OnBuilt(this, AFailure);
    try {
        std::rethrow_exception(AFailure);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        QMessageBox::warning(this, ReportTitle(), QString::fromUtf8(e.what()));
    }
}

void TRelFrame::ExecAction(int AActionID) {
    // The base class handles the action first; the cases below only add to it.
    TPaginaFrame::ExecAction(AActionID);
    switch (AActionID) {
    case ActionPrint:
        // Prints double-sided when either the frame or the saved settings ask for it; does nothing
        // without pages.
        if (FPages) PrintWithDialog(*FPages, this, fModoImpressaoFrenteVerso || Settings().FrenteVerso);
        break;
    case ActionPageWidth: fPreview->ZoomPageWidth(); break;
    case ActionZoomIn: fPreview->ZoomIn(); break;
    case ActionZoomOut: fPreview->ZoomOut(); break;
    case ActionFullPreview: {
        if (!FPages) break;
        // Shows a modal, maximized second preview over the same pages. Zoom to page width is
        // applied after it is shown maximized.
        QDialog full(this);
        full.setWindowTitle(ReportTitle());
        auto* lay = new QVBoxLayout(&full);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* preview = new TReportPreview(&full);
        lay->addWidget(preview);
        preview->SetReport(FPages);
        full.showMaximized();
        preview->ZoomPageWidth();
        full.exec();
        break;
    }
    default: break;
    }
}

bool TRelFrame::ExportRelTo(int AIndex, const QString& AFileName) {
    // An index outside kExportFormats, or a frame without pages, gives false. Errors from
    // ExportReport pass to the caller.
    if (AIndex < 0 || AIndex >= int(std::size(kExportFormats)) || !FPages) return false;
    ExportReport(*FPages, kExportFormats[AIndex], AFileName);
    return true;
}

bool TRelFrame::ExportRel(int AIndex) {
    if (AIndex < 0 || AIndex >= int(std::size(kExportFormats)) || !FPages) return false;
    const QString ext = ExportExtension(kExportFormats[AIndex]);
    // The suggested file name is the report title, a dot and the format's extension.
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Exportar"), ReportTitle() + '.' + ext, QStringLiteral("*.") + ext);
    // An empty name means the user cancelled the save dialog.
    if (name.isEmpty()) return false;
    try {
        return ExportRelTo(AIndex, name);
    } catch (const std::exception& e) {
        QMessageBox::warning(this, ReportTitle(), QString::fromUtf8(e.what()));
        return false;
    }
}

// Uses the fixed template rel_assist.xml, looked up under RelPath.
TRelAssist::TRelAssist(QWidget* AOwner) : TRelFrame(AOwner) { FReportFile = QStringLiteral("rel_assist.xml"); }

} // namespace kv
