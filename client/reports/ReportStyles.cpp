/*
 * Reads a style sheet into a map from style name to optional fill, colour and font; ApplyStyles
 * copies those parts onto the template objects that name a style.
 */
#include "reports/ReportStyles.hpp"

#include <QFile>
#include <QXmlStreamReader>

#include "base/KvException.hpp"

namespace kv::report {

TStyleSheet ParseStyleSheet(const QByteArray& AXml) {
    QXmlStreamReader xml(AXml);
    TStyleSheet out;
    if (xml.readNextStartElement() && xml.name() == QLatin1String("Styles")) {
        // Every child element of the root becomes a style, whatever its tag, and a later one with
        // the same Name replaces an earlier one.
        while (xml.readNextStartElement()) {
            const auto a = xml.attributes();
            TReportStyle s;
            // A missing or unreadable colour stays invalid, and ApplyStyles then leaves the
            // object's own colour.
            s.Fill = QColor::fromString(a.value(QLatin1String("Fill")));
            s.Color = QColor::fromString(a.value(QLatin1String("Color")));
            if (a.hasAttribute(QLatin1String("Font"))) s.Font = ParseFont(a.value(QLatin1String("Font")).toString());
            out[a.value(QLatin1String("Name")).toString()] = s;
            xml.skipCurrentElement();
        }
    }
    // A wrong root element leaves the map empty, so it fails here too, reporting the reader's
    // current line.
    if (xml.hasError() || out.empty())
        throw Exception(QStringLiteral("Estilo de relatório inválido (linha %1)").arg(xml.lineNumber()).toStdString());
    return out;
}

TStyleSheet LoadStyleSheet(const QString& AFileName) {
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly)) throw Exception("Arquivo de estilo inexistente: " + AFileName.toStdString());
    try {
        return ParseStyleSheet(f.readAll());
    } catch (const Exception& e) {
        throw Exception(AFileName.toStdString() + ": " + e.what());
    }
}

void ApplyStyles(TReportTemplate& ATemplate, const TStyleSheet& AStyles) {
    for (auto& band : ATemplate.Bands)
        for (auto& o : band.Objects) {
            auto it = o.Style.isEmpty() ? AStyles.end() : AStyles.find(o.Style);
            if (it == AStyles.end()) continue;
            if (it->second.Fill.isValid()) o.Fill = it->second.Fill;
            if (it->second.Color.isValid()) o.Color = it->second.Color;
            if (it->second.Font) o.Font = *it->second.Font;
        }
}

} // namespace kv::report
