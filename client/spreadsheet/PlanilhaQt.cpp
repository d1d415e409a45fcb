/*
 * Converts the sheet's colour and font records to Qt's and back, and supplies column letters and
 * cell text flags, for the grid and the report pages alike.
 */
#include "spreadsheet/PlanilhaQt.hpp"

#include <cmath>

namespace kv {

QColor ToQColor(TColor AColor, const QColor& AWindow) {
    if (AColor == clWindow) return AWindow;
    if (AColor < 0) return Qt::black; // other system colours do not occur in sheets
    // Channels are unpacked from 0x00BBGGRR: 0x0000FF00 gives (0, 255, 0), green.
    return QColor(AColor & 0xff, (AColor >> 8) & 0xff, (AColor >> 16) & 0xff);
}

TColor FromQColor(const QColor& AColor) {
    return TColor(AColor.red() | (AColor.green() << 8) | (AColor.blue() << 16));
}

namespace {
QFont BaseFont(const TFont& AFont) {
    QFont f(QString::fromStdString(AFont.Name));
    f.setBold(AFont.Style.Contains(TFontStyle::fsBold));
    f.setItalic(AFont.Style.Contains(TFontStyle::fsItalic));
    f.setUnderline(AFont.Style.Contains(TFontStyle::fsUnderline));
    return f;
}
} // namespace

QFont SheetFont(const TFont& AFont) {
    QFont f = BaseFont(AFont);
    // Points to pixels at 96 dpi: a 10-point font becomes round(10 × 96 / 72) = 13 px. The floor
    // of 1 keeps a zero or negative size from reaching Qt.
    f.setPixelSize(std::max(1, int(std::lround(AFont.Size * kSheetDpi / 72))));
    return f;
}

QFont PointFont(const TFont& AFont) {
    QFont f = BaseFont(AFont);
    f.setPointSize(std::max(1, AFont.Size));
    return f;
}

QString ColumnName(int AColumn) {
    // Any index outside 0–25, negatives included, gives an empty string.
    return AColumn >= 0 && AColumn < kMaxNamedColumns ? QString(QChar('A' + AColumn)) : QString();
}

int CellTextFlags(TAlinhamento AAlinhamento, bool AWordBreak) {
    int flags = Qt::AlignTop;
    switch (AAlinhamento) {
    case TAlinhamento::taEsquerda: flags |= Qt::AlignLeft; break;
    case TAlinhamento::taDireita: flags |= Qt::AlignRight; break;
    case TAlinhamento::taCentro: flags |= Qt::AlignHCenter; break;
    }
    if (AWordBreak) flags |= Qt::TextWordWrap;
    return flags;
}

} // namespace kv
