#pragma once
// Prepared pages as files. The data formats (XLSX, CSV, HTML, text, ODT) take the exported texts
// as a grid: a row per printed band or table row (page headers and footers and repeated titles
// left out), a column per distinct left edge. Numbers stay numbers; text never becomes a formula:
// XLSX writes it as strings, and CSV puts an apostrophe before a text that a spreadsheet would
// run (=, +, -, @, tab, CR). Any thread.
#include <QStringList>

#include "reports/ReportLayout.hpp"

namespace kv::report {

// In the order of the report frame's export choices.
enum class TExportFormat { Pdf, Xlsx, Html, Odt, Text, Csv, Jpg, Png };

// The file name's extension for a format ("pdf", "xlsx", ...).
QString ExportExtension(TExportFormat AFormat);

// Writes AFileName; images are one file per page, "<name>_<page>.<ext>", and all the names
// written are returned. Fails with the file's name when it cannot be written.
QStringList ExportReport(const TPreparedReport& AReport, TExportFormat AFormat, const QString& AFileName);

// A CSV field: quoted when it holds the separator, a quote or a line break; a text cell that a
// spreadsheet would read as a formula gets a leading apostrophe.
QString CsvField(const QString& AText, bool ANumber);

} // namespace kv::report
