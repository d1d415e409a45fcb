#pragma once
// The locale record passed explicitly wherever the system formats or reads
// dates and numbers. The process-wide locale is never touched.
#include <string>

namespace kv {

struct TFormatSettings {
    char DateSeparator = '/';
    std::string ShortDateFormat = "dd/MM/yyyy";
    char TimeSeparator = ':';
    std::string LongTimeFormat = "hh:mm:ss";
    std::string ShortTimeFormat = "hh:mm";
    char DecimalSeparator = ',';
    char ThousandSeparator = '.';
    std::string CurrencyString = "R$";
    int CurrencyDecimals = 2;
    // Position of the symbol for positive amounts: 0 "R$1", 2 "R$ 1".
    int CurrencyFormat = 2;
    // Negative amounts: 9 "-R$ 1" (the Brazilian default).
    int NegCurrFormat = 9;

    // The user's settings: dd/MM/yyyy, ',' decimal, '.' thousands, "R$".
    static const TFormatSettings& Brazil();
};

} // namespace kv
