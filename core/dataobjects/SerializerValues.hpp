#pragma once
// Value texts of the XML form of data objects (values to text and back), the
// serializer context that carries their formats, accent folding, and the
// date functions with time zone used by modules.
#include <string>
#include <string_view>

#include "dataobjects/BaseDataObject.hpp"
#include "services/KvFormatSettings.hpp"

namespace kv {

class TSerializerCache;

// Copied into every nested serializer; HashDataInfo points to the metadata
// cache of the serializer that began the whole operation.
struct TSerializerContext {
    TFormatSettings FormatSettings;
    bool PlainText = false;
    bool XMLText = false; // declared; the default serializer does not read it
    int Precision = 18;
    bool IgnoreKey = true;
    TSerializerCache* HashDataInfo = nullptr;

    // The default context: yyyy-MM-dd, hh:mm:ss, '.' decimals, 18 digits, keys ignored.
    static TSerializerContext Default();
};

// Text of a value in the XML form; Digits are the decimals of floats. A value
// that cannot be converted gives an empty text.
std::string ValueToStrF(const TSerializerContext& Context, const TValue& Value, int Digits);
// Reads the text of a property of type AType. Raises "Erro na conversão do valor ...".
TValue StrToValueF(const TRttiProperty& AType, std::string_view AText, const TSerializerContext& Context);

// Accented letters to plain ASCII, quotes to back quotes, then trimmed.
std::string DoPlainText(std::string_view S);

bool IsHorarioVerao();
// Local time-zone designator: "-03:00" for Brasília, "01:00" for UTC+1 (no plus sign).
std::string GetTZD();
// yyyy-MM-ddThh:mm:ss (.zzz when there are milliseconds) followed by "+hh:00"
// for a positive offset, "-hh:00" otherwise.
std::string DateTimeToUTCStr(int AOffsetHours, double ADateTime);
// Reads yyyy-MM-ddThh:mm:ss[.zzz] or the date alone; the offset is ignored.
double UTCStrToDateTime(std::string_view AText);
// dd.MM.yyyy; raises "Não foi possível converter a data para string".
std::string KvDateToStr(double ADate);
// Day, month, four-digit year separated by '.', '-' or '/'.
double KvStrToDate(std::string_view AText);

} // namespace kv
