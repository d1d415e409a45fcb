#pragma once
// Reading what the report code wrote, with the tools a user's machine has: pdftotext and pdfinfo
// for PDF, unzip for the parts of an XLSX file.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kvtest {

inline QString RunTool(const QString& AProgram, const QStringList& AArgs) {
    QProcess p;
    p.start(AProgram, AArgs);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return QStringLiteral("<%1 failed>").arg(AProgram);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of a PDF in reading order.
inline QString PdfText(const QString& AFile) { return RunTool("pdftotext", {"-layout", AFile, "-"}); }

// A line of pdfinfo: "Pages", "Page size", ...
inline QString PdfInfo(const QString& AFile, const QString& AKey) {
    for (const QString& line : RunTool("pdfinfo", {AFile}).split('\n'))
        if (line.startsWith(AKey + ':')) return line.mid(AKey.size() + 1).trimmed();
    return {};
}

inline int PdfPages(const QString& AFile) { return PdfInfo(AFile, "Pages").toInt(); }

// Whether the pages are wider than high.
inline bool PdfLandscape(const QString& AFile) {
    const QStringList size = PdfInfo(AFile, "Page size").split(' ');   // "841.89 x 595.276 pts (A4)"
    return size.size() > 2 && size[0].toDouble() > size[2].toDouble();
}

inline QString ZipPart(const QString& AFile, const QString& APart) { return RunTool("unzip", {"-p", AFile, APart}); }

} // namespace kvtest
