#pragma once
// Named styles for a template's memos (a fill, a font colour, optionally a font), read from our
// style files:  <Styles><Style Name="TextoHighlight" Fill="#rrggbb" Color="#rrggbb" Font="Arial,9"/></Styles>
// Applying a sheet gives every memo whose Style names one of them that style's look.
#include <map>

#include "reports/ReportTemplate.hpp"

namespace kv::report {

struct TReportStyle {
    QColor Fill;
    QColor Color;
    std::optional<QFont> Font;
};

using TStyleSheet = std::map<QString, TReportStyle>;

// Fails with the file's name when it cannot be read or is malformed.
TStyleSheet LoadStyleSheet(const QString& AFileName);
TStyleSheet ParseStyleSheet(const QByteArray& AXml);
void ApplyStyles(TReportTemplate& ATemplate, const TStyleSheet& AStyles);

} // namespace kv::report
