#pragma once
// Sheets as report pages: each existing cell becomes a text box (fill, frame sides and its
// formatted text) placed by the sheet's 96-dpi geometry inside the paper's margins. Texts are
// measured at the output resolution, so what fits on screen fits in the PDF too. GUI thread only.
#include <memory>
#include <span>
#include <vector>

#include "reports/ReportLayout.hpp"
#include "spreadsheet/ClassesPlanilha.hpp"

class QWidget;

namespace kv {

// Sheet pixels (1/96 inch) for a length on paper.
double CmToPix(double ACm);
double MmToPix(double AMm);
double PixToMm(double APix);

// One sheet row placed on a page of a report of several sheets.
struct TRenderLine {
    const TPlanilha* Planilha = nullptr;
    int Top = 0;        // pixels from the top of the printable area
    int PageIndex = 0;
    int LineNumber = 0; // the row in its sheet
};

// Pages of one sheet on its own paper: a row belongs to the page on which it starts; a sheet
// exactly n pages high gets an empty page n + 1.
std::shared_ptr<report::TPreparedReport> BuildReport(const TPlanilha& APlanilha);
// Header and footer (either may be null) on every A4 portrait page, body sheets flowing between
// them; a body sheet wider than the page is fitted to its width first.
std::shared_ptr<report::TPreparedReport> BuildReport(TPlanilha* AHeader, TPlanilha* AFooter,
                                                     std::span<TPlanilha* const> ABody);

// The header, footer and body sheets laid out as above into the caller's report, replacing its
// pages; nothing is shown. The pages carry a report heading's variables: "Estabelecimento" and
// "CNPJ" empty for the caller to fill, "DataEmissao" today, "Dataini" and "Datafim" now.
void GenerateReport2(report::TPreparedReport& AReport, TPlanilha* AHeader, TPlanilha* AFooter,
                     std::span<TPlanilha* const> ABody);
// The sheets one after another, without header or footer, as GenerateReport2 lays them out.
void GenerateReport3(report::TPreparedReport& AReport, std::span<TPlanilha* const> ASheets);

// Asks the sheet's parameter values in "Entrada de parâmetros"; true to go on (always without
// parameters), false when the user cancels.
bool PedirParametros(TPlanilha& APlanilha, QWidget* AParent);

// Asks the parameters, recalculates and shows the sheet's pages; nothing when cancelled.
void GenerateReport(TPlanilha& APlanilha, QWidget* AParent);
void GenerateReport(TPlanilha* AHeader, TPlanilha* AFooter, std::span<TPlanilha* const> ABody, QWidget* AParent);
// A modal preview of prepared pages with saving as PDF.
void ShowReport(std::shared_ptr<const report::TPreparedReport> AReport, QWidget* AParent);

} // namespace kv
