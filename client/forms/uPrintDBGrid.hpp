#pragma once
// The print window of a data grid: the grid's visible columns, in their display order, as one
// table under a title block, previewed, printed and exported. The user sets title, fonts,
// colours, grid lines, orientation and a note in a property grid; "Atualizar" applies them.
// The rows are copied from the model when the report is built (the grid's current row is left
// alone) and laid out on a worker; closing the window stops the build. GUI thread only.
#include <QDialog>
#include <functional>
#include <memory>

#include "reports/ReportExport.hpp"

class QAbstractItemModel;
class QHeaderView;
class QLabel;
class QPrinter;
class QProgressBar;
class QTableWidget;
class QToolButton;
class QComboBox;
class QVBoxLayout;

namespace kv {

namespace report {
class TReportPreview;
struct TReport;
} // namespace report

class TfrmPrintDBGrid : public QDialog {
public:
    // AHeader, when given, decides the columns' order and which are hidden; else every column
    // of the model is printed in model order. Neither is owned.
    TfrmPrintDBGrid(QAbstractItemModel* AModel, QHeaderView* AHeader, QWidget* AParent = nullptr);
    ~TfrmPrintDBGrid() override;

    const QString& Titulo() const { return fTitulo; }
    void SetTitulo(const QString& AValue);
    const QString& Obs() const { return fObs; }
    void SetObs(const QString& AValue);
    bool ExibirLinhasGrade() const { return fExibirLinhasGrade; }
    void SetExibirLinhasGrade(bool AValue);
    bool Landscape() const { return fLandscape; }
    void SetLandscape(bool AValue);
    void SetFontTitulo(const QFont& AValue);
    void SetFontTabela(const QFont& AValue);
    void SetFontTituloColunas(const QFont& AValue);
    void SetBackColor(const QColor& AValue);
    void SetBackColColor(const QColor& AValue);

    // Builds the report with the current settings and shows it in the preview when done.
    void ShowReport();
    bool Building() const { return bool(fCancel); }
    // The pages last built; none before the first build ends.
    std::shared_ptr<const report::TPreparedReport> Prepared() const { return fPrepared; }
    // Runs once after each build, with the failure of a failed one.
    std::function<void(std::exception_ptr)> OnBuilt;

    void Print(QPrinter& APrinter);
    QStringList Export(report::TExportFormat AFormat, const QString& AFileName);

    QTableWidget* PropertyGrid() const { return fGrid; }
    report::TReportPreview* Preview() const { return fPreview; }

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    enum TRow { rTitulo, rFonteTitulo, rFonteTituloColuna, rFonteTabela, rCorTabela, rCorTituloColunas, rLinhas, rOrientacao, rObs };
    void BuildToolBar(QVBoxLayout* ALayout);
    void BuildPropertyGrid();
    void RefreshGrid();
    void CellSelected(int ARow, int AColumn);
    void EditCurrent();
    void CellChanged(int ARow, int AColumn);
    void ShowTip();
    void PrintWithDialog();
    void ExportWithDialog(report::TExportFormat AFormat);
    void ShowFullScreen();
    std::shared_ptr<report::TReport> MakeReport() const;

    QAbstractItemModel* fModel;
    QHeaderView* fHeader;
    QString fTitulo, fObs;
    bool fExibirLinhasGrade = true;
    bool fLandscape = false;
    QFont fFontTitulo, fFontTabela, fFontTituloColunas;
    QColor fBackColor = Qt::white, fBackColColor = QColor(192, 192, 192);

    QTableWidget* fGrid = nullptr;
    QToolButton* fEllipsis = nullptr;
    QComboBox* fOrientation = nullptr;
    QLabel* fTip = nullptr;
    QProgressBar* fProgress = nullptr;
    QWidget* fPanel = nullptr;
    QAction* fRefresh = nullptr;
    report::TReportPreview* fPreview = nullptr;
    std::shared_ptr<const report::TPreparedReport> fPrepared;
    std::shared_ptr<std::atomic<bool>> fCancel;
    bool fFilling = false;
};

} // namespace kv
