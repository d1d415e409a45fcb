#pragma once
// The sheet's colours, fonts and column names in Qt's terms. Sheet geometry is in pixels of
// 1/96 inch whatever the screen, so its pagination never depends on the monitor.
#include <QColor>
#include <QFont>
#include <QString>

#include "spreadsheet/PlanilhaTypes.hpp"

namespace kv {

constexpr double kSheetDpi = 96;
// Formulas name columns A to Z only, so a sheet offers no more columns than that.
constexpr int kMaxNamedColumns = 26;

// Colours are 0x00BBGGRR; clWindow is the palette's base colour.
QColor ToQColor(TColor AColor, const QColor& AWindow = Qt::white);
TColor FromQColor(const QColor& AColor);
// The font at the sheet's fixed 96 dpi (pixel size), for the grid.
QFont SheetFont(const TFont& AFont);
// The font in points, for report pages at any resolution.
QFont PointFont(const TFont& AFont);
// "A" for column 0 … "Z" for 25; columns past Z have no name a formula could use.
QString ColumnName(int AColumn);
// Qt alignment and wrap flags of a cell's text: top, then its own horizontal alignment.
int CellTextFlags(TAlinhamento AAlinhamento, bool AWordBreak);

} // namespace kv
