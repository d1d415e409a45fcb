#pragma once
// Draws prepared pages: on any painter (the preview's images, PDF, a printer), each millimetre
// scaled to the device's resolution and the fonts at their point sizes. Images and PDF may be
// made on any thread; printing and dialogs belong to the GUI thread.
#include <QString>

#include "reports/ReportLayout.hpp"

class QPainter;
class QPrinter;

namespace kv::report {

void DrawPage(QPainter& APainter, const TPreparedReport& AReport, int APage);
// The page at ADpi dots per inch, on white.
QImage PageImage(const TPreparedReport& AReport, int APage, double ADpi);
// Fails with the file's name when it cannot be written.
void WritePdf(const TPreparedReport& AReport, const QString& AFileName);
// Pages on a printer already set up (a dialog's choice or a file): the page range it was given,
// and the report's orientation.
void PrintReport(const TPreparedReport& AReport, QPrinter& APrinter);
// Shows the print dialog over AParent and prints; false when the user cancels.
bool PrintWithDialog(const TPreparedReport& AReport, QWidget* AParent, bool ADuplex);

} // namespace kv::report
