#include "grid/TextFold.hpp"

#include <QLocale>

namespace kv {

QString FoldText(const QString& AText) {
    // Plain ASCII needs no decomposition: the common case stays a single pass.
    bool ascii = true;
    for (QChar c : AText)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return AText.toLower();
    QString decomposed = AText.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    return out.toCaseFolded();
}

QCollator BrazilCollator() {
    QCollator c{QLocale(QLocale::Portuguese, QLocale::Brazil)};
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

} // namespace kv
