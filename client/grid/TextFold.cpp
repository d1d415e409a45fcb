#include "grid/TextFold.hpp"

#include <QLocale>

namespace kv {

namespace {

// Latin-1 letters folded by hand (what decomposition and case folding give), so Portuguese
// names fold in one pass; anything else takes the general way.
char16_t FoldLatin1(char16_t c) {
    static const char16_t table[64] = {
        u'a', u'a', u'a', u'a', u'a', u'a', u'æ', u'c', u'e', u'e', u'e', u'e', u'i', u'i', u'i', u'i',   // C0
        u'ð', u'n', u'o', u'o', u'o', u'o', u'o', u'×', u'ø', u'u', u'u', u'u', u'u', u'y', u'þ', u'ß',   // D0
        u'a', u'a', u'a', u'a', u'a', u'a', u'æ', u'c', u'e', u'e', u'e', u'e', u'i', u'i', u'i', u'i',   // E0
        u'ð', u'n', u'o', u'o', u'o', u'o', u'o', u'÷', u'ø', u'u', u'u', u'u', u'u', u'y', u'þ', u'y'};  // F0
    return table[c - 0xC0];
}

QString FoldGeneral(const QString& AText) {
    QString decomposed = AText.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    return out.toCaseFolded();
}

} // namespace

QString FoldText(const QString& AText) {
    QString out(AText.size(), Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        char16_t c = AText[i].unicode();
        if (c < 0x80) to[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
        else if (c >= 0xC0 && c <= 0xFF) to[i] = FoldLatin1(c);
        else return FoldGeneral(AText);
    }
    return out;
}

QCollator BrazilCollator() {
    QCollator c{QLocale(QLocale::Portuguese, QLocale::Brazil)};
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

} // namespace kv
