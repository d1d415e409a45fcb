#pragma once
// The base of every report page: it loads the report's template (adjusted in memory to the
// user's margins, never written back), hands it the common header values (establishment,
// period, title, sheet numbering), lets the concrete report fill its data, applies the user's
// style (colours, grid lines, alternating rows) and lays the report out on a worker, then shows
// it in the embedded preview or keeps the pages for a composite report. Every frame has its own
// template and data, so frames built at once never mix. GUI thread only.
#include <QDate>
#include <QPointer>
#include <memory>
#include <vector>

#include "forms/uPaginaFrame.hpp"
#include "reports/Report.hpp"
#include "reports/ReportSettings.hpp"

namespace kv {

class TCustomParamReport;
class TRelThread;
class TWaitFormE;
namespace report {
class TReportPreview;
}

enum class TFrameState { FsFrameReady, FsFrameCreate, FsFrameUpdate };

// A warning of the report: its code and text.
struct TReportWarning {
    int Code = 0;
    QString Msg;
};
using TValidateList = std::vector<TReportWarning>;

class TRelFrame : public TPaginaFrame {
public:
    // The host's numbered actions.
    enum : int { ActionPrint = 4, ActionPageWidth = 20, ActionZoomIn = 21, ActionZoomOut = 22, ActionFullPreview = 23 };

    explicit TRelFrame(QWidget* AOwner = nullptr);
    ~TRelFrame() override;

    TFrameState FrameState() const { return FFrameState; }
    // The pages of the last build; none before it or after a failed one.
    const std::shared_ptr<const report::TPreparedReport>& CurrentReport() const { return FPages; }
    bool Prepared() const { return FPrepared; }
    // A prepared frame is hidden and only keeps its pages for the host.
    void SetPrepared(bool AValue);
    int PageIni() const { return FPageIni; }
    void SetPageIni(int AValue) { FPageIni = AValue; }
    // Shows the wait window (after 400 ms, with a working cancel) while the report is laid out.
    bool Threaded() const { return FThreaded; }
    void SetThreaded(bool AValue) { FThreaded = AValue; }
    QDate DataEmissao() const { return FDate; }
    void SetDataEmissao(QDate AValue) { FDate = AValue; }
    QDate DataIni() const { return FDataIni; }
    void SetDataIni(QDate AValue) { FDataIni = AValue; }
    QDate DataFim() const { return FDataFim; }
    void SetDataFim(QDate AValue) { FDataFim = AValue; }
    bool ShowAssinaturas() const { return FShowAssinaturas; }
    void SetShowAssinaturas(bool AValue) { FShowAssinaturas = AValue; }
    bool UseDataAmigavel() const { return FUseDataAmigavel; }
    void SetUseDataAmigavel(bool AValue) { FUseDataAmigavel = AValue; }
    // The configuration's title when one is set, else the report's own.
    QString ReportTitle() const;
    QString EstabelecimentoNome, EstabelecimentoIE, EstabelecimentoIM, EstabelecimentoCNPJ;
    // The folder of the templates and of the style files ("reportStyles<n>.fs3"); set by the host.
    const QString& RelPath() const { return FRelPath; }
    void SetRelPath(const QString& AValue) { FRelPath = AValue; }
    const QString& StylesPath() const { return FStylesPath; }
    void SetStylesPath(const QString& AValue) { FStylesPath = AValue; }
    TCustomParamReport* Configuracao() const { return FConfiguracao; }
    virtual void SetConfiguracao(TCustomParamReport* AValue) { FConfiguracao = AValue; }
    bool ModoImpressaoFrenteVerso() const { return fModoImpressaoFrenteVerso; }
    void SetModoImpressaoFrenteVerso(bool AValue) { fModoImpressaoFrenteVerso = AValue; }
    bool SuprimirAvisos() const { return fSuprimirAvisos; }
    void SetSuprimirAvisos(bool AValue) { fSuprimirAvisos = AValue; }
    int PanelWidth = 0;

    // Loads and builds the report (ignored unless the frame is ready). Failures before the
    // layout are raised here; the layout's own reach OnBuilt.
    void AtualizarRelatorio();
    // Runs after every build with its failure ("Houve uma falha ao gerar relatório." and the
    // cause on the next line); without it a failure is shown in a message box.
    std::function<void(TRelFrame*, std::exception_ptr)> OnBuilt;

    void ExecAction(int AActionID) override;
    // The prepared report in one of the export formats, in the export dialog's order: PDF,
    // Excel, HTML, ODT, plain text, CSV, JPG. Another index does nothing and gives false.
    bool ExportRel(int AIndex);
    bool ExportRelTo(int AIndex, const QString& AFileName);

    // Applies the user's style to a template: the style file's colours, the line colour, and the
    // grid lines and alternating rows of the configuration when it is a grid configuration, of
    // the settings otherwise. False when it cannot (a missing style file); nothing then changes.
    static bool DoLoadStyle(report::TReportTemplate& AReport, const TCustomParamReport* AConfiguracao,
                            const TReportSettings& ASettings, const QString& AStylesPath);
    // "Janeiro de 2020", "2020", or both dates; without a start, the end's month or the end date.
    static QString FormatDateDemons(QDate AStart, QDate AEnd);
    // The template after LoadReport: the frame's margins on every page (rotated for landscape).
    const report::TReportTemplate& Template() const { return FReport->Template; }
    // The values the last build printed.
    const report::TReportVariables& Variables() const { return FReport->Variables; }
    const report::TReportDatasets& Datasets() const { return FReport->Datasets; }
    report::TReportPreview* Preview() const { return fPreview; }

protected:
    virtual void GetValidateList(TValidateList&) {}
    virtual void StartUpdateReport();
    virtual void EndUpdateReport();
    virtual bool LoadStyle();
    virtual void SetVariablesReport();
    // The concrete report fills its datasets and variables (GUI thread, before the layout).
    virtual void DoAtualizarRelatorio() = 0;
    virtual QString GetReportTitle() const { return {}; }
    virtual int GetPanelHeight() const { return 0; }
    virtual bool Editar() { return false; }
    // Reads FReportFile into the report being built, margins applied.
    void LoadReport();
    TReportSettings Settings() const;
    report::TReport& Report() { return *FReport; }

    bool fIsEditable = false;
    QString FReportFile;
    bool FShowPeriodo = true;
    int FLeftMargin = 10, FRightMargin = 10, FTopMargin = 10, FBottomMargin = 10;
    QPointer<QWidget> FSelectorForm;

private:
    void MakeValidateList();
    void CloseWait();
    void Built(std::shared_ptr<const report::TPreparedReport> APages, const QString& AError);
    void Failed(std::exception_ptr AFailure);

    bool FPrepared = false;
    int FPageIni = 1;
    bool FThreaded = false;
    QDate FDataIni, FDataFim, FDate;
    bool FShowAssinaturas = true;
    bool FUseDataAmigavel = false;
    TFrameState FFrameState = TFrameState::FsFrameCreate;
    TCustomParamReport* FConfiguracao = nullptr;
    bool fModoImpressaoFrenteVerso = false;
    bool fSuprimirAvisos = false;
    TValidateList fValidateList;
    QString FRelPath, FStylesPath;
    std::shared_ptr<report::TReport> FReport;
    std::shared_ptr<const report::TPreparedReport> FPages;
    std::unique_ptr<TRelThread> fThread;
    QPointer<TWaitFormE> fWait;
    report::TReportPreview* fPreview;
};

// A minimal report: the base template's header and warnings, no data of its own.
class TRelAssist : public TRelFrame {
public:
    explicit TRelAssist(QWidget* AOwner = nullptr);

protected:
    void DoAtualizarRelatorio() override {}
};

} // namespace kv
